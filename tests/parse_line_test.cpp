/*
 * Feeds parseLine single lines as string literals or built strings, and compares the name, the
 * scores or the whole error message with what is expected. Short tables cover the separators, the
 * set of valid scores and the wording of errors; each of their lines is parsed a second time
 * behind 70 blanks. Generated lines then shift their content one byte at a time, so that a name, a
 * score or a separator falls on either side of a 64-byte boundary. Each parse starts with a fresh
 * name and score vector, so no result carries over from one line to the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "examscores.h"

namespace {

using namespace std::string_literals;

struct Accepted {
  std::string line;
  std::string name;
  std::vector<int> scores;
};

TEST(ParseLine, AcceptsNamesSeparatorsAndScores) {
  // The first run of letters, digits or underscores is the name, even when it is all digits: "30
  // 28" gives the name "30" and one score, 28. Anything else separates, so "-20" reads as 20 and
  // the bytes of a non-ASCII letter end the name. Words after the name that hold no digits are
  // passed over, as "rossi" is in "mario-rossi: 30".
  const std::vector<Accepted> cases = {
      {"mario 18 32\n", "mario", {18, 32}},
      {"mario 30 28\r\n", "mario", {30, 28}},
      {"mario 018\n", "mario", {18}},
      {"mario 00000000000000000000018\n", "mario", {18}},
      {"mario -20\n", "mario", {20}},
      {"mario 28/30,27\n", "mario", {28, 30, 27}},
      {"30 28\n", "30", {28}},
      {"abc123 30\n", "abc123", {30}},
      {"  - mario-rossi: 30\n", "mario", {30}},
      {"Niccol\xc3\xb2 30\n", "Niccol", {30}},
      {"Rossi_Mario\t19\t20\t21\t22\t23\t24\t25\t26\t27\t29\n",
       "Rossi_Mario",
       {19, 20, 21, 22, 23, 24, 25, 26, 27, 29}},
      {"_ 30\n", "_", {30}},
      {"mario 30", "mario", {30}},  // unterminated last line
      {"a_name_of_exactly_thirty_chars 30 18 19 20 21 22 23 24 25 26 27\n",
       "a_name_of_exactly_thirty_chars",
       {30, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27}},  // 64 bytes
      {"a_name_of_exactly_thirty_chars 30 18 19 20 21 22 23 24 25 26 027",
       "a_name_of_exactly_thirty_chars",
       {30, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27}},  // 64 bytes ending in a digit
      {"mario\x00"
       "25\n"s,
       "mario",
       {25}},  // NUL separates
  };
  for (const Accepted& c : cases) {
    // Leading separators change nothing, however long they make the line.
    for (const std::string& line : {c.line, std::string(70, ' ') + c.line}) {
      // A string_view owns no characters, so the parsed line has to stay in scope until the name
      // has been compared.
      std::string_view name;
      std::vector<Score> scores;
      const Status status = parseLine(line, &name, &scores);
      ASSERT_TRUE(status.ok()) << "line: " << line << " error: " << status.message();
      EXPECT_EQ(name, c.name) << "line: " << line;
      // The scores are converted to int one by one, so that they can be compared with the plain
      // numbers of the table.
      EXPECT_EQ(std::vector<int>(scores.begin(), scores.end()), c.scores) << "line: " << line;
    }
  }
}

TEST(ParseLine, AcceptsExactlyTheFourteenValues) {
  for (int value = 0; value <= 40; ++value) {
    const std::string line = "mario " + std::to_string(value) + "\n";
    std::string_view name;
    std::vector<Score> scores;
    // 18 to 30 gives thirteen values and 32 is the fourteenth. 31 lies between two accepted
    // values, so a plain range check up to 32 would fail here.
    const bool accepted = (value >= 18 && value <= 30) || value == 32;
    EXPECT_EQ(parseLine(line, &name, &scores).ok(), accepted) << "line: " << line;
  }
}

struct Rejected {
  std::string line;
  std::string message;
};

TEST(ParseLine, RejectsWithTheLineQuoted) {
  // A message quotes the line byte for byte, line ending included, and the score as it was
  // written: "031" stays "031". In "mario 18.5" the dot separates, so 18 is accepted and the 5 is
  // the score reported. A lone word counts as a name with no scores, even when it is "30".
  const std::vector<Rejected> cases = {
      {"\n", "Nome o lista esami vuota in <\n>"},
      {"mario\n", "Nome o lista esami vuota in <mario\n>"},
      {"30\n", "Nome o lista esami vuota in <30\n>"},
      {" ,;- \r\n", "Nome o lista esami vuota in < ,;- \r\n>"},
      {"mario 31\n", "Voto 31 non corretto in <mario 31\n>"},
      {"mario 31\r\n", "Voto 31 non corretto in <mario 31\r\n>"},
      {"mario 031\n", "Voto 031 non corretto in <mario 031\n>"},
      {"mario 17\n", "Voto 17 non corretto in <mario 17\n>"},
      {"mario 33\n", "Voto 33 non corretto in <mario 33\n>"},
      {"mario 0\n", "Voto 0 non corretto in <mario 0\n>"},
      {"mario 18.5\n", "Voto 5 non corretto in <mario 18.5\n>"},
      {"mario 30 99 17\n", "Voto 99 non corretto in <mario 30 99 17\n>"},
      {"mario 12345678901234567890\n",
       "Voto 12345678901234567890 non corretto in <mario 12345678901234567890\n>"},
      {"mario 9223372036854775807\n",
       "Voto 9223372036854775807 non corretto in <mario 9223372036854775807\n>"},
      {"mario 31", "Voto 31 non corretto in <mario 31>"},  // unterminated last line
      {"", "Nome o lista esami vuota in <>"},
      {std::string(64, 'n'), "Nome o lista esami vuota in <" + std::string(64, 'n') + ">"},
      {std::string(63, 'n') + "\n", "Nome o lista esami vuota in <" + std::string(63, 'n') + "\n>"},
      {"m 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 17",
       "Voto 17 non corretto in <m 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 "
       "17>"},
  };
  for (const Rejected& c : cases) {
    // Leading separators change nothing but the quoted line.
    const std::string padded = std::string(70, ' ') + c.line;
    const std::string quote = "<" + c.line + ">";
    // The cut below relies on the message ending with the quoted line, so a table entry that
    // breaks this stops the test here.
    ASSERT_EQ(c.message.substr(c.message.size() - quote.size()), quote);
    // Only the quote changes with the padding: for "mario 31" the part "Voto 31 non corretto in "
    // is kept, and the padded line is put between the angle brackets.
    const std::string paddedMessage =
        c.message.substr(0, c.message.size() - quote.size()) + "<" + padded + ">";
    for (const auto& [line, message] :
         {std::pair(c.line, c.message), std::pair(padded, paddedMessage)}) {
      std::string_view name;
      std::vector<Score> scores;
      const Status status = parseLine(line, &name, &scores);
      ASSERT_FALSE(status.ok()) << "line: " << line;
      EXPECT_EQ(status.message(), message) << "line: " << line;
    }
  }
}

// A line of `count` scores after the name and `lead` blanks, with mixed
// separators, some scores written with leading zeros and one run 23 digits
// long, so that runs of every kind start, end and cross the 64-byte blocks
// the line is read in at every offset as `lead` changes. `bad`, when not
// empty, is written in place of the score at `badAt`.
struct LongLine {
  std::string line;
  std::vector<int> scores;
};
LongLine longLine(std::size_t lead, int count, const std::string& bad = "", int badAt = 0) {
  const std::vector<std::string> separators = {" ", ", ", "\t", "/", " - ", ";"};
  LongLine result{"mario" + std::string(lead, ' '), {}};
  for (int i = 0; i < count; ++i) {
    // Cycles through the fourteen valid scores: i % 14 from 0 to 12 gives 18 to 30, and 13 gives
    // 32, which skips 31.
    const int value = i % 14 == 13 ? 32 : 18 + i % 14;
    std::string written = std::to_string(value);
    if (i % 11 == 5) written = "0" + written;
    // For i = 20 the value is 24, and 21 zeros before it make the 23 digits. Below 200 no index
    // meets both this condition and the one above, so the run never gets a further zero.
    if (i % 37 == 20) written = std::string(21, '0') + written;
    if (!bad.empty() && i == badAt) written = bad;
    result.line += separators[i % separators.size()] + written;
    // The valid value is recorded even where `bad` was written, so the scores describe the line
    // only when `bad` is empty.
    result.scores.push_back(value);
  }
  result.line += "\r\n";
  return result;
}

TEST(ParseLine, ReadsALongLineWhereverItsBlocksEnd) {
  // 67 leads are more than one full turn of a 64-byte block, so each byte of the line takes every
  // position within a block at least once.
  for (std::size_t lead = 0; lead <= 66; ++lead) {
    // 20 scores stop just before index 20, where the first 23-digit run is written; 200 scores
    // include several such runs.
    for (int count : {20, 200}) {
      const LongLine c = longLine(lead, count);
      std::string_view name;
      std::vector<Score> scores;
      const Status status = parseLine(c.line, &name, &scores);
      ASSERT_TRUE(status.ok()) << "line: " << c.line << " error: " << status.message();
      EXPECT_EQ(name, "mario") << "line: " << c.line;
      EXPECT_EQ(std::vector<int>(scores.begin(), scores.end()), c.scores) << "line: " << c.line;
    }
  }
}

TEST(ParseLine, RejectsTheFirstBadScoreOfALongLineWhereverItsBlocksEnd) {
  for (std::size_t lead = 0; lead <= 66; ++lead) {
    for (const std::string bad :
         {"31", "17", "5", "033", "300", "2020", "123456789012345678901234"}) {
      // Index 0 follows the name directly, 20 is where the long run of zeros would otherwise
      // stand, and 150 lies many blocks into the line.
      for (int badAt : {0, 19, 20, 150}) {
        // A second bad score later on: only the first is quoted.
        LongLine c = longLine(lead, 200, bad, badAt);
        // The last two bytes are "\r\n", so the extra score goes in just before the line ending.
        c.line.insert(c.line.size() - 2, " 99");
        std::string_view name;
        std::vector<Score> scores;
        const Status status = parseLine(c.line, &name, &scores);
        EXPECT_EQ(status.message(), "Voto " + bad + " non corretto in <" + c.line + ">")
            << "line: " << c.line;
      }
    }
  }
}

TEST(ParseLine, QuotesAHundredThousandDigitRunWhole) {
  // No built-in integer type holds this many digits, so the score has to be refused and quoted
  // from its text. The expected message holds the run twice, once as the score and once within the
  // line.
  const std::string run(100000, '7');
  const std::string line = "mario " + run + "\n";
  std::string_view name;
  std::vector<Score> scores;
  const Status status = parseLine(line, &name, &scores);
  EXPECT_EQ(status.message(), "Voto " + run + " non corretto in <" + line + ">");
}

}  // namespace
