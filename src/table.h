// examScores: the table of results, from a student's name to the list of
// that student's scores. Names are unique keys; setting a name again
// replaces its list. Names and lists live in one arena and the entries in
// one flat vector of 16 bytes each, so a table of millions of students
// stays compact.
//
// Contracts:
// - An Entry (and its name and list views) is valid until the next set(),
//   Batch::flush() or sortByName(): sortByName() moves every name and list.
// - While a Batch holds pairs not yet flushed, the table must not be read
//   or set() directly: the pending pairs are not in it yet, and flushing
//   them later would reorder the sets.
#ifndef EXAMSCORES_TABLE_H_
#define EXAMSCORES_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "arena.h"
#include "name_order.h"
#include "port.h"
#include "status.h"

// Every accepted score (18..32) fits in a byte.
using Score = std::uint8_t;

// A read-only view of one student's list of scores.
struct ScoreList {
  const Score* data = nullptr;
  std::size_t size = 0;

  const Score* begin() const { return data; }
  const Score* end() const { return data + size; }
};

namespace table_detail {

inline std::uint64_t load64(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

inline std::uint32_t load32(const char* p) {
  std::uint32_t word;
  std::memcpy(&word, p, 4);
  return word;
}

// The name's bytes as at most three overlapping words, for a name of 8 to
// 24 bytes: together they cover it whole.
struct Words {
  std::uint64_t first, middle, last;
};
inline Words wordsOf(const char* p, std::size_t n) {
  return {load64(p), load64(p + std::min<std::size_t>(8, n - 8)), load64(p + n - 8)};
}

// A hash of the name: the common lengths, 8 to 24 bytes, with no loop and
// two independent multiplications; every byte counts.
EXAMSCORES_ALWAYS_INLINE std::uint32_t hashName(std::string_view name) {
  constexpr std::uint64_t k0 = 0x9E3779B97F4A7C15ull, k1 = 0xBF58476D1CE4E5B9ull;
  constexpr std::uint64_t k2 = 0x94D049BB133111EBull, k3 = 0x2545F4914F6CDD1Dull;
  const char* p = name.data();
  const std::size_t n = name.size();
  std::uint64_t h;
  if (n >= 8 && n <= 24) {
    const Words w = wordsOf(p, n);
    h = port::foldedMultiply(w.first ^ k0, w.last ^ k1) ^
        port::foldedMultiply(w.middle ^ k2, n ^ k3);
  } else if (n > 24) {
    h = n ^ k3;
    for (std::size_t i = 0; i + 8 < n; i += 8) h = port::foldedMultiply(h ^ load64(p + i), k0);
    h = port::foldedMultiply(h ^ load64(p + n - 8), k1);
  } else if (n >= 4) {
    h = port::foldedMultiply(load32(p) ^ k0, (load32(p + n - 4) | std::uint64_t{n} << 32) ^ k1);
  } else {
    std::uint64_t bytes = n;
    if (n > 0)
      bytes |= std::uint64_t{static_cast<unsigned char>(p[0])} << 8 |
               std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 16 |
               std::uint64_t{static_cast<unsigned char>(p[n - 1])} << 24;
    h = port::foldedMultiply(bytes ^ k0, k1);
  }
  return static_cast<std::uint32_t>(h ^ h >> 32);
}

// Writes `v` at `p` in LEB128 in exactly `width` bytes (at least
// varintWidth(v)): the bytes before the last carry the continuation bit.
// Returns the end.
inline char* putVarint(char* p, std::uint32_t v, int width) {
  for (int i = 0; i + 1 < width; ++i) {
    *p++ = static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  *p++ = static_cast<char>(v);
  return p;
}

}  // namespace table_detail

class examScores {
 public:
  // The largest name length and list length one entry can hold.
  static constexpr std::size_t kMaxLength = UINT32_MAX;

  struct Entry {
    std::string_view name;
    ScoreList scores;
  };

  // An empty table; costs no allocation.
  examScores() = default;
  // A moved-from table is a valid empty table.
  examScores(examScores&& other) noexcept { swap(other); }
  examScores& operator=(examScores&& other) noexcept {
    examScores taken(std::move(other));
    swap(taken);
    return *this;
  }

  // Sets the list of `name` to a copy of `scores`, replacing any earlier
  // list of that name. Returns false, changing nothing, when the name or
  // the list is longer than kMaxLength or the table holds kMaxLength - 1
  // entries. Throws std::bad_alloc when memory runs out.
  bool set(std::string_view name, ScoreList scores);

  // Sets many names as set() would, one after another in the order they
  // were added, but looks their names up together so that the memory
  // reads overlap: much faster for a large table. Pairs may wait in the
  // batch until flush(); see the contracts above.
  class Batch {
   public:
    explicit Batch(examScores* table) : table_(table) {}
    // Pairs not flushed are dropped: a destructor that set them could run
    // out of memory while an earlier failure unwinds.
    ~Batch() = default;
    // Copies the pair; false, as set() gives, for a name or list too long.
    // Always inlined, so that the scanner's loop sets a repeated name with
    // no call (GCC left it a call there).
    EXAMSCORES_ALWAYS_INLINE bool add(std::string_view name, ScoreList scores) {
      return (pending_.empty() && table_->tryReplaceIndexed(name, scores)) || addAny(name, scores);
    }
    // Sets every pair added so far.
    void flush();
    // For a list too long to copy, written in place as it is read: after
    // what was added, sets `name`'s list to `kept` in a block with room
    // for `room` scores (at least kept.size; the pages past them are
    // touched only as they are written) and returns where its scores are,
    // for the caller to write the rest after `kept` and then to call
    // setReservedCount(). Returns null where add() would give false.
    // `kept` may be the list of the block of an earlier reserveList(),
    // moved here into a larger one.
    Score* reserveList(std::string_view name, ScoreList kept, std::size_t room);
    // Sets the count of the list of the last reserveList(), at most its
    // room.
    void setReservedCount(std::size_t count);

   private:
    friend class examScores;
    bool addAny(std::string_view name, ScoreList scores);
    static constexpr std::size_t kSize = 32;
    static constexpr std::size_t kLargeIndex = std::size_t{1} << 16;  // slots
    struct Pending {
      std::size_t offset;  // of the name, then the list, in bytes_
      std::uint32_t nameLength;
      std::uint32_t count;
    };
    examScores* table_;
    std::vector<char> bytes_;
    std::vector<Pending> pending_;
  };

  // Puts the entries in ascending byte order of name, a name set more than
  // once keeping its last list. Until then entries are in the order their
  // names were first set. Invalidates every Entry.
  void sortByName();

  // The number of entries; before sortByName() it may count a repeated
  // name more than once in a large table (see the implementation notes).
  std::size_t size() const { return order_.empty() ? records_.size() : order_.size(); }
  bool empty() const { return size() == 0; }
  // About the bytes of memory the table takes: records, order and blocks.
  std::size_t bytesHeld() const {
    return records_.capacity() * sizeof(Record) + order_.capacity() * sizeof(order_[0]) +
           blockBytes_;
  }
  Entry operator[](std::size_t i) const {
    const Block block = blockAt(arena_, recordAt(i).ref);
    return {{block.name, block.nameLength}, {block.scores, block.count}};
  }

 private:
  // One student: the position in the arena of a block holding the name's
  // length and the list's count (LEB128, the count in as many bytes as the
  // block's room for scores needs), then the name, then the list. Until
  // sortByName() the key holds the name's hash (once known) in its high
  // half and the room for scores in its low half; the sort then uses it.
  using Record = NameKey;
  struct Block {
    const char* name;
    std::uint32_t nameLength;
    Score* scores;
    std::uint32_t count;
    char* countAt;
    int countWidth;
  };

  // How names are set: in ascending order with no index, through the index,
  // or appended with no index at all (a large table).
  enum class Mode : std::uint8_t { kAscending, kIndexed, kAppending };

  struct Names;  // the records' names, for sortNames()

  static Block blockAt(const Arena& arena, Arena::Position position);
  static Block blockAtAddress(char* p);
  const Record& recordAt(std::size_t i) const { return records_[order_.empty() ? i : order_[i]]; }
  // Whether one more entry, after `waiting` not yet set, stays within the
  // limits of kMaxLength.
  bool fits(std::string_view name, ScoreList scores, std::size_t waiting) const {
    return name.size() <= kMaxLength && scores.size <= kMaxLength &&
           records_.size() + waiting < kMaxLength - 1;
  }
  bool tryReplaceIndexed(std::string_view name, ScoreList scores);
  // Sets `name` and returns true where no index is used: names in
  // ascending order, and a large table without repeats. Otherwise returns
  // false, setting nothing, and the name goes to setIndexed().
  bool trySetWithoutIndex(std::string_view name, ScoreList scores);
  void setIndexed(std::string_view name, ScoreList scores, std::uint32_t hash);
  void startAppending();
  bool placeSample(std::uint32_t hash);
  void appendSampled(std::string_view name, ScoreList scores);
  void stopAppending();
  void prefetchSlot(std::uint32_t hash) const;
  Arena::Position newBlock(std::string_view name, ScoreList scores, std::uint32_t room);
  // The room a new or moved block gets: its list's, or roomWanted_ if more.
  std::size_t roomFor(ScoreList scores) const {
    return scores.size > roomWanted_ ? scores.size : roomWanted_;
  }
  void append(std::string_view name, ScoreList scores, std::uint32_t hash);
  void replace(Record* record, ScoreList scores);
  std::size_t findSlot(std::string_view name, std::uint32_t hash) const;
  void hashRecords();
  void rebuildIndex(std::size_t slotCount);
  void restoreKeys();
  void reorder(const std::vector<std::uint32_t>& order);
  void compact();
  bool sameName(const Record& record, std::string_view name) const;
  static bool isNamed(const Block& block, std::string_view name);

  void swap(examScores& other) noexcept;

  Arena arena_;
  std::size_t blockBytes_ = 0;  // allocated in arena_
  // While Batch::reserveList() sets a list: the room it wants, and the
  // block that was set.
  std::size_t roomWanted_ = 0;
  Arena::Position lastSet_ = 0;
  std::vector<Record> records_;
  Mode mode_ = Mode::kAscending;
  // After sortByName() the keys hold name bytes; the next set() gives
  // them back their room and hash.
  bool keysLost_ = false;
  // Once a large table has gone back to the index, it stays there.
  bool appendingStopped_ = false;
  // Records before this position have their hash; those after it were set
  // in order, with no index, and get theirs when one is built.
  std::size_t hashedRecords_ = 0;
  // Names set again through the index.
  std::size_t repeats_ = 0;
  // After sortByName() merged ascending runs: the positions in records_ of
  // the entries in order (the records stay where they were set).
  std::vector<std::uint32_t> order_;
  // Open addressing over records_: 0 is empty, otherwise the high half is
  // the name's hash and the low half i+1 for records_[i].
  std::vector<std::uint64_t> index_;
  // A small index's (below Batch::kLargeIndex slots) blocks: for each slot
  // in use, the address of its record's block; otherwise empty.
  std::vector<char*> slotBlocks_;
  // While appending: the hashes of the names whose hash is a multiple of
  // kSampleEvery (0 is empty), and how often such a name came and came again.
  std::vector<std::uint32_t> sample_;
  std::size_t sampleSize_ = 0, sampled_ = 0, sampledRepeats_ = 0;
};

inline examScores::Block examScores::blockAt(const Arena& arena, Arena::Position position) {
  return blockAtAddress(arena.at(position));
}

inline examScores::Block examScores::blockAtAddress(char* p) {
  const auto* const u = reinterpret_cast<const unsigned char*>(p);
  Block block;
  if ((u[0] | u[1]) < 0x80) {  // the usual block: both numbers below 128
    block.nameLength = u[0];
    block.count = u[1];
    block.countAt = p + 1;
    block.countWidth = 1;
  } else {
    int at = 0;
    block.nameLength = 0;
    for (int shift = 0;; shift += 7) {
      block.nameLength |= std::uint32_t{u[at] & 0x7Fu} << shift;
      if (u[at++] < 0x80) break;
    }
    block.countAt = p + at;
    block.count = 0;
    for (int shift = 0;; shift += 7) {
      block.count |= std::uint32_t{u[at] & 0x7Fu} << shift;
      if (u[at++] < 0x80) break;
    }
    block.countWidth = static_cast<int>(p + at - block.countAt);
  }
  block.name = block.countAt + block.countWidth;
  block.scores = reinterpret_cast<Score*>(block.countAt + block.countWidth + block.nameLength);
  return block;
}

EXAMSCORES_ALWAYS_INLINE bool examScores::sameName(const Record& record,
                                                   std::string_view name) const {
  return isNamed(blockAt(arena_, record.ref), name);
}

EXAMSCORES_ALWAYS_INLINE bool examScores::isNamed(const Block& block, std::string_view name) {
  const std::size_t n = name.size();
  if (block.nameLength != n) return false;
  if (n >= 8 && n <= 24) {
    const table_detail::Words a = table_detail::wordsOf(block.name, n),
                              b = table_detail::wordsOf(name.data(), n);
    return ((a.first ^ b.first) | (a.middle ^ b.middle) | (a.last ^ b.last)) == 0;
  }
  return n == 0 || std::memcmp(block.name, name.data(), n) == 0;
}

EXAMSCORES_ALWAYS_INLINE std::size_t examScores::findSlot(std::string_view name,
                                                          std::uint32_t hash) const {
  const std::size_t mask = index_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint64_t slot = index_[i];
    if (slot == 0) return i;
    if (slot >> 32 == hash && sameName(records_[static_cast<std::uint32_t>(slot) - 1], name))
      return i;
  }
}

// The usual line of a file over few names: a name already in a small
// index whose new list fits its block, set in place. The slot's block is
// read straight from slotBlocks_, beside the slot, and the record's room
// at the same time: two reads one after the other, not four.
EXAMSCORES_ALWAYS_INLINE bool examScores::tryReplaceIndexed(std::string_view name,
                                                            ScoreList scores) {
  if (mode_ != Mode::kIndexed || slotBlocks_.empty() || !fits(name, scores, 0)) return false;
  const std::uint32_t hash = table_detail::hashName(name);
  const std::size_t mask = index_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint64_t slot = index_[i];
    if (slot == 0) return false;
    if (slot >> 32 != hash) continue;
    const Block block = blockAtAddress(slotBlocks_[i]);
    if (!isNamed(block, name)) continue;
    if (scores.size > (records_[static_cast<std::uint32_t>(slot) - 1].key & 0xFFFFFFFFu))
      return false;
    ++repeats_;
    table_detail::putVarint(block.countAt, static_cast<std::uint32_t>(scores.size),
                            block.countWidth);
    if (scores.size > 0) std::memcpy(block.scores, scores.data, scores.size);
    return true;
  }
}

// "tabella troppo grande in <PATH>": the file at `path` holds more than a
// table can (see examScores::kMaxLength).
Status tableTooLarge(std::string_view path);

#endif  // EXAMSCORES_TABLE_H_
