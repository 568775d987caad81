#include "table.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

TEST(Table, ReplacesAListWhetherItShrinksOrGrows) {
  examScores table;
  std::vector<Score> scores;
  // Lists of one name that grow and shrink, among many other names.
  for (int round = 0; round < 50; ++round) {
    scores.assign(round % 2 ? 3 : 40 + round, static_cast<Score>(18 + round % 13));
    ASSERT_TRUE(table.set("same", {scores.data(), scores.size()}));
    const std::string other = "other" + std::to_string(round);
    ASSERT_TRUE(table.set(other, {scores.data(), 1}));
  }
  table.sortByName();
  const Entries entries = entriesOf(table);
  ASSERT_EQ(entries.size(), 51u);
  EXPECT_EQ(entries.back().first, "same");
  EXPECT_EQ(entries.back().second, std::vector<int>(3, 18 + 49 % 13));
}

// A list reserved and written in place, as a long line's is, replaces an
// earlier list of its name and is replaced by a later one, in order or
// not and in a small index or a large table without one; moved into a
// larger block, it keeps what was written.
TEST(Table, AListWrittenInPlaceIsSetLikeAnyOther) {
  for (const int others : {0, 10, 100000}) {
    examScores table;
    examScores::Batch batch(&table);
    std::map<std::string, std::vector<int>> expected;
    const Score one[1] = {30};
    for (int i = 0; i < others; ++i) {
      const std::string name = "n" + std::to_string(i * 7919 % (others + 1));
      ASSERT_TRUE(batch.add(name, {one, 1}));
      expected[name] = {30};
    }
    ASSERT_TRUE(batch.add("mario", {one, 1}));
    Score* at = batch.reserveList("mario", {}, 4);
    ASSERT_NE(at, nullptr);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<Score>(18 + i);
    batch.setReservedCount(4);
    at = batch.reserveList("mario", {at, 4}, 1000);  // moved, its four kept
    ASSERT_NE(at, nullptr);
    for (int i = 4; i < 1000; ++i) at[i] = static_cast<Score>(18 + i % 13);
    batch.setReservedCount(1000);
    std::vector<int> longList(1000);
    for (int i = 0; i < 1000; ++i) longList[i] = i < 4 ? 18 + i : 18 + i % 13;
    expected["mario"] = longList;
    at = batch.reserveList("a_new_one", {}, 50);
    ASSERT_NE(at, nullptr);
    at[0] = 32;
    batch.setReservedCount(1);
    expected["a_new_one"] = {32};
    ASSERT_TRUE(batch.add("luigi", {one, 1}));
    expected["luigi"] = {30};
    batch.flush();
    table.sortByName();
    const Entries entries = entriesOf(table);
    EXPECT_TRUE(entries == Entries(expected.begin(), expected.end())) << others << " others";
  }
}

// The scores file never gives an empty name or list, but the table takes
// them: nothing is copied from or to a null pointer, in order or not.
TEST(Table, AnEmptyNameAndAnEmptyListAreAnEntryLikeAnyOther) {
  examScores table;
  ASSERT_TRUE(table.set({}, {}));
  ASSERT_TRUE(table.set("b", {}));
  ASSERT_TRUE(table.set({}, {}));
  const std::vector<Score> scores = {18};
  ASSERT_TRUE(table.set("a", {scores.data(), scores.size()}));
  table.sortByName();
  EXPECT_EQ(entriesOf(table), (Entries{{"", {}}, {"a", {18}}, {"b", {}}}));
}

TEST(Table, SetAfterSortingStillFindsTheName) {
  examScores table = tableOf({{"b", {18}}, {"a", {19}}});
  table.sortByName();
  const std::vector<Score> scores = {30, 30};
  ASSERT_TRUE(table.set("b", {scores.data(), scores.size()}));
  table.sortByName();
  EXPECT_EQ(entriesOf(table), (Entries{{"a", {19}}, {"b", {30, 30}}}));
}

TEST(Table, AMovedFromTableIsAUsableEmptyTable) {
  // Out of order, so the table has an index and is no longer ascending.
  const Entries entries = {{"b", {19}}, {"a", {20}}};
  examScores constructed = tableOf(entries);
  examScores assigned = tableOf(entries);
  examScores target = tableOf({{"z", {30}}});
  examScores moved(std::move(constructed));
  target = std::move(assigned);
  for (examScores* from : {&constructed, &assigned}) {
    const char* label = from == &constructed ? "move-constructed from" : "move-assigned from";
    EXPECT_TRUE(from->empty()) << label;
    EXPECT_EQ(from->size(), 0u) << label;
    const std::vector<Score> scores = {30};
    EXPECT_TRUE(from->set("c", {scores.data(), 1})) << label;
    EXPECT_TRUE(from->set("a", {scores.data(), 1})) << label;
    from->sortByName();
    EXPECT_EQ(entriesOf(*from), (Entries{{"a", {30}}, {"c", {30}}})) << label;
  }
  moved.sortByName();
  target.sortByName();
  EXPECT_EQ(entriesOf(moved), (Entries{{"a", {20}}, {"b", {19}}}));
  EXPECT_EQ(entriesOf(target), (Entries{{"a", {20}}, {"b", {19}}}));
}

}  // namespace

namespace {

// Names in a scrambled order, many sharing their first 16 bytes or more,
// some repeated, set in runs that are sometimes ascending: the result must
// be what an ordered map gives.
TEST(Table, MatchesAnOrderedMapWhateverTheOrderOfArrival) {
  const std::vector<std::string> stems = {"a",  "Rossi_Mario_Giuseppe_",  "Rossi_Mario_Giusepp",
                                          "z_", "Rossi_Mario_Giuseppe_0", "_"};
  std::map<std::string, std::vector<int>> expected;
  examScores table;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 5000; ++i) {
      const int id = round == 0 ? i * 7 % 5000 : i;  // scrambled, then ascending-ish
      const std::string name = stems[id % stems.size()] + std::to_string(id / 3);
      const std::vector<int> scores(1 + (id + round) % 4, 18 + (id + round) % 13);
      const std::vector<Score> list(scores.begin(), scores.end());
      ASSERT_TRUE(table.set(name, {list.data(), list.size()}));
      expected[name] = scores;
    }
    table.sortByName();
    EXPECT_EQ(entriesOf(table), Entries(expected.begin(), expected.end())) << "round " << round;
  }
}

// Names that arrive in order need no index until one comes out of order;
// a repeat must be found whichever way it was set.
TEST(Table, ANameIsFoundWhetherItWasSetInOrderOrNot) {
  struct Case {
    std::string label;
    std::vector<Entries> rounds;  // each set in order, then the table sorted
    Entries expected;
  };
  const std::vector<Case> cases = {
      {"ascending, the last repeated",
       {{{"a", {18}}, {"b", {19}}, {"b", {20, 21}}, {"c", {22}}}},
       {{"a", {18}}, {"b", {20, 21}}, {"c", {22}}}},
      {"in order, then earlier names again",
       {{{"a", {18}}, {"b", {19}}, {"c", {20}}, {"b", {21}}, {"a", {22}}}},
       {{"a", {22}}, {"b", {21}}, {"c", {20}}}},
      {"sorted, then more in order, then a repeat of one of those",
       {{{"b", {19}}, {"a", {18}}}, {{"d", {30}}, {"e", {30}}, {"d", {29}}}},
       {{"a", {18}}, {"b", {19}}, {"d", {29}}, {"e", {30}}}},
  };
  for (const Case& c : cases) {
    examScores table;
    for (const Entries& round : c.rounds) {
      for (const auto& [name, scores] : round) {
        const std::vector<Score> list(scores.begin(), scores.end());
        ASSERT_TRUE(table.set(name, {list.data(), list.size()})) << c.label;
      }
      table.sortByName();
    }
    EXPECT_EQ(entriesOf(table), c.expected) << c.label;
  }
}

}  // namespace

namespace {

// A large table sets names without an index while repeats are few, and
// goes back to the index once they are many: either way each name keeps
// its last list, as in an ordered map.
TEST(Table, ALargeTableKeepsTheLastListOfEachNameHoweverOftenNamesRepeat) {
  struct Case {
    std::string label;
    int names;
    int lines;
  };
  const std::vector<Case> cases = {
      {"200,000 names, none repeated", 200000, 200000},
      {"200,000 names, a few repeated", 200000, 210000},
      {"100,000 names, each on 4 lines", 100000, 400000},
      {"70,000 names, then the first 1,000 again and again", 70000, 140000},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::vector<int>> expected;
    examScores table;
    for (int line = 0; line < c.lines; ++line) {
      const int id = line < c.names      ? static_cast<int>(line * 7919LL % c.names)
                     : c.label[0] == '7' ? line % 1000
                                         : static_cast<int>(line * 104729LL % c.names);
      const std::string name = "Student_" + std::to_string(id) + "_x";
      const std::vector<Score> list(1 + line % 3, static_cast<Score>(18 + line % 13));
      ASSERT_TRUE(table.set(name, {list.data(), list.size()})) << c.label;
      expected[name] = std::vector<int>(list.begin(), list.end());
    }
    table.sortByName();
    EXPECT_EQ(entriesOf(table), Entries(expected.begin(), expected.end())) << c.label;
    // Set again after sorting, out of order, then sorted again.
    const std::vector<Score> list = {30, 30, 30, 30};
    ASSERT_TRUE(table.set("Student_0_x", {list.data(), list.size()})) << c.label;
    ASSERT_TRUE(table.set("A", {list.data(), 1})) << c.label;
    expected["Student_0_x"] = {30, 30, 30, 30};
    expected["A"] = {30};
    table.sortByName();
    EXPECT_EQ(entriesOf(table), Entries(expected.begin(), expected.end())) << c.label;
  }
}

}  // namespace

namespace {

// A block keeps a name's length and a list's count in 1 to 3 bytes each:
// a list that grows or shrinks across those widths, and names as long,
// still read back whole after every set, in order or not.
TEST(Table, ListsAndNamesOfEveryLengthClassReadBackWhole) {
  const std::vector<std::size_t> lengths = {0, 1, 127, 128, 5, 200, 16383, 16384, 3, 127, 20000};
  for (const std::size_t nameLength :
       {std::size_t{1}, std::size_t{127}, std::size_t{128}, std::size_t{300}, std::size_t{16384}}) {
    const std::string name(nameLength, 'n');
    examScores table;
    const std::vector<Score> other = {30};
    ASSERT_TRUE(table.set("zz", {other.data(), other.size()}));
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      const std::vector<Score> list(lengths[i], static_cast<Score>(18 + i));
      ASSERT_TRUE(table.set(name, {list.data(), list.size()})) << nameLength;
      table.sortByName();
      const Entries expected = {{name, std::vector<int>(list.begin(), list.end())}, {"zz", {30}}};
      ASSERT_EQ(entriesOf(table), expected) << "name of " << nameLength << ", list " << i;
    }
  }
}

}  // namespace
