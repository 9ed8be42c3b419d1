// Linked into programs of ThreadSanitizer builds only. Debian's absl::Mutex is compiled without
// ThreadSanitizer's annotations, so TSan cannot see its lock and unlock as synchronisation and
// would report every field the mutex guards as a race. These definitions take the place of the
// library's for calls from our code: each calls the library's own function (found with
// RTLD_NEXT) and tells TSan what it did. A wait (Await, CondVar::Wait) releases the mutex while
// it sleeps and holds it again when it returns. The symbol names are those of Debian bookworm's
// Abseil (inline namespace "debian3"); another Abseil fails loudly at the first lock.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include <absl/synchronization/mutex.h>

extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);

namespace {

template <class F>
F Next(const char* symbol) {
  void* p = dlsym(RTLD_NEXT, symbol);
  if (p == nullptr) {
    std::fprintf(stderr, "tsan_absl_mutex: %s not found\n", symbol);
    std::abort();
  }
  return reinterpret_cast<F>(p);
}

using Plain = void (*)(absl::Mutex*);
using Try = bool (*)(absl::Mutex*);
using When = void (*)(absl::Mutex*, const absl::Condition&);
using WhenFor = bool (*)(absl::Mutex*, const absl::Condition&, absl::Duration);
using WhenUntil = bool (*)(absl::Mutex*, const absl::Condition&, absl::Time);
using Wait = void (*)(absl::CondVar*, absl::Mutex*);
using WaitFor = bool (*)(absl::CondVar*, absl::Mutex*, absl::Duration);
using WaitUntil = bool (*)(absl::CondVar*, absl::Mutex*, absl::Time);

// A condition evaluated under the mutex by whichever thread absl picks (the waiter, or a thread
// unlocking): the evaluation is ordered with the mutex's other holders like any locked section.
struct Guarded {
  const absl::Condition* cond;
  absl::Mutex* mu;
  static bool Eval(Guarded* g) {
    __tsan_acquire(g->mu);
    bool r = g->cond->Eval();
    __tsan_release(g->mu);
    return r;
  }
};

}  // namespace

namespace absl {
ABSL_NAMESPACE_BEGIN

void Mutex::Lock() {
  static const Plain next = Next<Plain>("_ZN4absl7debian35Mutex4LockEv");
  next(this);
  __tsan_acquire(this);
}
void Mutex::ReaderLock() {
  static const Plain next = Next<Plain>("_ZN4absl7debian35Mutex10ReaderLockEv");
  next(this);
  __tsan_acquire(this);
}
void Mutex::Unlock() {
  static const Plain next = Next<Plain>("_ZN4absl7debian35Mutex6UnlockEv");
  __tsan_release(this);
  next(this);
}
void Mutex::ReaderUnlock() {
  static const Plain next = Next<Plain>("_ZN4absl7debian35Mutex12ReaderUnlockEv");
  __tsan_release(this);
  next(this);
}
bool Mutex::TryLock() {
  static const Try next = Next<Try>("_ZN4absl7debian35Mutex7TryLockEv");
  bool got = next(this);
  if (got) __tsan_acquire(this);
  return got;
}
bool Mutex::ReaderTryLock() {
  static const Try next = Next<Try>("_ZN4absl7debian35Mutex13ReaderTryLockEv");
  bool got = next(this);
  if (got) __tsan_acquire(this);
  return got;
}
void Mutex::LockWhen(const Condition& cond) {
  static const When next = Next<When>("_ZN4absl7debian35Mutex8LockWhenERKNS0_9ConditionE");
  Guarded g{&cond, this};
  next(this, Condition(&Guarded::Eval, &g));
  __tsan_acquire(this);
}
void Mutex::ReaderLockWhen(const Condition& cond) {
  static const When next = Next<When>("_ZN4absl7debian35Mutex14ReaderLockWhenERKNS0_9ConditionE");
  Guarded g{&cond, this};
  next(this, Condition(&Guarded::Eval, &g));
  __tsan_acquire(this);
}
bool Mutex::LockWhenWithTimeout(const Condition& cond, absl::Duration timeout) {
  static const WhenFor next =
      Next<WhenFor>("_ZN4absl7debian35Mutex19LockWhenWithTimeoutERKNS0_9ConditionENS0_8DurationE");
  Guarded g{&cond, this};
  bool r = next(this, Condition(&Guarded::Eval, &g), timeout);
  __tsan_acquire(this);
  return r;
}
bool Mutex::LockWhenWithDeadline(const Condition& cond, absl::Time deadline) {
  static const WhenUntil next =
      Next<WhenUntil>("_ZN4absl7debian35Mutex20LockWhenWithDeadlineERKNS0_9ConditionENS0_4TimeE");
  Guarded g{&cond, this};
  bool r = next(this, Condition(&Guarded::Eval, &g), deadline);
  __tsan_acquire(this);
  return r;
}
void Mutex::Await(const Condition& cond) {
  static const When next = Next<When>("_ZN4absl7debian35Mutex5AwaitERKNS0_9ConditionE");
  __tsan_release(this);
  Guarded g{&cond, this};
  next(this, Condition(&Guarded::Eval, &g));
  __tsan_acquire(this);
}
bool Mutex::AwaitWithTimeout(const Condition& cond, absl::Duration timeout) {
  static const WhenFor next =
      Next<WhenFor>("_ZN4absl7debian35Mutex16AwaitWithTimeoutERKNS0_9ConditionENS0_8DurationE");
  __tsan_release(this);
  Guarded g{&cond, this};
  bool r = next(this, Condition(&Guarded::Eval, &g), timeout);
  __tsan_acquire(this);
  return r;
}
bool Mutex::AwaitWithDeadline(const Condition& cond, absl::Time deadline) {
  static const WhenUntil next =
      Next<WhenUntil>("_ZN4absl7debian35Mutex17AwaitWithDeadlineERKNS0_9ConditionENS0_4TimeE");
  __tsan_release(this);
  Guarded g{&cond, this};
  bool r = next(this, Condition(&Guarded::Eval, &g), deadline);
  __tsan_acquire(this);
  return r;
}
void CondVar::Wait(Mutex* mu) {
  static const ::Wait next = Next<::Wait>("_ZN4absl7debian37CondVar4WaitEPNS0_5MutexE");
  __tsan_release(mu);
  next(this, mu);
  __tsan_acquire(mu);
}
bool CondVar::WaitWithTimeout(Mutex* mu, absl::Duration timeout) {
  static const WaitFor next =
      Next<WaitFor>("_ZN4absl7debian37CondVar15WaitWithTimeoutEPNS0_5MutexENS0_8DurationE");
  __tsan_release(mu);
  bool r = next(this, mu, timeout);
  __tsan_acquire(mu);
  return r;
}
bool CondVar::WaitWithDeadline(Mutex* mu, absl::Time deadline) {
  static const WaitUntil next =
      Next<WaitUntil>("_ZN4absl7debian37CondVar16WaitWithDeadlineEPNS0_5MutexENS0_4TimeE");
  __tsan_release(mu);
  bool r = next(this, mu, deadline);
  __tsan_acquire(mu);
  return r;
}

ABSL_NAMESPACE_END
}  // namespace absl
