// Windows only: the error numbers of the file primitives. The failures the
// policy tells apart are the errno values it knows; every other one is
// kWindowsCode with the system's own code, which describeSystemError()
// (file_system.h) words in the user's language.
#ifndef EXAMSCORES_ERROR_CODES_WINDOWS_H_
#define EXAMSCORES_ERROR_CODES_WINDOWS_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

constexpr int kWindowsCode = 0x20000000;  // marks an error number holding a Windows code

// The error number for the system's code `code`.
int errorOf(DWORD code);
// The error number for the system's last error.
int lastError();
// The system's code an error number stands for.
DWORD codeOf(int errorNumber);

#endif  // EXAMSCORES_ERROR_CODES_WINDOWS_H_
