#include "line_parser.h"

#include <charconv>
#include <cstdint>

#include "byte_masks.h"
#include "port.h"
#include "score_line.h"

namespace {

const char* skipUntil(unsigned char byteClass, const char* p, const char* end) {
  while (p < end && !is(byteClass, *p)) ++p;
  return p;
}

const char* skipWhile(unsigned char byteClass, const char* p, const char* end) {
  while (p < end && is(byteClass, *p)) ++p;
  return p;
}

// Reads the digit run `run` as a score into `*score`; false when its value
// is not accepted or overflows.
inline bool readScore(std::string_view run, Score* score) {
  if (run.size() == 2) {  // most scores: read them directly
    const int value = (run[0] - '0') * 10 + (run[1] - '0');
    *score = static_cast<Score>(value);
    return isAcceptedScore(value);
  }
  // from_chars reads the whole digit run even when its value overflows.
  std::int64_t value = 0;
  const auto result = std::from_chars(run.data(), run.data() + run.size(), value);
  *score = static_cast<Score>(value);
  return result.ec == std::errc() && isAcceptedScore(value);
}

}  // namespace

Status parseLongLine(std::string_view line, std::string_view* name, std::vector<Score>* scores) {
  const char* p = line.data();
  const char* end = p + line.size();
  p = skipUntil(kName, p, end);
  if (p == end) return emptyNameOrList(line);
  const char* endOfName = skipWhile(kName, p, end);
  *name = std::string_view(p, endOfName - p);

  scores->clear();
  for (p = skipUntil(kDigit, endOfName, end); p < end; p = skipUntil(kDigit, p, end)) {
    const char* runEnd = skipWhile(kDigit, p, end);
    const std::string_view run(p, runEnd - p);
    Score score;
    if (!readScore(run, &score)) return badScore(run, line);
    scores->push_back(score);
    p = runEnd;
  }
  if (scores->empty()) return emptyNameOrList(line);
  return Status();
}

// The name is the first run of name bits, the scores the runs of digit
// bits after it.
Status parseMaskedLine(std::string_view line, const char* bytes, std::string_view* name,
                       std::vector<Score>* scores) {
  static_assert(kMaskedLine == 64, "one bit of a 64-bit mask a byte");
  const ByteMasks masks = classify(bytes, static_cast<unsigned>(line.size()));
  if (masks.name == 0) return emptyNameOrList(line);
  const auto [nameStart, endOfName] = firstRun(masks.name);
  const char* data = line.data();
  *name = std::string_view(data + nameStart, endOfName - nameStart);

  const std::uint64_t digits = endOfName == 64 ? 0 : masks.digit & (~std::uint64_t{0} << endOfName);
  if (digits == 0) return emptyNameOrList(line);
  std::uint64_t runStarts = digits & ~(digits << 1);
  std::uint64_t runEnds = ~digits & (digits << 1);  // the bit after each run, unless it is bit 64
  scores->clear();                                  // keeps its capacity from line to line
  for (; runStarts != 0; runStarts &= runStarts - 1, runEnds &= runEnds - 1) {
    const int start = port::countTrailingZeros(runStarts);
    const int stop = runEnds == 0 ? 64 : port::countTrailingZeros(runEnds);
    const std::string_view run(data + start, stop - start);
    Score score;
    if (!readScore(run, &score)) return badScore(run, line);
    scores->push_back(score);
  }
  return Status();
}
