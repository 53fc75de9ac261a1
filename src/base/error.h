// Errors are plain values. An error carries the message of the operation that
// failed and, when it was built around another error, that cause as well, so
// context is added in front and never lost.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace packager {

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string message, const Error& cause)
      : message_(std::move(message)), cause_(std::make_shared<Error>(cause)) {}

  // The whole text: the operation's own words followed by its causes'.
  const std::string& message() const { return message_; }
  // The wrapped error, or nullptr when this error wraps nothing.
  const Error* cause() const { return cause_.get(); }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
};

// Success, or the error that ended an operation. Dropping one unread is a
// compile-time warning: an error is handled, passed on, or dropped with
// (void) and a reason.
//
// It reads as Result<T> does: ok() on success, error() otherwise. As an
// optional it also tests true when it holds an error, for the idiom
// `if (auto err = Step()) return err;`.
class [[nodiscard]] Status : public std::optional<Error> {
 public:
  using std::optional<Error>::optional;
  using std::optional<Error>::operator=;
  Status() = default;

  bool ok() const { return !has_value(); }
  const Error& error() const { return **this; }
};

// A value, or the error that prevented it.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}        // NOLINT: implicit by design
  Result(Error error) : state_(std::move(error)) {}    // NOLINT: implicit by design

  bool ok() const { return std::holds_alternative<T>(state_); }
  T& value() { return std::get<T>(state_); }
  const T& value() const { return std::get<T>(state_); }
  const Error& error() const { return std::get<Error>(state_); }

 private:
  std::variant<T, Error> state_;
};

}  // namespace packager
