// The exam-scores operations the driver calls: reading and checking the
// scores file into an examScores table, and the averages report.
#ifndef EXAMSCORES_EXAMSCORES_H_
#define EXAMSCORES_EXAMSCORES_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "score_line.h"
#include "status.h"
#include "table.h"

class FileSystem;

// Takes one line apart, `line` including its terminator if it has one.
// On success sets `*name` (a view into `line`) to the first run of letters,
// digits and underscores, and `*scores` to the values of the digit runs
// after it, each of them 18..30 or 32. On failure returns
// "Nome o lista esami vuota in <LINE>" or "Voto RUN non corretto in <LINE>",
// and `*name` and `*scores` are not to be used.
Status parseLine(std::string_view line, std::string_view* name, std::vector<Score>* scores);

// Reads the scores file at `filename` into `*table` (emptied first), sorted
// by name, a later line of a name replacing the earlier one. On failure
// returns the open or read error, the first rejected line's error or
// tableTooLarge(filename), and `*table` is left empty. A rejected line too
// long to be held is quoted by reading it again: "read FILENAME: File
// changed while it was read" where the file no longer holds the bytes
// parsed.
Status readFile(const std::string& filename, examScores* table);
// The same over the files of `fs`, for a test.
Status readFile(FileSystem* fs, const std::string& filename, examScores* table);

// The average of `list` (never empty) with each score counted at most 30.
double avg(ScoreList list);
// The sum avg() divides: of the scores of `list`, each counted at most 30.
// In blocks of 256 scores, whose sum fits 32 bits, so that the compiler
// adds many bytes at a time with no widening to 64 bits each.
inline std::uint64_t cappedSum(ScoreList list) {
  constexpr std::size_t kBlock = 256;
  std::uint64_t sum = 0;
  std::size_t i = 0;
  for (; list.size - i >= kBlock; i += kBlock) {
    std::uint32_t part = 0;
    for (std::size_t k = 0; k < kBlock; ++k) part += std::min<Score>(kMaxScore, list.data[i + k]);
    sum += part;
  }
  for (; i < list.size; ++i) sum += std::min<Score>(kMaxScore, list.data[i]);
  return sum;
}

// `x`, an average on the 30 scale, on the 110 scale.
double to110(double x);

// Writes the averages report of `es` to `filename` as an OutputTarget does
// (a new file gets permission bits 0666 before the umask). On failure
// returns the open error or "write FILENAME: ..." for a failed write, sync,
// close or replacement; an earlier file replaced whole is then as it was.
Status writeReport(const examScores& es, const std::string& filename);

#endif  // EXAMSCORES_EXAMSCORES_H_
