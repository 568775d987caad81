#include "compact_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_copy.h"
#include "test_util.h"

namespace {

// Reads `text` in pieces of `pieceSize` bytes; false if it was refused.
bool readCompact(const std::string& text, std::size_t pieceSize, examScores* table) {
  CompactJsonReader reader;
  for (std::size_t at = 0; at < text.size(); at += pieceSize)
    if (!reader.feed(std::string_view(text).substr(at, pieceSize))) return false;
  return reader.finish(table);
}

TEST(CompactJson, ReadsTheCompactFormAsTheGeneralDecoderDoes) {
  const std::vector<std::pair<std::string, Entries>> cases = {
      {"{}", {}},
      {"{}\n", {}},
      {"{\"a\":[30]} \r\n\t", {{"a", {30}}}},
      {R"({"luigi":[28,27],"mario":[18,32]})", {{"luigi", {28, 27}}, {"mario", {18, 32}}}},
      {R"({"a":[]})", {{"a", {}}}},
      {R"({"Z_9":[0,9,10,99,100,255]})", {{"Z_9", {0, 9, 10, 99, 100, 255}}}},
      {R"({"b":[30],"a":[19],"b":[18,18]})", {{"a", {19}}, {"b", {18, 18}}}},
  };
  for (const auto& [text, entries] : cases) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, text.size()}) {
      examScores table;
      ASSERT_TRUE(readCompact(text, piece, &table)) << text << " in pieces of " << piece;
      EXPECT_EQ(entriesOf(table), entries) << text << " in pieces of " << piece;
    }
    JsonTableDecoder general;
    examScores table;
    ASSERT_TRUE(general.feed(text));
    ASSERT_TRUE(general.finish("t.json", &table).ok()) << text;
    EXPECT_EQ(entriesOf(table), entries) << text;
  }
}

TEST(CompactJson, RefusesAnyOtherText) {
  const std::vector<std::string> cases = {
      "",
      " {}",
      "{}x",
      "{}\n{}",
      "{}\f",
      "{}{}",
      "{",
      R"({"a":[30])",
      R"({"a" :[30]})",
      R"({"a":[30, 18]})",
      R"({"a":[018]})",
      R"({"a":[00]})",
      R"({"a":[256]})",
      R"({"a":[1000]})",
      R"({"a":[-1]})",
      R"({"a":[1.0]})",
      R"({"a":[1e2]})",
      R"({"a":[30,]})",
      R"({"a":[,30]})",
      R"({"a":[30,,18]})",
      R"({"a":30})",
      R"({"a":[[30]]})",
      R"({"a":[30],})",
      R"({,})",
      R"({"":[30]})",
      R"({"a b":[30]})",
      R"({"\u0061":[30]})",
      "{\"\xc3\xa0\":[30]}",
      R"(["a"])",
  };
  for (const std::string& text : cases) {
    for (std::size_t piece : {std::size_t{1}, text.size() + 1}) {
      examScores table;
      EXPECT_FALSE(readCompact(text, piece, &table)) << text << " in pieces of " << piece;
      EXPECT_TRUE(table.empty()) << text;
    }
  }
}

class ReadJsonTest : public ScratchTest {};

// A file the compact reader refuses is read again by the general decoder,
// which accepts it or says why not.
TEST_F(ReadJsonTest, AnyOtherTextGoesToTheGeneralDecoder) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" {\"b\": [30],\n \"a\": [18, 32]}\n", ""},
      {R"({"a":[30],"b":[018]})", "errore di sintassi"},
      {R"({"a":[30],"b":[256]})", "il voto 256 di <b> è fuori intervallo"},
      {R"({"a":[30]} x)", "dati dopo la fine del documento"},
  };
  for (const auto& [text, problem] : cases) {
    writeBytes(path("t.json"), text);
    examScores table;
    const Status status = readJson(path("t.json"), &table);
    if (problem.empty()) {
      ASSERT_TRUE(status.ok()) << text << ": " << status.message();
      EXPECT_EQ(entriesOf(table), (Entries{{"a", {18, 32}}, {"b", {30}}})) << text;
    } else {
      EXPECT_EQ(status.message(), "JSON non valido in <" + path("t.json") + ">: " + problem)
          << text;
      EXPECT_TRUE(table.empty()) << text;
    }
  }
}

}  // namespace
