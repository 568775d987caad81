// Paths longer than the Windows file functions' old limit, MAX_PATH (260
// characters with the final null). The manifest lifts the limit where the
// system allows it (Windows 10 1607 and later, with long paths enabled);
// elsewhere such a path is given in its extended-length form, "\\?\...",
// which the file functions take at any length.
#ifndef EXAMSCORES_LONG_PATH_WINDOWS_H_
#define EXAMSCORES_LONG_PATH_WINDOWS_H_

#include <string>
#include <string_view>

// The extended-length form of `fullPath`, an absolute path as
// GetFullPathNameW gives it: "\\?\C:\dir\name" for "C:\dir\name",
// "\\?\UNC\server\share\name" for "\\server\share\name". A path already in
// that form, a device path ("\\.\CON") or one that is not absolute is
// returned as it is.
std::wstring extendedLengthForm(std::wstring_view fullPath);

// `path` as the system opens it (GetFullPathNameW): absolute, either
// separator as one, `.` and `..` resolved, and the last name without its
// trailing dots and blanks ("out.txt. " opens out.txt); empty if it cannot
// be made.
std::wstring fullPathName(const std::wstring& path);

// `path` as the file functions are given it: as it is while its full path,
// with the room a temporary file's name beside it needs, is within the
// limit; else the extended-length form of its full path. As it is, too,
// where the system cannot make it a full path.
std::wstring pathForSystem(const std::wstring& path);

#endif  // EXAMSCORES_LONG_PATH_WINDOWS_H_
