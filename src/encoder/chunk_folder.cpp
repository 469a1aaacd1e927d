/*
 * Makes the folder for a conversion's parts and clears away abandoned ones. The owner file ties
 * the two jobs together: MakeChunkFolder writes host and process id into it, and a later call has
 * ChunkFolderIsStale read them back before it deletes anything.
 */
#include "encoder/chunk_folder.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <unistd.h>

namespace zv {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPrefix = ".zentrava-chunks-";
constexpr const char* kOwnerFile = "owner";

std::string HostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

}  // namespace

bool ChunkFolderIsStale(const std::string& folder) {
    std::ifstream in(fs::path(folder) / kOwnerFile);
    std::string host;
    long pid = 0;
    // Without a readable mark the folder is kept, as it may be one just made and not yet marked.
    // Zero and negative ids would address process groups in kill.
    if (!(in >> host >> pid) || pid <= 0) return false;
    // Another machine's process (a shared folder) cannot be checked from here.
    if (host != HostName()) return false;
    // Signal 0 only tests for existence. Another error, such as EPERM for another user's process,
    // means it still runs.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

std::string MakeChunkFolder(const std::string& dir) {
    const fs::path base = dir.empty() ? fs::path(".") : fs::path(dir);
    std::error_code ec;
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(kPrefix, 0) != 0 || !it->is_directory(ec)) continue;
        if (ChunkFolderIsStale(it->path().string())) {
            std::error_code removeError;
            fs::remove_all(it->path(), removeError);
        }
    }
    std::string pattern = (base / (std::string(kPrefix) + "XXXXXX")).string();
    // mkdtemp replaces the X's in place, so pattern then holds the real path.
    if (!::mkdtemp(pattern.data())) return {};
    std::ofstream owner(fs::path(pattern) / kOwnerFile);
    owner << HostName() << ' ' << ::getpid() << '\n';
    if (!owner) {
        std::error_code removeError;
        fs::remove_all(pattern, removeError);
        return {};
    }
    return pattern;
}

}  // namespace zv
