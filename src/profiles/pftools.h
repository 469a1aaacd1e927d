// Small helpers of the application layer: time and size texts, random names,
// field extraction from the probe's information text, folder browsing and the
// media file search.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zv {

// The front end's folder chooser (a folder dialog in the Qt application).
class IFolderBrowser {
  public:
    virtual ~IFolderBrowser() = default;
    // owner is the front end's window (a QWidget* there), opaque here. Returns
    // false when the user cancels.
    virtual bool BrowseFolder(void* owner, const std::string& title, const std::string& startFolder,
                              std::string& chosen) = 0;
};

class TPFTools {
  public:
    explicit TPFTools(IFolderBrowser* browser = nullptr) : browser_(browser) {}

    // "hh:mm:ss.mmm" of microseconds; hours are not wrapped at a day.
    static std::string TimeText(int64_t us);
    // The text after the first start marker up to the first end marker after
    // it; empty when either marker is missing.
    static std::string TextBetween(const std::string& text, const std::string& startMarker,
                                   const std::string& endMarker);
    // Letters drawn from the first 51 of A..Za..z, so never a "z".
    static std::string RandomLetters16();
    static std::string RandomLetters4();
    // "1.50MB" and so on, binary units, two decimals; below 1024 bytes "512B".
    static std::string SizeText(int64_t bytes);

    void SetFolderBrowser(IFolderBrowser* browser) { browser_ = browser; }
    // Asks the installed browser; without one, false and an empty path.
    bool BrowseFolder(void* owner, const std::string& title, const std::string& startFolder,
                      std::string& chosen) const;

    // Files below folder, sub-folders searched where they occur, whose
    // upper-cased extension with its dot occurs anywhere in the upper-cased
    // filter (".MP4.AVI"). Each path is folder + "/" + relative name. Folders
    // reached twice through links are searched once.
    static std::vector<std::string> FindMediaFiles(const std::string& folder,
                                                   const std::string& filter);

  private:
    static std::string RandomLetters(int count);
    IFolderBrowser* browser_;
};

}  // namespace zv
