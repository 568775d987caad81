// Windows only: UTF-8 text, as the tool holds it, and the wide (UTF-16)
// text of the system's calls.
#ifndef EXAMSCORES_TEXT_WINDOWS_H_
#define EXAMSCORES_TEXT_WINDOWS_H_

#include <string>
#include <string_view>

std::wstring wide(std::string_view text);
std::string utf8(std::wstring_view text);

#endif  // EXAMSCORES_TEXT_WINDOWS_H_
