// Input events from the shim, the bounded queue they wait in, and one-shot signals
// (termination, exit) that the consumer can wait on beside the queue.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>
#include <vector>

#include <absl/base/thread_annotations.h>
#include <absl/synchronization/mutex.h>

namespace qtfb {

// One pen or touch event as the shim sends it. Type 16/32 begin a contact, 17/33 end one; X and Y
// are panel pixels; DevID and D are carried through unchanged.
struct InputEvent {
  int32_t Type = 0;
  int32_t DevID = 0;
  int32_t X = 0;
  int32_t Y = 0;
  int32_t D = 0;
  friend bool operator==(const InputEvent&, const InputEvent&) = default;
};

// Something a Signal wakes when it closes: a mutex and condition variable a waiter sleeps on.
struct Waker {
  absl::Mutex mu;
  absl::CondVar cv;
};

// A one-shot signal: starts open, is closed once, never reopens. Closing again is harmless.
// Thread-safe.
class Signal {
 public:
  Signal() = default;
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;

  // Closes the signal and wakes every waiter. Returns true only for the call that closed it.
  bool Close() ABSL_LOCKS_EXCLUDED(mu_);
  bool Closed() const;
  // Blocks until the signal is closed.
  void Wait() ABSL_LOCKS_EXCLUDED(mu_);

  // Waiters that sleep on their own Waker register it here to be woken by Close.
  void Attach(Waker* w) ABSL_LOCKS_EXCLUDED(mu_);
  void Detach(Waker* w) ABSL_LOCKS_EXCLUDED(mu_);

 private:
  // Lock order: mu_, then a waiter's Waker mutex.
  mutable absl::Mutex mu_;
  // Written under mu_; read without it, so a waiter may test it while holding its own Waker's
  // mutex (Close takes a Waker's mutex while holding mu_).
  std::atomic<bool> closed_{false};
  std::vector<Waker*> waiters_ ABSL_GUARDED_BY(mu_);
  absl::CondVar cv_;
};

// A bounded first-in first-out queue of events with one producer (the shim reader) and one
// consumer (the input loop). A full queue drops new events instead of blocking the producer.
class InputQueue {
 public:
  static constexpr size_t kCapacity = 64;

  InputQueue() = default;
  InputQueue(const InputQueue&) = delete;
  InputQueue& operator=(const InputQueue&) = delete;

  // Offers an event without waiting; false when the queue was full and the event was dropped.
  bool TryPush(const InputEvent& e) ABSL_LOCKS_EXCLUDED(w_.mu);
  // The oldest queued event, if any, without waiting.
  std::optional<InputEvent> TryPop() ABSL_LOCKS_EXCLUDED(w_.mu);
  size_t Size() const ABSL_LOCKS_EXCLUDED(w_.mu);

  // Waits until an event is queued or one of `stops` is closed. Returns the event, or nothing
  // when a stop signal is closed (a closed signal wins over queued events, so a loop that waits
  // on the shim's termination and an exit signal ends promptly).
  std::optional<InputEvent> Wait(std::initializer_list<Signal*> stops) ABSL_LOCKS_EXCLUDED(w_.mu);

 private:
  mutable Waker w_;
  std::deque<InputEvent> q_ ABSL_GUARDED_BY(w_.mu);
};

}  // namespace qtfb
