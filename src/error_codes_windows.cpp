/*
 * Translates between Windows error codes and the errno values the file policy compares, and words
 * either as text. errorOf() folds several system codes into one errno and tags the rest with
 * kWindowsCode; codeOf() goes back, so describeSystemError() can ask Windows for the message of
 * either form.
 */
#include "error_codes_windows.h"

#include <cerrno>
#include <string>

#include "process.h"
#include "text_windows.h"

int errorOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
      return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
      return EBUSY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_SUPPORTED:
    case ERROR_CALL_NOT_IMPLEMENTED:
    case ERROR_INVALID_FUNCTION:
      return EOPNOTSUPP;
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_SEEK_ON_DEVICE:
      return ESPIPE;
    default:
      // The mask keeps the low 28 bits, clear of the kWindowsCode bit: code 0x40 becomes
      // 0x20000040, which codeOf() turns back into 0x40.
      return kWindowsCode | static_cast<int>(code & 0xFFFFFFF);
  }
}

// Call it straight after the failing call, since another system call may overwrite the last error.
int lastError() { return errorOf(::GetLastError()); }

// Not an exact inverse: ERROR_ALREADY_EXISTS becomes EEXIST and comes back as ERROR_FILE_EXISTS.
DWORD codeOf(int errorNumber) {
  if (errorNumber & kWindowsCode) return static_cast<DWORD>(errorNumber & ~kWindowsCode);
  switch (errorNumber) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case ENOSPC:
      return ERROR_DISK_FULL;
    case EOPNOTSUPP:
      return ERROR_NOT_SUPPORTED;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ESPIPE:
      return ERROR_SEEK_ON_DEVICE;
    case ENOTDIR:
      return ERROR_DIRECTORY;
    case ELOOP:
      return ERROR_CANT_RESOLVE_FILENAME;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case EIO:
      return ERROR_IO_DEVICE;
    case EBUSY:
      return ERROR_SHARING_VIOLATION;
    default:  // EACCES, EPERM, EISDIR (a folder opened for writing)
      return ERROR_ACCESS_DENIED;
  }
}

// In the user's language, without the line end and final full stop the
// system's text comes with.
std::string describeSystemError(int errorNumber) {
  const DWORD code = codeOf(errorNumber);
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system stores its own buffer's address in `text`, hence the cast;
  // inserts stay unexpanded because no arguments are passed.
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (n == 0 || text == nullptr) return "error " + std::to_string(code);
  std::wstring_view view(text, n);
  // Line ends go first, as they follow the full stop: "Denied.\r\n" becomes "Denied".
  while (!view.empty() && (view.back() == L'\r' || view.back() == L'\n' || view.back() == L' '))
    view.remove_suffix(1);
  if (!view.empty() && view.back() == L'.') view.remove_suffix(1);
  // `view` points into the system's buffer, so convert before freeing it.
  std::string out = utf8(view);
  ::LocalFree(text);
  return out;
}
