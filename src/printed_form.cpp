#include "printed_form.h"

std::string printedForm(const examScores& table) {
  // Beyond the name and the scores, a member takes its separator, the
  // colon and the two brackets.
  constexpr std::size_t kMemberPunctuation = 4;
  std::string text(kPrintedOpen);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const examScores::Entry entry = table[i];
    const std::size_t at = text.size();
    text.resize(at + entry.name.size() + entry.scores.size * kMaxScoreChars + kMemberPunctuation);
    char* p = text.data() + at;
    if (i > 0) *p++ = kPrintedSeparator;
    std::memcpy(p, entry.name.data(), entry.name.size());
    p += entry.name.size();
    *p++ = kPrintedAfterName;
    *p++ = kPrintedListOpen;
    p = writeScores(entry.scores.data, entry.scores.size, kPrintedSeparator, p);
    *p++ = kPrintedListClose;
    text.resize(static_cast<std::size_t>(p - text.data()));
  }
  text += kPrintedClose;
  return text;
}

namespace {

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

}  // namespace

char* writeManyScores(const Score* scores, std::size_t count, char separator, char* p) {
  std::size_t i = 0;
  while (count - i >= 8) {
    if (eightOfTwoDigits(scores + i)) {
      for (unsigned k = 0; k < 8; ++k) {
        std::memcpy(p + 3 * k, kScoreTexts[scores[i + k]].digits, 2);
        p[3 * k + 2] = separator;
      }
      p += 24;
      i += 8;
      continue;
    }
    // One score the usual way, then eight again from the next.
    p = writeScores(scores + i, 1, separator, p);
    *p++ = separator;
    ++i;
  }
  // The rest goes the usual way, which puts no separator after the last
  // score; with no rest after scores written here, the last separator
  // written is taken back.
  return i > 0 && i == count ? p - 1 : writeScores(scores + i, count - i, separator, p);
}
