// Sorting many names in ascending byte order, fast and in place. Each name
// is a 16-byte NameKey: a reference the caller resolves to the name, and a
// word the sort fills with eight of the name's bytes at a time, so that a
// radix sort goes a byte at a time through words in the array and only
// reads a name again when eight bytes are used up. Names that come as a few
// ascending runs are merged instead.
#ifndef EXAMSCORES_NAME_ORDER_H_
#define EXAMSCORES_NAME_ORDER_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "port.h"

struct NameKey {
  std::uint64_t key;  // the sort's own: whatever the caller kept there is lost
  std::uint64_t ref;  // the caller's reference to the name
};

// Puts keys[0..count) in ascending byte order of source.name(ref), keys of
// equal names in ascending order of ref; with `dropRepeats`, only the key
// of greatest ref of each name is kept. When the keys were a few ascending
// runs, sets `*order` to the positions of the keys kept, in that order, and
// leaves the keys where they were (moving them would cost a miss in the
// cache each); otherwise leaves `*order` empty, sorts the keys in place
// and returns how many are kept, at the front. `source` gives name(ref), a
// std::string_view holding no zero byte (names of the scores file never
// do), and prefetch(ref), a hint that name(ref) is wanted soon. Refs must
// be below UINT64_MAX; count below 2^32.
template <typename Source>
std::size_t sortNames(NameKey* keys, std::size_t count, const Source& source, bool dropRepeats,
                      std::vector<std::uint32_t>* order);

// The positions 0..count-1 in ascending byte order of nameAt(position).
std::vector<std::uint32_t> orderByName(
    std::size_t count, const std::function<std::string_view(std::uint32_t)>& nameAt);

// Implementation.

namespace name_order_detail {

constexpr std::uint64_t kDropped = UINT64_MAX;  // the ref of a key dropped as a repeat
constexpr std::size_t kWordBytes = 8;
// Keys this close ahead have their names asked for while one is read.
constexpr std::size_t kAhead = 16;

// The bytes offset..offset+7 of `name` as a big-endian word, zeros past its
// end: since names hold no zero byte, comparing the words compares the bytes.
inline std::uint64_t wordAt(std::string_view name, std::size_t offset) {
  if (offset + kWordBytes <= name.size())  // the usual case: one load
    return port::loadBigEndian<std::uint64_t>(name.data() + offset);
  std::uint64_t word = 0;
  for (std::size_t i = offset; i < offset + kWordBytes; ++i)
    word = word << 8 | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0);
  return word;
}

// Compares the names from byte `from` on, a word at a time.
inline int compareFrom(std::string_view x, std::string_view y, std::size_t from) {
  for (std::size_t at = from;; at += kWordBytes) {
    if (at >= x.size() || at >= y.size()) return (at < x.size()) - (at < y.size());
    const std::uint64_t a = wordAt(x, at), b = wordAt(y, at);
    if (a != b) return a < b ? -1 : 1;
  }
}

template <typename Source>
class Sorter {
 public:
  Sorter(const Source& source, bool dropRepeats) : source_(source), dropRepeats_(dropRepeats) {}

  // Sets every key to the word of its name at `offset`.
  void load(NameKey* begin, NameKey* end, std::size_t offset) const {
    for (NameKey* k = begin; k < end; ++k) {
      if (end - k > static_cast<std::ptrdiff_t>(kAhead)) source_.prefetch(k[kAhead].ref);
      k->key = wordAt(source_.name(k->ref), offset);
    }
  }

  // Whether a's name comes before b's, keys holding the words at `offset`;
  // equal names by ref when `byRef`.
  bool less(const NameKey& a, const NameKey& b, std::size_t offset, bool byRef) const {
    if (a.key != b.key) return a.key < b.key;
    const int c = compareFrom(source_.name(a.ref), source_.name(b.ref), offset + kWordBytes);
    return c != 0 ? c < 0 : byRef && a.ref < b.ref;
  }
  bool sameName(const NameKey& a, const NameKey& b, std::size_t offset) const {
    return a.key == b.key &&
           compareFrom(source_.name(a.ref), source_.name(b.ref), offset + kWordBytes) == 0;
  }

  // Keys whose words at `offset` share their first `byte` bytes.
  void radix(NameKey* begin, NameKey* end, std::size_t offset, int byte) {
    constexpr std::ptrdiff_t kSmall = 64;
    if (end - begin <= kSmall) return sortSmall(begin, end, offset);
    byte = firstDifference(begin, end, byte);
    if (byte == static_cast<int>(kWordBytes)) {
      // One word for all: the names all end in it (then they are equal),
      // or the next word decides.
      if ((begin->key & 0xFF) == 0) return equalNames(begin, end);
      load(begin, end, offset + kWordBytes);
      return radix(begin, end, offset + kWordBytes, 0);
    }
    const int shift = 56 - 8 * byte;
    std::size_t count[256] = {};
    for (const NameKey* k = begin; k < end; ++k) ++count[(k->key >> shift) & 0xFF];
    std::size_t bucketEnd[256], next[256];
    std::size_t total = 0;
    for (int b = 0; b < 256; ++b) {
      next[b] = total;
      total += count[b];
      bucketEnd[b] = total;
    }
    for (int b = 0; b < 256; ++b) {
      while (next[b] < bucketEnd[b]) {
        NameKey key = begin[next[b]];
        for (unsigned kb = (key.key >> shift) & 0xFF; kb != static_cast<unsigned>(b);
             kb = (key.key >> shift) & 0xFF)
          std::swap(key, begin[next[kb]++]);
        begin[next[b]++] = key;
      }
    }
    std::size_t start = 0;
    for (int b = 0; b < 256; ++b) {
      radix(begin + start, begin + bucketEnd[b], offset, byte + 1);
      start = bucketEnd[b];
    }
  }

  // When the keys are a few ascending runs, as in a file put together from
  // sorted parts, puts them in order by merging the runs, which costs about
  // one comparison a key when the runs do not overlap. Returns false,
  // changing no key's place, when the runs are too short on average for
  // that to beat the radix sort, or when they overlap so much that the
  // merge keeps taking a key or two from one run before turning to
  // another: each turn costs a few misses in the cache, so past one turn in
  // 16 keys the merge gives up for the radix sort. Keys hold the words at
  // 0. On success sets `*order` to the positions of the keys in order,
  // repeats dropped.
  bool mergeRuns(NameKey* keys, std::size_t count, std::vector<std::uint32_t>* sorted) {
    constexpr std::size_t kShortestMeanRun = 32;
    constexpr std::size_t kKeysPerTurn = 16;
    const std::size_t mostRuns = count / kShortestMeanRun;
    std::size_t turnsLeft = count / kKeysPerTurn;
    struct Run {
      std::size_t next, end;  // in keys
    };
    std::vector<Run> runs;
    for (std::size_t start = 0, i = 1; i <= count; ++i) {
      if (i < count && less(keys[i - 1], keys[i], 0, false)) continue;
      if (runs.size() == mostRuns) return false;  // soon known for keys in no order
      runs.push_back({start, i});
      start = i;
    }
    // A heap of the runs, the one whose next key is least on top.
    const auto later = [&](const Run& a, const Run& b) {
      return less(keys[b.next], keys[a.next], 0, true);
    };
    std::make_heap(runs.begin(), runs.end(), later);
    std::vector<std::uint32_t>& order = *sorted;  // the keys' positions, in order
    order.clear();
    order.reserve(count);
    std::vector<std::uint32_t> repeats;  // positions of keys to drop once merged
    while (!runs.empty()) {
      if (turnsLeft-- == 0) {
        std::vector<std::uint32_t>().swap(order);
        return false;
      }
      std::pop_heap(runs.begin(), runs.end(), later);
      Run& run = runs.back();
      // Every key of this run below the least next key of the others comes
      // now: a whole run at once when runs do not overlap.
      const NameKey* const bound = runs.size() > 1 ? &keys[runs.front().next] : nullptr;
      do {
        const std::size_t at = run.next++;
        if (dropRepeats_ && !order.empty() && sameName(keys[order.back()], keys[at], 0)) {
          // Equal names come in order of ref: the later one stays.
          repeats.push_back(order.back());
        }
        order.push_back(static_cast<std::uint32_t>(at));
      } while (run.next < run.end && (bound == nullptr || less(keys[run.next], *bound, 0, true)));
      if (run.next == run.end) {
        runs.pop_back();
      } else {
        std::push_heap(runs.begin(), runs.end(), later);
      }
    }
    if (repeats.empty()) return true;
    for (const std::uint32_t at : repeats) keys[at].ref = kDropped;
    order.erase(std::remove_if(order.begin(), order.end(),
                               [keys](std::uint32_t at) { return keys[at].ref == kDropped; }),
                order.end());
    return true;
  }

  bool dropped() const { return dropped_; }

 private:
  // The first byte position, from `byte` on, at which the keys' words
  // differ, or kWordBytes: names sharing a long prefix skip it in one pass.
  static int firstDifference(const NameKey* begin, const NameKey* end, int byte) {
    std::uint64_t differ = 0;
    for (const NameKey* k = begin; k < end; ++k) differ |= k->key ^ begin->key;
    const int position =
        differ == 0 ? static_cast<int>(kWordBytes) : port::countLeadingZeros(differ) / 8;
    return std::max(position, byte);
  }

  void sortSmall(NameKey* begin, NameKey* end, std::size_t offset) {
    std::sort(begin, end,
              [&](const NameKey& a, const NameKey& b) { return less(a, b, offset, true); });
    if (!dropRepeats_) return;
    for (NameKey* k = begin; k + 1 < end; ++k) {
      if (sameName(k[0], k[1], offset)) {
        k->ref = kDropped;  // the next, of a greater ref, stays
        dropped_ = true;
      }
    }
  }

  // Keys of one and the same name.
  void equalNames(NameKey* begin, NameKey* end) {
    if (!dropRepeats_) {
      std::sort(begin, end, [](const NameKey& a, const NameKey& b) { return a.ref < b.ref; });
      return;
    }
    NameKey* last = std::max_element(
        begin, end, [](const NameKey& a, const NameKey& b) { return a.ref < b.ref; });
    std::swap(*last, end[-1]);
    for (NameKey* k = begin; k + 1 < end; ++k) k->ref = kDropped;
    dropped_ = true;
  }

  const Source& source_;
  const bool dropRepeats_;
  bool dropped_ = false;
};

}  // namespace name_order_detail

template <typename Source>
std::size_t sortNames(NameKey* keys, std::size_t count, const Source& source, bool dropRepeats,
                      std::vector<std::uint32_t>* order) {
  name_order_detail::Sorter<Source> sorter(source, dropRepeats);
  sorter.load(keys, keys + count, 0);
  if (sorter.mergeRuns(keys, count, order)) return order->size();
  sorter.radix(keys, keys + count, 0, 0);
  if (!sorter.dropped()) return count;
  NameKey* const end = std::remove_if(
      keys, keys + count, [](const NameKey& k) { return k.ref == name_order_detail::kDropped; });
  return static_cast<std::size_t>(end - keys);
}

#endif  // EXAMSCORES_NAME_ORDER_H_
