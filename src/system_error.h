// The one form of a failure the system reported.
#ifndef EXAMSCORES_SYSTEM_ERROR_H_
#define EXAMSCORES_SYSTEM_ERROR_H_

#include <string_view>

#include "status.h"

// "OPERATION PATH: " followed by the system's description of the error
// number `errorNumber` as a primitive of file_system.h gives it (an errno
// value; on Windows one that may carry the system's code, described in
// the user's language).
Status systemError(std::string_view operation, std::string_view path, int errorNumber);

#endif  // EXAMSCORES_SYSTEM_ERROR_H_
