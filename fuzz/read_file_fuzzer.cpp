// Any bytes as a scores file: reading never crashes, and it gives what
// parsing each line in turn gives, a later line of a name replacing the
// earlier one, in ascending byte order of name; or the first line's error.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "examscores.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  examScores table;
  const Status status = readFile(scratchFileWith(bytes), &table);

  std::map<std::string, std::vector<int>> expected;
  std::string firstError;
  for (std::size_t start = 0; start < bytes.size() && firstError.empty();) {
    const std::size_t feed = bytes.find('\n', start);
    const std::size_t end = feed == std::string_view::npos ? bytes.size() : feed + 1;
    std::string_view name;
    std::vector<Score> scores;
    const Status line = parseLine(bytes.substr(start, end - start), &name, &scores);
    if (line.ok())
      expected[std::string(name)] = std::vector<int>(scores.begin(), scores.end());
    else
      firstError = line.message();
    start = end;
  }

  if (!firstError.empty()) {
    check(status.message() == firstError, "the first rejected line's error is the file's error");
    check(table.empty(), "a failed read gives no table");
  } else {
    check(status.ok(), "a file of good lines is read");
    check(entriesOf(table) == Entries(expected.begin(), expected.end()),
          "the table is the last list of each name, sorted by name");
  }
  return 0;
}
