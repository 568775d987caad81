// examScores: the table of results, from a student's name to the list of
// that student's scores. Names are unique keys; setting a name again
// replaces its list. Names and lists live in one arena and the entries in
// one flat vector, so a table of millions of students stays compact.
#ifndef EXAMSCORES_TABLE_H_
#define EXAMSCORES_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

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

  examScores();
  ~examScores();
  examScores(examScores&&) noexcept;
  examScores& operator=(examScores&&) noexcept;

  // Sets the list of `name` to a copy of `scores`, replacing any earlier
  // list of that name. Returns false, changing nothing, when the name or
  // the list is longer than kMaxLength.
  bool set(std::string_view name, ScoreList scores);

  // Puts the entries in ascending byte order of name. Until then they
  // are in the order their names were first set.
  void sortByName();

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  Entry operator[](std::size_t i) const;

 private:
  // One student: the name and the list live in the arena.
  struct Record {
    const char* name;
    Score* scores;
    std::uint32_t nameLength;
    std::uint32_t count;
    std::uint32_t capacity;
    std::uint32_t hash;

    std::string_view nameView() const { return {name, nameLength}; }
  };
  class Arena;

  std::size_t findSlot(std::string_view name, std::uint32_t hash) const;
  void rebuildIndex(std::size_t slotCount);

  std::unique_ptr<Arena> arena_;
  std::vector<Record> entries_;
  // Open-addressing index into entries_: 0 is empty, i+1 names entries_[i].
  std::vector<std::uint32_t> index_;
};

#endif  // EXAMSCORES_TABLE_H_
