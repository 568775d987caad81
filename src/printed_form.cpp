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
