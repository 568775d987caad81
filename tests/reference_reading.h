// What reading a scores file must give, worked out the plain way: each line
// parsed in turn by parseLine(), a later line of a name replacing the
// earlier one, the names in ascending byte order; or the first rejected
// line's error. For checking the real reader in tests and fuzz targets.
#ifndef EXAMSCORES_REFERENCE_READING_H_
#define EXAMSCORES_REFERENCE_READING_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "examscores.h"
#include "table_entries.h"

struct ReferenceReading {
  Entries entries;    // when no line is rejected
  std::string error;  // the first rejected line's error, or empty
};

inline ReferenceReading readLineByLine(std::string_view bytes) {
  std::map<std::string, std::vector<int>> table;
  ReferenceReading result;
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t feed = bytes.find('\n', start);
    const std::size_t end = feed == std::string_view::npos ? bytes.size() : feed + 1;
    std::string_view name;
    std::vector<Score> scores;
    const Status line = parseLine(bytes.substr(start, end - start), &name, &scores);
    if (!line.ok()) {
      result.error = line.message();
      return result;
    }
    table[std::string(name)] = std::vector<int>(scores.begin(), scores.end());
    start = end;
  }
  result.entries.assign(table.begin(), table.end());
  return result;
}

#endif  // EXAMSCORES_REFERENCE_READING_H_
