// Copying the few bytes of a name or a number's text, as the output passes
// do millions of times: a copy of a length known only when it runs is a
// call, or a string instruction slow to start, for a dozen bytes.
#ifndef EXAMSCORES_SHORT_COPY_H_
#define EXAMSCORES_SHORT_COPY_H_

#include <cstddef>
#include <cstring>

// The most bytes copyShort() copies.
constexpr std::size_t kShortCopy = 32;

// Copies `n` bytes, at most kShortCopy, from `from` to `to` (which do not
// overlap) with two fixed-size copies that overlap in the middle; reads and
// writes only those `n` bytes.
inline void copyShort(char* to, const char* from, std::size_t n) {
  if (n >= 16) {
    std::memcpy(to, from, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

#endif  // EXAMSCORES_SHORT_COPY_H_
