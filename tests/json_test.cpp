/*
 * Checks score tables on their way to JSON and back: the exact bytes written, the table and the
 * printed form read from them, and the messages for what cannot be opened, written or decoded. The
 * JsonTest fixture sorts a table and sends it through a file in the scratch folder, while decode()
 * hands text straight to the decoder in pieces of a chosen size. The score writers are also
 * compared with plain std::to_string output, without a table.
 */
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <algorithm>
#include <string>

#include "json_copy.h"
#include "json_decoder.h"
#include "printed_form.h"
#include "test_util.h"

namespace {

class JsonTest : public ScratchTest {
 protected:
  // Sorts before writing, so the order of `entries` does not reach the file. Each call writes the
  // same table.json over the last one.
  std::string encode(const Entries& entries) {
    examScores table = tableOf(entries);
    table.sortByName();
    const Status status = writeJson(table, path("table.json"));
    EXPECT_TRUE(status.ok()) << status.message();
    return readBytes(path("table.json"));
  }

  std::string printed(const Entries& entries) {
    examScores table = tableOf(entries);
    table.sortByName();
    return printedForm(table);
  }
};

// Decodes `text` fed in pieces of `pieceSize` bytes.
Status decode(const std::string& text, examScores* table, std::size_t pieceSize = 1 << 20) {
  // A false from feed() stops the feeding, and finish() then gives the status for both outcomes.
  // Empty text is never fed at all, and finish() reports it as incomplete. A piece size of 0 would
  // loop forever on any other text.
  JsonTableDecoder decoder;
  for (std::size_t at = 0; at < text.size(); at += pieceSize)
    if (!decoder.feed(std::string_view(text).substr(at, pieceSize))) break;
  return decoder.finish("t.json", table);
}

TEST_F(JsonTest, WritesOneCompactObjectInByteOrder) {
  const std::string thirty(30, 'n');
  // Byte order puts digits first, then capitals, the underscore and small letters: 9, B, _, a, b.
  // A name without scores is still written, with an empty list.
  const std::vector<std::pair<Entries, std::string>> cases = {
      {{{"mario", {18, 32}}, {"luigi", {28, 27}}}, R"({"luigi":[28,27],"mario":[18,32]})"},
      {{}, "{}"},
      {{{"b", {30}}, {"_", {30}}, {"B", {30}}, {"9", {30}}, {"a", {30}}},
       R"({"9":[30],"B":[30],"_":[30],"a":[30],"b":[30]})"},
      {{{thirty, {30, 18, 28}}}, "{\"" + thirty + "\":[30,18,28]}"},
      // Members short and long, on either side of the length written in one go.
      {{{"a" + std::string(999, 'n'), {30, 18, 28, 19, 20, 21}},
        {"b" + std::string(1000, 'n'), {30, 18, 28, 19, 20, 21}},
        {"c", {}}},
       "{\"a" + std::string(999, 'n') + "\":[30,18,28,19,20,21],\"b" + std::string(1000, 'n') +
           "\":[30,18,28,19,20,21],\"c\":[]}"},
  };
  for (const auto& [entries, json] : cases) EXPECT_EQ(encode(entries), json) << json;
}

// Every short length is copied its own way: each byte of each name must
// land in its place, whatever its length.
TEST_F(JsonTest, NamesOfEveryShortLengthAreWrittenWhole) {
  // The expected text is joined in order of length while encode() sorts by name, so nameOfLength()
  // must give names that sort from short to long.
  Entries entries;
  std::string expected = "{";
  for (std::size_t length = 1; length <= 40; ++length) {
    const std::string name = nameOfLength(length);
    entries.push_back({name, {18, 30}});
    expected += (length > 1 ? ",\"" : "\"") + name + "\":[18,30]";
  }
  EXPECT_EQ(encode(entries), expected + "}");
}

// Permission bits are POSIX; on Windows a new file gets its folder's access
// control list.
TEST_F(JsonTest, SameTableGivesTheSameBytesAndPermissions0644) {
#if !defined(_WIN32)
  // With the mask at zero the file shows the mode it was really created with. A usual mask of 022
  // would turn 0666 into 0644 and hide the difference.
  const mode_t old = ::umask(0);
#endif
  const Entries entries = {{"z", {19}}, {"a", {20, 21}}, {"m", {32}}};
  const std::string first = encode(entries);
#if !defined(_WIN32)
  EXPECT_EQ(permissionBits(path("table.json")), 0644u);
#endif
  const Entries reordered = {{"m", {32}}, {"a", {20, 21}}, {"z", {19}}};
  EXPECT_EQ(encode(reordered), first);
#if !defined(_WIN32)
  ::umask(old);
#endif
}

TEST_F(JsonTest, ReportsOpenAndWriteFailures) {
  const examScores table = tableOf({{"a", {30}}});
  EXPECT_EQ(writeJson(table, dir_).message(), folderAsOutputError(dir_));
#if !defined(_WIN32)
  // This device opens normally and refuses each write for lack of space, so the failure comes
  // after the open.
  EXPECT_EQ(writeJson(table, "/dev/full").message(), "write /dev/full: No space left on device");
#endif
  const std::vector<std::pair<std::string, std::string>> unreadable = {
      {path("none.json"), missingFileError("open", path("none.json"))},
      {dir_, folderAsInputError(dir_)},
  };
  for (const auto& [file, message] : unreadable) {
    examScores back;
    EXPECT_EQ(readJson(file, &back).message(), message) << file;
    // Starts with content to show that a failed read empties the string instead of leaving the old
    // text.
    std::string printed = "old";
    EXPECT_EQ(readJsonPrinted(file, &printed).message(), message) << file;
    EXPECT_EQ(printed, "") << file;
  }
}

TEST_F(JsonTest, ReadsBackWhatItWrote) {
  Entries entries;
  // Lists of 1 to 9 scores, with values from 18 to 32, under names whose sorted order differs from
  // their numbers: s10 comes before s2.
  for (int i = 0; i < 3000; ++i)
    entries.emplace_back("s" + std::to_string(i), std::vector<int>(i % 9 + 1, 18 + i % 15));
  examScores table = tableOf(entries);
  table.sortByName();
  ASSERT_TRUE(writeJson(table, path("t.json")).ok());
  examScores back;
  const Status status = readJson(path("t.json"), &back);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(entriesOf(back), entriesOf(table));
  // The printed form read straight from the file must equal the one made from the table in memory.
  std::string printed;
  ASSERT_TRUE(readJsonPrinted(path("t.json"), &printed).ok());
  EXPECT_EQ(printed, printedForm(table));
}

// Lists of every length up to 40 with a score of one or three digits, or
// none, at every place: a long list's scores of two digits written eight
// at a time must give the same text as those written one by one.
TEST(ScoreText, EveryListIsWrittenAsItsScoresOneByOne) {
  // The values lie on both sides of each change in digit count, and -1 stands for a list with no
  // odd score. The inner loop runs at least once, so the empty list is tried too.
  for (int other : {5, 9, 10, 99, 100, 255, -1})
    for (std::size_t length = 0; length <= 40; ++length)
      for (std::size_t at = 0; at < std::max<std::size_t>(length, 1); ++at) {
        std::vector<Score> scores;
        std::string expected;
        for (std::size_t i = 0; i < length; ++i) {
          // For length 3 with 100 at place 1, the list is 18, 100, 20 and the text "18,100,20".
          const int value = i == at && other >= 0 ? other : 18 + static_cast<int>(i % 15);
          scores.push_back(static_cast<Score>(value));
          expected += (i > 0 ? "," : "") + std::to_string(value);
        }
        // Both writers must agree with the expected text at every length, including lists too
        // short for a group of eight.
        for (const auto write : {writeScores, writeManyScores}) {
          std::string text(length * kMaxScoreChars, '?');
          // The writer returns the place just after its last character, and the string is cut
          // there. A wrong end would leave a '?' or lose a digit.
          char* const end = write(scores.data(), scores.size(), ',', &text[0]);
          text.resize(static_cast<std::size_t>(end - text.data()));
          EXPECT_EQ(text, expected) << length << " scores, " << other << " at " << at;
        }
      }
}

// Names are sorted here as well, capitals before small letters, but the scores of each name keep
// the order they were given in.
TEST_F(JsonTest, PrintsTheTableInItsOrder) {
  EXPECT_EQ(printed({}), "map[]");
  EXPECT_EQ(printed({{"mario", {30, 18, 28}}}), "map[mario:[30 18 28]]");
  EXPECT_EQ(printed({{"mario", {18, 32}}, {"luigi", {28, 27}}, {"Z_1", {255, 0}}}),
            "map[Z_1:[255 0] luigi:[28 27] mario:[18 32]]");
}

TEST(JsonDecode, AcceptsAnyWhitespaceOrderAndPieceSize) {
  // mario appears twice, and the later list replaces the earlier one instead of extending it.
  // Pieces of one byte split every name and number of more than one character, so the decoder has
  // to carry its state from feed to feed.
  const std::string text =
      " {\n  \"mario\" : [ 18 , 32 ],\t\"luigi\":[28,27], \"peach\": [] ,"
      "\"mario\": [30, 0, 255] }\n ";
  const Entries expected = {{"luigi", {28, 27}}, {"mario", {30, 0, 255}}, {"peach", {}}};
  for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, text.size()}) {
    examScores table;
    const Status status = decode(text, &table, piece);
    ASSERT_TRUE(status.ok()) << "pieces of " << piece << ": " << status.message();
    EXPECT_EQ(entriesOf(table), expected) << "pieces of " << piece;
  }
}

TEST(JsonDecode, RejectsOtherShapesAndMalformedText) {
  const std::string prefix = "JSON non valido in <t.json>: ";
  // Out-of-range scores are quoted as written, even one that fills 64 bits, and control characters
  // in a name are escaped in the message. Some texts go wrong only after a complete entry, as in
  // {"a":[30]} x.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[1,2]", "il documento non è un oggetto"},
      {"30", "il documento non è un oggetto"},
      {R"({"a":30})", "il valore di <a> non è una lista"},
      {R"({"a":{"b":[30]}})", "il valore di <a> non è una lista"},
      {R"({"a":"30"})", "il valore di <a> non è una lista"},
      {R"({"a":[30,"x"]})", "un elemento della lista di <a> non è un intero"},
      {R"({"a":[30,[18]]})", "un elemento della lista di <a> non è un intero"},
      {R"({"a":[30.0]})", "un elemento della lista di <a> non è un intero"},
      {R"({"a":[null]})", "un elemento della lista di <a> non è un intero"},
      {R"({"a":[true]})", "un elemento della lista di <a> non è un intero"},
      {R"({"a":[256]})", "il voto 256 di <a> è fuori intervallo"},
      {R"({"a":[-1]})", "il voto -1 di <a> è fuori intervallo"},
      {R"({"a":[18446744073709551615]})", "il voto 18446744073709551615 di <a> è fuori intervallo"},
      {R"({"mario rossi":[30]})", "il nome <mario rossi> non è valido"},
      {R"({"":[30]})", "il nome <> non è valido"},
      {"{\"ma\\u0000rio\\n\":[30]}", "il nome <ma\\u0000rio\\u000a> non è valido"},
      {"", "il documento è incompleto"},
      {R"({"a":[30])", "il documento è incompleto"},
      {R"({"a":[30]}{})", "dati dopo la fine del documento"},
      {R"({"a":[30]} x)", "dati dopo la fine del documento"},
      {R"({"a":[30],})", "errore di sintassi"},
      {"{\"\xff\":[30]}", "errore di sintassi"},  // invalid UTF-8
  };
  // The same problem however the text arrives: a number split between two
  // reads is still quoted whole.
  for (const auto& [text, problem] : cases) {
    for (std::size_t pieceSize : {std::size_t{1}, std::size_t{2}, std::size_t{3}, text.size()}) {
      examScores table;
      // The empty text has size 0, which is raised to 1 so that the step is never zero.
      const Status status = decode(text, &table, std::max<std::size_t>(pieceSize, 1));
      EXPECT_EQ(status.message(), prefix + problem) << "text: " << text << ", pieces " << pieceSize;
      // Nothing decoded before the problem may reach the caller's table, not even entries that
      // were complete.
      EXPECT_TRUE(table.empty()) << "text: " << text << ", pieces " << pieceSize;
    }
  }
}

}  // namespace
