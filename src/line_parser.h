// Takes one line of the scores file apart a byte at a time, or for a short
// line through the bit masks of its bytes, and words the error of a
// rejected line. parseLine() and the scanner, for every line its fast path
// does not take, come here.
#ifndef EXAMSCORES_LINE_PARSER_H_
#define EXAMSCORES_LINE_PARSER_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "status.h"
#include "table.h"

// Lines up to this long are read through the masks of their bytes.
constexpr std::size_t kMaskedLine = 64;

// Takes `line` apart as parseLine() does (see examscores.h), a byte at a
// time; reads nothing past its end.
Status parseLongLine(std::string_view line, std::string_view* name, std::vector<Score>* scores);

// The same for a line of at most kMaskedLine bytes, whose copy at `bytes`
// is followed by anything up to kMaskedLine readable bytes in all. `*name`
// is a view into `line`.
Status parseMaskedLine(std::string_view line, const char* bytes, std::string_view* name,
                       std::vector<Score>* scores);

// The same as parseLine, faster, for a line followed in memory by at least
// kMaskedLine readable bytes (as every line a LineReader gives is).
inline Status parseBufferedLine(std::string_view line, std::string_view* name,
                                std::vector<Score>* scores) {
  if (line.size() > kMaskedLine) return parseLongLine(line, name, scores);
  return parseMaskedLine(line, line.data(), name, scores);
}

// Takes apart, as parseLongLine() does, a line given in consecutive pieces
// (the line feed, if any, in the last), for a line too long to be held
// whole. Holds only its name, its scores and the digits of a score that
// may go on in the next piece. A rejected line's error quotes the whole
// line, which the parser no longer has: rejection() words it from the
// line read again.
// Where such a line's scores are written as they are read: room handed out
// once its name is known, and more of it when it is full.
class ScoreRoom {
 public:
  virtual ~ScoreRoom() = default;
  // Room for at least `least` scores for the list of `name`, whose first
  // `kept` scores are those at the room given last (if any), there too.
  // Throws std::bad_alloc when memory runs out.
  virtual Score* room(std::string_view name, ScoreList kept, std::size_t least) = 0;
};

class LineInPieces {
 public:
  // Starts a line whose scores go to the room `*room` gives.
  void start(ScoreRoom* room);
  // Reads the next piece of the line. Returns false once the line is
  // rejected; nothing more may then be fed.
  bool feed(std::string_view piece);
  // Ends the line: true if it is accepted, with name() and the scores set.
  bool finish();
  std::string_view name() const { return name_; }
  ScoreList scores() const { return {scores_, count_}; }
  // The error of the rejected line, whose whole text is `line`.
  Status rejection(std::string_view line) const;

 private:
  bool closeOpenRun();
  // Makes room for `more` scores after those read.
  void makeRoom(std::size_t more);

  enum State { kBeforeName, kName, kScores, kRejected };
  State state_ = kBeforeName;
  ScoreRoom* room_ = nullptr;
  Score* scores_ = nullptr;
  std::size_t count_ = 0, capacity_ = 0;
  std::string name_;
  std::string openRun_;      // digits at the end of the last piece
  std::string rejectedRun_;  // empty when no score was rejected
};

#endif  // EXAMSCORES_LINE_PARSER_H_
