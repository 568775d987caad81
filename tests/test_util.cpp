#include "test_util.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

examScores tableOf(const Entries& entries) {
  examScores table;
  for (const auto& [name, scores] : entries) {
    std::vector<Score> list(scores.begin(), scores.end());
    EXPECT_TRUE(table.set(name, {list.data(), list.size()}));
  }
  return table;
}

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

mode_t permissionBits(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

bool underAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

std::vector<std::string> emulatorCommand() {
  std::vector<std::string> words;
#if defined(EXAMSCORES_EMULATOR)
  std::istringstream command(EXAMSCORES_EMULATOR);
  for (std::string word; command >> word;) words.push_back(word);
#endif
  return words;
}

void ScratchTest::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "examscores-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
}

void ScratchTest::TearDown() { std::filesystem::remove_all(dir_); }

void ThreePathsTest::SetUp() {
  ScratchTest::SetUp();
  scores_ = path("scores.txt");
  report_ = path("report.txt");
  json_ = path("scores.json");
}

bool underEmulator() { return !emulatorCommand().empty(); }

namespace {

std::string slurp(int fd) {
  std::string bytes;
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, n);
  ::close(fd);
  return bytes;
}

void setLimit(int resource, std::size_t bytes) {
  if (bytes == 0) return;
  const struct rlimit limit = {bytes, bytes};
  ::setrlimit(resource, &limit);
}

// In the child: sets up standard input and output as `options` say, with
// standard output on `outFd` unless it names a file, then runs the binary.
[[noreturn]] void execTool(const std::vector<std::string>& args, const RunOptions& options,
                           int outFd, int errFd) {
  if (!options.stdinPath.empty()) ::dup2(::open(options.stdinPath.c_str(), O_RDONLY), 0);
  if (!options.stdoutPath.empty()) outFd = ::open(options.stdoutPath.c_str(), O_WRONLY);
  if (options.closedStdout) {
    int ends[2];
    if (::pipe(ends) != 0) ::_exit(127);
    ::close(ends[0]);
    outFd = ends[1];
  }
  ::dup2(outFd, STDOUT_FILENO);
  ::dup2(errFd, STDERR_FILENO);
  for (const std::string& entry : options.env) ::putenv(const_cast<char*>(entry.c_str()));
  setLimit(RLIMIT_AS, options.addressSpace);
  setLimit(RLIMIT_FSIZE, options.fileSize);
  const struct rlimit noCore = {0, 0};  // a signal that dumps core leaves no file
  ::setrlimit(RLIMIT_CORE, &noCore);
  // The tool starts with the default dispositions, whatever the test runner
  // was started with.
  for (int s : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2,
                SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL})
    ::signal(s, SIG_DFL);
  if (options.unprivileged &&
      (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
    ::_exit(127);
  if (options.uid != 0 && (::setgroups(options.groups.size(), options.groups.data()) != 0 ||
                           ::setgid(options.gid) != 0 || ::setuid(options.uid) != 0))
    ::_exit(127);
  std::vector<std::string> argv = emulatorCommand();
  argv.push_back(options.binary.empty() ? EXAMSCORES_BINARY : options.binary);
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  ::execvp(raw[0], raw.data());
  ::_exit(127);
}

void setEnding(int wstatus, RunResult* result) {
  result->status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  result->signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
}

// An unlinked temporary file for a captured output.
int captureFile() {
  char name[] = "/tmp/examscores-capture-XXXXXX";
  const int fd = ::mkstemp(name);
  ::unlink(name);
  return fd;
}

}  // namespace

RunResult runTool(const std::vector<std::string>& args, const RunOptions& options) {
  // Both outputs go to files, so a large output cannot block the child.
  const int outFd = captureFile();
  const int errFd = captureFile();
  const pid_t pid = ::fork();
  if (pid == 0) execTool(args, options, outFd, errFd);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  RunResult result;
  ::lseek(outFd, 0, SEEK_SET);
  ::lseek(errFd, 0, SEEK_SET);
  result.out = slurp(outFd);
  result.err = slurp(errFd);
  setEnding(wstatus, &result);
  return result;
}

BackgroundRun::BackgroundRun(const std::vector<std::string>& args) {
  int ends[2];
  if (::pipe(ends) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(ends[0]);
    execTool(args, RunOptions(), ends[1], STDERR_FILENO);
  }
  ::close(ends[1]);
  stdout_ = ends[0];
}

BackgroundRun::~BackgroundRun() {
  if (pid_ > 0) finish();
}

bool BackgroundRun::waitForLine(const std::string& prefix) {
  for (;;) {
    for (std::size_t end; (end = out_.find('\n', scanned_)) != std::string::npos;) {
      const bool found = out_.compare(scanned_, prefix.size(), prefix) == 0;
      scanned_ = end + 1;  // a line is looked at once
      if (found) return true;
    }
    char buffer[4096];
    const ssize_t n = ::read(stdout_, buffer, sizeof buffer);
    if (n <= 0) return false;
    out_.append(buffer, static_cast<std::size_t>(n));
  }
}

void BackgroundRun::sendSignal(int signalNumber) { ::kill(pid_, signalNumber); }

RunResult BackgroundRun::finish() {
  RunResult result;
  out_ += slurp(stdout_);
  result.out = out_;
  int wstatus = 0;
  ::waitpid(pid_, &wstatus, 0);
  pid_ = -1;
  setEnding(wstatus, &result);
  return result;
}
