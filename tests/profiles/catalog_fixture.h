// Small catalogs written into a temporary program folder.
#pragma once

#include <initializer_list>
#include <string>

#include "temp_tree.h"

namespace zv::test {

// Every href becomes one empty profile element, in the order given. The texts go in without
// escaping, so they must not contain &, < or double quotes.
inline std::string CategoryXml(const std::string& name, const std::string& icon,
                               const std::string& view, std::initializer_list<const char*> hrefs) {
    std::string s =
        "<category name=\"" + name + "\" icon=\"" + icon + "\" viewname=\"" + view + "\">";
    for (const char* h : hrefs) s += std::string("<profile href=\"") + h + "\"/>";
    return s + "</category>";
}

// Takes finished category elements; several are passed by joining the results of CategoryXml into
// one string.
inline std::string GeneralXml(const std::string& categories, const std::string& name = "test") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<profiles><name>" + name +
           "</name><catalog>" + categories + "</catalog></profiles>";
}

// A profile file; body holds its vcodec/acodec/metadata elements.
inline std::string ProfileXml(const std::string& name, const std::string& body,
                              const std::string& ext = "mp4", const std::string& exts = "mp4,mkv") {
    // The id follows from the name: "a" gives "id.a" and the full name "a 视频". The description
    // always has a line break and Chinese text, so each profile also exercises those.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<profile unique_id=\"id." + name +
           "\"><name>" + name + "</name><full_name>" + name + " 视频</full_name>" +
           "<desc>第一行\n第二行</desc><icon>ico</icon><catalog>cat</catalog>" +
           "<ext_name items=\"" + exts + "\">" + ext + "</ext_name>" + body + "</profile>";
}

// The declaration names no encoding, which in XML means UTF-8.
inline std::string VideoCodecXml(const std::string& inner) {
    return "<?xml version=\"1.0\"?>\n<video><vcodec>" + inner + "</vcodec></video>";
}

inline std::string AudioCodecXml(const std::string& inner) {
    return "<?xml version=\"1.0\"?>\n<audio><acodec>" + inner + "</acodec></audio>";
}

// A program folder whose Profile/ holds the files written into it.
class CatalogTree : public TempTree {
  public:
    // The path is relative to Profile/, so Put("a.xml", text) writes Profile/a.xml.
    void Put(const std::string& rel, const std::string& text) const {
        Write("Profile/" + rel, text);
    }
    std::string AppDir() const { return Root().string(); }
    // Ends in a slash, so a file name can be appended directly.
    std::string ProfileDir() const { return Path("Profile") + "/"; }
};

}  // namespace zv::test
