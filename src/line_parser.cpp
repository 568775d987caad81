#include "line_parser.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "byte_masks.h"
#include "line_scanner.h"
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

// Reads each digit run of [p, end) in turn as a score onto `*scores`,
// taking the bytes up to 64 at a time through their masks. Returns false,
// setting `*rejected` to it, at the first run not accepted. Reads nothing
// past `end`.
template <typename Scores>
bool readScoreRuns(const char* p, const char* end, Scores* scores, std::string_view* rejected) {
  const char* runStart = nullptr;  // of the run still open at the end of a block
  for (const char* block = p; block < end;) {
    if (runStart == nullptr) block += scores->appendUsualBlocks(block, end);
    const auto n = static_cast<unsigned>(std::min<std::ptrdiff_t>(64, end - block));
    char last[64];  // the last, short block, copied so that 64 bytes are readable
    const char* bytes = block;
    if (n < 64) {
      std::memcpy(last, block, n);
      bytes = last;
    }
    const std::uint64_t digits = classify(bytes, n).digit;
    // The bits where a run starts or the byte after one ends, alternately:
    // each byte whose class differs from the one before.
    std::uint64_t edges = digits ^ (digits << 1 | (runStart != nullptr ? 1 : 0));
    for (; edges != 0; edges &= edges - 1) {
      const char* at = block + port::countTrailingZeros(edges);
      if (runStart == nullptr) {
        runStart = at;
        continue;
      }
      const std::string_view run(runStart, at - runStart);
      Score score;
      if (!readScore(run, &score)) {
        *rejected = run;
        return false;
      }
      scores->push_back(score);
      runStart = nullptr;
    }
    block += 64;
  }
  if (runStart != nullptr) {  // a run up to the end
    const std::string_view run(runStart, end - runStart);
    Score score;
    if (!readScore(run, &score)) {
      *rejected = run;
      return false;
    }
    scores->push_back(score);
  }
  return true;
}

// The scores of a whole line, onto a vector.
struct ScoreVector {
  std::vector<Score>* scores;
  void push_back(Score score) { scores->push_back(score); }
  // readUsualBlocks() onto the vector, a part of the line at a time
  // through a buffer of its own, so that a line of unusual blocks, which
  // come here after each, costs no room made for the rest of the line.
  std::size_t appendUsualBlocks(const char* p, const char* end) {
    constexpr std::ptrdiff_t kPart = 4096, kLeft = 128;  // kLeft: see readUsualBlocks()
    const char* at = p;
    for (;;) {
      const char* const stop = end - at > kPart + kLeft ? at + kPart + kLeft : end;
      Score part[(kPart + kLeft + 1) / 2];  // every score takes a digit and the byte after it
      std::size_t count = 0;
      at += readUsualBlocks(at, stop, part, &count);
      scores->insert(scores->end(), part, part + count);
      if (stop == end || stop - at > kLeft) return static_cast<std::size_t>(at - p);
    }
  }
};

// The scores of a line in pieces, into room made for them beforehand.
struct ScoresInRoom {
  Score* at;
  std::size_t* count;
  void push_back(Score score) { at[(*count)++] = score; }
  std::size_t appendUsualBlocks(const char* p, const char* end) {
    return readUsualBlocks(p, end, at + *count, count);
  }
};

}  // namespace

Status parseLongLine(std::string_view line, std::string_view* name, std::vector<Score>* scores) {
  const char* p = line.data();
  const char* end = p + line.size();
  p = skipUntil(kName, p, end);
  if (p == end) return emptyNameOrList(line);
  const char* endOfName = skipWhile(kName, p, end);
  *name = std::string_view(p, endOfName - p);

  scores->clear();
  std::string_view rejected;
  ScoreVector out{scores};
  if (!readScoreRuns(endOfName, end, &out, &rejected)) return badScore(rejected, line);
  if (scores->empty()) return emptyNameOrList(line);
  return Status();
}

void LineInPieces::start(ScoreRoom* room) {
  room_ = room;
  scores_ = nullptr;
  count_ = capacity_ = 0;
  state_ = kBeforeName;
  name_.clear();
  openRun_.clear();
  rejectedRun_.clear();
}

bool LineInPieces::feed(std::string_view piece) {
  const char* p = piece.data();
  const char* const end = p + piece.size();
  if (state_ == kBeforeName) {
    p = skipUntil(kName, p, end);
    if (p == end) return true;
    state_ = kName;
  }
  if (state_ == kName) {
    const char* endOfName = skipWhile(kName, p, end);
    name_.append(p, endOfName);
    if (endOfName == end) return true;
    p = endOfName;
    state_ = kScores;
  }
  if (!openRun_.empty()) {
    const char* endOfRun = skipWhile(kDigit, p, end);
    openRun_.append(p, endOfRun);
    if (endOfRun == end) return true;
    if (!closeOpenRun()) return false;
    p = endOfRun;
  }
  // A run that reaches the end of the piece may go on in the next one.
  const char* cut = end;
  while (cut > p && is(kDigit, cut[-1])) --cut;
  std::string_view rejected;
  // Every score takes at least one digit and the byte after it.
  makeRoom(static_cast<std::size_t>(cut - p + 1) / 2);
  ScoresInRoom out{scores_, &count_};
  if (!readScoreRuns(p, cut, &out, &rejected)) {
    rejectedRun_.assign(rejected);
    state_ = kRejected;
    return false;
  }
  openRun_.assign(cut, end);
  return true;
}

bool LineInPieces::finish() {
  if (state_ == kRejected) return false;
  if (!openRun_.empty() && !closeOpenRun()) return false;
  if (state_ == kBeforeName || count_ == 0) {
    state_ = kRejected;
    return false;
  }
  return true;
}

bool LineInPieces::closeOpenRun() {
  Score score;
  if (!readScore(openRun_, &score)) {
    rejectedRun_ = openRun_;
    state_ = kRejected;
    return false;
  }
  makeRoom(1);
  scores_[count_++] = score;
  openRun_.clear();
  return true;
}

void LineInPieces::makeRoom(std::size_t more) {
  if (capacity_ - count_ >= more) return;
  scores_ = room_->room(name_, {scores_, count_}, count_ + more);
  capacity_ = count_ + more;
}

Status LineInPieces::rejection(std::string_view line) const {
  if (!rejectedRun_.empty()) return badScore(rejectedRun_, line);
  return emptyNameOrList(line);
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
