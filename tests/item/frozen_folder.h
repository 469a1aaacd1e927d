// A folder that refuses new and removed names while its files stay
// writable, for the tests of what is left when a file cannot be removed.
#pragma once

#include <string>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zv {

// Makes a folder refuse new and removed names while its files stay
// writable: immutable for root (whom permissions do not stop), read-only
// for anyone else. Undone when it goes.
class FrozenFolder {
  public:
    explicit FrozenFolder(const std::string& dir) : dir_(dir) {
        if (geteuid() != 0) {
            frozen_ = chmod(dir.c_str(), 0555) == 0;
            return;
        }
        const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            frozen_ = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (fd >= 0) close(fd);
    }
    ~FrozenFolder() {
        if (!frozen_) return;
        if (geteuid() != 0) {
            chmod(dir_.c_str(), 0755);
            return;
        }
        const int fd = open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0) close(fd);
    }
    bool Frozen() const { return frozen_; }

  private:
    std::string dir_;
    bool frozen_ = false;
};

}  // namespace zv
