// Loads a catalog folder whose files are pieces of the input.
//
// The input is split at lines holding only "----": general.xml, then
// profile/p.xml, video/v.xml and audio/a.xml. Missing pieces are left out.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "profiles/data_service.h"
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

fs::path g_root;

void Setup() {
    char tmpl[] = "/tmp/zv_fuzz_catalog_XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    g_root = tmpl;
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(g_root, ec);
    });
}

std::vector<std::string> Split(const std::string& s) {
    static const std::string kSep = "\n----\n";
    std::vector<std::string> parts;
    size_t pos = 0;
    for (size_t at; (at = s.find(kSep, pos)) != std::string::npos; pos = at + kSep.size())
        parts.push_back(s.substr(pos, at - pos));
    parts.push_back(s.substr(pos));
    return parts;
}

void Put(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (Setup(), true);
    (void)ready;
    std::error_code ec;
    fs::remove_all(g_root / "Profile", ec);

    static const char* const kNames[] = {"general.xml", "profile/p.xml", "video/v.xml",
                                         "audio/a.xml"};
    std::vector<std::string> parts = Split(std::string(reinterpret_cast<const char*>(data), size));
    for (size_t i = 0; i < parts.size() && i < 4; ++i)
        Put(g_root / "Profile" / kNames[i], parts[i]);

    zv::TPfDataService service(g_root.string());
    try {
        service.LoadCatalog("Profile/", "general.xml");
    } catch (const zv::CatalogException&) {
        // A broken catalog is reported this way.
    }
    return 0;
}
