#include <filesystem>
#include <string>

#include "cli/command.h"
#include <unistd.h>

namespace zv::cli {

// The executable's own folder in a build tree; <prefix>/share/zentrava when installed.
std::string AppDir() {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    fs::path dir = ec ? fs::current_path() : exe.parent_path();
    if (fs::exists(dir / "Profile", ec)) return dir.string();
    fs::path shared = dir.parent_path() / "share" / "zentrava";
    if (fs::exists(shared / "Profile", ec)) return shared.string();
    return dir.string();
}

std::string FileArgument(const std::string& name) {
    const size_t colon = name.find(':');
    if (colon == std::string::npos || name.empty() || name[0] == '/') return name;
    if (colon > name.find('/')) return name;  // "dir/x:y.mp4" is a path already
    return "./" + name;
}

}  // namespace zv::cli
