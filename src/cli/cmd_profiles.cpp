// zentrava-cli profiles: the catalog's categories and their profiles.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "profiles/data_adapter.h"

namespace zv::cli {
namespace {

// Arguments are checked first, then the catalog of the chosen folder is loaded through the data
// adapter and printed category by category, one line for each profile. Nothing is listed unless
// the whole command line was accepted and the adapter could be built. The listing goes to standard
// output and errors to standard error, so a script can read the list alone.
void Usage(FILE* out) {
    std::fprintf(out,
                 "Usage: zentrava-cli profiles [--dir FOLDER]\n"
                 "Lists the categories of the profile catalog and, for each profile, its full\n"
                 "name, output extension, default video and audio settings and its id.\n\n"
                 "  --dir FOLDER  program folder whose Profile/general.xml is read\n"
                 "                (default: %s)\n"
                 "  --help        show this text\n\n"
                 "Exit status: 0 when the catalog was read, 1 when it cannot be read,\n"
                 "2 for a usage error.\n",
                 AppDir().c_str());
}

// "H.264 [libx264]"; "-" when the profile has no such settings.
template <typename Codc>
std::string Entry(const Codc* entry, const std::string& defaultName) {
    if (entry) return entry->Name + " [" + entry->Codec + "]";
    // A profile can name a default that has no matching entry: a null entry with the name "x"
    // prints "x [no such entry]", so the gap shows in the list.
    return defaultName.empty() ? "-" : defaultName + " [no such entry]";
}

int Run(const std::vector<std::string>& args) {
    std::string dir = AppDir();
    for (size_t i = 0; i < args.size(); ++i) {
        // Arguments are taken from left to right, so help after an unknown argument is not
        // reached.
        if (args[i] == "--help" || args[i] == "-h") {
            Usage(stdout);
            return 0;
        }
        // A "--dir" with nothing after it fails this test and ends as an unexpected argument, with
        // status 2. When it is given twice, the last folder counts.
        if (args[i] == "--dir" && i + 1 < args.size()) {
            dir = args[++i];
            continue;
        }
        std::fprintf(stderr, "zentrava-cli profiles: unexpected argument '%s'\n\n",
                     args[i].c_str());
        Usage(stderr);
        return 2;
    }

    std::unique_ptr<TPfDataAdapter> adapter;
    try {
        adapter = std::make_unique<TPfDataAdapter>(dir);
    } catch (const std::exception& e) {
        // The same failure as convert's with this catalog; 2 is for usage errors.
        std::fprintf(stderr, "zentrava-cli profiles: cannot read the profile catalog: %s\n",
                     e.what());
        return 1;
    }

    for (const auto& c : adapter->General().Catalogs) {
        std::printf("%s (%s)\n", c.Adp->ViewName.c_str(), c.Adp->Name.c_str());
        for (const auto& p : c.Adp->Profiles) {
            // The entry pointer and the default's name are both passed, since Entry falls back on
            // the name when the pointer is null.
            std::string video = Entry(p->DefaultVideoCodec(), p->DefVideoCodec);
            std::string audio = Entry(p->DefaultAudioCodec(), p->DefAudioCodec);
            std::printf("  %s  .%s  video: %s  audio: %s  id: %s\n", p->FullName.c_str(),
                        p->ExtName.c_str(), video.c_str(), audio.c_str(), p->UniqueId.c_str());
        }
    }
    return 0;
}

// The unnamed namespace keeps this name local to the file, so other commands can call their
// registrar the same.
TRegistrar reg({"profiles", "list the conversion profiles of the catalog", Run});

}  // namespace
}  // namespace zv::cli
