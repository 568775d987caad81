// Takes one line of the scores file apart a byte at a time, or for a short
// line through the bit masks of its bytes, and words the error of a
// rejected line. parseLine() and the scanner, for every line its fast path
// does not take, come here.
#ifndef EXAMSCORES_LINE_PARSER_H_
#define EXAMSCORES_LINE_PARSER_H_

#include <cstddef>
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

#endif  // EXAMSCORES_LINE_PARSER_H_
