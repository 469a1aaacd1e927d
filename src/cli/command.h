// Sub-commands of zentrava-cli: each lives in its own file and registers
// itself with a static TRegistrar object.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zv::cli {

struct TCommand {
    std::string name;
    std::string summary;  // one line for the overview
    // Arguments after the sub-command's name; returns the exit code.
    std::function<int(const std::vector<std::string>& args)> run;
};

std::vector<TCommand>& Commands();

struct TRegistrar {
    explicit TRegistrar(TCommand c) { Commands().push_back(std::move(c)); }
};

// The folder that holds Profile/, Skin/, Resource/ and LibAV/.
std::string AppDir();
// A name given on the command line as the file it names, never a protocol:
// a relative "file:y.mp4" or "http:x" becomes "./file:y.mp4", "./http:x".
std::string FileArgument(const std::string& name);
// Loads the encoder's library set from AppDir()/LibAV or the system; prints the
// loader's error and returns false when that fails.
bool LoadMediaLibraries();
// The same for the probe's smaller set (no filter library), and for one more
// library later on (nothing when it is loaded already).
bool LoadProbeLibraries();
bool LoadOneLibrary(int index);

}  // namespace zv::cli
