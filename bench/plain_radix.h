// A plain MSD radix sort of names, the floor the tool's sort is measured
// against (bench/sort_floor.cpp, bench/run_floor.cpp): 24-byte keys, the
// first 20 bytes of each name big-endian and its number, sorted in place a
// byte at a time into 256 buckets (American flag sort), by std::sort below
// 64 keys or once the 20 bytes are used up; and the plain reading of a
// scores file's names both programs share.
#ifndef EXAMSCORES_BENCH_PLAIN_RADIX_H_
#define EXAMSCORES_BENCH_PLAIN_RADIX_H_

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plain_radix {

struct Key {
  std::uint64_t first, second;
  std::uint32_t third, line;
};

inline std::uint64_t bigEndianAt(std::string_view name, std::size_t offset, int bytes) {
  std::uint64_t word = 0;
  for (int i = 0; i < bytes; ++i) {
    const std::size_t at = offset + static_cast<std::size_t>(i);
    word = word << 8 | (at < name.size() ? static_cast<unsigned char>(name[at]) : 0);
  }
  return word;
}

inline unsigned byteOf(const Key& k, int depth) {
  if (depth < 8) return static_cast<unsigned>(k.first >> (56 - 8 * depth)) & 0xFF;
  if (depth < 16) return static_cast<unsigned>(k.second >> (56 - 8 * (depth - 8))) & 0xFF;
  return static_cast<unsigned>(k.third >> (24 - 8 * (depth - 16))) & 0xFF;
}

struct Less {
  const std::vector<std::string_view>* names;
  bool operator()(const Key& a, const Key& b) const {
    if (a.first != b.first) return a.first < b.first;
    if (a.second != b.second) return a.second < b.second;
    if (a.third != b.third) return a.third < b.third;
    return (*names)[a.line] < (*names)[b.line];
  }
};

inline void radixSort(Key* begin, Key* end, int depth, const Less& less) {
  if (end - begin <= 64 || depth == 20) return std::sort(begin, end, less);
  std::size_t count[256] = {};
  for (const Key* k = begin; k < end; ++k) ++count[byteOf(*k, depth)];
  std::size_t next[256], bucketEnd[256], total = 0;
  for (int b = 0; b < 256; ++b) {
    next[b] = total;
    total += count[b];
    bucketEnd[b] = total;
  }
  for (int b = 0; b < 256; ++b) {
    while (next[b] < bucketEnd[b]) {
      Key key = begin[next[b]];
      for (unsigned kb = byteOf(key, depth); kb != static_cast<unsigned>(b);
           kb = byteOf(key, depth))
        std::swap(key, begin[next[kb]++]);
      begin[next[b]++] = key;
    }
  }
  std::size_t start = 0;
  for (int b = 0; b < 256; ++b) {
    radixSort(begin + start, begin + bucketEnd[b], depth + 1, less);
    start = bucketEnd[b];
  }
}

// The whole file at `path` (empty when it cannot be read).
inline std::string readWhole(const char* path) {
  std::string text;
  const int fd = open(path, O_RDONLY);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) return text;
  text.resize(static_cast<std::size_t>(st.st_size));
  std::size_t at = 0;
  for (ssize_t n; at < text.size() && (n = read(fd, &text[at], text.size() - at)) > 0;)
    at += static_cast<std::size_t>(n);
  text.resize(at);
  close(fd);
  return text;
}

inline bool isNameByte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// The complete lines of `text`, each with its terminator, and the name of
// each: its first run of letters, digits and underscores.
inline void splitLines(std::string_view text, std::vector<std::string_view>* lines,
                       std::vector<std::string_view>* names) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t feed = text.find('\n', at);
    if (feed == std::string_view::npos) break;
    const std::string_view line = text.substr(at, feed + 1 - at);
    std::size_t from = 0;
    while (from < line.size() && !isNameByte(line[from])) ++from;
    std::size_t to = from;
    while (to < line.size() && isNameByte(line[to])) ++to;
    lines->push_back(line);
    names->push_back(line.substr(from, to - from));
    at = feed + 1;
  }
}

// `names` in ascending byte order, as keys holding their positions.
inline std::vector<Key> sortedKeys(const std::vector<std::string_view>& names) {
  std::vector<Key> keys(names.size());
  for (std::size_t i = 0; i < names.size(); ++i)
    keys[i] = {bigEndianAt(names[i], 0, 8), bigEndianAt(names[i], 8, 8),
               static_cast<std::uint32_t>(bigEndianAt(names[i], 16, 4)),
               static_cast<std::uint32_t>(i)};
  radixSort(keys.data(), keys.data() + keys.size(), 0, Less{&names});
  return keys;
}

}  // namespace plain_radix

#endif  // EXAMSCORES_BENCH_PLAIN_RADIX_H_
