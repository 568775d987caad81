// The printed form of a table, as the read-back shows it on the console:
// map[NAME:[S S ...] NAME:[...]], names in the table's order. Both ways of
// reading the JSON file back make it: the general one from a table, the
// compact reader straight from the text. Also the decimal texts of the
// scores, which the JSON writer shares.
#ifndef EXAMSCORES_PRINTED_FORM_H_
#define EXAMSCORES_PRINTED_FORM_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "table.h"

// The printed form's punctuation: it opens with kPrintedOpen and closes
// with kPrintedClose; members are separated by kPrintedSeparator, as are
// the scores of a list; a name is followed by kPrintedAfterName, then the
// list between kPrintedListOpen and kPrintedListClose.
constexpr std::string_view kPrintedOpen = "map[";
constexpr char kPrintedClose = ']';
constexpr char kPrintedSeparator = ' ';
constexpr char kPrintedAfterName = ':';
constexpr char kPrintedListOpen = '[';
constexpr char kPrintedListClose = ']';

// The printed form of `table`.
std::string printedForm(const examScores& table);

// The decimal text of every score value, at most three digits.
struct ScoreText {
  char digits[3];
  std::uint8_t length;
};
constexpr std::size_t kScoreValues = std::size_t{std::numeric_limits<Score>::max()} + 1;
constexpr std::array<ScoreText, kScoreValues> kScoreTexts = [] {
  std::array<ScoreText, kScoreValues> texts{};
  for (unsigned v = 0; v < kScoreValues; ++v) {
    ScoreText& t = texts[v];
    if (v >= 100) t.digits[t.length++] = static_cast<char>('0' + v / 100);
    if (v >= 10) t.digits[t.length++] = static_cast<char>('0' + v / 10 % 10);
    t.digits[t.length++] = static_cast<char>('0' + v % 10);
  }
  return texts;
}();

// The most bytes a score takes with the separator after it: "255,".
constexpr std::size_t kMaxScoreChars = 4;

// Writes `count` scores from `scores` in decimal at `p`, with `separator`
// between them; `p` has room for kMaxScoreChars a score. Returns the end.
inline char* writeScores(const Score* scores, std::size_t count, char separator, char* p) {
  for (std::size_t i = 0; i < count; ++i) {
    const ScoreText& text = kScoreTexts[scores[i]];
    std::memcpy(p, text.digits, sizeof text.digits);
    p += text.length;
    *p++ = separator;
  }
  return count > 0 ? p - 1 : p;  // no separator after the last score
}

// writeScores() for a long list: eight scores of two digits, the usual,
// go at once to fixed places, so that no score's place waits for the
// length of the one before (for a short list, the test costs more than it
// saves).
char* writeManyScores(const Score* scores, std::size_t count, char separator, char* p);

#endif  // EXAMSCORES_PRINTED_FORM_H_
