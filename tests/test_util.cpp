#include "test_util.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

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

void ScratchTest::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "examscores-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
}

void ScratchTest::TearDown() { std::filesystem::remove_all(dir_); }

namespace {

std::string slurp(int fd) {
  std::string bytes;
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, n);
  ::close(fd);
  return bytes;
}

}  // namespace

RunResult runTool(const std::vector<std::string>& args, const std::string& stdinPath,
                  const std::string& stdoutPath, const std::vector<std::string>& env,
                  std::size_t addressSpace) {
  // Both outputs go to files, so a large output cannot block the child.
  char outName[] = "/tmp/examscores-out-XXXXXX";
  char errName[] = "/tmp/examscores-err-XXXXXX";
  const int outFd = ::mkstemp(outName);
  const int errFd = ::mkstemp(errName);
  ::unlink(outName);
  ::unlink(errName);

  std::vector<std::string> argv = {EXAMSCORES_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!stdinPath.empty()) {
      const int in = ::open(stdinPath.c_str(), O_RDONLY);
      ::dup2(in, STDIN_FILENO);
    }
    if (!stdoutPath.empty()) {
      const int out = ::open(stdoutPath.c_str(), O_WRONLY);
      ::dup2(out, STDOUT_FILENO);
    } else {
      ::dup2(outFd, STDOUT_FILENO);
    }
    ::dup2(errFd, STDERR_FILENO);
    for (const std::string& entry : env) ::putenv(const_cast<char*>(entry.c_str()));
    if (addressSpace != 0) {
      const struct rlimit limit = {addressSpace, addressSpace};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    ::execve(raw[0], raw.data(), environ);
    ::_exit(127);
  }
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  RunResult result;
  ::lseek(outFd, 0, SEEK_SET);
  ::lseek(errFd, 0, SEEK_SET);
  result.out = slurp(outFd);
  result.err = slurp(errFd);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return result;
}
