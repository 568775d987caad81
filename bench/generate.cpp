// Writes large valid scores files for the benchmark, to standard output:
//   generate distinct [N]  N distinct students (2,000,000 by default), 6 scores,
//                          mixed separators, in a scrambled order
//   generate repeated [N]  N lines (10,000,000 by default) over 1,000 names (later
//                          lines replace earlier)
//   generate fourfold [N]  N distinct students (300,000 by default), each on 4 lines,
//                          the lines in a scrambled order (a large table of repeats)
//   generate long       one student whose single line holds 20,000,000 scores
//   generate runs       the distinct students in ascending runs of 200 to 500 names,
//                       the runs in a scrambled order (a file partly in order)
//   generate sorted     the distinct students in ascending byte order of name
//   generate interleaved  the distinct students in 8,000 ascending runs of about
//                       250 names, each run drawn from the whole range of names
// The output is the same on every run.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* const kSurnames[] = {"Rossi",  "Russo",    "Ferrari", "Esposito", "Bianchi",
                                 "Romano", "Colombo",  "Ricci",   "Marino",   "Greco",
                                 "Bruno",  "Gallo",    "Conti",   "DeLuca",   "Mancini",
                                 "Costa",  "Giordano", "Rizzo",   "Lombardi", "Moretti"};
const char* const kFirstNames[] = {
    "Mario",  "Luigi",  "Anna",  "Giulia", "Marco",  "Sara",  "Luca",  "Paola", "Matteo", "Elena",
    "Andrea", "Chiara", "Paolo", "Laura",  "Davide", "Marta", "Fabio", "Irene", "Pietro", "Alice"};
const char* const kSeparators[] = {" ", ", ", "\t", "/", "; ", " - "};
const int kScores[] = {18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 32};

// A small fixed-seed generator (xorshift), so every run writes the same bytes.
std::uint64_t state = 0x2545F4914F6CDD1Dull;
std::uint64_t next() {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

// Student number `id` as a name: Surname_FirstName_number.
std::string name(std::uint64_t id) {
  std::string n = kSurnames[id % 20];
  n += '_';
  n += kFirstNames[id / 20 % 20];
  n += '_';
  n += std::to_string(id / 400 + 1000);
  return n;
}

void writeLine(const std::string& student, int scores, std::string* out) {
  *out += student;
  *out += (next() & 1) ? ": " : " ";
  const char* separator = kSeparators[next() % 6];
  for (int i = 0; i < scores; ++i) {
    if (i > 0) *out += separator;
    *out += std::to_string(kScores[next() % 14]);
  }
  *out += '\n';
}

void flush(std::string* out) {
  std::fwrite(out->data(), 1, out->size(), stdout);
  out->clear();
}

constexpr std::uint64_t kStudents = 2000000;

// The names of the distinct students in ascending byte order.
std::vector<std::string> sortedNames() {
  std::vector<std::string> names;
  names.reserve(kStudents);
  for (std::uint64_t id = 0; id < kStudents; ++id) names.push_back(name(id));
  std::sort(names.begin(), names.end());
  return names;
}

void writeAll(const std::vector<std::string>& names, std::string* out) {
  for (const std::string& n : names) {
    writeLine(n, 6, out);
    if (out->size() > (1 << 20)) flush(out);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string kind = argc > 1 ? argv[1] : "";
  const std::uint64_t lines = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 0;
  std::string out;
  if (kind == "distinct") {
    // Visit the ids in a scrambled order: 1,000,003 is a prime that divides
    // no power of ten nor five times one, so i -> i * p mod n is a
    // permutation.
    const std::uint64_t n = lines ? lines : kStudents;
    for (std::uint64_t i = 0; i < n; ++i) {
      writeLine(name(i * 1000003 % n), 6, &out);
      if (out.size() > (1 << 20)) flush(&out);
    }
  } else if (kind == "sorted") {
    writeAll(sortedNames(), &out);
  } else if (kind == "runs") {
    const std::vector<std::string> sorted = sortedNames();
    std::vector<std::pair<std::size_t, std::size_t>> runs;  // [begin, end) in sorted
    for (std::size_t at = 0; at < sorted.size();) {
      const std::size_t end = std::min(sorted.size(), at + 200 + next() % 301);
      runs.emplace_back(at, end);
      at = end;
    }
    for (std::size_t i = runs.size(); i > 1; --i) std::swap(runs[i - 1], runs[next() % i]);
    std::vector<std::string> names;
    names.reserve(sorted.size());
    for (const auto& [begin, end] : runs)
      names.insert(names.end(), sorted.begin() + begin, sorted.begin() + end);
    writeAll(names, &out);
  } else if (kind == "interleaved") {
    // Each name goes to one of the runs at random; a run keeps the sorted
    // order, so every run is ascending and spans most of the names.
    constexpr std::size_t kRuns = 8000;
    const std::vector<std::string> sorted = sortedNames();
    std::vector<std::vector<const std::string*>> runs(kRuns);
    for (const std::string& n : sorted) runs[next() % kRuns].push_back(&n);
    std::vector<std::string> names;
    names.reserve(sorted.size());
    for (const auto& run : runs)
      for (const std::string* n : run) names.push_back(*n);
    writeAll(names, &out);
  } else if (kind == "strided") {
    // 7919 is a prime that does not divide 2,000,000: i -> i * 7919 mod n is
    // a permutation, ascending until it wraps, about every 253 lines.
    const std::vector<std::string> sorted = sortedNames();
    std::vector<std::string> names;
    names.reserve(sorted.size());
    for (std::uint64_t i = 0; i < sorted.size(); ++i) names.push_back(sorted[i * 7919 % kStudents]);
    writeAll(names, &out);
  } else if (kind == "repeated") {
    std::vector<std::string> names;
    for (std::uint64_t id = 0; id < 1000; ++id) names.push_back(name(id * 7919));
    const std::uint64_t n = lines ? lines : 10000000;
    for (std::uint64_t i = 0; i < n; ++i) {
      writeLine(names[next() % 1000], 6, &out);
      if (out.size() > (1 << 20)) flush(&out);
    }
  } else if (kind == "fourfold") {
    // Line i names student i mod n; the lines are visited in the order of
    // a permutation as for "distinct" (4n is coprime with 1,000,003).
    const std::uint64_t n = lines ? lines : 300000;
    for (std::uint64_t i = 0; i < 4 * n; ++i) {
      writeLine(name(i * 1000003 % (4 * n) % n), 6, &out);
      if (out.size() > (1 << 20)) flush(&out);
    }
  } else if (kind == "long") {
    out = "Rossi_Mario_long";
    for (std::uint64_t i = 0; i < 20000000; ++i) {
      out += ' ';
      out += std::to_string(kScores[next() % 14]);
      if (out.size() > (1 << 20)) flush(&out);
    }
    out += '\n';
  } else {
    std::fprintf(stderr,
                 "usage: generate distinct [N]|repeated [N]|fourfold "
                 "[N]|long|runs|sorted|interleaved|strided > "
                 "FILE\n");
    return 2;
  }
  flush(&out);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
