#include "name_order.h"

namespace {

constexpr int kBytes = static_cast<int>(kPrefixBytes);

// Byte `depth` (0..19) of a key.
unsigned keyByte(const PrefixKey& key, int depth) {
  if (depth < 8) return static_cast<unsigned>(key.first >> (56 - 8 * depth)) & 0xFF;
  if (depth < 16) return static_cast<unsigned>(key.second >> (56 - 8 * (depth - 8))) & 0xFF;
  return static_cast<unsigned>(key.third >> (24 - 8 * (depth - 16))) & 0xFF;
}

// The first byte position, from `depth` on, at which the keys differ, or
// kBytes: names sharing a long prefix skip it in one pass.
int firstDifference(const PrefixKey* begin, const PrefixKey* end, int depth) {
  std::uint64_t first = 0, second = 0;
  std::uint32_t third = 0;
  for (const PrefixKey* k = begin; k < end; ++k) {
    first |= k->first ^ begin->first;
    second |= k->second ^ begin->second;
    third |= k->third ^ begin->third;
  }
  int position = kBytes;
  if (first != 0)
    position = port::countLeadingZeros(first) / 8;
  else if (second != 0)
    position = 8 + port::countLeadingZeros(second) / 8;
  else if (third != 0)
    position = 16 + port::countLeadingZeros(third) / 8;
  return std::max(position, depth);
}

// Sorts keys that share their first `depth` bytes: in place, one byte at a
// time into 256 buckets (American flag sort), and by comparisons once a
// bucket is small or the key's bytes are used up.
template <typename Less>
void radixSort(PrefixKey* begin, PrefixKey* end, int depth, const Less& less) {
  constexpr std::size_t kSmall = 64;
  if (end - begin <= static_cast<std::ptrdiff_t>(kSmall)) return std::sort(begin, end, less);
  const auto size = static_cast<std::size_t>(end - begin);
  std::size_t count[256];
  for (;;) {
    if (depth == kBytes) return std::sort(begin, end, less);
    std::fill(count, count + 256, 0);
    for (const PrefixKey* k = begin; k < end; ++k) ++count[keyByte(*k, depth)];
    if (count[keyByte(*begin, depth)] != size) break;
    // Every key has the same byte here: skip the bytes they all share.
    depth = firstDifference(begin, end, depth + 1);
  }
  std::size_t bucketEnd[256], next[256];
  std::size_t total = 0;
  for (int b = 0; b < 256; ++b) {
    next[b] = total;
    total += count[b];
    bucketEnd[b] = total;
  }
  for (int b = 0; b < 256; ++b) {
    while (next[b] < bucketEnd[b]) {
      PrefixKey key = begin[next[b]];
      for (unsigned kb = keyByte(key, depth); kb != static_cast<unsigned>(b);
           kb = keyByte(key, depth))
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

// Names by position, for sortNames().
struct Positions {
  const std::function<std::string_view(std::uint32_t)>& nameAt;
  std::string_view name(std::uint64_t ref) const { return nameAt(static_cast<std::uint32_t>(ref)); }
  void prefetch(std::uint64_t) const {}
};

}  // namespace

void sortPrefixKeys(PrefixKey* begin, PrefixKey* end,
                    const std::function<int(std::uint32_t, std::uint32_t)>& compareTails) {
  const auto less = [&compareTails](const PrefixKey& a, const PrefixKey& b) {
    if (a.first != b.first) return a.first < b.first;
    if (a.second != b.second) return a.second < b.second;
    if (a.third != b.third) return a.third < b.third;
    return compareTails(a.position, b.position) < 0;
  };
  radixSort(begin, end, 0, less);
}

std::vector<std::uint32_t> orderByName(
    std::size_t count, const std::function<std::string_view(std::uint32_t)>& nameAt) {
  std::vector<NameKey> keys(count);
  for (std::size_t p = 0; p < count; ++p) keys[p].ref = p;
  return sortNames(keys.data(), count, Positions{nameAt}, false).positions;
}
