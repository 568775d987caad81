#include "name_order.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "port.h"

namespace {

constexpr int kKeyBytes = 20;

// The first 20 bytes of a name as big-endian words, zero-padded: since
// names hold no zero byte, comparing the words compares the bytes.
struct SortKey {
  std::uint64_t first;
  std::uint64_t second;
  std::uint32_t third;
  std::uint32_t position;
};

// The bytes offset..offset+sizeof(Word)-1 of `name` as a big-endian word,
// zeros past its end.
template <typename Word>
Word bigEndian(std::string_view name, std::size_t offset) {
  Word word = 0;
  if (offset + sizeof(Word) <= name.size())  // the usual case: one load
    return port::loadBigEndian<Word>(name.data() + offset);
  for (std::size_t i = offset; i < offset + sizeof(Word); ++i)
    word =
        static_cast<Word>(word << 8 | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0));
  return word;
}

// Byte `depth` (0..19) of a key.
unsigned keyByte(const SortKey& key, int depth) {
  if (depth < 8) return static_cast<unsigned>(key.first >> (56 - 8 * depth)) & 0xFF;
  if (depth < 16) return static_cast<unsigned>(key.second >> (56 - 8 * (depth - 8))) & 0xFF;
  return static_cast<unsigned>(key.third >> (24 - 8 * (depth - 16))) & 0xFF;
}

// The first byte position, from `depth` on, at which the keys differ, or
// kKeyBytes: names sharing a long prefix skip it in one pass.
int firstDifference(const SortKey* begin, const SortKey* end, int depth) {
  std::uint64_t first = 0, second = 0;
  std::uint32_t third = 0;
  for (const SortKey* k = begin; k < end; ++k) {
    first |= k->first ^ begin->first;
    second |= k->second ^ begin->second;
    third |= k->third ^ begin->third;
  }
  int position = kKeyBytes;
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
void radixSort(SortKey* begin, SortKey* end, int depth, const Less& less) {
  constexpr std::size_t kSmall = 64;
  if (end - begin <= static_cast<std::ptrdiff_t>(kSmall)) return std::sort(begin, end, less);
  depth = firstDifference(begin, end, depth);
  if (depth == kKeyBytes) return std::sort(begin, end, less);

  std::size_t count[256] = {};
  for (const SortKey* k = begin; k < end; ++k) ++count[keyByte(*k, depth)];
  std::size_t bucketEnd[256], next[256];
  std::size_t total = 0;
  for (int b = 0; b < 256; ++b) {
    next[b] = total;
    total += count[b];
    bucketEnd[b] = total;
  }
  for (int b = 0; b < 256; ++b) {
    while (next[b] < bucketEnd[b]) {
      SortKey key = begin[next[b]];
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

// When the keys are a few ascending runs, as in a file put together from
// sorted parts, sets `*order` to their positions in order by merging the
// runs, which costs about one comparison a key when the runs do not
// overlap. Returns false, leaving `*order` empty, when the runs are too
// short on average for that to beat the radix sort, or when they overlap
// so much that the merge keeps taking a key or two from one run before
// turning to another: each turn costs a few misses in the cache, so past
// one turn in 16 keys the merge gives up for the radix sort.
template <typename Less>
bool orderByMergingRuns(const std::vector<SortKey>& keys, const Less& less,
                        std::vector<std::uint32_t>* order) {
  constexpr std::size_t kShortestMeanRun = 32;
  constexpr std::size_t kKeysPerTurn = 16;
  const std::size_t mostRuns = keys.size() / kShortestMeanRun;
  std::size_t turnsLeft = keys.size() / kKeysPerTurn;
  struct Run {
    std::size_t next, end;  // in keys
  };
  std::vector<Run> runs;
  for (std::size_t start = 0, i = 1; i <= keys.size(); ++i) {
    if (i < keys.size() && less(keys[i - 1], keys[i])) continue;
    if (runs.size() == mostRuns) return false;  // soon known for keys in no order
    runs.push_back({start, i});
    start = i;
  }
  // A heap of the runs, the one whose next key is least on top.
  const auto later = [&](const Run& a, const Run& b) { return less(keys[b.next], keys[a.next]); };
  std::make_heap(runs.begin(), runs.end(), later);
  order->reserve(keys.size());
  while (!runs.empty()) {
    if (turnsLeft-- == 0) {
      order->clear();
      return false;
    }
    std::pop_heap(runs.begin(), runs.end(), later);
    Run& run = runs.back();
    // Every key of this run below the least next key of the others comes
    // now: a whole run at once when runs do not overlap.
    const SortKey* const bound = runs.size() > 1 ? &keys[runs.front().next] : nullptr;
    do {
      order->push_back(keys[run.next++].position);
    } while (run.next < run.end && (bound == nullptr || less(keys[run.next], *bound)));
    if (run.next == run.end) {
      runs.pop_back();
    } else {
      std::push_heap(runs.begin(), runs.end(), later);
    }
  }
  return true;
}

}  // namespace

std::vector<std::uint32_t> orderByName(
    std::size_t count, const std::function<std::string_view(std::uint32_t)>& nameAt) {
  std::vector<SortKey> keys;
  keys.reserve(count);
  for (std::uint32_t p = 0; p < count; ++p) {
    const std::string_view name = nameAt(p);
    keys.push_back({bigEndian<std::uint64_t>(name, 0), bigEndian<std::uint64_t>(name, 8),
                    bigEndian<std::uint32_t>(name, 16), p});
  }
  const auto less = [&nameAt](const SortKey& a, const SortKey& b) {
    if (a.first != b.first) return a.first < b.first;
    if (a.second != b.second) return a.second < b.second;
    if (a.third != b.third) return a.third < b.third;
    const std::string_view x = nameAt(a.position), y = nameAt(b.position);
    const std::size_t skip = kKeyBytes;
    return x.substr(std::min(skip, x.size())) < y.substr(std::min(skip, y.size()));
  };
  std::vector<std::uint32_t> order;
  if (orderByMergingRuns(keys, less, &order)) return order;
  radixSort(keys.data(), keys.data() + keys.size(), 0, less);
  order.reserve(keys.size());
  for (const SortKey& key : keys) order.push_back(key.position);
  return order;
}
