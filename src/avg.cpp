#include "examscores.h"

double avg(ScoreList list) {
  // Summed as integers: a list holds at most 2^32 scores of at most
  // kMaxScore each, so the sum is below 2^53 and the same as a sum of
  // doubles, exactly.
  return static_cast<double>(cappedSum(list)) / static_cast<double>(list.size);
}

// Multiplying first and dividing second is part of the result: the other
// order changes the last printed digit of some averages.
double to110(double x) { return 11.0 * x / 3.0; }
