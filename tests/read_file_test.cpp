#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <tuple>

#include "examscores.h"
#include "file_system.h"
#include "test_util.h"

namespace {

// A long line's file changed (or its reading failing) at the moment the
// rejected line is read again to be quoted: the only time the reader goes
// back in the file.
class ChangedAtReadingAgain : public FileSystemWrapper {
 public:
  explicit ChangedAtReadingAgain(std::function<int()> change)
      : FileSystemWrapper(systemFileSystem()), change_(std::move(change)) {}
  int seek(const Handle& file, std::uint64_t offset) override {
    if (const int error = change_()) return error;
    return FileSystemWrapper::seek(file, offset);
  }

 private:
  std::function<int()> change_;
};

class ReadFileTest : public ScratchTest {
 protected:
  // Reads `bytes` as a scores file.
  Status read(const std::string& bytes, examScores* table) {
    writeBytes(path("scores.txt"), bytes);
    return readFile(path("scores.txt"), table);
  }
};

struct Good {
  std::string bytes;
  Entries entries;  // in ascending byte order of name
};

TEST_F(ReadFileTest, BuildsTheTableSortedByName) {
  // An empty file is valid and gives an empty table. A later line of a name replaces the earlier
  // list rather than adding to it: 18 19 and then 30 leaves just 30. Order is by byte value, so
  // the last case runs digit, capital, underscore, small letters.
  const std::vector<Good> cases = {
      {"", {}},
      {"mario 30", {{"mario", {30}}}},
      {"mario 30\nluigi 18 19", {{"luigi", {18, 19}}, {"mario", {30}}}},
      {"mario 30\r\nluigi 18\r\n", {{"luigi", {18}}, {"mario", {30}}}},
      {"mario 30\nmario 18 19\n", {{"mario", {18, 19}}}},
      {"mario 18 19\nmario 30\n", {{"mario", {30}}}},
      {"Rossi 30\nrossi 18\n", {{"Rossi", {30}}, {"rossi", {18}}}},
      {"b 30\n_ 30\nB 30\n9 30\na 30\n",
       {{"9", {30}}, {"B", {30}}, {"_", {30}}, {"a", {30}}, {"b", {30}}}},
  };
  for (const Good& c : cases) {
    examScores table;
    const Status status = read(c.bytes, &table);
    ASSERT_TRUE(status.ok()) << "file: " << c.bytes << " error: " << status.message();
    EXPECT_EQ(entriesOf(table), c.entries) << "file: " << c.bytes;
  }
}

TEST_F(ReadFileTest, StopsAtTheFirstRejectedLine) {
  // The message quotes the rejected line with whatever ended it, or nothing at the end of the
  // file. In the first case luigi's 31 is reported and peach's 17, further down, is not.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"mario 30\nluigi 31\npeach 17\n", "Voto 31 non corretto in <luigi 31\n>"},
      {"mario 30\n\nluigi 30\n", "Nome o lista esami vuota in <\n>"},
      {"mario 30\nluigi 31", "Voto 31 non corretto in <luigi 31>"},
      {"mario 30\n   ", "Nome o lista esami vuota in <   >"},
      {"mario 30\r\nluigi\r\n", "Nome o lista esami vuota in <luigi\r\n>"},
      {"\n\n\n", "Nome o lista esami vuota in <\n>"},
  };
  for (const auto& [bytes, message] : cases) {
    examScores table;
    const Status status = read(bytes, &table);
    ASSERT_FALSE(status.ok()) << "file: " << bytes;
    EXPECT_EQ(status.message(), message) << "file: " << bytes;
    // Five of the six files open with a valid mario line, yet a failed read must leave none of it
    // in the table.
    EXPECT_TRUE(table.empty()) << "file: " << bytes;
  }
}

TEST_F(ReadFileTest, ReportsFilesThatCannotBeRead) {
  examScores table;
  Status status = readFile(path("missing.txt"), &table);
  EXPECT_EQ(status.message(), missingFileError("open", path("missing.txt")));
  status = readFile(dir_, &table);
  EXPECT_EQ(status.message(), folderAsInputError(dir_));
  EXPECT_TRUE(table.empty());
}

TEST_F(ReadFileTest, AssemblesLinesLongerThanAnyBuffer) {
  // Three million scores on one line, between two short lines.
  std::string longLine = "long_line";
  std::vector<int> expected;
  for (int i = 0; i < 3000000; ++i) {
    const int score = 18 + i % 13;
    // Each score adds three bytes, a separator and two digits, so the line comes to 9,000,009
    // bytes with its name. The scores stay within 18 to 30, so none is rejected.
    longLine += (i % 2 ? "," : " ") + std::to_string(score);
    expected.push_back(score);
  }
  examScores table;
  const Status status = read("a 30\n" + longLine + "\nz 18\n", &table);
  ASSERT_TRUE(status.ok()) << status.message();
  ASSERT_EQ(table.size(), 3u);
  // Byte order puts a, long_line, z, hence index 1; the size is asserted first so that the index
  // is in range.
  EXPECT_EQ(entriesOf(table)[1], (std::pair<std::string, std::vector<int>>("long_line", expected)));
}

// Lines of megabytes, longer than the reader's buffer (1 MiB), which a
// file gives in pieces: whatever falls on the pieces' edges, the table or
// the error (quoting the whole line) is the one parseLine() gives for the
// line held whole.
TEST_F(ReadFileTest, ReadsLinesLongerThanTheBufferAsTheyWouldBeHeldWhole) {
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::string scores;  // 3 MB of scores, runs crossing the pieces' edges
  for (int i = 0; scores.size() < 3 * kPiece; ++i)
    scores += (i % 5 ? " " : ", ") + std::to_string(18 + i % 13) + (i % 7 ? "" : " 32");
  // `text` with `insert` written over it from `at` on.
  auto with = [](std::string text, std::size_t at, const std::string& insert) {
    // Writing over the text instead of inserting keeps its length, so the offsets after it do not
    // move.
    return text.replace(at, insert.size(), insert);
  };
  const std::string blanks(2 * kPiece + 5, ' ');
  // Offsets count from the start of the line: in the long run case the zeros begin at kPiece - 1,
  // so the digits cross offset kPiece. Overwriting may cut a neighbouring score in two, so the
  // expected result is taken from parseLine() and not written here.
  const std::vector<std::pair<std::string, std::string>> lines = {
      {"scores", "mario" + scores},
      {"a name across two pieces", std::string(kPiece + kPiece / 2, 'n') + " 18 19" + scores},
      {"a bad score near the start", "mario" + with(scores, 90, " 31 ")},
      {"a bad score near the end", "mario" + with(scores, scores.size() - 10, " 99 ")},
      {"a bad score across an edge", with("mario" + scores, kPiece - 1, " 17 ")},
      {"a long run across an edge", with("mario" + scores, kPiece - 2, " 00030 ")},
      {"a run longer than a piece", "mario " + std::string(kPiece + 7, '0') + "18" + scores},
      {"a bad run longer than a piece", "mario" + scores + " " + std::string(kPiece, '4')},
      {"no name", blanks},
      {"a name and no scores", "mario" + blanks},
      {"a name up to the end", std::string(kPiece + 3, 'n')},
  };
  for (const auto& [label, line] : lines)
    for (const std::string ending : {"\n", "\r\n", ""})
      for (const std::string before : {"", "a 30\n"}) {
        const std::string whole = line + ending;
        // Without an ending nothing may follow, or z 18 would become part of the long line.
        const std::string bytes = before + whole + (ending.empty() ? "" : "z 18\n");
        const std::string what = label + " ending in " + std::to_string(ending.size()) +
                                 " bytes after " + std::to_string(before.size());
        std::string_view name;
        std::vector<Score> expected;
        const Status parsed = parseLine(whole, &name, &expected);
        examScores table;
        const Status status = read(bytes, &table);
        ASSERT_EQ(status.ok(), parsed.ok()) << what << ": " << status.message().substr(0, 80);
        if (!parsed.ok()) {
          // A plain comparison, since EXPECT_EQ would print both messages, megabytes each, on a
          // mismatch.
          EXPECT_TRUE(status.message() == parsed.message()) << what;
          continue;
        }
        const Entries entries = entriesOf(table);
        const auto found = std::find_if(entries.begin(), entries.end(),
                                        [&](const auto& e) { return e.first == name; });
        ASSERT_NE(found, entries.end()) << what;
        EXPECT_TRUE(found->second == std::vector<int>(expected.begin(), expected.end())) << what;
        // The long line, plus a 30 if it came before, plus z 18 if an ending let it follow: 1 to 3
        // entries.
        EXPECT_EQ(entries.size(), 1 + !before.empty() + !ending.empty()) << what;
      }
}

// A long line, whose scores go straight into the table as they are read,
// replaces its name's earlier list and is replaced by a later one, longer
// or shorter, among other names or alone.
TEST_F(ReadFileTest, ALongLineSetsItsNameLikeAnyOther) {
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::string longScores, longerScores;
  std::vector<int> longList, longerList;
  for (int i = 0; longScores.size() < 2 * kPiece; ++i) {
    longScores += " " + std::to_string(18 + i % 13);
    longList.push_back(18 + i % 13);
  }
  for (int i = 0; longerScores.size() < 3 * kPiece; ++i) {
    longerScores += " " + std::to_string(32 - i % 2 * 2);
    longerList.push_back(32 - i % 2 * 2);
  }
  std::string others;
  Entries otherEntries;
  for (int i = 0; i < 300; ++i) {
    others += "n" + std::to_string(i * 7 % 300) + " 25\n";
    otherEntries.push_back({"n" + std::to_string(i), {25}});
  }
  std::sort(otherEntries.begin(), otherEntries.end());
  const std::vector<std::tuple<std::string, std::string, std::vector<int>>> cases = {
      {"short, then long", "mario 30\nmario" + longScores + "\n", longList},
      {"long, then short", "mario" + longScores + "\nmario 18 19\n", {18, 19}},
      {"long, then longer", "mario" + longScores + "\nmario" + longerScores + "\n", longerList},
      {"longer, then long", "mario" + longerScores + "\nmario" + longScores + "\n", longList},
  };
  for (const auto& [label, lines, list] : cases) {
    for (const bool amongOthers : {false, true}) {
      examScores table;
      const Status status = read((amongOthers ? others : "") + lines, &table);
      ASSERT_TRUE(status.ok()) << label << ": " << status.message().substr(0, 80);
      Entries expected = amongOthers ? otherEntries : Entries{};
      expected.insert(std::upper_bound(expected.begin(), expected.end(),
                                       std::make_pair(std::string("mario"), std::vector<int>{})),
                      {"mario", list});
      EXPECT_TRUE(entriesOf(table) == expected) << label << (amongOthers ? ", among others" : "");
    }
  }
}

// A rejected line longer than the buffer is quoted from the file read
// again: as the bytes that were parsed, or, where the file no longer holds
// them, a read error that says so; a failed reading keeps the rejection.
TEST_F(ReadFileTest, QuotesALongLineOnlyAsTheBytesParsed) {
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  const std::string file = path("scores.txt");
  const std::string changed = "read " + file + ": File changed while it was read";
  // A bad score at the end, found once the whole line is parsed, and one at
  // the start, found before the rest of the line is read.
  const std::string atEnd = "n" + std::string(kPiece - 3, ' ') + "31";
  const std::string atStart = "mario 31" + std::string(2 * kPiece, ' ') + "30\n";
  auto overwrite = [&](std::uint64_t at, const std::string& bytes) {
    return [=] {
      std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(static_cast<std::streamoff>(at));
      f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      return 0;
    };
  };
  auto rejected = [](const std::string& line) {
    std::string_view name;
    std::vector<Score> scores;
    return parseLine(line, &name, &scores).message();
  };
  struct Case {
    std::string label, bytes;
    std::function<int()> change;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"unchanged", atEnd, [] { return 0; }, rejected(atEnd)},
      {"unchanged, after a line", "a 30\n" + atEnd, [] { return 0; }, rejected(atEnd)},
      {"truncated to 0", atEnd,
       [&] {
         std::filesystem::resize_file(file, 0);
         return 0;
       },
       changed},
      {"appended to", atEnd,
       [&] {
         std::ofstream(file, std::ios::app | std::ios::binary) << "8 X\n";
         return 0;
       },
       changed},
      {"overwritten in place", atEnd, overwrite(100, "30 31"), changed},
      {"a line feed written in", atEnd, overwrite(500, "\n"), changed},
      {"a failing seek", atEnd, [] { return EIO; }, "Voto 31 non corretto in <>"},
      {"found early, unchanged", atStart, [] { return 0; }, rejected(atStart)},
      {"found early, the bytes parsed overwritten", atStart, overwrite(kPiece - 5, "32"), changed},
      {"found early, a line feed written in", atStart, overwrite(kPiece / 2, "\n"), changed},
      {"found early, truncated in its rest", atStart,
       [&] {
         std::filesystem::resize_file(file, kPiece + 10);
         return 0;
       },
       rejected(atStart.substr(0, kPiece + 10))},
  };
  for (const Case& c : cases) {
    writeBytes(file, c.bytes);
    ChangedAtReadingAgain fs(c.change);
    examScores table;
    const Status status = readFile(&fs, file, &table);
    EXPECT_TRUE(status.message() == c.message)
        << c.label << ": " << status.message().substr(0, 60) << "...";
    EXPECT_TRUE(table.empty()) << c.label;
  }
}

TEST_F(ReadFileTest, KeepsEveryLineAcrossBlockBoundaries) {
  // Several megabytes of short lines: many of them straddle two reads.
  std::string bytes;
  Entries expected;
  for (int i = 0; i < 200000; ++i) {
    // Counting from 1000000 keeps the numbers at seven digits, so the order of creation is also
    // byte order and expected needs no sorting.
    const std::string name = "student_" + std::to_string(1000000 + i);
    const std::vector<int> scores = {18 + i % 13, 32, 18 + i % 7};
    // Each line is 27 bytes, 5,400,000 in all. As 27 does not divide a power of two, blocks of
    // such a size end inside lines: the first 1 MiB ends 4 bytes into one.
    bytes += name + " " + std::to_string(scores[0]) + ", 32; " + std::to_string(scores[2]) + "\n";
    expected.emplace_back(name, scores);
  }
  examScores table;
  const Status status = read(bytes, &table);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(entriesOf(table), expected);
}

TEST_F(ReadFileTest, ManyNamesInRandomOrderMatchAnOrderedMap) {
  // Enough distinct names for the batched lookups of a large table, in a
  // scrambled order, with repeats both far apart and a line apart (two
  // pairs of one name waiting in the same batch).
  std::vector<int> ids(20000);
  std::iota(ids.begin(), ids.end(), 0);
  std::mt19937 random(7);
  std::shuffle(ids.begin(), ids.end(), random);
  std::map<std::string, std::vector<int>> expected;
  std::string bytes;
  auto addLine = [&](int id, int round) {
    const std::string name = (id % 3 ? "Rossi_Mario_" : "s") + std::to_string(id);
    // The round changes both the count and the score, so a stale list cannot pass for the new one:
    // id 4 gives five 20s in round 0 and one 21 in round 1.
    const std::vector<int> scores(1 + (id + round) % 5, 18 + (id * 7 + round) % 13);
    bytes += name;
    for (int score : scores) bytes += " " + std::to_string(score);
    bytes += "\n";
    expected[name] = scores;
  };
  for (std::size_t i = 0; i < ids.size(); ++i) {
    addLine(ids[i], 0);
    if (i % 7 == 0) addLine(ids[i], 1);       // again at once
    if (i % 11 == 0) addLine(ids[i / 2], 2);  // again much later
  }
  examScores table;
  const Status status = read(bytes, &table);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_TRUE(entriesOf(table) == Entries(expected.begin(), expected.end()));
}

}  // namespace
