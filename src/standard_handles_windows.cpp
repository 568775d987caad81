/*
 * Maps descriptors to Windows handles and writes bytes to them in full. Output for a console is
 * converted to UTF-16 first, while files and pipes get the bytes unchanged. The write loops return
 * 0 or a system code, which writeStandardStream() reduces to a bool.
 */
#include "standard_handles_windows.h"

#include <algorithm>

#include "process.h"
#include "text_windows.h"

namespace {

constexpr DWORD kMaxChunk = DWORD{1} << 30;  // one WriteFile at most

}  // namespace

HANDLE standardHandle(int fd) {
  const DWORD which = fd == 0   ? STD_INPUT_HANDLE
                      : fd == 1 ? STD_OUTPUT_HANDLE
                      : fd == 2 ? STD_ERROR_HANDLE
                                : 0;
  const HANDLE h = which != 0 ? ::GetStdHandle(which) : nullptr;
  // A null handle becomes INVALID_HANDLE_VALUE, so callers have one value to test.
  return h == nullptr ? INVALID_HANDLE_VALUE : h;
}

bool isConsole(HANDLE h) {
  DWORD mode = 0;
  return ::GetConsoleMode(h, &mode) != 0;
}

DWORD writeAll(HANDLE h, const char* data, std::size_t size, const std::uint64_t* offset) {
  for (std::uint64_t at = offset != nullptr ? *offset : 0; size > 0;) {
    OVERLAPPED from = {};
    // The 64-bit offset goes in as two 32-bit halves.
    from.Offset = static_cast<DWORD>(at);
    from.OffsetHigh = static_cast<DWORD>(at >> 32);
    const DWORD chunk = size > kMaxChunk ? kMaxChunk : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!::WriteFile(h, data, chunk, &written, offset != nullptr ? &from : nullptr))
      return ::GetLastError();
    // A successful write of no bytes would otherwise repeat this loop forever.
    if (written == 0) return ERROR_DISK_FULL;
    data += written;
    size -= written;
    at += written;
  }
  return 0;
}

namespace {

// The length of the longest start of `text` that ends on a whole UTF-8
// character (an invalid byte counts as one).
std::size_t wholeCharacters(std::string_view text) {
  std::size_t end = text.size();
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const unsigned char c = static_cast<unsigned char>(text[text.size() - back]);
    if ((c & 0xC0) != 0x80) {
      const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      // For a text ending in E2 82, the lead byte is found at back = 2 and announces 3 bytes, so
      // both are left out. Three continuation bytes in a row end the search with the text kept
      // whole.
      if (length > back) end = text.size() - back;
      break;
    }
  }
  return end;
}

}  // namespace

DWORD writeConsole(HANDLE h, std::string* pending, const char* data, std::size_t size) {
  pending->append(data, size);
  const std::size_t whole = wholeCharacters(*pending);
  const std::wstring text = wide(std::string_view(*pending).substr(0, whole));
  // Only the cut character stays, to be completed by the next call's bytes.
  pending->erase(0, whole);
  for (std::size_t at = 0; at < text.size();) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - at, 1 << 15));
    if (!::WriteConsoleW(h, text.data() + at, chunk, &written, nullptr)) return ::GetLastError();
    at += written;
  }
  return 0;
}

// ----------------------------------------------------------------- streams

bool writeStandardStream(bool toError, std::string_view text) {
  const HANDLE h = standardHandle(toError ? 2 : 1);
  if (h == INVALID_HANDLE_VALUE) return false;
  std::string pending;
  return (isConsole(h) ? writeConsole(h, &pending, text.data(), text.size())
                       : writeAll(h, text.data(), text.size())) == 0;
}
