// The part of the platform layer that is the same on every system.
#include "platform.h"

Status systemError(std::string_view operation, std::string_view path, int errorNumber) {
  std::string message;
  message.append(operation).append(" ").append(path).append(": ");
  message.append(describeSystemError(errorNumber));
  return Status::Error(std::move(message));
}
