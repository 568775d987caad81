#include "name_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// `count` names, many sharing their first 20 bytes or more, in ascending
// byte order.
std::vector<std::string> sortedNames(int count) {
  const std::vector<std::string> stems = {"Rossi_Mario_Giuseppe_", "Rossi_Mario_Giusepp", "a", "_"};
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(stems[i % stems.size()] + std::to_string(i));
  std::sort(names.begin(), names.end());
  return names;
}

// The names in the order orderByName() gives.
std::vector<std::string> ordered(const std::vector<std::string>& names) {
  const std::vector<std::uint32_t> order =
      orderByName(names.size(), [&names](std::uint32_t p) { return std::string_view(names[p]); });
  std::vector<std::string> result;
  for (std::uint32_t p : order) result.push_back(names[p]);
  return result;
}

// Every arrangement comes out in byte order: runs that do not overlap, runs
// that do (merged, or given up on for the radix sort once the merge has
// turned from run to run 1,024 times, taking fewer than 16 names a turn),
// runs too short to merge, and no order at all.
TEST(NameOrder, SortsEveryArrangement) {
  const std::vector<std::string> sorted = sortedNames(4000);
  const auto chunks = [&sorted](std::size_t size, bool reversed) {
    std::vector<std::vector<std::string>> parts;
    for (std::size_t at = 0; at < sorted.size(); at += size)
      parts.emplace_back(sorted.begin() + at, sorted.begin() + std::min(sorted.size(), at + size));
    if (reversed) std::reverse(parts.begin(), parts.end());
    std::vector<std::string> names;
    for (std::size_t i = 0; i < parts.size(); ++i)  // a fixed scramble of the parts
      for (const std::string& n : parts[(i * 7) % parts.size()]) names.push_back(n);
    return names;
  };
  const auto interleaved = [&sorted](std::size_t ways) {
    std::vector<std::string> names;
    for (std::size_t way = 0; way < ways; ++way)
      for (std::size_t i = way; i < sorted.size(); i += ways) names.push_back(sorted[i]);
    return names;
  };
  // `ways` ascending runs made of blocks of `block` consecutive names, block
  // i in run i % ways: merging them takes one block from a run, then turns
  // to the next run.
  const auto blocksInterleaved = [&sorted](std::size_t ways, std::size_t block) {
    std::vector<std::string> names;
    for (std::size_t way = 0; way < ways; ++way)
      for (std::size_t at = way * block; at < sorted.size(); at += ways * block)
        names.insert(names.end(), sorted.begin() + at,
                     sorted.begin() + std::min(sorted.size(), at + block));
    return names;
  };
  std::vector<std::string> reversed(sorted.rbegin(), sorted.rend());
  std::vector<std::string> scrambled;
  for (std::size_t i = 0; i < sorted.size(); ++i) scrambled.push_back(sorted[i * 997 % 4000]);
  std::vector<std::string> sortedThenFew = sorted;
  std::rotate(sortedThenFew.begin(), sortedThenFew.begin() + 3, sortedThenFew.end());

  // Names of every length up to 26, each a prefix of the longer ones or
  // differing from them in its last byte only: the end of a name falls in
  // every place of a word.
  std::vector<std::string> everyLength;
  const std::string stem = "Rossi_Mario_Giuseppe_Verdi";
  for (std::size_t length = 1; length <= stem.size(); ++length)
    for (const char last : std::string("09A_az"))
      everyLength.push_back(stem.substr(0, length - 1) + last);
  std::sort(everyLength.begin(), everyLength.end());
  everyLength.erase(std::unique(everyLength.begin(), everyLength.end()), everyLength.end());
  std::vector<std::string> everyLengthScrambled, everyLengthInRuns;
  for (std::size_t i = 0; i < everyLength.size(); ++i)
    everyLengthScrambled.push_back(everyLength[i * 37 % everyLength.size()]);
  for (std::size_t way = 0; way < 3; ++way)
    for (std::size_t i = way; i < everyLength.size(); i += 3)
      everyLengthInRuns.push_back(everyLength[i]);

  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"empty", {}},
      {"every length, scrambled", everyLengthScrambled},
      {"every length, in three interleaved runs", everyLengthInRuns},
      {"one", {"a"}},
      {"sorted", sorted},
      {"sorted but its first three at the end", sortedThenFew},
      {"chunks of 100 scrambled", chunks(100, false)},
      {"chunks of 33 scrambled, reversed", chunks(33, true)},
      {"two interleaved runs", interleaved(2)},
      {"40 interleaved runs", interleaved(40)},
      {"10 runs interleaving in blocks of 16", blocksInterleaved(10, 16)},
      {"10 runs interleaving in blocks of 15", blocksInterleaved(10, 15)},
      {"10 runs interleaving in blocks of 1,000", blocksInterleaved(10, 1000)},
      {"runs of 2: radix sorted", chunks(2, false)},
      {"descending", reversed},
      {"scrambled", scrambled},
  };
  for (const auto& [label, names] : cases) {
    std::vector<std::string> expected = names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ordered(names), expected) << label;
  }
}

}  // namespace

namespace {

// Names by position, for sortNames().
struct NamesOf {
  const std::vector<std::string>& names;
  std::string_view name(std::uint64_t ref) const { return names[ref]; }
  void prefetch(std::uint64_t) const {}
};

// With repeats dropped, each name comes once, at its last position, in
// every way the sort can take: the radix sort, the merge of runs, and one
// name repeated in a group larger than the sort's small buckets.
TEST(NameOrder, DroppingRepeatsKeepsTheLastOfEachName) {
  const std::vector<std::string> sorted = sortedNames(3000);
  std::vector<std::string> scrambled, runs, oneName;
  for (std::size_t i = 0; i < 6000; ++i) scrambled.push_back(sorted[i * 997 % 3000]);
  // Runs of 100 names in a scrambled order, then one more run of every 60th
  // name again.
  for (std::size_t at = 0; at < sorted.size(); at += 100)
    for (std::size_t i = 0; i < 100; ++i) runs.push_back(sorted[(at * 7 % 3000) + i]);
  for (std::size_t i = 0; i < sorted.size(); i += 60) runs.push_back(sorted[i]);
  for (std::size_t i = 0; i < 500; ++i) oneName.push_back(i % 7 == 3 ? sorted[i] : "same");
  for (const auto& [label, names] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"scrambled, each name twice", scrambled},
           {"runs, every 60th name twice", runs},
           {"one name 430 times among others", oneName}}) {
    std::map<std::string, std::uint64_t> last;
    for (std::size_t i = 0; i < names.size(); ++i) last[names[i]] = i;
    std::vector<NameKey> keys(names.size());
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i].ref = i;
    const NameOrder order = sortNames(keys.data(), keys.size(), NamesOf{names}, true);
    EXPECT_EQ(order.merged, label[0] == 'r') << label;
    std::vector<std::pair<std::string, std::uint64_t>> got;
    for (const std::uint32_t at : order.positions)
      got.emplace_back(names[keys[at].ref], keys[at].ref);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::uint64_t>>(last.begin(), last.end())))
        << label;
  }
}

}  // namespace
