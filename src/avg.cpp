#include <algorithm>
#include <cstdint>

#include "examscores.h"
#include "score_line.h"

double avg(ScoreList list) {
  // Summed as integers, which the compiler can do many at a time: a list
  // holds at most 2^32 scores of at most kMaxScore each, so the sum is
  // below 2^53 and the same as a sum of doubles, exactly.
  std::uint64_t sum = 0;
  for (Score score : list) sum += std::min<unsigned>(kMaxScore, score);
  return static_cast<double>(sum) / static_cast<double>(list.size);
}

// Multiplying first and dividing second is part of the result: the other
// order changes the last printed digit of some averages.
double to110(double x) { return 11.0 * x / 3.0; }
