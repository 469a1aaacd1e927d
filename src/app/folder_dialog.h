// The utilities' folder chooser as a Qt folder dialog.
#pragma once

#include "profiles/pftools.h"

namespace zv {

class TFolderDialogBrowser final : public IFolderBrowser {
  public:
    // owner: the QWidget* the dialog belongs to (may be null).
    bool BrowseFolder(void* owner, const std::string& title, const std::string& startFolder,
                      std::string& chosen) override;
};

}  // namespace zv
