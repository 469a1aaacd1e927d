/*
 * Runs the command named by the first argument, handing it the arguments after the name and
 * returning its result as the exit code. A missing or unknown name prints the help to stderr and
 * gives 2. The loading functions bring in the media libraries by set, so a caller loads only what
 * it needs and gets false, with the reason already printed, on failure.
 */
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command.h"
#include "runtime/loader.h"

namespace zv::cli {

// Built on the first call, so code that adds commands during static initialization finds the list
// ready whatever the order of the source files.
std::vector<TCommand>& Commands() {
    static std::vector<TCommand> commands;
    return commands;
}

namespace {

bool LoadSet(TLibSet set) {
    TFFLoader& loader = TFFLoader::Instance();
    loader.SetLibraryPath(AppDir() + "/LibAV");
    if (loader.LoadLibs(set)) return true;
    std::fprintf(stderr, "zentrava-cli: %s\n", loader.LastError().c_str());
    return false;
}

}  // namespace

bool LoadMediaLibraries() { return LoadSet(kEncoderLibs); }

// The filter library and what it pulls in cost about as much again as
// opening a file; most pictures are shown without it.
bool LoadProbeLibraries() { return LoadSet(kEncoderLibs & ~LibBit(libAVFilter)); }

bool LoadOneLibrary(int index) {
    // Skips setting the path and loading again when the library is already there.
    if (TFFLoader::Instance().Loaded(index)) return true;
    return LoadSet(LibBit(static_cast<TLibIndex>(index)));
}

namespace {

void PrintHelp(FILE* out) {
    std::fprintf(out,
                 "Usage: zentrava-cli COMMAND [ARGS...]\n"
                 "Converts media files with the profiles of the Zentrava catalog.\n\nCommands:\n");
    // Sorts a copy; the registry keeps its order.
    auto cmds = Commands();
    std::sort(cmds.begin(), cmds.end(), [](auto& a, auto& b) { return a.name < b.name; });
    for (const auto& c : cmds) std::fprintf(out, "  %-10s %s\n", c.name.c_str(), c.summary.c_str());
    std::fprintf(out, "\nRun 'zentrava-cli COMMAND --help' for a command's options.\n");
}

}  // namespace
}  // namespace zv::cli

int main(int argc, char** argv) {
    using namespace zv::cli;
    if (argc < 2) {
        PrintHelp(stderr);
        return 2;
    }
    std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        PrintHelp(stdout);
        return 0;
    }
    for (const auto& c : Commands()) {
        if (c.name == name) return c.run(std::vector<std::string>(argv + 2, argv + argc));
    }
    std::fprintf(stderr, "zentrava-cli: unknown command '%s'\n\n", name.c_str());
    PrintHelp(stderr);
    return 2;
}
