#include "test_util.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

examScores tableOf(const Entries& entries) {
  examScores table;
  for (const auto& [name, scores] : entries) {
    std::vector<Score> list(scores.begin(), scores.end());
    EXPECT_TRUE(table.set(name, {list.data(), list.size()}));
  }
  return table;
}

std::string nameOfLength(std::size_t length) {
  std::string name;
  for (std::size_t i = 0; i < length; ++i) name += static_cast<char>('A' + (i + length) % 26);
  name[0] = static_cast<char>('0' + length / 10);
  if (length > 1) name[1] = static_cast<char>('0' + length % 10);
  return name;
}

std::set<std::string> listing(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(dir)))
    names.insert(entry.path().filename().u8string());
  return names;
}

std::string readBytes(const std::string& path) {
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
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

bool underEmulator() { return !emulatorCommand().empty(); }

void ScratchTest::SetUp() {
#if !defined(_WIN32)
  std::string pattern = (std::filesystem::temp_directory_path() / "examscores-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
#else
  // A new folder of a random name in the system's temporary folder.
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("examscores-" + std::to_string(random()));
    std::error_code error;
    if (std::filesystem::create_directory(dir, error)) {
      dir_ = dir.u8string();
      return;
    }
  }
  FAIL() << "no scratch folder";
#endif
}

void ScratchTest::TearDown() { std::filesystem::remove_all(std::filesystem::u8path(dir_)); }

void ThreePathsTest::SetUp() {
  ScratchTest::SetUp();
  scores_ = path("scores.txt");
  report_ = path("report.txt");
  json_ = path("scores.json");
}

#if defined(_WIN32)

namespace {

// The system's description of `code` as the tool prints it: in the user's
// language, without its line end and final full stop.
std::string describe(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring description(text, n);
  ::LocalFree(text);
  while (!description.empty() &&
         std::wstring(L"\r\n .").find(description.back()) != std::wstring::npos)
    description.pop_back();
  return std::filesystem::path(description).u8string();
}

std::wstring wide(const std::string& text) { return std::filesystem::u8path(text).wstring(); }

// One argument quoted as the C runtime's parser takes it apart again.
std::wstring quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A handle the child inherits, on a new file that goes when the last handle
// of it is closed; `reader`, when given, gets a handle of its own to read
// it with, at a position of its own.
HANDLE captureFile(HANDLE* reader = nullptr) {
  wchar_t folder[MAX_PATH + 1], name[MAX_PATH + 1];
  ::GetTempPathW(MAX_PATH + 1, folder);
  ::GetTempFileNameW(folder, L"exs", 0, name);
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  const HANDLE h = ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, kShareAll, &inherit,
                                 CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (reader != nullptr)
    *reader = ::CreateFileW(name, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  return h;
}

HANDLE inheritable(const std::string& path, DWORD access) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return ::CreateFileW(wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       OPEN_EXISTING, 0, nullptr);
}

std::string slurp(HANDLE h) {
  std::string bytes;
  char buffer[65536];
  DWORD n = 0;
  while (::ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) bytes.append(buffer, n);
  ::CloseHandle(h);
  return bytes;
}

// Starts the binary with `args`, its standard streams on `in`, `out` and
// `err`, in a job that limits its memory to `memory` bytes when not 0.
// Returns the process handle, or nullptr.
HANDLE startTool(const std::vector<std::string>& args, const RunOptions& options, HANDLE in,
                 HANDLE out, HANDLE err) {
  std::wstring command = quoted(wide(options.binary.empty() ? EXAMSCORES_BINARY : options.binary));
  for (const std::string& a : args) command += L" " + quoted(wide(a));
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process = {};
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                        nullptr, &startup, &process))
    return nullptr;
  if (options.addressSpace != 0) {
    const HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limit = {};
    limit.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    limit.ProcessMemoryLimit = options.addressSpace;
    ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limit, sizeof limit);
    ::AssignProcessToJobObject(job, process.hProcess);
    // The job goes with the process: the handle is left open until then.
  }
  ::ResumeThread(process.hThread);
  ::CloseHandle(process.hThread);
  return process.hProcess;
}

int exitStatus(HANDLE process) {
  ::WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(process, &code);
  ::CloseHandle(process);
  return static_cast<int>(code);
}

}  // namespace

std::string missingFileError(const std::string& operation, const std::string& path) {
  return operation + " " + path + ": " + describe(ERROR_FILE_NOT_FOUND);
}
std::string missingFolderError(const std::string& operation, const std::string& path) {
  return operation + " " + path + ": " + describe(ERROR_PATH_NOT_FOUND);
}
// A folder cannot be opened as a file at all.
std::string folderAsInputError(const std::string& path) {
  return "open " + path + ": " + describe(ERROR_ACCESS_DENIED);
}
std::string folderAsOutputError(const std::string& path) {
  return "open " + path + ": " + describe(ERROR_ACCESS_DENIED);
}

bool underWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

RunResult runTool(const std::vector<std::string>& args, const RunOptions& options) {
  // Both outputs go to files, so a large output cannot block the child.
  const HANDLE out =
      options.stdoutPath.empty() ? captureFile() : inheritable(options.stdoutPath, GENERIC_WRITE);
  const HANDLE err = captureFile();
  const HANDLE in = options.stdinPath.empty() ? ::GetStdHandle(STD_INPUT_HANDLE)
                                              : inheritable(options.stdinPath, GENERIC_READ);
  HANDLE pipeRead = nullptr, pipeWrite = nullptr;
  if (options.closedStdout) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    ::CreatePipe(&pipeRead, &pipeWrite, &inherit, 0);
    ::CloseHandle(pipeRead);
  }
  const HANDLE process = startTool(args, options, in, options.closedStdout ? pipeWrite : out, err);
  if (options.closedStdout) ::CloseHandle(pipeWrite);
  if (!options.stdinPath.empty()) ::CloseHandle(in);
  RunResult result;
  if (process != nullptr) result.status = exitStatus(process);
  LARGE_INTEGER zero = {};
  ::SetFilePointerEx(out, zero, nullptr, FILE_BEGIN);
  ::SetFilePointerEx(err, zero, nullptr, FILE_BEGIN);
  result.out = options.stdoutPath.empty() ? slurp(out) : (::CloseHandle(out), "");
  result.err = slurp(err);
  return result;
}

// Standard output goes to a file, not a pipe: a run whose output nobody
// reads yet must not wait, holding its files open, which on Windows would
// keep another run from replacing them.
BackgroundRun::BackgroundRun(const std::vector<std::string>& args) {
  const HANDLE out = captureFile(&stdout_);
  process_ = startTool(args, RunOptions(), ::GetStdHandle(STD_INPUT_HANDLE), out,
                       ::GetStdHandle(STD_ERROR_HANDLE));
  ::CloseHandle(out);
}

BackgroundRun::~BackgroundRun() {
  if (process_ != nullptr) finish();
}

// Reads what the run has written since; at the file's end, waits while the
// run goes on.
bool BackgroundRun::readMore() {
  char buffer[4096];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(stdout_, buffer, sizeof buffer, &n, nullptr)) return false;
    if (n > 0) {
      out_.append(buffer, n);
      return true;
    }
    if (::WaitForSingleObject(process_, 10) == WAIT_OBJECT_0) {
      // Whatever it wrote last.
      if (!::ReadFile(stdout_, buffer, sizeof buffer, &n, nullptr) || n == 0) return false;
      out_.append(buffer, n);
      return true;
    }
  }
}

RunResult BackgroundRun::finish() {
  RunResult result;
  result.status = exitStatus(process_);
  process_ = nullptr;
  out_ += slurp(stdout_);
  result.out = out_;
  return result;
}

#else  // POSIX

mode_t permissionBits(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

RunnableCopy::RunnableCopy() {
  dir_ = (std::filesystem::temp_directory_path() / "examscores-bin-XXXXXX").string();
  EXPECT_NE(::mkdtemp(dir_.data()), nullptr);
  ::chmod(dir_.c_str(), 0755);
  binary_ = dir_ + "/examscores";
  std::filesystem::copy_file(EXAMSCORES_BINARY, binary_);
  EXPECT_EQ(::chmod(binary_.c_str(), 0755), 0);
}

RunnableCopy::~RunnableCopy() { std::filesystem::remove_all(dir_); }

std::string missingFileError(const std::string& operation, const std::string& path) {
  return operation + " " + path + ": " + std::strerror(ENOENT);
}
std::string missingFolderError(const std::string& operation, const std::string& path) {
  return operation + " " + path + ": " + std::strerror(ENOENT);
}
// A folder opens for reading; reading it fails.
std::string folderAsInputError(const std::string& path) {
  return "read " + path + ": " + std::strerror(EISDIR);
}
std::string folderAsOutputError(const std::string& path) {
  return "open " + path + ": " + std::strerror(EISDIR);
}

bool underWine() { return false; }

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
  if (!options.memoryGroup.empty()) {
    const std::string pid = std::to_string(::getpid());
    const int procs = ::open((options.memoryGroup + "/cgroup.procs").c_str(), O_WRONLY);
    if (procs < 0 || ::write(procs, pid.data(), pid.size()) != static_cast<ssize_t>(pid.size()))
      ::_exit(127);
    ::close(procs);
  }
  setLimit(RLIMIT_AS, options.addressSpace);
  setLimit(RLIMIT_FSIZE, options.fileSize);
  const struct rlimit noCore = {0, 0};  // a signal that dumps core leaves no file
  ::setrlimit(RLIMIT_CORE, &noCore);
  // The tool starts with the default dispositions, whatever the test runner
  // was started with.
  for (int s : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2,
                SIGXCPU, SIGVTALRM, SIGPROF})
    ::signal(s, SIG_DFL);
#if defined(SIGPOLL)
  ::signal(SIGPOLL, SIG_DFL);  // not on macOS
#endif
  if (options.unprivileged &&
      (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
    ::_exit(127);
  if (options.uid != 0 && (::setgroups(options.groups.size(), options.groups.data()) != 0 ||
                           ::setgid(options.gid) != 0 || ::setuid(options.uid) != 0))
    ::_exit(127);
  std::vector<std::string> argv;
  if (!options.hostProgram) argv = emulatorCommand();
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

bool BackgroundRun::readMore() {
  char buffer[4096];
  const ssize_t n = ::read(stdout_, buffer, sizeof buffer);
  if (n <= 0) return false;
  out_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

// Only a started run is signalled: kill() with -1 or 0 would reach others.
void BackgroundRun::sendSignal(int signalNumber) {
  if (pid_ > 0) ::kill(pid_, signalNumber);
}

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

#endif

bool BackgroundRun::waitForLine(const std::string& prefix) {
  for (;;) {
    for (std::size_t end; (end = out_.find('\n', scanned_)) != std::string::npos;) {
      const bool found = out_.compare(scanned_, prefix.size(), prefix) == 0;
      scanned_ = end + 1;  // a line is looked at once
      if (found) return true;
    }
    if (!readMore()) return false;
  }
}
