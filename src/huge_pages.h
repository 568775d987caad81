// Large memory pages under large arrays that are reached at random: far
// fewer address-translation misses. Only advice; without it, or where the
// system ignores it, everything works the same, a little slower.
#ifndef EXAMSCORES_HUGE_PAGES_H_
#define EXAMSCORES_HUGE_PAGES_H_

#include <algorithm>
#include <cstddef>
#include <vector>

// Asks for large pages under the whole 2 MiB pages within `bytes` bytes at
// `start`; to be called before the memory is first touched.
void adviseHugePages(void* start, std::size_t bytes);

// Reserves room for `count` elements in the empty `v`, with large pages.
template <typename T>
void reserveWithHugePages(std::vector<T>* v, std::size_t count) {
  v->reserve(count);
  adviseHugePages(v->data(), count * sizeof(T));
}

#endif  // EXAMSCORES_HUGE_PAGES_H_
