/*
 * Passes whole scores files, held as strings, to reviewScores() and checks the warnings and
 * rejected lines it returns. Each warning is flattened to one line of text, so a case is just a
 * file and the strings expected from it, in order. The lists are capped while the counts beside
 * them are not, and the tests with hundreds of lines check both. The last test also writes its
 * files to disk and holds the review's first rejection to the error readFile() gives.
 */
#include "scores_review.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "examscores.h"
#include "test_util.h"

namespace {

using namespace std::string_literals;

// The comma goes before each number but the first, so {1, 2, 5} gives "1,2,5" and an empty list
// gives an empty string.
std::string joined(const std::vector<std::size_t>& numbers) {
  std::string text;
  for (std::size_t n : numbers) text += (text.empty() ? "" : ",") + std::to_string(n);
  return text;
}

// A warning in a line of text, so that a case lists what it expects.
std::string described(const NameWarning& w) {
  // Only the fields that matter to the warning's kind are written out, so a case says nothing of
  // the others.
  const std::string line = std::to_string(w.line) + " ";
  switch (w.kind) {
    case NameWarning::kRepeated:
      return line + "repeated " + std::string(w.names[0]) + " lines " + joined(w.lines) + " of " +
             std::to_string(w.lineCount) + " kept " + std::to_string(w.kept);
    case NameWarning::kFirstWord:
      return line + "firstWord " + std::string(w.names[0]) + " written <" + std::string(w.written) +
             "> rest <" + std::string(w.rest) + "> as " + w.suggestion;
    case NameWarning::kCut:
      return line + "cut " + std::string(w.names[0]) + " at <" + std::string(w.character) +
             (w.characterIsUtf8 ? "" : " not UTF-8") + "> written <" + std::string(w.written) +
             "> rest <" + std::string(w.rest) + "> as " + w.suggestion;
    case NameWarning::kCase: {
      std::string names;
      for (std::string_view name : w.names) names += (names.empty() ? "" : "|") + std::string(name);
      return line + "case " + names + " lines " + joined(w.lines) + " of " +
             std::to_string(w.lineCount);
    }
  }
  // Reached only for a kind that none of the cases above handles.
  return "";
}

// `most` caps the warnings listed; a test passes a small one to see which warnings are kept.
std::vector<std::string> warningsOf(const std::string& file, std::size_t most = kMostListed) {
  const ScoresReview review = reviewScores(file, most);
  std::vector<std::string> warnings;
  for (const NameWarning& w : review.warnings) warnings.push_back(described(w));
  return warnings;
}

struct Warned {
  std::string file;
  std::vector<std::string> warnings;
};

TEST(ScoresReview, WarnsOfNamesTheTableMergesOrCuts) {
  // Some literals are split in two because a hex escape takes in every hex digit after it: "\xa0"
  // directly followed by "28" would be read as one escape. The suggestions spell accented letters
  // in ASCII (\xc3\xb2 as o, \xc3\x9f as ss) and leave out what has no such spelling, as with the
  // byte that is not UTF-8.
  const std::vector<Warned> cases = {
      {"", {}},
      {"Rossi_Mario: 28, 30, 27\nVerdi 30/30/32\nneri_luca\t24\t25\n", {}},
      {"Rossi: 28\nVerdi - 30\nBianchi (27)\n30 28\nGialli\xc2\xa0"
       "28\n",
       {}},
      {"Rossi Mario 28 30\nRossi Anna 18 20\nBianchi Luca 27\n",
       {"1 repeated Rossi lines 1,2 of 2 kept 2",
        "1 firstWord Rossi written <Rossi Mario> rest <Mario> as Rossi_Mario",
        "2 firstWord Rossi written <Rossi Anna> rest <Anna> as Rossi_Anna",
        "3 firstWord Bianchi written <Bianchi Luca> rest <Luca> as Bianchi_Luca"}},
      // The bundled example.
      {"Rossi_Mario: 28, 30, 27\nbianchi_anna 18 32\nVerdi 30/30/32\nneri_luca\t24\t25\t19\t22\n"
       "Bianchi_Anna 30 29\nneri_luca 27 28\n",
       {"2 case bianchi_anna|Bianchi_Anna lines 2,5 of 2",
        "4 repeated neri_luca lines 4,6 of 2 kept 6"}},
      {"a 30\nb 30\na 30\nA 18\na 19\r\n",
       {"1 repeated a lines 1,3,5 of 3 kept 5", "1 case a|A lines 1,4 of 2"}},
      {"ab 30\nAB 30\nAb 30\nab 18\n",
       {"1 repeated ab lines 1,4 of 2 kept 4", "1 case ab|AB|Ab lines 1,2,3 of 3"}},
      // Names in the order of their lines, not of their bytes.
      {"b_2 30\nB_2 30\nb_2 30\nB_2 19\nc 30\n",
       {"1 repeated b_2 lines 1,3 of 2 kept 3", "1 case b_2|B_2 lines 1,2 of 2",
        "2 repeated B_2 lines 2,4 of 2 kept 4"}},
      {"De Luca Anna 27\r\n",
       {"1 firstWord De written <De Luca Anna> rest <Luca Anna> as De_Luca_Anna"}},
      {"Rossi, Mario: 28\n",
       {"1 firstWord Rossi written <Rossi, Mario> rest <Mario> as Rossi_Mario"}},
      {"Rossi M. 28\n", {"1 firstWord Rossi written <Rossi M> rest <M> as Rossi_M"}},
      {"Rossi\xc2\xa0Mario 28\n",
       {"1 firstWord Rossi written <Rossi\xc2\xa0Mario> rest <Mario> as Rossi_Mario"}},
      {"Rossi Niccol\xc3\xb2 28\n",
       {"1 firstWord Rossi written <Rossi Niccol\xc3\xb2> rest <Niccol\xc3\xb2> as Rossi_Niccolo"}},
      {"Niccol\xc3\xb2 30\n",
       {"1 cut Niccol at <\xc3\xb2> written <Niccol\xc3\xb2> rest <\xc3\xb2> as Niccolo"}},
      {"Niccol\xc3\xb2 Rossi 30\n",
       {"1 cut Niccol at <\xc3\xb2> written <Niccol\xc3\xb2 Rossi> rest <\xc3\xb2 Rossi> as "
        "Niccolo_Rossi"}},
      {"\xc3\x89lodie 28\n",
       {"1 cut lodie at <\xc3\x89> written <\xc3\x89lodie> rest <> as Elodie"}},
      {"Stra\xc3\x9f"
       "e 28\n",
       {"1 cut Stra at <\xc3\x9f> written <Stra\xc3\x9f"
        "e> rest <\xc3\x9f"
        "e> as Strasse"}},
      {"D'Angelo 30\n", {"1 cut D at <'> written <D'Angelo> rest <'Angelo> as D_Angelo"}},
      {"  - mario-rossi: 30\n",
       {"1 cut mario at <-> written <mario-rossi> rest <-rossi> as mario_rossi"}},
      {"Niccol\xf2 30\n",
       {"1 cut Niccol at <\xf2 not UTF-8> written <Niccol\xf2> rest <\xf2> as Niccol"}},
      {"Lin \xe6\x9e\x97 30\n",
       {"1 firstWord Lin written <Lin \xe6\x9e\x97> rest <\xe6\x9e\x97> as Lin"}},
      // Only the lines the table takes count, an unterminated last line
      // among them.
      {"Rossi 30\nRossi 31\nRossi Mario 17\nRossi 28", {"1 repeated Rossi lines 1,4 of 2 kept 4"}},
      {"Niccol\xc3\xb2 30",
       {"1 cut Niccol at <\xc3\xb2> written <Niccol\xc3\xb2> rest <\xc3\xb2> as Niccolo"}},
  };
  for (const Warned& c : cases) {
    EXPECT_EQ(warningsOf(c.file), c.warnings) << "file: " << c.file;
  }
}

TEST(ScoresReview, ListsTheFirstWarningsInLineOrderAndCountsThemAll) {
  // The warnings of names seen again come in the order of their first
  // lines, among those of single lines.
  const std::string file = "x y 30\nc 30\nc 30\np q 30\nC 30\n";
  EXPECT_EQ(warningsOf(file, 3),
            (std::vector<std::string>{"1 firstWord x written <x y> rest <y> as x_y",
                                      "2 repeated c lines 2,3 of 2 kept 3",
                                      "2 case c|C lines 2,5 of 2"}));
  EXPECT_EQ(reviewScores(file, 3).warningCount, 4u);

  std::string many, repeated;
  // Each line has a name of its own and gives exactly one warning, so the last warning listed must
  // be at line kMostListed.
  for (int i = 0; i < 1200; ++i) many += "n" + std::to_string(i) + " x 30\n";
  for (int i = 0; i < 300; ++i) repeated += "r 30\n";
  const ScoresReview review = reviewScores(many);
  ASSERT_EQ(review.warnings.size(), kMostListed);
  EXPECT_EQ(review.warningCount, 1200u);
  EXPECT_EQ(review.warnings.back().line, kMostListed);

  // Each name on two lines and in another case on a third.
  std::string pairs;
  for (int i = 0; i < 1200; ++i) {
    const std::string n = std::to_string(i);
    pairs += "n" + n + " 30\nN" + n + " 30\nn" + n + " 30\n";
  }
  const ScoresReview paired = reviewScores(pairs);
  ASSERT_EQ(paired.warnings.size(), kMostListed);
  EXPECT_EQ(paired.warningCount, 2400u);
  EXPECT_EQ(described(paired.warnings[0]), "1 repeated n0 lines 1,3 of 2 kept 3");
  EXPECT_EQ(described(paired.warnings[1]), "1 case n0|N0 lines 1,2 of 2");
  // With two warnings a name, the 500th is the case warning of i = 249, whose first line is 3 *
  // 249 + 1 = 748. The expected text therefore depends on kMostListed being 500.
  EXPECT_EQ(described(paired.warnings.back()), "748 case n249|N249 lines 748,749 of 2");

  // A name in more cases than are listed.
  std::string cases;
  // The bits of i choose which letters are upper case. Nine letters allow 512 spellings, so the
  // 300 used are all different and no repeated warning joins the case warning; i = 1 gives
  // "Abcdefghi".
  for (int i = 0; i < 300; ++i) {
    std::string name = "abcdefghi";
    for (int bit = 0; bit < 9; ++bit)
      if (i >> bit & 1) name[bit] = static_cast<char>(name[bit] - 'a' + 'A');
    cases += name + " 30\n";
  }
  const ScoresReview spelt = reviewScores(cases);
  ASSERT_EQ(spelt.warnings.size(), 1u);
  EXPECT_EQ(spelt.warnings[0].lineCount, 300u);
  ASSERT_EQ(spelt.warnings[0].names.size(), kMostLinesListed);
  EXPECT_EQ(spelt.warnings[0].names[1], "Abcdefghi");
  // Spelling i stands on line i + 1, so this shows that the earliest spellings are the ones
  // listed.
  EXPECT_EQ(spelt.warnings[0].lines[kMostLinesListed - 1], kMostLinesListed);

  const ScoresReview once = reviewScores(repeated);
  ASSERT_EQ(once.warnings.size(), 1u);
  EXPECT_EQ(once.warnings[0].lineCount, 300u);
  EXPECT_EQ(once.warnings[0].lines.size(), kMostLinesListed);
  EXPECT_EQ(once.warnings[0].lines[kMostLinesListed - 1], kMostLinesListed);
  // The kept line is the last of all 300, although it lies beyond the lines listed.
  EXPECT_EQ(once.warnings[0].kept, 300u);
}

// `message` lacks the quoted line that readFile() adds to its error, and `bytes` holds the line
// with its line end, if it has one.
struct Rejection {
  std::size_t line;
  std::string message;
  std::string bytes;
};

TEST(ScoresReview, ListsEveryRejectedLine) {
  // Far too many digits for any integer type: the message must still quote the number as it is
  // written.
  const std::string digits(100000, '7');
  // Accepted and empty lines count towards the line numbers, and a rejected line does not stop the
  // review. In "18.5" the point separates two scores, so 18 is accepted and 5 is the one rejected.
  const std::vector<std::pair<std::string, std::vector<Rejection>>> cases = {
      {"luigi 30\nmario 31\n\npeach 17\nok 30\r\nbad 1\r\nlast 31",
       {{2, "Voto 31 non corretto", "mario 31\n"},
        {3, "Nome o lista esami vuota", "\n"},
        {4, "Voto 17 non corretto", "peach 17\n"},
        {6, "Voto 1 non corretto", "bad 1\r\n"},
        {7, "Voto 31 non corretto", "last 31"}}},
      {"mario " + digits + "\n",
       {{1, "Voto " + digits + " non corretto", "mario " + digits + "\n"}}},
      {"mario 18.5\nluigi\n",
       {{1, "Voto 5 non corretto", "mario 18.5\n"}, {2, "Nome o lista esami vuota", "luigi\n"}}},
  };
  for (const auto& [file, expected] : cases) {
    const ScoresReview review = reviewScores(file);
    // Fatal, because the loop below indexes review.rejected up to the expected size.
    ASSERT_EQ(review.rejected.size(), expected.size()) << "file: " << file;
    EXPECT_EQ(review.rejectedCount, expected.size()) << "file: " << file;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(review.rejected[i].line, expected[i].line) << "file: " << file;
      EXPECT_EQ(review.rejected[i].message, expected[i].message) << "file: " << file;
      EXPECT_EQ(review.rejected[i].bytes, expected[i].bytes) << "file: " << file;
    }
  }
  std::string bad;
  for (int i = 0; i < 1200; ++i) bad += "x 31\n";
  const ScoresReview review = reviewScores(bad);
  EXPECT_EQ(review.rejected.size(), kMostListed);
  EXPECT_EQ(review.rejectedCount, 1200u);
  EXPECT_EQ(review.rejected.back().line, kMostListed);
}

// The review reads the file as the tool does: its first rejected line is
// the one readFile() stops at, with the same message, however the reader
// takes the line in.
class ScoresReviewAgainstReadFile : public ScratchTest {};

// A file that readFile() accepts must have no rejected lines in the review; for the others, the
// review's message and bytes are put together in the form of readFile()'s error and compared.
TEST_F(ScoresReviewAgainstReadFile, FirstRejectedLineIsTheOneTheToolStopsAt) {
  std::string longLine = "mario";
  while (longLine.size() < 20000) longLine += " 30";
  // The last file needs the s suffix: built from a plain literal, the string would end at its
  // first null byte.
  const std::vector<std::string> files = {
      "luigi 30\nmario 31\nx 17\n",    "luigi 30\n\n",  "a 30\r\nb 30 1\r\n",   longLine + " 31\n",
      longLine + "\nluigi 0018 031\n", "ok 30\nbad 31", "ma\0rio\0 30\0\nx\n"s,
  };
  for (const std::string& file : files) {
    writeBytes(path("scores.txt"), file);
    examScores table;
    const Status status = readFile(path("scores.txt"), &table);
    const ScoresReview review = reviewScores(file);
    if (status.ok()) {
      EXPECT_EQ(review.rejectedCount, 0u) << "file: " << file.substr(0, 80);
      continue;
    }
    ASSERT_FALSE(review.rejected.empty()) << "file: " << file.substr(0, 80);
    const RejectedLine& first = review.rejected[0];
    EXPECT_EQ(first.message + " in <" + std::string(first.bytes) + ">", status.message())
        << "file: " << file.substr(0, 80);
  }
}

}  // namespace
