/*
 * Implements one-shot signals and the bounded input queue. InputQueue::Wait sleeps on the queue's
 * own Waker and attaches it to each stop signal, so that Signal::Close can wake it. Close takes
 * the signal's mutex and then each attached Waker's mutex, which is the lock order these functions
 * follow.
 */
#include "qtfb/events.h"

#include <algorithm>

namespace qtfb {

bool Signal::Close() {
  absl::MutexLock lock(&mu_);
  // A second Close wakes nobody and reports false.
  if (closed_.load()) return false;
  closed_.store(true);
  cv_.SignalAll();
  // Taking each waiter's mutex before signalling means a waiter that checked Closed() under its
  // own mutex is either already asleep (and woken) or will see the signal closed.
  for (Waker* w : waiters_) {
    absl::MutexLock wl(&w->mu);
    w->cv.SignalAll();
  }
  return true;
}

bool Signal::Closed() const { return closed_.load(); }

void Signal::Wait() {
  absl::MutexLock lock(&mu_);
  while (!closed_.load()) cv_.Wait(&mu_);
}

void Signal::Attach(Waker* w) {
  absl::MutexLock lock(&mu_);
  waiters_.push_back(w);
}

void Signal::Detach(Waker* w) {
  absl::MutexLock lock(&mu_);
  auto it = std::find(waiters_.begin(), waiters_.end(), w);
  if (it != waiters_.end()) waiters_.erase(it);
}

bool InputQueue::TryPush(const InputEvent& e) {
  {
    absl::MutexLock lock(&w_.mu);
    // At 64 events the new one is dropped rather than waiting for room.
    if (q_.size() >= kCapacity) return false;
    q_.push_back(e);
  }
  w_.cv.SignalAll();
  return true;
}

std::optional<InputEvent> InputQueue::TryPop() {
  absl::MutexLock lock(&w_.mu);
  if (q_.empty()) return std::nullopt;
  InputEvent e = q_.front();
  q_.pop_front();
  return e;
}

size_t InputQueue::Size() const {
  absl::MutexLock lock(&w_.mu);
  return q_.size();
}

std::optional<InputEvent> InputQueue::Wait(std::initializer_list<Signal*> stops) {
  // Attaching before the check under the Waker's mutex means a Close at any moment is either seen
  // by stopped() or wakes the condition variable.
  for (Signal* s : stops) s->Attach(&w_);
  std::optional<InputEvent> out;
  {
    absl::MutexLock lock(&w_.mu);
    auto stopped = [&] {
      return std::any_of(stops.begin(), stops.end(), [](Signal* s) { return s->Closed(); });
    };
    while (!stopped() && q_.empty()) w_.cv.Wait(&w_.mu);
    // A closed stop wins even when events are queued; they stay queued for later.
    if (!stopped()) {
      out = q_.front();
      q_.pop_front();
    }
  }
  for (Signal* s : stops) s->Detach(&w_);
  return out;
}

}  // namespace qtfb
