// Implementation notes.
//
// Records live in records_ in the order their names were first set; each
// is 16 bytes, a key and the arena position of one block holding the
// name's length, the list's count, the name and the list. A replaced list
// is copied over the old one when it fits the block's room (the key's low
// half), else the record moves to a new, larger block (the old one stays
// in the arena).
//
// How a name is set depends on mode_:
// - kAscending: while every name arrives greater than the one before (a
//   sorted file, or the JSON copy read back), no index exists: a name can
//   only be new, or equal to the last record.
// - kIndexed: index_, an open-addressing table of (hash << 32 | position
//   + 1), finds the name. Records set in order were never hashed:
//   hashedRecords_ counts the records, from the first, whose key holds
//   their hash, and rebuildIndex() hashes the rest before it places them.
//   A small index keeps beside each slot its record's block address
//   (slotBlocks_), updated whenever a record gets a new block, so that a
//   repeated name is found and set without going through the record and
//   the arena's table of blocks.
// - kAppending: a large table, where each lookup in the index would be a
//   miss in the cache, appends every name without looking it up. A
//   repeated name then has two records, and sortByName() keeps the later
//   (the one at the greater arena position). So that a file of many
//   repeats cannot take memory a line, one name in kSampleEvery (by hash)
//   is looked up in sample_, small enough for the cache: once a share of
//   those come again, the table goes back to the index for good, dropping
//   the repeats it holds.
// A table goes from kAscending to kIndexed at the first name out of order,
// and from either to kAppending once it holds kAppendFrom records with few
// repeats among them.
//
// Batch is the indexed path for a large table: once index_ no longer fits
// in the cache, each lookup is a cache miss, so it keeps up to kSize pairs
// (copied, since the reader's line buffer moves on), hashes them, prefetches
// their slots, and only then sets them in order. A small index, or a table
// set without an index, is set at once. Pending pairs are not in the table
// until flush(); a batch destroyed before it drops them.
//
// sortByName() drops the index and sorts the names (name_order.h). Names
// that came as a few ascending runs are merged into order_, an array of
// positions the table is then read through: records and blocks stay where
// they were set, each run's together. Otherwise the records are put in
// order and their blocks rewritten in that order into a new arena, so
// that the passes that go through the table in order read memory in
// order. The keys are then no longer hash and room (keysLost_), and the
// table is ascending again.
#include "table.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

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
// A table of kSparseFrom entries or more has at least kSparseSlots slots:
// a few hundred or thousand names then rarely share a slot's
// neighbourhood, so that a repeated name is found at its first probe,
// while the index and its block addresses (128 KiB each) stay in the cache.
constexpr std::size_t kSparseFrom = 256;
constexpr std::size_t kSparseSlots = std::size_t{1} << 14;
// From this many records on, a table whose names were set again less than
// once in kRepeatShare is appended to without an index.
constexpr std::size_t kAppendFrom = std::size_t{1} << 16;
constexpr std::size_t kRepeatShare = 8;
// While appending, names whose hash is a multiple of kSampleEvery are
// looked up; past kFewestSampledRepeats of them, and once in kRepeatShare,
// found again, the table goes back to the index.
constexpr std::uint32_t kSampleEvery = 64;
constexpr std::size_t kFewestSampledRepeats = 16;

constexpr std::uint64_t kRoomMask = 0xFFFFFFFFu;
// The position of a record dropped as a repeat: none of the arena's.
constexpr Arena::Position kDropped = UINT64_MAX;

// The bytes a number takes in LEB128, 7 bits a byte.
int varintWidth(std::uint32_t v) {
  int width = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++width;
  }
  return width;
}

// memcpy() of `n` bytes, for which `from` may be null when `n` is 0 (an
// empty name or list).
void copyBytes(void* to, const void* from, std::size_t n) {
  if (n > 0) std::memcpy(to, from, n);
}

void copyScores(Score* to, ScoreList from) { copyBytes(to, from.data, from.size); }

std::uint32_t hashOf(std::uint64_t key) { return static_cast<std::uint32_t>(key >> 32); }
std::uint64_t keyOf(std::uint32_t hash, std::uint64_t room) {
  return std::uint64_t{hash} << 32 | room;
}

}  // namespace

// Names of the records by arena position, for sortNames().
struct examScores::Names {
  const Arena& arena;
  std::string_view name(std::uint64_t position) const {
    const Block block = blockAt(arena, position);
    return {block.name, block.nameLength};
  }
  void prefetch(std::uint64_t position) const { port::prefetch(arena.at(position)); }
};

void examScores::swap(examScores& other) noexcept {
  arena_.swap(other.arena_);
  std::swap(blockBytes_, other.blockBytes_);
  std::swap(roomWanted_, other.roomWanted_);
  std::swap(lastSet_, other.lastSet_);
  records_.swap(other.records_);
  std::swap(mode_, other.mode_);
  std::swap(keysLost_, other.keysLost_);
  std::swap(appendingStopped_, other.appendingStopped_);
  std::swap(hashedRecords_, other.hashedRecords_);
  std::swap(repeats_, other.repeats_);
  order_.swap(other.order_);
  index_.swap(other.index_);
  slotBlocks_.swap(other.slotBlocks_);
  sample_.swap(other.sample_);
  std::swap(sampleSize_, other.sampleSize_);
  std::swap(sampled_, other.sampled_);
  std::swap(sampledRepeats_, other.sampledRepeats_);
}

bool examScores::set(std::string_view name, ScoreList scores) {
  if (!fits(name, scores, 0)) return false;
  if (keysLost_) restoreKeys();
  if (!trySetWithoutIndex(name, scores)) setIndexed(name, scores, table_detail::hashName(name));
  return true;
}

EXAMSCORES_ALWAYS_INLINE bool examScores::trySetWithoutIndex(std::string_view name,
                                                             ScoreList scores) {
  if (mode_ == Mode::kAppending) {
    appendSampled(name, scores);
    return true;
  }
  if (mode_ == Mode::kAscending) {
    if (records_.empty()) {
      append(name, scores, 0);  // hashed when an index is built
      return true;
    }
    const Block last = blockAt(arena_, records_.back().ref);
    const std::string_view lastName(last.name, last.nameLength);
    if (lastName < name) {
      append(name, scores, 0);
      return true;
    }
    if (lastName == name) {
      replace(&records_.back(), scores);
      return true;
    }
    mode_ = Mode::kIndexed;
  }
  if (records_.size() < kAppendFrom || appendingStopped_ ||
      repeats_ * kRepeatShare >= records_.size())
    return false;
  startAppending();
  appendSampled(name, scores);
  return true;
}

void examScores::setIndexed(std::string_view name, ScoreList scores, std::uint32_t hash) {
  std::size_t wanted = (records_.size() + 1) *
                       (records_.size() < kSmallTable ? kSlotsPerSmallTableEntry : kSlotsPerEntry);
  if (records_.size() >= kSparseFrom) wanted = std::max(wanted, kSparseSlots);
  if (wanted > index_.size()) {
    std::size_t slotCount = kFewestSlots;
    while (slotCount < wanted) slotCount *= 2;
    rebuildIndex(slotCount);
  }
  const std::size_t slot = findSlot(name, hash);
  Record* record;
  if (index_[slot] != 0) {
    ++repeats_;
    record = &records_[static_cast<std::uint32_t>(index_[slot]) - 1];
    replace(record, scores);  // perhaps into a new block
  } else {
    append(name, scores, hash);
    hashedRecords_ = records_.size();
    index_[slot] = std::uint64_t{hash} << 32 | records_.size();
    record = &records_.back();
  }
  if (!slotBlocks_.empty()) slotBlocks_[slot] = arena_.at(record->ref);
}

void examScores::startAppending() {
  mode_ = Mode::kAppending;
  std::vector<std::uint64_t>().swap(index_);
  std::vector<char*>().swap(slotBlocks_);
  hashRecords();
  sample_.assign(kFewestSlots, 0);
  sampleSize_ = sampled_ = sampledRepeats_ = 0;
  for (const Record& record : records_) {
    const std::uint32_t hash = hashOf(record.key);
    if (hash % kSampleEvery == 0) placeSample(hash);
  }
}

// Puts `hash`, a multiple of kSampleEvery, in sample_. Returns false if it
// was there already.
bool examScores::placeSample(std::uint32_t hash) {
  if (2 * (sampleSize_ + 1) > sample_.size()) {
    std::vector<std::uint32_t> old(2 * sample_.size(), 0);
    old.swap(sample_);
    sampleSize_ = 0;
    for (const std::uint32_t h : old)
      if (h != 0) placeSample(h & ~std::uint32_t{1});
  }
  const std::uint32_t stored = hash | 1;  // never 0
  const std::size_t mask = sample_.size() - 1;
  for (std::size_t i = (hash / kSampleEvery) & mask;; i = (i + 1) & mask) {
    if (sample_[i] == stored) return false;
    if (sample_[i] == 0) {
      sample_[i] = stored;
      ++sampleSize_;
      return true;
    }
  }
}

EXAMSCORES_ALWAYS_INLINE void examScores::appendSampled(std::string_view name, ScoreList scores) {
  const std::uint32_t hash = table_detail::hashName(name);
  append(name, scores, hash);
  if (hash % kSampleEvery != 0) return;
  ++sampled_;
  if (placeSample(hash)) return;
  if (++sampledRepeats_ >= kFewestSampledRepeats && sampledRepeats_ * kRepeatShare >= sampled_)
    stopAppending();
}

// Goes back to the index, keeping the last record of each name.
void examScores::stopAppending() {
  mode_ = Mode::kIndexed;
  appendingStopped_ = true;
  hashedRecords_ = records_.size();  // every record appended has its hash
  std::vector<std::uint32_t>().swap(sample_);
  std::size_t slotCount = kFewestSlots;
  while (slotCount < records_.size() * kSlotsPerEntry) slotCount *= 2;
  index_.assign(slotCount, 0);
  bool dropped = false;
  for (std::size_t r = 0; r < records_.size(); ++r) {
    const std::uint32_t hash = hashOf(records_[r].key);
    const Block block = blockAt(arena_, records_[r].ref);
    const std::size_t i = findSlot({block.name, block.nameLength}, hash);
    if (index_[i] != 0) {
      records_[static_cast<std::uint32_t>(index_[i]) - 1].ref = kDropped;
      dropped = true;
    }
    index_[i] = std::uint64_t{hash} << 32 | (r + 1);
  }
  if (!dropped) return;
  records_.erase(std::remove_if(records_.begin(), records_.end(),
                                [](const Record& r) { return r.ref == kDropped; }),
                 records_.end());
  hashedRecords_ = records_.size();
  rebuildIndex(slotCount);
}

void examScores::prefetchSlot(std::uint32_t hash) const {
  if (!index_.empty()) port::prefetch(&index_[hash & (index_.size() - 1)]);
}

bool examScores::Batch::addAny(std::string_view name, ScoreList scores) {
  if (!table_->fits(name, scores, pending_.size())) return false;
  if (pending_.size() == kSize) flush();
  if (pending_.empty()) {
    if (table_->keysLost_) table_->restoreKeys();
    if (table_->trySetWithoutIndex(name, scores)) return true;
    // A small index stays in the cache: nothing to gain from waiting.
    if (table_->index_.size() < kLargeIndex) {
      table_->setIndexed(name, scores, table_detail::hashName(name));
      return true;
    }
  }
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
    hashes[i] =
        table_detail::hashName({bytes_.data() + pending_[i].offset, pending_[i].nameLength});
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

// A new block for `name` with room for `room` scores, of which `scores`
// are set. Returns its position.
Arena::Position examScores::newBlock(std::string_view name, ScoreList scores, std::uint32_t room) {
  const auto nameLength = static_cast<std::uint32_t>(name.size());
  const int nameWidth = varintWidth(nameLength), countWidth = varintWidth(room);
  char* p;
  const std::size_t size = static_cast<std::size_t>(nameWidth + countWidth) + name.size() + room;
  const Arena::Position position = arena_.allocate(size, &p);
  blockBytes_ += size;
  p = table_detail::putVarint(p, nameLength, nameWidth);
  p = table_detail::putVarint(p, static_cast<std::uint32_t>(scores.size), countWidth);
  copyBytes(p, name.data(), name.size());
  copyScores(reinterpret_cast<Score*>(p + name.size()), scores);
  return position;
}

EXAMSCORES_ALWAYS_INLINE void examScores::append(std::string_view name, ScoreList scores,
                                                 std::uint32_t hash) {
  const auto room = static_cast<std::uint32_t>(roomFor(scores));
  const Arena::Position position = newBlock(name, scores, room);
  // Each word stored on its own: a record built whole first was loaded
  // back from the stack at once, which waits for the two stores to land.
  Record& record = records_.emplace_back();
  record.key = keyOf(hash, room);
  record.ref = position;
  lastSet_ = position;
}

void examScores::replace(Record* record, ScoreList scores) {
  const std::uint64_t room = record->key & kRoomMask;
  const std::size_t wanted = roomFor(scores);
  if (wanted > room) {
    // A longer list moves to a new block, name and all. It grows
    // geometrically, so a name whose lines keep getting longer leaves
    // behind at most as much as it finally holds.
    std::size_t bigger = std::max<std::size_t>(wanted, room * 2);
    bigger = std::min<std::size_t>(bigger, kMaxLength);
    const Block old = blockAt(arena_, record->ref);
    record->ref = newBlock({old.name, old.nameLength}, scores, static_cast<std::uint32_t>(bigger));
    record->key = (record->key & ~kRoomMask) | bigger;
  } else {
    const Block block = blockAt(arena_, record->ref);
    table_detail::putVarint(block.countAt, static_cast<std::uint32_t>(scores.size),
                            block.countWidth);
    copyScores(block.scores, scores);
  }
  lastSet_ = record->ref;
}

Score* examScores::Batch::reserveList(std::string_view name, ScoreList kept, std::size_t room) {
  flush();
  if (room > kMaxLength || kept.size > room) return nullptr;
  table_->roomWanted_ = room;
  const bool set = table_->set(name, kept);
  table_->roomWanted_ = 0;
  return set ? blockAt(table_->arena_, table_->lastSet_).scores : nullptr;
}

void examScores::Batch::setReservedCount(std::size_t count) {
  const Block block = blockAt(table_->arena_, table_->lastSet_);
  table_detail::putVarint(block.countAt, static_cast<std::uint32_t>(count), block.countWidth);
}

// Gives every record from hashedRecords_ on its hash.
void examScores::hashRecords() {
  for (; hashedRecords_ < records_.size(); ++hashedRecords_) {
    Record& record = records_[hashedRecords_];
    const Block block = blockAt(arena_, record.ref);
    record.key =
        keyOf(table_detail::hashName({block.name, block.nameLength}), record.key & kRoomMask);
  }
}

void examScores::rebuildIndex(std::size_t slotCount) {
  std::vector<std::uint64_t>().swap(index_);  // the old index goes before the new one comes
  std::vector<char*>().swap(slotBlocks_);
  index_.assign(slotCount, 0);
  const bool small = slotCount < Batch::kLargeIndex;
  if (small) slotBlocks_.assign(slotCount, nullptr);
  hashRecords();
  const std::size_t mask = slotCount - 1;
  for (std::size_t r = 0; r < records_.size(); ++r) {
    const std::uint32_t hash = hashOf(records_[r].key);
    std::size_t i = hash & mask;
    while (index_[i] != 0) i = (i + 1) & mask;
    index_[i] = std::uint64_t{hash} << 32 | (r + 1);
    if (small) slotBlocks_[i] = arena_.at(records_[r].ref);
  }
}

// After a sort, each record's room is taken as its count (the block may
// have more) and its hash as not yet known; records in an order array are
// put in that order.
void examScores::restoreKeys() {
  if (!order_.empty()) {
    std::vector<Record> sorted;
    sorted.reserve(order_.size());
    for (const std::uint32_t at : order_) sorted.push_back(records_[at]);
    records_.swap(sorted);
    std::vector<std::uint32_t>().swap(order_);
  }
  for (Record& record : records_) record.key = blockAt(arena_, record.ref).count;
  hashedRecords_ = 0;
  keysLost_ = false;
}

void examScores::sortByName() {
  std::vector<std::uint64_t>().swap(index_);
  std::vector<char*>().swap(slotBlocks_);
  std::vector<std::uint32_t>().swap(sample_);
  const Mode mode = mode_;
  mode_ = Mode::kAscending;
  appendingStopped_ = false;
  repeats_ = 0;
  if (mode == Mode::kAscending) return;
  NameOrder sorted =
      sortNames(records_.data(), records_.size(), Names{arena_}, mode == Mode::kAppending);
  keysLost_ = true;
  hashedRecords_ = 0;
  if (sorted.merged) {
    // Runs keep their blocks together: read in that order, memory is read
    // in long stretches.
    order_ = std::move(sorted.positions);
    return;
  }
  reorder(sorted.positions);
  std::vector<std::uint32_t>().swap(sorted.positions);
  compact();
}

// Puts records_[order[i]] at position i for every i (order may leave
// records out).
void examScores::reorder(const std::vector<std::uint32_t>& order) {
  constexpr std::size_t kAhead = 16;  // reads are random: ask for them early
  std::vector<Record> sorted;
  sorted.reserve(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i + kAhead < order.size()) port::prefetch(&records_[order[i + kAhead]]);
    sorted.push_back(records_[order[i]]);
  }
  records_.swap(sorted);
}

// Copies every block, in record order, into a new arena, and frees the
// old, so that the report and JSON passes read memory in order.
void examScores::compact() {
  constexpr std::size_t kAhead = 16;
  Arena arena;
  arena.swap(arena_);
  blockBytes_ = 0;
  for (std::size_t i = 0; i < records_.size(); ++i) {
    if (i + kAhead < records_.size()) port::prefetch(arena.at(records_[i + kAhead].ref));
    const Block block = blockAt(arena, records_[i].ref);
    records_[i].ref =
        newBlock({block.name, block.nameLength}, {block.scores, block.count}, block.count);
  }
}

Status tableTooLarge(std::string_view path) {
  std::string message = "tabella troppo grande in <";
  message.append(path).append(">");
  return Status::Error(std::move(message));
}
