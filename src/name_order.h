// Sorting many names in ascending byte order, fast: each name is a 16-byte
// NameKey, a reference the caller resolves to the name and a word the sort
// fills with the name's first eight bytes. Names that come as a few
// ascending runs are merged, comparing those words first; other names are
// radix-sorted by small keys of their first 20 bytes, and only names that
// share all 20 are compared whole.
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

// The order of a sort: positions in the array sorted.
struct NameOrder {
  std::vector<std::uint32_t> positions;
  // Whether the keys were a few ascending runs, merged: each run's keys
  // are then together in `positions`, in the order they came.
  bool merged = false;
};

// The positions of keys[0..count) in ascending byte order of
// source.name(ref); with `dropRepeats`, a name's keys but the one of
// greatest ref are left out. `source` gives name(ref), a std::string_view
// holding no zero byte (names of the scores file never do), and
// prefetch(ref), a hint that name(ref) is wanted soon. The keys' `key`
// words are the sort's own; count must be below 2^32.
template <typename Source>
NameOrder sortNames(NameKey* keys, std::size_t count, const Source& source, bool dropRepeats);

// The positions 0..count-1 in ascending byte order of nameAt(position).
std::vector<std::uint32_t> orderByName(
    std::size_t count, const std::function<std::string_view(std::uint32_t)>& nameAt);

// The first 20 bytes of a name as big-endian words, zero-padded, and a
// position: comparing the words compares the bytes.
struct PrefixKey {
  std::uint64_t first;
  std::uint64_t second;
  std::uint32_t third;
  std::uint32_t position;
};
constexpr std::size_t kPrefixBytes = 20;

// Sorts `keys` by their words, in place, one byte at a time (a radix
// sort), and keys of equal words by compareTails(position, position), which
// compares the names after their first 20 bytes (negative, zero or
// positive). Keys of equal names end up side by side in no given order.
void sortPrefixKeys(PrefixKey* begin, PrefixKey* end,
                    const std::function<int(std::uint32_t, std::uint32_t)>& compareTails);

// Implementation.

namespace name_order_detail {

constexpr std::size_t kWordBytes = 8;
// Keys this close ahead have their names asked for while one is read.
constexpr std::size_t kAhead = 16;

// The bytes offset..offset+7 of `name` as a big-endian word, zeros past its
// end: since names hold no zero byte, comparing the words compares the bytes.
inline std::uint64_t wordAt(std::string_view name, std::size_t offset) {
  if (offset + kWordBytes <= name.size())  // the usual case: one load
    return port::loadBigEndian<std::uint64_t>(name.data() + offset);
  if (offset >= name.size()) return 0;
  if (name.size() >= kWordBytes) {
    // The name's last word, moved up past the bytes before `offset`.
    const std::size_t before = offset + kWordBytes - name.size();  // 1 to 7
    return port::loadBigEndian<std::uint64_t>(name.data() + name.size() - kWordBytes)
           << (8 * before);
  }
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

  static bool samePrefix(const PrefixKey& a, const PrefixKey& b) {
    return a.first == b.first && a.second == b.second && a.third == b.third;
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

  // When the keys are a few ascending runs, as in a file put together from
  // sorted parts, puts them in order by merging the runs, which costs about
  // one comparison a key when the runs do not overlap. Returns false,
  // changing no key's place, when the runs are too short on average for
  // that to beat the radix sort, or when they overlap so much that the
  // merge keeps taking a key or two from one run before turning to
  // another: each turn costs a few misses in the cache, so once 1,024
  // turns have been taken and they have taken fewer than 16 keys each on
  // average, the merge gives up for the radix sort, having spent little.
  // Keys hold the words at 0. On success sets `*order` to the positions
  // of the keys in order, repeats dropped.
  bool mergeRuns(NameKey* keys, std::size_t count, std::vector<std::uint32_t>* sorted) {
    constexpr std::size_t kShortestMeanRun = 32;
    constexpr std::size_t kKeysPerTurn = 16;
    constexpr std::size_t kTurnsBeforeJudging = 1024;
    const std::size_t mostRuns = count / kShortestMeanRun;
    std::size_t turns = 0;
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
      if (++turns >= kTurnsBeforeJudging && turns * kKeysPerTurn > order.size()) {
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
    std::vector<bool> dropped(count);
    for (const std::uint32_t at : repeats) dropped[at] = true;
    order.erase(std::remove_if(order.begin(), order.end(),
                               [&dropped](std::uint32_t at) { return dropped[at]; }),
                order.end());
    return true;
  }

  // The positions of the keys in order, through a radix sort of their
  // names' first 20 bytes; keys hold the words at 0.
  std::vector<std::uint32_t> sortByPrefix(const NameKey* keys, std::size_t count) const {
    std::vector<PrefixKey> prefixes(count);
    for (std::size_t i = 0; i < count; ++i) {
      if (i + kAhead < count) source_.prefetch(keys[i + kAhead].ref);
      const std::string_view name = source_.name(keys[i].ref);
      prefixes[i] = {keys[i].key, wordAt(name, kWordBytes),
                     static_cast<std::uint32_t>(wordAt(name, 2 * kWordBytes) >> 32),
                     static_cast<std::uint32_t>(i)};
    }
    const auto compareTails = [&](std::uint32_t a, std::uint32_t b) {
      return compareFrom(source_.name(keys[a].ref), source_.name(keys[b].ref), kPrefixBytes);
    };
    sortPrefixKeys(prefixes.data(), prefixes.data() + count, compareTails);
    std::vector<std::uint32_t> order;
    order.reserve(count);
    for (std::size_t i = 0; i < count;) {
      // A name's keys, side by side: the one of greatest ref stays.
      std::uint32_t kept = prefixes[i].position;
      std::size_t next = i + 1;
      for (; dropRepeats_ && next < count && samePrefix(prefixes[i], prefixes[next]) &&
             compareTails(prefixes[i].position, prefixes[next].position) == 0;
           ++next)
        if (keys[prefixes[next].position].ref > keys[kept].ref) kept = prefixes[next].position;
      order.push_back(kept);
      i = next;
    }
    return order;
  }

 private:
  const Source& source_;
  const bool dropRepeats_;
};

}  // namespace name_order_detail

template <typename Source>
NameOrder sortNames(NameKey* keys, std::size_t count, const Source& source, bool dropRepeats) {
  name_order_detail::Sorter<Source> sorter(source, dropRepeats);
  sorter.load(keys, keys + count, 0);
  NameOrder order;
  order.merged = sorter.mergeRuns(keys, count, &order.positions);
  if (!order.merged) order.positions = sorter.sortByPrefix(keys, count);
  return order;
}

#endif  // EXAMSCORES_NAME_ORDER_H_
