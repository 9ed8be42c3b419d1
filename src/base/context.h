// A deadline and a cancellation flag handed to long operations (sync, fetch), so a caller can
// bound them in time or stop them.
#pragma once

#include <atomic>
#include <memory>

#include <absl/time/clock.h>
#include <absl/time/time.h>

namespace base {

class Context {
 public:
  Context() : cancelled_(std::make_shared<std::atomic<bool>>(false)) {}

  // A context that expires `d` from now (or at the parent's deadline, if earlier) and shares
  // the parent's cancellation.
  static Context WithTimeout(const Context& parent, absl::Duration d) {
    Context c = parent;
    absl::Time at = absl::Now() + d;
    if (at < c.deadline_) c.deadline_ = at;
    return c;
  }

  absl::Time Deadline() const { return deadline_; }
  void Cancel() const { cancelled_->store(true); }
  bool Done() const { return cancelled_->load() || absl::Now() >= deadline_; }
  absl::Duration Remaining() const { return deadline_ - absl::Now(); }

 private:
  absl::Time deadline_ = absl::InfiniteFuture();
  std::shared_ptr<std::atomic<bool>> cancelled_;
};

}  // namespace base
