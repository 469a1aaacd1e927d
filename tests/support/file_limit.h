// Writes past a size fail, as on a full disk: for this process and the
// children it starts while the limit stands.
#pragma once

#include <csignal>

#include <sys/resource.h>

namespace zv::test {

class TFileSizeLimit {
  public:
    explicit TFileSizeLimit(rlim_t bytes) {
        // A write past the limit fails with EFBIG instead of killing us.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit small = old_;
        small.rlim_cur = bytes;
        set_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~TFileSizeLimit() { Lift(); }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

    bool Set() const { return set_; }
    // The old limit back.
    void Lift() {
        if (set_) setrlimit(RLIMIT_FSIZE, &old_);
        set_ = false;
    }

  private:
    rlimit old_{};
    bool set_ = false;
};

}  // namespace zv::test
