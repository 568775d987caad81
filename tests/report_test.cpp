/*
 * Writes small tables with writeReport() and compares the whole file, byte for byte, with text
 * spelled out by hand or built by snprintf. The fixture turns entries into a table, writes it to a
 * scratch path and reads it back, so padding, rounding and line ends are all checked together. The
 * averages are also tested without a file, by exact comparison of doubles, which makes the order
 * of the arithmetic part of what is checked. The last tests cover the file itself: replacement,
 * permission bits and error messages.
 */
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "examscores.h"
#include "test_util.h"

namespace {

// `count` scores summing to `sum`, each 18..30.
std::vector<int> scoresSumming(int sum, int count) {
  // Every score starts at 18 and the surplus is handed out from the front, at most 12 each. For
  // 193 over 8, 49 is left after 8 * 18 = 144: four scores become 30, the fifth 19 and the rest
  // stay 18.
  std::vector<int> scores(count, 18);
  int left = sum - 18 * count;
  for (int& s : scores) {
    const int add = std::min(12, left);
    s += add;
    left -= add;
  }
  // Something is left when sum is above 30 * count, more than the list can hold.
  EXPECT_EQ(left, 0);
  return scores;
}

class ReportTest : public ScratchTest {
 protected:
  // Each call writes to the same path, so a test may call it repeatedly and reads back only the
  // latest report. The status is checked with EXPECT_TRUE because gtest's fatal ASSERT macros need
  // a function returning void.
  std::string report(const Entries& entries) {
    const Status status = writeReport(tableOf(entries), path("report.txt"));
    EXPECT_TRUE(status.ok()) << status.message();
    return readBytes(path("report.txt"));
  }
};

TEST_F(ReportTest, AveragesOnBothScales) {
  struct Case {
    std::vector<int> scores;
    std::string averages;
  };
  const std::vector<Case> cases = {
      {{18, 32}, "24.00\t88.00"},
      {{30}, "30.00\t110.00"},
      {{32}, "30.00\t110.00"},
      {{18}, "18.00\t66.00"},
      {{18, 19}, "18.50\t67.83"},
      {scoresSumming(193, 8), "24.12\t88.46"},   // 24.125: the halfway value goes to the even digit
      {scoresSumming(195, 8), "24.38\t89.38"},   // 24.375
      {scoresSumming(963, 40), "24.07\t88.27"},  // 11 * x / 3, not x / 3 * 11 (88.28)
  };
  for (const Case& c : cases) {
    const std::string line = "mario               \t" + c.averages + "\n";
    EXPECT_EQ(report({{"mario", c.scores}}), "Averages:\n" + line)
        << "scores summing to " << std::accumulate(c.scores.begin(), c.scores.end(), 0) << " over "
        << c.scores.size();
  }
}

TEST(Averages, FollowTheOrderOfOperations) {
  const std::vector<int> list = scoresSumming(963, 40);
  const std::vector<Score> scores(list.begin(), list.end());
  const double average = avg({scores.data(), scores.size()});
  EXPECT_EQ(average, 963.0 / 40.0);
  // Shows that this list can tell the two orders apart: were both results the same double, the
  // test would pass whichever order to110() used.
  EXPECT_NE(to110(average), average / 3.0 * 11.0);
  const std::vector<Score> capped = {32, 32, 18};
  // Both 32s count as 30, giving 30 + 30 + 18 = 78; uncapped the sum would be 82.
  EXPECT_EQ(avg({capped.data(), capped.size()}), 78.0 / 3.0);
}

// Lists long enough to be summed in blocks, of every length around a
// block's end, with 32 counted as 30 wherever it is.
TEST(Averages, LongListsSumEveryScoreCapped) {
  for (std::size_t length : {255, 256, 257, 511, 512, 513, 100000}) {
    std::vector<Score> scores;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < length; ++i) {
      // A step of 7 shares no factor with a power of two, so the 32s fall at shifting positions
      // within the blocks.
      const Score score = i % 7 == 3 ? 32 : static_cast<Score>(18 + i % 13);
      scores.push_back(score);
      sum += std::min<Score>(score, 30);
    }
    EXPECT_EQ(avg({scores.data(), scores.size()}),
              static_cast<double>(sum) / static_cast<double>(length))
        << length << " scores";
  }
}

// Thousands of students in one report, many sharing a count and a sum,
// each line against printf's "%.2f" of the specified operations.
TEST_F(ReportTest, EveryLineMatchesPrintfOfTheSpecifiedOperations) {
  Entries entries;
  std::string expected = "Averages:\n";
  for (int count = 1; count <= 40; ++count) {
    // The scores repeat when k grows by 15, so the 120 names of one count share at most 15
    // different lists.
    for (int k = 0; k < 120; ++k) {
      std::vector<int> scores(count);
      for (int i = 0; i < count; ++i) scores[i] = 18 + (k * 7 + i * k + i) % 15;  // 18..32
      // 31 is not an accepted score, so it becomes 32, which then counts as 30 in the sum.
      for (int& s : scores) s = s == 31 ? 32 : s;
      char name[32];
      // The zero padding makes the order of creation the byte order of the names as well: s02_000
      // comes before s10_000.
      std::snprintf(name, sizeof name, "s%02d_%03d", count, k);
      double sum = 0.0;
      for (int s : scores) sum += std::min(30.0, static_cast<double>(s));
      const double avg30 = sum / count;
      char line[128];
      std::snprintf(line, sizeof line, "%-20s\t%.2f\t%.2f\n", name, avg30, 11.0 * avg30 / 3.0);
      expected += line;
      entries.emplace_back(name, scores);
    }
  }
  EXPECT_EQ(report(entries), expected);
}

TEST_F(ReportTest, PadsNamesToTwentyWithoutCutting) {
  const std::string n19(19, 'a'), n20(20, 'b'), n21(21, 'c'), n256(256, 'd'), n257(257, 'e');
  // Only the 19-byte name gets a blank; from 20 bytes on the tab follows the name directly.
  EXPECT_EQ(report({{n19, {30}}, {n20, {30}}, {n21, {30}}, {n256, {18}}, {n257, {30}}}),
            "Averages:\n" + n19 + " \t30.00\t110.00\n" + n20 + "\t30.00\t110.00\n" + n21 +
                "\t30.00\t110.00\n" + n256 + "\t18.00\t66.00\n" + n257 + "\t30.00\t110.00\n");
}

// Every short length is copied its own way: each byte of each name must
// land in its place, whatever its length.
TEST_F(ReportTest, NamesOfEveryShortLengthAreWrittenWhole) {
  Entries entries;
  std::string expected = "Averages:\n";
  for (std::size_t length = 1; length <= 40; ++length) {
    const std::string name = nameOfLength(length);
    // 18 and 30 average 24, and 11 * 24 / 3 is 88, so the name is all that differs between lines.
    entries.emplace_back(name, std::vector<int>{18, 30});
    char line[128];
    std::snprintf(line, sizeof line, "%-20s\t%.2f\t%.2f\n", name.c_str(), 24.0, 88.0);
    expected += line;
  }
  EXPECT_EQ(report(entries), expected);
}

TEST_F(ReportTest, EmptyTableGivesTheHeaderOnly) { EXPECT_EQ(report({}), "Averages:\n"); }

// Permission bits are POSIX; on Windows a new file gets its folder's access
// control list.
TEST_F(ReportTest, ReplacesAnEarlierFileWithPermissions0666BeforeTheUmask) {
  // The old content is longer than the new report, so any of it left behind would show in the
  // comparison.
  writeBytes(path("report.txt"), std::string(5000, 'x'));
  EXPECT_EQ(report({{"a", {30}}}), "Averages:\na                   \t30.00\t110.00\n");
#if !defined(_WIN32)
  // The umask belongs to the whole process, so the old one is kept and put back at the end. The
  // file is unlinked before each report because an existing file could keep the mode it already
  // had.
  const mode_t old = ::umask(0);
  ::unlink(path("report.txt").c_str());
  report({});
  EXPECT_EQ(permissionBits(path("report.txt")), 0666u);
  ::umask(027);
  ::unlink(path("report.txt").c_str());
  report({});
  // 0666 with the bits of 027 removed is 0640.
  EXPECT_EQ(permissionBits(path("report.txt")), 0640u);
  ::umask(old);
#endif
}

TEST_F(ReportTest, ReportsOpenAndWriteFailures) {
  const examScores table = tableOf({{"a", {30}}});
  EXPECT_EQ(writeReport(table, dir_).message(), folderAsOutputError(dir_));
  EXPECT_EQ(writeReport(table, path("no/report.txt")).message(),
            missingFolderError("open", path("no/report.txt")));
#if !defined(_WIN32)
  // This device can be opened but refuses each write for lack of space, so the error comes from
  // writing and not from opening.
  EXPECT_EQ(writeReport(table, "/dev/full").message(), "write /dev/full: No space left on device");
#endif
}

}  // namespace
