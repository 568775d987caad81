#include "table.h"

#include <gtest/gtest.h>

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

TEST(Table, SetAfterSortingStillFindsTheName) {
  examScores table = tableOf({{"b", {18}}, {"a", {19}}});
  table.sortByName();
  const std::vector<Score> scores = {30, 30};
  ASSERT_TRUE(table.set("b", {scores.data(), scores.size()}));
  table.sortByName();
  EXPECT_EQ(entriesOf(table), (Entries{{"a", {19}}, {"b", {30, 30}}}));
}

TEST(Table, MovingLeavesAnEmptyTable) {
  examScores table = tableOf({{"a", {19}}});
  examScores moved = std::move(table);
  table = examScores();
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(entriesOf(moved), (Entries{{"a", {19}}}));
}

}  // namespace
