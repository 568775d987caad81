// examScores: the table of results, from a student's name to the list of
// that student's scores. Names are unique keys; setting a name again
// replaces its list. Names and lists live in one arena and the entries in
// one flat vector, so a table of millions of students stays compact.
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
#include <string_view>
#include <utility>
#include <vector>

#include "arena.h"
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
    bool add(std::string_view name, ScoreList scores);
    // Sets every pair added so far.
    void flush();

   private:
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

  // Puts the entries in ascending byte order of name, and their names and
  // lists in that order in memory, so that going through the table in
  // order reads memory in order. Until then entries are in the order their
  // names were first set. Invalidates every Entry.
  void sortByName();

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  Entry operator[](std::size_t i) const {
    const Record& r = entries_[i];
    return {r.nameView(), {r.scores(), r.count}};
  }

 private:
  // One student. The block, in the arena, holds the name and then the list.
  struct Record {
    char* block;
    std::uint32_t nameLength;
    std::uint32_t count;
    std::uint32_t capacity;
    std::uint32_t hash;  // of the name, once an index has been built

    std::string_view nameView() const { return {block, nameLength}; }
    Score* scores() const { return reinterpret_cast<Score*>(block + nameLength); }
  };

  // Whether one more entry, after `waiting` not yet set, stays within the
  // limits of kMaxLength.
  bool fits(std::string_view name, ScoreList scores, std::size_t waiting) const;
  // While names arrive in ascending order, sets `name` without an index
  // and returns true. Otherwise returns false, setting nothing, and from
  // the first name out of order on the table stays in indexed mode.
  bool trySetInOrder(std::string_view name, ScoreList scores);
  void setIndexed(std::string_view name, ScoreList scores, std::uint32_t hash);
  void prefetchSlot(std::uint32_t hash) const;
  void append(std::string_view name, ScoreList scores, std::uint32_t hash);
  void replace(Record* entry, ScoreList scores);
  std::size_t findSlot(std::string_view name, std::uint32_t hash) const;
  void rebuildIndex(std::size_t slotCount);
  void reorder(const std::vector<std::uint32_t>& order);
  void compact();

  void swap(examScores& other) noexcept;

  Arena arena_;
  std::vector<Record> entries_;
  // While names arrive in ascending order, as they do from a sorted file,
  // no index is needed: a repeat can only be the last name. The first name
  // out of order builds the index.
  bool ascending_ = true;
  // Entries before this position have their hash; those after it were set
  // in order, with no index, and get theirs when one is built.
  std::size_t hashedEntries_ = 0;
  // Open addressing over entries_: 0 is empty, otherwise the high half is
  // the name's hash and the low half i+1 for entries_[i].
  std::vector<std::uint64_t> index_;
};

// "tabella troppo grande in <PATH>": the file at `path` holds more than a
// table can (see examScores::kMaxLength).
Status tableTooLarge(std::string_view path);

#endif  // EXAMSCORES_TABLE_H_
