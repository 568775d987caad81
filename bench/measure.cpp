// Times two commands alternately, each with standard output on /dev/null:
//   measure RUNS LABEL1 'COMMAND1 ARGS' LABEL2 'COMMAND2 ARGS'
// and prints, for each, the median wall time and the peak resident memory,
// then the ratios of the first to the second. Arguments are split at blanks.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: measure RUNS LABEL1 'COMMAND1' LABEL2 'COMMAND2'\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  const std::vector<std::string> commands[2] = {split(argv[3]), split(argv[5])};
  const char* labels[2] = {argv[2], argv[4]};
  std::vector<double> seconds[2];
  long peak[2] = {0, 0};
  for (int r = 0; r < runs; ++r) {
    for (int c = 0; c < 2; ++c) {
      const Sample s = runOnce(commands[c]);
      seconds[c].push_back(s.seconds);
      peak[c] = std::max(peak[c], s.peakKiB);
    }
  }
  double med[2];
  for (int c = 0; c < 2; ++c) {
    med[c] = median(seconds[c]);
    std::printf("  %-12s median %9.4f s   peak %8.1f MiB\n", labels[c], med[c], peak[c] / 1024.0);
  }
  std::printf("  ratio        time %.2f          memory %.2f   (%d runs each, alternating)\n",
              med[0] / med[1], static_cast<double>(peak[0]) / peak[1], runs);
  return 0;
}
