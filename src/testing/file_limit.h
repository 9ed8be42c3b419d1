// Makes writes to regular files fail for the lifetime of the object, even for root: the
// process's file size limit drops to `bytes`, and SIGXFSZ is ignored so a write past it fails
// with EFBIG instead of ending the test. A write of more than `bytes` bytes then fails for real,
// the way a full disk makes it fail, whatever name its file has.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace testing_util {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lower = old_;
    lower.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lower);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit old_ {};
  void (*oldHandler_)(int) = SIG_DFL;
};

}  // namespace testing_util
