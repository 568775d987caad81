#include "compact_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_copy.h"
#include "json_decoder.h"
#include "output_file.h"
#include "printed_form.h"
#include "test_util.h"

namespace {

// Reads `text` in pieces of `pieceSize` bytes in `variant`; false if it
// was refused. With `drained`, the printed form is drained after every
// piece and at the end, and is what was drained.
bool readCompactWith(SimdVariant variant, const std::string& text, std::size_t pieceSize,
                     bool drained, std::string* printed) {
  CompactJsonReader reader(0, variant);
  std::string out;
  const auto sink = [&out](std::string_view piece) { out += piece; };
  for (std::size_t at = 0; at < text.size(); at += pieceSize) {
    if (!reader.feed(std::string_view(text).substr(at, pieceSize))) return false;
    if (drained) reader.drain(sink);
  }
  if (!drained) return reader.finish(printed);
  if (!reader.finish(nullptr)) return false;
  reader.drain(sink);
  *printed = out;
  return true;
}

// The same in every variant this machine runs, held whole or drained
// piece by piece, which must all read it alike: what the first, the
// portable one held whole, gives.
bool readCompact(const std::string& text, std::size_t pieceSize, std::string* printed) {
  std::string portable = *printed;
  const bool accepted = readCompactWith(SimdVariant::kPortable, text, pieceSize, false, &portable);
  for (SimdVariant variant : runnableSimdVariants()) {
    for (bool drained : {false, true}) {
      std::string got = *printed;
      const std::string way = std::string(simdVariantName(variant)) +
                              (drained ? ", drained," : "") + " on " + text + " in pieces of " +
                              std::to_string(pieceSize);
      EXPECT_EQ(readCompactWith(variant, text, pieceSize, drained, &got), accepted) << way;
      EXPECT_EQ(got, portable) << way;
    }
  }
  *printed = portable;
  return accepted;
}

TEST(CompactJson, PrintsTheCompactFormAsTheGeneralDecoderReadsIt) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{}", "map[]"},
      {"{}\n", "map[]"},
      {"{\"a\":[30]} \r\n\t", "map[a:[30]]"},
      {R"({"luigi":[28,27],"mario":[18,32]})", "map[luigi:[28 27] mario:[18 32]]"},
      {R"({"a":[]})", "map[a:[]]"},
      {R"({"Z_9":[0,9,10,99,100,255]})", "map[Z_9:[0 9 10 99 100 255]]"},
      {R"({"9":[1],"Z":[2],"_":[3],"a":[4],"ab":[5]})", "map[9:[1] Z:[2] _:[3] a:[4] ab:[5]]"},
  };
  for (const auto& [text, printed] : cases) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, text.size()}) {
      std::string got = "old";
      ASSERT_TRUE(readCompact(text, piece, &got)) << text << " in pieces of " << piece;
      EXPECT_EQ(got, printed) << text << " in pieces of " << piece;
    }
    JsonTableDecoder general;
    examScores table;
    ASSERT_TRUE(general.feed(text));
    ASSERT_TRUE(general.finish("t.json", &table).ok()) << text;
    EXPECT_EQ(printedForm(table), printed) << text;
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
      // Valid, but not in the order the tool writes: the table decides.
      R"({"b":[30],"a":[19]})",
      R"({"a":[30],"a":[19]})",
      R"({"ab":[30],"a":[19]})",
      R"({"a":[30],"_":[19]})",
  };
  for (const std::string& text : cases) {
    for (std::size_t piece : {std::size_t{1}, text.size() + 1}) {
      std::string printed = "old";
      EXPECT_FALSE(readCompact(text, piece, &printed)) << text << " in pieces of " << piece;
      EXPECT_EQ(printed, "old") << text;
    }
  }
}

// Members long enough that the reader takes them whole, as it does in a
// real file, with the member under test between them: read at once and a
// byte at a time, it is accepted exactly when it should be, and printed as
// the general decoder's table is.
TEST(CompactJson, ReadsShortMembersWholeAsItReadsThemByteByByte) {
  const std::string before = R"({"a_1":[18,19,20],"a_2":[21,22],)";
  const std::string after = R"(,"z_1":[30,30,30,30,30,30,30,30,30,30,30,30,30,30,30,30,30,30,30]})";
  const std::string ten = "18,19,20,21,22,23,24,25,26,27";
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"("m":[30])", true},
      {R"("m":[])", true},
      {R"("m":[)" + ten + "]", true},
      {R"("m":[)" + ten + ",28]", true},
      {R"("m":[255,0,7])", true},
      {"\"" + std::string(31, 'm') + "\":[30]", true},
      {"\"" + std::string(32, 'm') + "\":[30]", true},
      {R"("m":[30],"m_":[30])", true},
      {R"("m":[03,30])", false},
      {R"("m":[30,,30])", false},
      {R"("m":[,30])", false},
      {R"("m":[30,])", false},
      {R"("m":[30 30])", false},
      {R"("m":[3a])", false},
      {R"("m":[300])", false},
      {R"("m":[30)" + ten + "]", false},
      {R"("m" :[30])", false},
      {R"("m":[30] )", false},
      {R"("m"[30])", false},
      {R"("m";[30])", false},
      {R"("m":(30])", false},
      {R"("":[30])", false},
      {R"("m":[30],"m":[30])", false},
      {R"("mb":[30],"ma":[30])", false},
      {R"("a_2":[30])", false},
      {R"("a_1x":[30])", false},
      {R"("a":[30])", false},
  };
  // The first member has no name before it to be checked against.
  const std::vector<std::pair<std::string, bool>> firstMembers = {
      {R"({"m":[30],)", true},
      {R"({"":[30],)", false},
  };
  std::vector<std::pair<std::string, bool>> texts;
  for (const auto& [member, accepted] : cases)
    texts.emplace_back(before + member + after, accepted);
  for (const auto& [first, accepted] : firstMembers)
    texts.emplace_back(first + after.substr(1), accepted);
  for (const auto& [text, accepted] : texts) {
    JsonTableDecoder general;
    examScores table;
    const bool decoded = general.feed(text) && general.finish("t.json", &table).ok();
    EXPECT_TRUE(decoded || !accepted) << text;
    // Pieces of `before`'s size give the member after it whole to the
    // windows, drained of the name before it.
    for (std::size_t piece : {std::size_t{1}, before.size(), text.size()}) {
      std::string printed;
      EXPECT_EQ(readCompact(text, piece, &printed), accepted) << text << " in pieces of " << piece;
      EXPECT_EQ(printed, accepted ? printedForm(table) : "") << text << " in pieces of " << piece;
    }
  }
}

// A long list, which the reader takes ten scores at a time where it can,
// with one score written otherwise at each place in turn: read whole and in
// pieces that end at every offset, it is accepted exactly when it should
// be, and printed as the general decoder's table is.
TEST(CompactJson, ReadsALongListWhereverItsUnusualScoreIs) {
  const std::vector<std::pair<std::string, bool>> unusual = {
      {"7", true},   {"255", true},  {"100", true}, {"0", true},
      {"03", false}, {"300", false}, {"", false},   {"18 ", false},
  };
  constexpr int kScores = 45;
  for (const auto& [score, accepted] : unusual) {
    for (int at = 0; at < kScores; ++at) {
      std::string list;
      for (int i = 0; i < kScores; ++i) {
        if (i > 0) list += ',';
        list += i == at ? score : std::to_string(18 + i % 13);
      }
      const std::string text = R"({"a":[18],"m":[)" + list + R"(],"z":[30]})";
      JsonTableDecoder general;
      examScores table;
      const bool decoded = general.feed(text) && general.finish("t.json", &table).ok();
      ASSERT_TRUE(decoded || !accepted) << text;
      for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{31}, text.size()}) {
        std::string printed;
        EXPECT_EQ(readCompact(text, piece, &printed), accepted)
            << text << " in pieces of " << piece;
        EXPECT_EQ(printed, accepted ? printedForm(table) : "") << text << " in pieces of " << piece;
      }
    }
  }
}

class ReadJsonTest : public ScratchTest {};

// A file the compact reader refuses is read again by the general decoder,
// which accepts it or says why not.
TEST_F(ReadJsonTest, AnyOtherTextGoesToTheGeneralDecoder) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" {\"b\": [30],\n \"a\": [18, 32]}\n", ""},
      {R"({"b":[30],"a":[18,32]})", ""},
      {R"({"a":[19],"b":[30],"a":[18,32]})", ""},
      {R"({"a":[30],"b":[018]})", "errore di sintassi"},
      {R"({"a":[30],"b":[256]})", "il voto 256 di <b> è fuori intervallo"},
      {R"({"a":[30]} x)", "dati dopo la fine del documento"},
  };
  for (const auto& [text, problem] : cases) {
    writeBytes(path("t.json"), text);
    std::string printed;
    const Status status = readJsonPrinted(path("t.json"), &printed);
    if (problem.empty()) {
      ASSERT_TRUE(status.ok()) << text << ": " << status.message();
      EXPECT_EQ(printed, "map[a:[18 32] b:[30]]") << text;
    } else {
      EXPECT_EQ(status.message(), "JSON non valido in <" + path("t.json") + ">: " + problem)
          << text;
      EXPECT_EQ(printed, "") << text;
    }
  }
}

// Appended with the printed form held whole or, for a file longer than
// the limit, read through and then appended as read again, the bytes and
// the failure are what readJsonPrinted() gives: the general decoder's
// files and failures too, and nothing appended on a failure.
TEST_F(ReadJsonTest, AppendsThePrintedFormHeldWholeOrAsReadAgain) {
  std::string longList = "{\"a\":[30";
  for (int i = 0; i < 400000; ++i) longList += i % 1000 == 0 ? ",100" : ",28";
  longList += "],\"b\":[18]}";
  const std::vector<std::string> texts = {
      R"({"luigi":[28,27],"mario":[18,32]})",
      "{}",
      longList,
      " {\"b\": [30],\n \"a\": [18, 32]}\n",
      R"({"b":[30],"a":[18,32]})",
      R"({"a":[30],"b":[256]})",
      R"({"a":[30]} x)",
  };
  for (const std::string& text : texts) {
    writeBytes(path("t.json"), text);
    std::string expected;
    const Status expectedStatus = readJsonPrinted(path("t.json"), &expected);
    if (expectedStatus.ok()) expected = "lead " + expected;
    for (const std::size_t holdLimit : {std::size_t{0}, text.size()}) {
      OutputFile out;
      ASSERT_TRUE(out.create(path("out.txt"), 0644).ok());
      const Status status = appendJsonPrinted(path("t.json"), "lead ", holdLimit, &out);
      ASSERT_TRUE(out.finish().ok());
      const std::string label = text.substr(0, 40) + " held up to " + std::to_string(holdLimit);
      EXPECT_EQ(status.message(), expectedStatus.message()) << label;
      EXPECT_EQ(readBytes(path("out.txt")), expected) << label;
    }
  }
}

}  // namespace
