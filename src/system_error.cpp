/*
 * Joins the operation, the path and the described error number into the message of a failed
 * Status.
 */
#include "system_error.h"

#include <string>

#include "process.h"

Status systemError(std::string_view operation, std::string_view path, int errorNumber) {
  std::string message;
  message.append(operation).append(" ").append(path).append(": ");
  message.append(describeSystemError(errorNumber));
  return Status::Error(std::move(message));
}
