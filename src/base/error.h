// Error values and results. Every fallible call returns a Result<T>; no exception crosses a
// module boundary.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace base {

// A small code so callers can test what went wrong without parsing message text.
enum class Code {
  kUnknown,
  kNotFound,
  kTimeout,
  kInvalid,
  kIO,
  kCanceled,
  kNetwork,
};

// A short message plus an optional cause. Wrap("config.json: ", cause) reads as
// "config.json: <cause text>" and Is() still sees the cause's code.
class Error {
 public:
  Error() = default;
  explicit Error(std::string message, Code code = Code::kUnknown)
      : message_(std::move(message)), code_(code) {}

  // A new error whose text is prefix + cause's text and whose cause is `cause`.
  static Error Wrap(std::string_view prefix, Error cause);

  const std::string& message() const { return message_; }
  Code code() const { return code_; }
  const Error* cause() const { return cause_.get(); }

  // True when this error or any error in its cause chain has `code`.
  bool Is(Code code) const;

 private:
  std::string message_;
  Code code_ = Code::kUnknown;
  std::shared_ptr<const Error> cause_;
};

// std::expected with [[nodiscard]], so an ignored error is a warning.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
  Result(Error e) : std::expected<T, Error>(std::unexpect, std::move(e)) {}  // NOLINT
};

using Status = Result<void>;

inline Status Ok() { return {}; }

}  // namespace base

// TRY(expr): evaluates a Result; on error returns it from the enclosing function, otherwise
// yields the value (or nothing for Status).
#define TRY(expr)                                                       \
  __extension__({                                                       \
    auto&& tryResult = (expr);                                          \
    if (!tryResult) return ::base::Error(std::move(tryResult).error()); \
    std::move(tryResult).value();                                       \
  })
