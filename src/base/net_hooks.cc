/*
 * Holds the process-wide resolver and TLS configurer behind one mutex; setters move a value in and
 * getters copy it out under the lock.
 */
#include "base/net_hooks.h"

#include <mutex>

namespace base {
namespace {

std::mutex mu;
Resolver resolver;          // guarded by mu
TLSConfigurer configurer;   // guarded by mu

}  // namespace

void SetResolver(Resolver r) {
  std::lock_guard lock(mu);
  resolver = std::move(r);
}

Resolver CurrentResolver() {
  std::lock_guard lock(mu);
  // The copy lets the caller run the hook after the lock is released, even if it is replaced
  // meanwhile.
  return resolver;
}

void SetTLSConfigurer(TLSConfigurer c) {
  std::lock_guard lock(mu);
  configurer = std::move(c);
}

TLSConfigurer CurrentTLSConfigurer() {
  std::lock_guard lock(mu);
  return configurer;
}

}  // namespace base
