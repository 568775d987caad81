// Windows only: the standard handles, and writing to them and to a console,
// which takes wide characters.
#ifndef EXAMSCORES_STANDARD_HANDLES_WINDOWS_H_
#define EXAMSCORES_STANDARD_HANDLES_WINDOWS_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The standard handle for descriptor `fd` (0, 1, 2); INVALID_HANDLE_VALUE
// for none.
HANDLE standardHandle(int fd);

bool isConsole(HANDLE h);

// Writes all of `size` bytes to `h`, from `*offset` where given (else at
// its position); 0, or the system's code.
DWORD writeAll(HANDLE h, const char* data, std::size_t size, const std::uint64_t* offset = nullptr);

// Writes UTF-8 `text` to the console `h` as wide characters, which shows
// them whatever the console's code page; a character cut at the end waits
// in `pending` for the next write. 0, or the system's code.
DWORD writeConsole(HANDLE h, std::string* pending, const char* data, std::size_t size);

#endif  // EXAMSCORES_STANDARD_HANDLES_WINDOWS_H_
