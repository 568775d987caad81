// Implementation notes.
//
// Entries live in entries_ in the order their names were first set; each
// Record points at one arena block holding the name and then the list. A
// replaced list is copied over the old one when it fits, else the entry
// moves to a new, larger block (the old one stays in the arena until
// sortByName() compacts it).
//
// While every name arrives greater than the one before (a sorted file, or
// the JSON copy read back), ascending_ stays true and no index exists: a
// name can only be new, or equal to the last entry. The first name out of
// order clears ascending_ until the next sortByName() and goes to
// setIndexed(), which builds index_, an open-addressing table of
// (hash << 32 | position + 1).
// Entries set in order were never hashed: hashedEntries_ counts the
// entries, from the first, whose Record::hash is filled in, and
// rebuildIndex() hashes the rest before it places them.
//
// Batch is the indexed path for a large table: once index_ no longer fits
// in the cache, each lookup is a cache miss, so it keeps up to kSize pairs
// (copied, since the reader's line buffer moves on), hashes them, prefetches
// their slots, and only then sets them in order. A small index, or a table
// still ascending, is set at once. Pending pairs are not in the table until
// flush(); a batch destroyed before it drops them.
//
// sortByName() drops the index, sorts the entries with a radix sort of name
// prefixes (name_order.h), and copies every block in that order into a
// fresh arena, so the report and the JSON passes read memory in order. The
// table is then ascending again.
#include "table.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "name_order.h"
#include "port.h"

namespace {

// A small table keeps its index sparser: fewer probes, and it costs little.
constexpr std::size_t kSmallTable = std::size_t{1} << 14;
// Index slots an entry has, at the least, in a small table and a large one:
// the index is at most a quarter or a half full.
constexpr std::size_t kSlotsPerSmallTableEntry = 4;
constexpr std::size_t kSlotsPerEntry = 2;
// The fewest slots an index has; slot counts are powers of two.
constexpr std::size_t kFewestSlots = 16;

std::uint64_t load64(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

std::uint32_t load32(const char* p) {
  std::uint32_t word;
  std::memcpy(&word, p, 4);
  return word;
}

// The name's bytes as at most three overlapping words, for a name of 8 to
// 24 bytes: together they cover it whole.
struct Words {
  std::uint64_t first, middle, last;
};
Words wordsOf(const char* p, std::size_t n) {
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

// Whether `record` holds `name`; names of 8 to 24 bytes with one branch.
template <typename Record>
EXAMSCORES_ALWAYS_INLINE bool sameName(const Record& record, std::string_view name) {
  const std::size_t n = name.size();
  if (record.nameLength != n) return false;
  if (n >= 8 && n <= 24) {
    const Words a = wordsOf(record.block, n), b = wordsOf(name.data(), n);
    return ((a.first ^ b.first) | (a.middle ^ b.middle) | (a.last ^ b.last)) == 0;
  }
  return n == 0 || std::memcmp(record.block, name.data(), n) == 0;
}

// memcpy() of `n` bytes, for which `from` may be null when `n` is 0 (an
// empty name or list).
void copyBytes(void* to, const void* from, std::size_t n) {
  if (n > 0) std::memcpy(to, from, n);
}

void copyScores(Score* to, ScoreList from) { copyBytes(to, from.data, from.size); }

}  // namespace

void examScores::swap(examScores& other) noexcept {
  arena_.swap(other.arena_);
  entries_.swap(other.entries_);
  std::swap(ascending_, other.ascending_);
  std::swap(hashedEntries_, other.hashedEntries_);
  index_.swap(other.index_);
}

EXAMSCORES_ALWAYS_INLINE bool examScores::fits(std::string_view name, ScoreList scores,
                                               std::size_t waiting) const {
  return name.size() <= kMaxLength && scores.size <= kMaxLength &&
         entries_.size() + waiting < kMaxLength - 1;
}

bool examScores::set(std::string_view name, ScoreList scores) {
  if (!fits(name, scores, 0)) return false;
  if (!trySetInOrder(name, scores)) setIndexed(name, scores, hashName(name));
  return true;
}

EXAMSCORES_ALWAYS_INLINE bool examScores::trySetInOrder(std::string_view name, ScoreList scores) {
  if (!ascending_) return false;
  if (entries_.empty() || entries_.back().nameView() < name) {
    append(name, scores, 0);  // hashed when an index is built
    return true;
  }
  if (entries_.back().nameView() == name) {
    replace(&entries_.back(), scores);
    return true;
  }
  ascending_ = false;
  return false;
}

void examScores::setIndexed(std::string_view name, ScoreList scores, std::uint32_t hash) {
  const std::size_t wanted =
      (entries_.size() + 1) *
      (entries_.size() < kSmallTable ? kSlotsPerSmallTableEntry : kSlotsPerEntry);
  if (wanted > index_.size()) {
    std::size_t slotCount = kFewestSlots;
    while (slotCount < wanted) slotCount *= 2;
    rebuildIndex(slotCount);
  }
  const std::size_t slot = findSlot(name, hash);
  if (index_[slot] != 0)
    return replace(&entries_[static_cast<std::uint32_t>(index_[slot]) - 1], scores);
  append(name, scores, hash);
  hashedEntries_ = entries_.size();
  index_[slot] = std::uint64_t{hash} << 32 | entries_.size();
}

void examScores::prefetchSlot(std::uint32_t hash) const {
  if (!index_.empty()) port::prefetch(&index_[hash & (index_.size() - 1)]);
}

bool examScores::Batch::add(std::string_view name, ScoreList scores) {
  if (!table_->fits(name, scores, pending_.size())) return false;
  if (pending_.empty()) {
    if (table_->trySetInOrder(name, scores)) return true;
    // A small index stays in the cache: nothing to gain from waiting.
    if (table_->index_.size() < kLargeIndex) {
      table_->setIndexed(name, scores, hashName(name));
      return true;
    }
  }
  if (pending_.size() == kSize) flush();
  pending_.push_back({bytes_.size(), static_cast<std::uint32_t>(name.size()),
                      static_cast<std::uint32_t>(scores.size)});
  const std::size_t at = bytes_.size();
  bytes_.resize(at + name.size() + scores.size);
  std::memcpy(bytes_.data() + at, name.data(), name.size());
  copyScores(reinterpret_cast<Score*>(bytes_.data() + at + name.size()), scores);
  return true;
}

void examScores::Batch::flush() {
  std::uint32_t hashes[kSize];
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    hashes[i] = hashName({bytes_.data() + pending_[i].offset, pending_[i].nameLength});
    table_->prefetchSlot(hashes[i]);
  }
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    const Pending& p = pending_[i];
    const char* name = bytes_.data() + p.offset;
    table_->setIndexed({name, p.nameLength},
                       {reinterpret_cast<const Score*>(name + p.nameLength), p.count}, hashes[i]);
  }
  pending_.clear();
  bytes_.clear();
}

void examScores::append(std::string_view name, ScoreList scores, std::uint32_t hash) {
  char* block = arena_.allocate(name.size() + scores.size);
  copyBytes(block, name.data(), name.size());
  copyScores(reinterpret_cast<Score*>(block + name.size()), scores);
  const auto count = static_cast<std::uint32_t>(scores.size);
  entries_.push_back({block, static_cast<std::uint32_t>(name.size()), count, count, hash});
}

void examScores::replace(Record* entry, ScoreList scores) {
  if (scores.size > entry->capacity) {
    // A longer list moves to a new block, name and all. It grows
    // geometrically, so a name whose lines keep getting longer leaves
    // behind at most as much as it finally holds.
    std::size_t capacity = std::max<std::size_t>(scores.size, std::size_t{entry->capacity} * 2);
    capacity = std::min<std::size_t>(capacity, kMaxLength);
    char* block = arena_.allocate(entry->nameLength + capacity);
    std::memcpy(block, entry->block, entry->nameLength);
    entry->block = block;
    entry->capacity = static_cast<std::uint32_t>(capacity);
  }
  copyScores(entry->scores(), scores);
  entry->count = static_cast<std::uint32_t>(scores.size);
}

EXAMSCORES_ALWAYS_INLINE std::size_t examScores::findSlot(std::string_view name,
                                                          std::uint32_t hash) const {
  const std::size_t mask = index_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint64_t slot = index_[i];
    if (slot == 0) return i;
    if (slot >> 32 == hash && sameName(entries_[static_cast<std::uint32_t>(slot) - 1], name))
      return i;
  }
}

void examScores::rebuildIndex(std::size_t slotCount) {
  std::vector<std::uint64_t>().swap(index_);  // the old index goes before the new one comes
  index_.assign(slotCount, 0);
  for (; hashedEntries_ < entries_.size(); ++hashedEntries_) {
    Record& entry = entries_[hashedEntries_];
    entry.hash = hashName(entry.nameView());
  }
  const std::size_t mask = slotCount - 1;
  for (std::size_t e = 0; e < entries_.size(); ++e) {
    const std::uint32_t hash = entries_[e].hash;
    std::size_t i = hash & mask;
    while (index_[i] != 0) i = (i + 1) & mask;
    index_[i] = std::uint64_t{hash} << 32 | (e + 1);
  }
}

void examScores::sortByName() {
  std::vector<std::uint64_t>().swap(index_);
  if (ascending_) return;
  ascending_ = true;
  reorder(orderByName(entries_.size(), [this](std::uint32_t e) { return entries_[e].nameView(); }));
  compact();
}

// Puts entries_[order[i]] at position i for every i.
void examScores::reorder(const std::vector<std::uint32_t>& order) {
  constexpr std::size_t kAhead = 16;  // reads are random: ask for them early
  std::vector<Record> sorted;
  sorted.reserve(entries_.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i + kAhead < order.size()) port::prefetch(&entries_[order[i + kAhead]]);
    sorted.push_back(entries_[order[i]]);
  }
  entries_.swap(sorted);
}

// Copies every block, in entry order, into a new arena and frees the old.
void examScores::compact() {
  constexpr std::size_t kAhead = 16;
  Arena arena;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (i + kAhead < entries_.size()) port::prefetch(entries_[i + kAhead].block);
    Record& r = entries_[i];
    char* block = arena.allocate(r.nameLength + r.count);
    copyBytes(block, r.block, r.nameLength + r.count);
    r.block = block;
    r.capacity = r.count;
  }
  arena_ = std::move(arena);
}

Status tableTooLarge(std::string_view path) {
  std::string message = "tabella troppo grande in <";
  message.append(path).append(">");
  return Status::Error(std::move(message));
}
