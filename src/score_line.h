// The rules of a line of the scores file: the scores it may hold, what a
// name is, and the two messages that reject a line. The byte-at-a-time
// parser (line_parser.h) and the scanner's fast path (line_scanner.h) both
// follow them from here; the bytes that make names and digits are
// classified in byte_masks.h.
#ifndef EXAMSCORES_SCORE_LINE_H_
#define EXAMSCORES_SCORE_LINE_H_

#include <cstdint>
#include <string_view>

#include "status.h"

// The accepted scores: kMinScore to kMaxScore, and kExtraScore above them.
// An average counts each score as at most kMaxScore.
constexpr unsigned kMinScore = 18;
constexpr unsigned kMaxScore = 30;
constexpr unsigned kExtraScore = 32;

// Bit v is set for each accepted score v. A lookup instead of comparisons,
// so that a kExtraScore costs no mispredicted branch.
constexpr std::uint64_t kAcceptedScores =
    ((std::uint64_t{1} << (kMaxScore + 1)) - (std::uint64_t{1} << kMinScore)) |
    (std::uint64_t{1} << kExtraScore);

// Whether `value` is an accepted score.
constexpr bool isAcceptedScore(std::int64_t value) {
  return value >= 0 && value < 64 && (kAcceptedScores >> value & 1) != 0;
}

// Whether `text` is a name a scores file can hold: a non-empty run of
// ASCII letters, digits and underscores.
bool isName(std::string_view text);

// "Nome o lista esami vuota in <LINE>": `line` has no name, or no score
// after its name.
Status emptyNameOrList(std::string_view line);

// "Voto RUN non corretto in <LINE>": the digit run `run` of `line` is not
// an accepted score.
Status badScore(std::string_view run, std::string_view line);

#endif  // EXAMSCORES_SCORE_LINE_H_
