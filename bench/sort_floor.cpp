// The sort against its floor, side by side on the same names:
//   sort_floor SCORES [ROUNDS]
// Reads the scores file's lines into memory and, in each round, one after
// the other:
// - the floor: a plain MSD radix sort (American flag sort, 256 buckets a
//   byte, std::sort below 64 keys) of 24-byte keys, the first 20 bytes of
//   each name big-endian and the line's number, built from the names held
//   in memory;
// - the tool: a table filled with the same lines as the reader fills it,
//   then its sortByName(), which is what is timed (the sort's keys, the
//   sort, the repeats dropped and the table put in that order).
// Prints the median milliseconds of each and their ratio. The table's
// filling is not timed.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "examscores.h"
#include "heap.h"

namespace {

struct Key {
  std::uint64_t first, second;
  std::uint32_t third, line;
};

std::uint64_t bigEndianAt(std::string_view name, std::size_t offset, int bytes) {
  std::uint64_t word = 0;
  for (int i = 0; i < bytes; ++i) {
    const std::size_t at = offset + static_cast<std::size_t>(i);
    word = word << 8 | (at < name.size() ? static_cast<unsigned char>(name[at]) : 0);
  }
  return word;
}

unsigned byteOf(const Key& k, int depth) {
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

void radixSort(Key* begin, Key* end, int depth, const Less& less) {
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

double floorSort(const std::vector<std::string_view>& names, std::uint64_t* check) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<Key> keys(names.size());
  for (std::size_t i = 0; i < names.size(); ++i)
    keys[i] = {bigEndianAt(names[i], 0, 8), bigEndianAt(names[i], 8, 8),
               static_cast<std::uint32_t>(bigEndianAt(names[i], 16, 4)),
               static_cast<std::uint32_t>(i)};
  radixSort(keys.data(), keys.data() + keys.size(), 0, Less{&names});
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  *check = keys.empty() ? 0 : keys.front().line ^ keys.back().line;
  return ms;
}

double toolSort(const std::vector<std::string_view>& lines, std::size_t* entries) {
  examScores table;
  {
    examScores::Batch batch(&table);
    std::string_view name;
    std::vector<Score> scores;
    for (const std::string_view line : lines) {
      if (!parseLine(line, &name, &scores).ok()) std::exit(1);
      batch.add(name, {scores.data(), scores.size()});
    }
    batch.flush();
  }
  const auto start = std::chrono::steady_clock::now();
  table.sortByName();
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  *entries = table.size();
  return ms;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

bool isNameByte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: sort_floor SCORES [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  keepFreedMemory();
  std::ifstream in(argv[1], std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string_view> lines, names;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t feed = text.find('\n', at);
    if (feed == std::string::npos) break;
    const std::string_view line(text.data() + at, feed + 1 - at);
    std::size_t from = 0;
    while (from < line.size() && !isNameByte(line[from])) ++from;
    std::size_t to = from;
    while (to < line.size() && isNameByte(line[to])) ++to;
    lines.push_back(line);
    names.push_back(line.substr(from, to - from));
    at = feed + 1;
  }
  std::vector<double> floorMs, toolMs;
  std::uint64_t check = 0;
  std::size_t entries = 0;
  for (int r = 0; r < rounds; ++r) {
    floorMs.push_back(floorSort(names, &check));
    toolMs.push_back(toolSort(lines, &entries));
  }
  const double f = median(floorMs), t = median(toolMs);
  std::printf(
      "  %zu lines, %zu students: floor %.1f ms, the tool's sort %.1f ms, %.2fx the floor\n",
      lines.size(), entries, f, t, t / f);
  return check == UINT64_MAX;  // keeps the floor's work
}
