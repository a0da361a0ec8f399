#pragma once
// Expected failures travel as values: a code, the user's Turkish message
// where one exists, and a technical detail for the log.

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace telvo {

/// A failure that callers are expected to handle.
struct Error {
  std::string code;     ///< machine-readable code, e.g. "invalid-name"
  std::string message;  ///< text for the user (Turkish) or empty
  std::string detail;   ///< technical detail for the diagnostic log
};

/// Result of an operation that can fail in an expected way.
template <typename T>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : v_(std::move(value)) {}           // NOLINT: implicit by design
  Expected(Error error) : v_(std::move(error)) {}       // NOLINT
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { assert(ok() && "value() on a failed Expected"); return std::get<0>(v_); }
  const T& value() const& { assert(ok() && "value() on a failed Expected"); return std::get<0>(v_); }
  T&& value() && { assert(ok() && "value() on a failed Expected"); return std::get<0>(std::move(v_)); }
  const Error& error() const { assert(!ok() && "error() on a successful Expected"); return std::get<1>(v_); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  std::variant<T, Error> v_;
};

/// Success or an Error, for operations without a result value.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error error) : error_(std::move(error)), failed_(true) {}  // NOLINT
  static Status success() { return {}; }
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { assert(failed_); return error_; }

 private:
  Error error_;
  bool failed_ = false;
};

inline Error makeError(std::string code, std::string message, std::string detail = {}) {
  return Error{std::move(code), std::move(message), std::move(detail)};
}

}  // namespace telvo
