#include "qtfb/events.h"

#include <algorithm>

namespace qtfb {

bool Signal::Close() {
  std::lock_guard lock(mu_);
  if (closed_.load()) return false;
  closed_.store(true);
  cv_.notify_all();
  // Taking each waiter's mutex before notifying means a waiter that checked Closed() under its
  // own mutex is either already asleep (and woken) or will see the signal closed.
  for (Waker* w : waiters_) {
    std::lock_guard wl(w->mu);
    w->cv.notify_all();
  }
  return true;
}

bool Signal::Closed() const { return closed_.load(); }

void Signal::Wait() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return closed_.load(); });
}

void Signal::Attach(Waker* w) {
  std::lock_guard lock(mu_);
  waiters_.push_back(w);
}

void Signal::Detach(Waker* w) {
  std::lock_guard lock(mu_);
  auto it = std::find(waiters_.begin(), waiters_.end(), w);
  if (it != waiters_.end()) waiters_.erase(it);
}

bool InputQueue::TryPush(const InputEvent& e) {
  {
    std::lock_guard lock(w_.mu);
    if (q_.size() >= kCapacity) return false;
    q_.push_back(e);
  }
  w_.cv.notify_all();
  return true;
}

std::optional<InputEvent> InputQueue::TryPop() {
  std::lock_guard lock(w_.mu);
  if (q_.empty()) return std::nullopt;
  InputEvent e = q_.front();
  q_.pop_front();
  return e;
}

size_t InputQueue::Size() const {
  std::lock_guard lock(w_.mu);
  return q_.size();
}

std::optional<InputEvent> InputQueue::Wait(std::initializer_list<Signal*> stops) {
  for (Signal* s : stops) s->Attach(&w_);
  std::optional<InputEvent> out;
  {
    std::unique_lock lock(w_.mu);
    auto stopped = [&] {
      return std::any_of(stops.begin(), stops.end(), [](Signal* s) { return s->Closed(); });
    };
    w_.cv.wait(lock, [&] { return stopped() || !q_.empty(); });
    if (!stopped()) {
      out = q_.front();
      q_.pop_front();
    }
  }
  for (Signal* s : stops) s->Detach(&w_);
  return out;
}

}  // namespace qtfb
