// The outcome of an operation that can fail: either success (no message)
// or a failure carrying one message text. Every fallible operation of the
// tool returns one; callers check it first and pass a failure up unchanged.
#ifndef EXAMSCORES_STATUS_H_
#define EXAMSCORES_STATUS_H_

#include <string>
#include <utility>

class Status {
 public:
  // Success.
  Status() = default;

  // A failure whose message is `message` exactly.
  static Status Error(std::string message) { return Status(std::move(message)); }

  bool ok() const { return !failed_; }
  const std::string& message() const { return message_; }

 private:
  explicit Status(std::string message) : failed_(true), message_(std::move(message)) {}

  bool failed_ = false;
  std::string message_;
};

#endif  // EXAMSCORES_STATUS_H_
