#include "runtime/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>

#include "runtime/media_utils.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zv {
namespace {

// Enough for any sane number of conversions to one name at once.
constexpr int kMaxPartialTries = 100;

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Flushes the folder's entries: a rename is only durable once its folder is.
void SyncFolder(const std::string& path) {
    const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

int SyncFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -errno;
    int ret = 0;
    // Some file systems (pipes, certain FUSE ones) cannot sync: nothing to wait for then.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) ret = -errno;
    ::close(fd);
    return ret;
}

bool Unsupported(int err) {
    return err == EINVAL || err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP;
}

}  // namespace

size_t NameMax(const std::string& dir) {
    const long n = ::pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
    return n > 0 ? static_cast<size_t>(n) : 255;
}

std::string PartialFileName(const std::string& finalName, int n) {
    const std::string folder = ExtractFileDir(finalName);
    const std::filesystem::path p(ExtractFileName(finalName));
    std::string stem = p.stem().string();
    const std::string ext = p.extension().string();
    std::string infix = kPartialInfix;
    if (n > 1) infix += "-" + std::to_string(n);
    const size_t max = NameMax(folder.empty() ? "." : folder);
    const size_t room = max > infix.size() + ext.size() ? max - infix.size() - ext.size() : 1;
    if (stem.size() > room) {
        size_t cut = room;
        // Not inside a character: back to the first byte of the one cut.
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
        stem.erase(cut);
    }
    return folder + stem + infix + ext;
}

bool IsPartialFileName(const std::string& name) {
    static const std::regex form(R"(.\.partial(-[0-9]+)?(\.[^./]*)?$)");
    return std::regex_search(name, form);
}

bool NameIsFree(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

int CreatePartialFile(const std::string& finalName, std::string& partial) {
    for (int n = 1; n <= kMaxPartialTries; ++n) {
        const std::string name = PartialFileName(finalName, n);
        // O_EXCL: not even a link planted under the name is followed.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            partial = name;
            return fd;
        }
        if (errno != EEXIST) return -errno;
    }
    return -EEXIST;
}

int CommitPartialFile(const std::string& partial, const std::string& finalName) {
    // Data first: after a power cut the final name must not stand for a file
    // whose contents never reached the disk.
    if (int ret = SyncFile(partial); ret < 0) return ret;
    if (::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, finalName.c_str(), RENAME_NOREPLACE) ==
        0) {
        SyncFolder(finalName);
        return 0;
    }
    if (!Unsupported(errno)) return -errno;
    // A file system without the no-replace rename: a hard link fails on an
    // existing name as well.
    if (::link(partial.c_str(), finalName.c_str()) == 0) {
        ::unlink(partial.c_str());
        SyncFolder(finalName);
        return 0;
    }
    if (errno != EPERM && !Unsupported(errno)) return -errno;
    // Neither (some FUSE file systems): look, then rename; only another
    // program making this very name in between could still be replaced.
    if (!NameIsFree(finalName)) return -EEXIST;
    if (std::rename(partial.c_str(), finalName.c_str()) != 0) return -errno;
    SyncFolder(finalName);
    return 0;
}

}  // namespace zv
