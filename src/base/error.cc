/*
 * Builds error chains in which each wrapper keeps its cause, and searches those chains for a code.
 */
#include "base/error.h"

namespace base {

Error Error::Wrap(std::string_view prefix, Error cause) {
  Error e(std::string(prefix) + cause.message_, cause.code_);
  e.cause_ = std::make_shared<const Error>(std::move(cause));
  return e;
}

bool Error::Is(Code code) const {
  // Follows cause links until one is null, so chains of any depth are searched.
  for (const Error* e = this; e != nullptr; e = e->cause_.get()) {
    if (e->code_ == code) return true;
  }
  return false;
}

}  // namespace base
