// Times commands alternately, each with standard output on /dev/null:
//   measure [--terse] [--lines N | --bytes N] RUNS LABEL1 'COMMAND1 ARGS' LABEL2 'COMMAND2 ARGS'
//           [LABEL3 'COMMAND3' ...]
// In each round every command runs once, in the order given. Prints, for
// each, the median wall time and the peak resident memory, then the ratios
// of each command to the last one (the anchor), and with three or more, of
// the first to the second, and of the first to one labelled floor. With
// --terse prints one line instead: each command's median seconds and peak
// KiB, separated by blanks. With --lines N (the input's lines) each median
// is also given in ns a line, with --bytes N (the input's size) in MB/s.
// Arguments are split at blanks.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Sample {
  double seconds;
  long peakKiB;
};

Sample runOnce(const std::vector<std::string>& words) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  const auto stop = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "measure: %s failed\n", words[0].c_str());
    std::exit(1);
  }
  return {std::chrono::duration<double>(stop - start).count(), usage.ru_maxrss};
}

std::vector<std::string> split(const std::string& command) {
  std::istringstream in(command);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Command {
  const char* label;
  std::vector<std::string> words;
  std::vector<double> seconds;
  long peakKiB = 0;
  double median = 0;
};

void printRatio(const Command& a, const Command& b) {
  std::printf("  ratio %-22s time %.2f   memory %.2f\n",
              (std::string(a.label) + "/" + b.label).c_str(), a.median / b.median,
              static_cast<double>(a.peakKiB) / b.peakKiB);
}

}  // namespace

int main(int argc, char** argv) {
  bool terse = false;
  double lines = 0, bytes = 0;
  int first = 1;
  for (; first < argc && std::strncmp(argv[first], "--", 2) == 0; ++first) {
    if (std::strcmp(argv[first], "--terse") == 0) {
      terse = true;
    } else if (std::strcmp(argv[first], "--lines") == 0 && first + 1 < argc) {
      lines = std::atof(argv[++first]);
    } else if (std::strcmp(argv[first], "--bytes") == 0 && first + 1 < argc) {
      bytes = std::atof(argv[++first]);
    } else {
      break;
    }
  }
  if (argc - first < 5 || (argc - first) % 2 != 1) {
    std::fprintf(stderr,
                 "usage: measure [--terse] [--lines N | --bytes N] RUNS LABEL1 'COMMAND1' LABEL2 "
                 "'COMMAND2' ...\n");
    return 2;
  }
  const int runs = std::atoi(argv[first]);
  std::vector<Command> commands;
  for (int a = first + 1; a + 1 < argc; a += 2)
    commands.push_back({argv[a], split(argv[a + 1]), {}});
  for (int r = 0; r < runs; ++r) {
    for (Command& c : commands) {
      const Sample s = runOnce(c.words);
      c.seconds.push_back(s.seconds);
      c.peakKiB = std::max(c.peakKiB, s.peakKiB);
    }
  }
  for (Command& c : commands) c.median = median(c.seconds);
  if (terse) {
    for (const Command& c : commands) std::printf("%.6f %ld ", c.median, c.peakKiB);
    std::printf("\n");
    return 0;
  }
  for (const Command& c : commands) {
    std::printf("  %-12s median %9.4f s   peak %8.1f MiB", c.label, c.median, c.peakKiB / 1024.0);
    if (lines > 0) std::printf("   %7.2f ns a line", c.median * 1e9 / lines);
    if (bytes > 0) std::printf("   %8.1f MB/s", bytes / 1e6 / c.median);
    std::printf("\n");
  }
  for (std::size_t c = 0; c + 1 < commands.size(); ++c) printRatio(commands[c], commands.back());
  if (commands.size() > 2) printRatio(commands[0], commands[1]);
  for (std::size_t c = 2; c + 1 < commands.size(); ++c)
    if (std::strcmp(commands[c].label, "floor") == 0) printRatio(commands[0], commands[c]);
  std::printf("  (%d runs each, alternating)\n", runs);
  return 0;
}
