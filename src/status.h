// The outcome of an operation that can fail: either success (no message)
// or a failure carrying one message text. Every fallible operation of the
// tool returns one; callers check it first and pass a failure up unchanged.
// Success costs no allocation and fits in one pointer.
#ifndef EXAMSCORES_STATUS_H_
#define EXAMSCORES_STATUS_H_

#include <memory>
#include <string>
#include <utility>

class [[nodiscard]] Status {
 public:
  // Success.
  Status() = default;
  Status(const Status& other) : message_(other.ok() ? nullptr : new std::string(*other.message_)) {}
  Status& operator=(const Status& other) {
    if (this != &other) Status(other).swap(*this);
    return *this;
  }
  Status(Status&&) noexcept = default;
  Status& operator=(Status&&) noexcept = default;

  // A failure whose message is `message` exactly.
  static Status Error(std::string message) { return Status(std::move(message)); }

  bool ok() const { return message_ == nullptr; }
  // The failure's message; empty for success.
  const std::string& message() const {
    static const std::string kNone;
    return ok() ? kNone : *message_;
  }

 private:
  explicit Status(std::string message) : message_(new std::string(std::move(message))) {}
  void swap(Status& other) noexcept { message_.swap(other.message_); }

  std::unique_ptr<std::string> message_;
};

#endif  // EXAMSCORES_STATUS_H_
