// Times the five passes of one run over a scores file, as the tool makes
// them, and counts the page faults of each:
//   stages SCORES REPORT JSON
// Prints one line per pass: wall milliseconds, page faults, and the peak
// resident memory so far.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "examscores.h"
#include "heap.h"
#include "json_copy.h"
#include "output_file.h"

namespace {

class Pass {
 public:
  explicit Pass(const char* name) : name_(name), start_(std::chrono::steady_clock::now()) {
    faults_ = faults();
  }
  ~Pass() {
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_)
            .count();
    std::printf("  %-24s %9.1f ms %9ld page faults %7.1f MiB peak\n", name_, ms, faults() - faults_,
                peakMiB());
  }

 private:
  static struct rusage usage() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage;
  }
  static double peakMiB() { return static_cast<double>(usage().ru_maxrss) / 1024; }
  static long faults() {
    const struct rusage now = usage();
    return now.ru_minflt + now.ru_majflt;
  }
  const char* name_;
  std::chrono::steady_clock::time_point start_;
  long faults_;
};

bool check(const Status& status) {
  if (status.ok()) return true;
  std::fprintf(stderr, "%s\n", status.message().c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: stages SCORES REPORT JSON\n");
    return 2;
  }
  keepFreedMemory();
  examScores es;
  {
    Pass pass("read scores");
    if (!check(readFile(argv[1], &es))) return 1;
  }
  {
    Pass pass("write report");
    if (!check(writeReport(es, argv[2]))) return 1;
  }
  {
    Pass pass("write JSON");
    if (!check(writeJson(es, argv[3]))) return 1;
  }
  es = examScores();
  std::string printed;
  {
    Pass pass("read JSON back, printed");
    if (!check(readJsonPrinted(argv[3], &printed))) return 1;
  }
  {
    Pass pass("print the table");
    OutputFile out;
    if (!check(out.create("/dev/null", 0644))) return 1;
    out.append(printed);
    if (!check(out.finish())) return 1;
  }
  return 0;
}
