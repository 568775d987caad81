// What the tool asks of the operating system, in one include for the
// stages: reading the input (input_file.h), writing an output where the
// user means it (output_target.h), which paths name one file (file_key.h),
// the process and its signals (process.h) and the form of a system's
// failure (system_error.h). The policy in those is written once, over the
// file primitives of file_system.h (file_system_posix.cpp,
// file_system_windows.cpp).
#ifndef EXAMSCORES_PLATFORM_H_
#define EXAMSCORES_PLATFORM_H_

#include "file_key.h"
#include "file_system.h"
#include "input_file.h"
#include "output_target.h"
#include "process.h"
#include "system_error.h"
#include "written_range.h"

#endif  // EXAMSCORES_PLATFORM_H_
