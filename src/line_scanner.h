// The hot loop of reading a scores file: takes a buffer of whole lines
// apart and adds each line's name and scores to a table batch. A line of at
// most 63 bytes whose scores are all two digits long is read from bit masks
// of its 64 first bytes, with no branch per byte or per score; any other
// line, and every line in error, goes through parseBufferedLine().
//
// The loop is built in each SIMD variant (simd_variants.h) and runs the
// widest this machine runs: one binary runs on any x86-64 and uses the
// wider registers (AVX2, AVX-512) where it can; on 64-bit ARM it runs NEON.
#ifndef EXAMSCORES_LINE_SCANNER_H_
#define EXAMSCORES_LINE_SCANNER_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "simd_variants.h"
#include "status.h"
#include "table.h"

// Adds every line of `lines` to `batch`, in order, as parseLine() and then
// Batch::add() would. `lines` holds whole lines, each ending in a line
// feed but perhaps the last, followed in memory by at least 64 readable
// bytes (as LineReader::nextLines() gives them). Returns the first rejected
// line's error, or tableRefusal() when the batch refuses a pair; the lines
// before it have been added.
Status addLines(std::string_view lines, examScores::Batch* batch);

// addLines() through `variant`, one of runnableSimdVariants(); addLines()
// uses the widest.
Status addLinesWith(SimdVariant variant, std::string_view lines, examScores::Batch* batch);

// Reads the usual stretch of a long line's scores from `p`, which is not
// inside a digit run, up to `end`: 64 bytes at a time while each 64 hold
// only two-digit runs, all accepted, and more than 128 bytes are left
// before `end`. Writes their scores at `scores`, which has room for a
// score every two bytes of [p, end), adds their number to `*count` and
// returns the bytes taken, which end before any run that goes on after
// them; what follows is for the caller to read its own way. Reads nothing
// at or past `end`.
std::size_t readUsualBlocks(const char* p, const char* end, Score* scores, std::size_t* count);

// readUsualBlocks() through `variant`, one of runnableSimdVariants().
std::size_t readUsualBlocksWith(SimdVariant variant, const char* p, const char* end, Score* scores,
                                std::size_t* count);

// The failure of a pair the batch refused (a name, a list or a table too
// large): one with no message, which the reader of the file words as
// tableTooLarge() of its path. isTableRefusal() tells it from a rejected
// line's error, which always has one.
inline Status tableRefusal() { return Status::Error(std::string()); }
inline bool isTableRefusal(const Status& status) {
  return !status.ok() && status.message().empty();
}

#endif  // EXAMSCORES_LINE_SCANNER_H_
