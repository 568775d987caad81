// A table as plain values, for comparing tables in tests and fuzz targets.
#ifndef EXAMSCORES_TABLE_ENTRIES_H_
#define EXAMSCORES_TABLE_ENTRIES_H_

#include <string>
#include <utility>
#include <vector>

#include "table.h"

// (name, scores) pairs in the table's iteration order.
using Entries = std::vector<std::pair<std::string, std::vector<int>>>;

inline Entries entriesOf(const examScores& table) {
  Entries entries;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const examScores::Entry e = table[i];
    entries.emplace_back(std::string(e.name), std::vector<int>(e.scores.begin(), e.scores.end()));
  }
  return entries;
}

#endif  // EXAMSCORES_TABLE_ENTRIES_H_
