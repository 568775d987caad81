/*
 * Resolves a path to its absolute form before measuring it, since a short relative path can turn
 * out long, and prefixes only that resolved form, because Windows does not interpret `.`, `..` or
 * `/` after the prefix.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include "long_path_windows.h"

#include <windows.h>

namespace {

// A temporary file's name is the final name with a dot before it and a dot
// and six letters after it.
constexpr std::size_t kTemporaryExtra = 8;
// 260 - 1 - 8 = 251, compared with `<`: a full path of 250 characters is left alone, one of 251 is
// extended.
constexpr std::size_t kLimit = MAX_PATH - 1 - kTemporaryExtra;

bool startsWith(std::wstring_view text, std::wstring_view start) {
  return text.substr(0, start.size()) == start;
}

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

std::wstring extendedLengthForm(std::wstring_view fullPath) {
  if (startsWith(fullPath, L"\\\\?\\") || startsWith(fullPath, L"\\\\.\\"))
    return std::wstring(fullPath);
  if (fullPath.size() >= 3 && fullPath[1] == L':' && isSeparator(fullPath[2]))
    return L"\\\\?\\" + std::wstring(fullPath);
  if (fullPath.size() >= 3 && isSeparator(fullPath[0]) && isSeparator(fullPath[1]) &&
      !isSeparator(fullPath[2]))
    return L"\\\\?\\UNC\\" + std::wstring(fullPath.substr(2));
  return std::wstring(fullPath);
}

std::wstring fullPathName(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return std::wstring();
    // On success n excludes the final null; when the buffer is too small it includes it, so n is
    // then at least the size and the call is repeated with n characters.
    if (n < full.size()) {
      full.resize(n);
      return full;
    }
    full.resize(n);
  }
}

std::wstring pathForSystem(const std::wstring& path) {
  const std::wstring full = fullPathName(path);
  if (full.empty()) return path;
  return full.size() < kLimit ? path : extendedLengthForm(full);
}
