// Opens a folder in the desktop's file manager, saying so when no program
// could open it (a desktop without a file manager gives no sign otherwise).
#pragma once

#include <QString>

class QWidget;

namespace zv {

// The message for a folder that no program could open; it shows the path so
// the user can go there another way.
QString NoFolderOpenerText(const QString& folder);
// Asks the desktop to open the folder; false when nothing took it.
bool OpenFolderInFileManager(const QString& folder);

}  // namespace zv
