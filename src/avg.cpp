#include <algorithm>

#include "examscores.h"
#include "score_line.h"

double avg(ScoreList list) {
  double sum = 0.0;
  for (Score score : list) sum += std::min(double{kMaxScore}, static_cast<double>(score));
  return sum / static_cast<double>(list.size);
}

// Multiplying first and dividing second is part of the result: the other
// order changes the last printed digit of some averages.
double to110(double x) { return 11.0 * x / 3.0; }
