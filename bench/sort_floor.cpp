// The sort against its floor, side by side on the same names:
//   sort_floor SCORES [ROUNDS]
// Reads the scores file's lines into memory and, in each round, one after
// the other:
// - the floor: a plain MSD radix sort (American flag sort, 256 buckets a
//   byte, std::sort below 64 keys) of 24-byte keys, the first 20 bytes of
//   each name big-endian and the line's number, built from the names held
//   in memory;
// - the tool: a table filled with the same lines as the reader fills it,
//   then its sortByName(), which is what is timed (the sort's keys, the
//   sort, the repeats dropped and the table put in that order).
// Prints the median milliseconds of each and their ratio. The table's
// filling is not timed.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "examscores.h"
#include "heap.h"
#include "plain_radix.h"

namespace {

double floorSort(const std::vector<std::string_view>& names, std::uint64_t* check) {
  const auto start = std::chrono::steady_clock::now();
  const std::vector<plain_radix::Key> keys = plain_radix::sortedKeys(names);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  *check = keys.empty() ? 0 : keys.front().line ^ keys.back().line;
  return ms;
}

double toolSort(const std::vector<std::string_view>& lines, std::size_t* entries) {
  examScores table;
  {
    examScores::Batch batch(&table);
    std::string_view name;
    std::vector<Score> scores;
    for (const std::string_view line : lines) {
      if (!parseLine(line, &name, &scores).ok()) std::exit(1);
      batch.add(name, {scores.data(), scores.size()});
    }
    batch.flush();
  }
  const auto start = std::chrono::steady_clock::now();
  table.sortByName();
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  *entries = table.size();
  return ms;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: sort_floor SCORES [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  keepFreedMemory();
  const std::string text = plain_radix::readWhole(argv[1]);
  std::vector<std::string_view> lines, names;
  plain_radix::splitLines(text, &lines, &names);
  std::vector<double> floorMs, toolMs;
  std::uint64_t check = 0;
  std::size_t entries = 0;
  for (int r = 0; r < rounds; ++r) {
    floorMs.push_back(floorSort(names, &check));
    toolMs.push_back(toolSort(lines, &entries));
  }
  const double f = median(floorMs), t = median(toolMs);
  std::printf(
      "  %zu lines, %zu students: floor %.1f ms, the tool's sort %.1f ms, %.2fx the floor\n",
      lines.size(), entries, f, t, t / f);
  return check == UINT64_MAX;  // keeps the floor's work
}
