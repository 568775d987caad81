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

// Whether the 8 scores at `scores` are each of two digits (10 to 99),
// tested all at once: every byte below 128, none below 10, none from 100.
inline bool eightOfTwoDigits(const Score* scores) {
  constexpr std::uint64_t kOnes = 0x0101010101010101, kHigh = kOnes * 0x80;
  std::uint64_t bytes;
  std::memcpy(&bytes, scores, sizeof bytes);
  // Below 128, a byte plus 118 or 28 stays a byte: no carry to the next.
  return (bytes & kHigh) == 0 && ((bytes + kOnes * (0x80 - 10)) & kHigh) == kHigh &&
         ((bytes + kOnes * (0x80 - 100)) & kHigh) == 0;
}

// Writes `count` scores from `scores` in decimal at `p`, with `separator`
// between them; `p` has room for kMaxScoreChars a score. Returns the end.
// Eight scores of two digits, the usual, go at once to fixed places, so
// that no score's place waits for the length of the one before.
inline char* writeScores(const Score* scores, std::size_t count, char separator, char* p) {
  for (std::size_t i = 0; i < count;) {
    if (count - i >= 8 && eightOfTwoDigits(scores + i)) {
      for (unsigned k = 0; k < 8; ++k) {
        std::memcpy(p + 3 * k, kScoreTexts[scores[i + k]].digits, 2);
        p[3 * k + 2] = separator;
      }
      p += 24;
      i += 8;
      continue;
    }
    const ScoreText& text = kScoreTexts[scores[i++]];
    std::memcpy(p, text.digits, sizeof text.digits);
    p += text.length;
    *p++ = separator;
  }
  return count > 0 ? p - 1 : p;  // no separator after the last score
}

#endif  // EXAMSCORES_PRINTED_FORM_H_
