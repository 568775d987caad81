// Runs the real binary where things go wrong around it: interrupted,
// out of disk, out of memory, racing another run, given the same file
// twice. Every output is either the earlier file or the complete new one,
// no temporary file is left behind, and the run ends with the tool's own
// error line, never a signal it did not ask for.
#include <gtest/gtest.h>
#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// The header below needs windows.h first.
#include <aclapi.h>
#else
#include <fcntl.h>
#include <signal.h>
#if defined(__linux__)
#include <sys/mount.h>
#endif
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

const std::string kOld = "earlier content\n";

// `count` distinct students in a scrambled order: the table's batched path.
std::string scrambledScores(int count, int seed) {
  std::vector<int> ids(count);
  std::iota(ids.begin(), ids.end(), 0);
  std::mt19937 random(seed);
  std::shuffle(ids.begin(), ids.end(), random);
  std::string text;
  for (int id : ids)
    text += "studente_" + std::to_string(id) + " " + std::to_string(18 + (id + seed) % 13) + " " +
            std::to_string(30 - id % 5) + "\n";
  return text;
}

std::string lastLine(const std::string& out) {
  const std::size_t end = out.size() > 1 ? out.rfind('\n', out.size() - 2) : std::string::npos;
  return end == std::string::npos ? out : out.substr(end + 1);
}

class Faults : public ThreePathsTest {
 protected:
  // Writes `scores` as the scores file and gives what a whole run on it
  // prints and writes; the report and JSON file are then removed again.
  struct Outputs {
    std::string report, json, out;
  };
  Outputs expectedFor(const std::string& scores) {
    writeBytes(scores_, scores);
    const RunResult run = runTool({scores_, report_, json_});
    EXPECT_EQ(run.status, 0);
    Outputs outputs{readBytes(report_), readBytes(json_), run.out};
    std::filesystem::remove(std::filesystem::u8path(report_));
    std::filesystem::remove(std::filesystem::u8path(json_));
    return outputs;
  }

  std::set<std::string> threeFiles() const { return {"scores.txt", "report.txt", "scores.json"}; }
};

#if !defined(_WIN32)
// Signals are POSIX; a Windows console's Ctrl-C reaches only the processes
// attached to that console, which a test cannot stand in for.
TEST_F(Faults, AnInterruptedRunLeavesEachOutputOldOrWholeAndNoTemporary) {
  const Outputs whole = expectedFor(scrambledScores(300000, 1));
  struct Moment {
    std::string afterLine;  // the announcement the signal follows
    int delayMicroseconds;
  };
  const std::vector<Moment> moments = {
      {"Writing report to file", 0},
      {"Writing report to file", 3000},
      {"Writing report to file", 30000},
      {"Writing to", 0},
      {"Writing to", 10000},
      {"Reading back from", 0},
  };
  // Every signal that asks a run to stop; the usual three at every moment,
  // the others at two.
  const std::vector<Moment> someMoments = {moments[1], moments[3]};
  std::vector<int> signals = {SIGTERM, SIGINT,  SIGHUP,  SIGQUIT,   SIGALRM,
                              SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};
#if defined(SIGPOLL)
  signals.push_back(SIGPOLL);  // not on macOS
#endif
  for (int signalNumber : signals) {
    const bool usual = signalNumber == SIGTERM || signalNumber == SIGINT || signalNumber == SIGHUP;
    for (const Moment& moment : usual ? moments : someMoments) {
      const std::string label = std::string(strsignal(signalNumber)) + " after \"" +
                                moment.afterLine + "\" + " +
                                std::to_string(moment.delayMicroseconds) + " us";
      writeBytes(report_, kOld);
      writeBytes(json_, kOld);
      BackgroundRun run({scores_, report_, json_});
      ASSERT_TRUE(run.waitForLine(moment.afterLine)) << label;
      ::usleep(moment.delayMicroseconds);
      run.sendSignal(signalNumber);
      const RunResult result = run.finish();
      if (result.signal == 0) {  // finished before the signal came
        EXPECT_EQ(result.status, 0) << label;
        EXPECT_TRUE(result.out == whole.out) << label;
      } else {
        EXPECT_EQ(result.signal, signalNumber) << label;
      }
      const std::string report = readBytes(report_);
      const std::string json = readBytes(json_);
      EXPECT_TRUE(report == kOld || report == whole.report) << label << ": " << report.size();
      EXPECT_TRUE(json == kOld || json == whole.json) << label << ": " << json.size();
      EXPECT_EQ(listing(dir_), threeFiles()) << label;
    }
  }
}

#if defined(__linux__)
// A file system of 256 KiB, mounted for the test and removed after it
// (Linux's mount).
class FullDisk : public Faults {
 protected:
  void SetUp() override {
    Faults::SetUp();
    small_ = path("small");
    std::filesystem::create_directory(small_);
    if (::geteuid() != 0 || ::mount("tmpfs", small_.c_str(), "tmpfs", 0, "size=256k") != 0)
      GTEST_SKIP() << "mounting a small tmpfs needs root";
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount2(small_.c_str(), MNT_DETACH);
    Faults::TearDown();
  }
  std::string small_;
  bool mounted_ = false;
};

TEST_F(FullDisk, AnOutputThatDoesNotFitLeavesTheEarlierFile) {
  writeBytes(scores_, scrambledScores(100000, 2));  // a report and a JSON file of megabytes
  const std::string report = small_ + "/report.txt";
  const std::string json = small_ + "/scores.json";
  struct Case {
    std::string label;
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"report",
       {scores_, report, json_},
       "Reading from file " + scores_ + "\nWriting report to file " + report + "\nErrore write " +
           report + ": No space left on device\n"},
      {"JSON",
       {scores_, report_, json},
       "Reading from file " + scores_ + "\nWriting report to file " + report_ + "\nWriting to " +
           json + " in json format\nErrore write " + json + ": No space left on device\n"},
  };
  for (const Case& c : cases) {
    writeBytes(report, kOld);
    writeBytes(json, kOld);
    const RunResult run = runTool(c.args);
    EXPECT_EQ(run.out, c.out) << c.label;
    EXPECT_EQ(run.status, 1) << c.label;
    EXPECT_EQ(readBytes(report), kOld) << c.label;
    EXPECT_EQ(readBytes(json), kOld) << c.label;
    EXPECT_EQ(listing(small_), (std::set<std::string>{"report.txt", "scores.json"})) << c.label;
  }
}
#endif  // __linux__
#endif  // !_WIN32

TEST_F(Faults, TwoRunsOnTheSameOutputsLeaveOneRunsWholeFiles) {
  const Outputs a = expectedFor(scrambledScores(100000, 3));
  std::filesystem::rename(std::filesystem::u8path(scores_),
                          std::filesystem::u8path(path("first.txt")));
  const Outputs b = expectedFor(scrambledScores(80000, 4));
  std::filesystem::rename(std::filesystem::u8path(scores_),
                          std::filesystem::u8path(path("second.txt")));
  for (int round = 0; round < 5; ++round) {
    BackgroundRun one({path("first.txt"), report_, json_});
    BackgroundRun two({path("second.txt"), report_, json_});
    // A failed run's last line is its error.
    const RunResult first = one.finish(), second = two.finish();
    EXPECT_EQ(first.status, 0) << "round " << round << ": " << lastLine(first.out);
    EXPECT_EQ(second.status, 0) << "round " << round << ": " << lastLine(second.out);
    const std::string report = readBytes(report_);
    const std::string json = readBytes(json_);
    EXPECT_TRUE(report == a.report || report == b.report) << "round " << round;
    EXPECT_TRUE(json == a.json || json == b.json) << "round " << round;
    EXPECT_EQ(listing(dir_),
              (std::set<std::string>{"first.txt", "second.txt", "report.txt", "scores.json"}))
        << "round " << round;
  }
}

TEST_F(Faults, TheSameFileGivenTwiceIsRefusedAndNothingIsTouched) {
  writeBytes(scores_, "mario 30\n");
  std::filesystem::create_hard_link(std::filesystem::u8path(scores_),
                                    std::filesystem::u8path(path("hard.txt")));
  const std::string dotted = dir_ + "/./scores.txt";
  struct Case {
    std::vector<std::string> args;
    std::string pathA, pathB;
  };
  std::vector<Case> cases = {
      {{scores_, scores_, json_}, scores_, scores_},
      {{scores_, dotted, json_}, scores_, dotted},
      {{path("hard.txt"), report_, scores_}, path("hard.txt"), scores_},
      {{scores_, report_, report_}, report_, report_},
  };
#if defined(_WIN32)
  // Either separator, and names that differ only in case.
  const std::string backslashed = dir_ + "\\scores.txt";
  const std::string upper = path("SCORES.TXT");
  cases.push_back({{scores_, backslashed, json_}, scores_, backslashed});
  cases.push_back({{upper, report_, scores_}, upper, scores_});
  cases.push_back({{scores_, path("new.txt"), path("NEW.txt")}, path("new.txt"), path("NEW.txt")});
  // Trailing dots and blanks, which the system drops from a name it opens.
  cases.push_back(
      {{scores_, path("out.txt "), path("out.txt")}, path("out.txt "), path("out.txt")});
  cases.push_back(
      {{scores_, path("out.txt."), path("out.txt")}, path("out.txt."), path("out.txt")});
  cases.push_back(
      {{scores_, path("out.txt. ."), path("./out.txt")}, path("out.txt. ."), path("./out.txt")});
  cases.push_back({{scores_, report_ + ".", report_}, report_ + ".", report_});
#else
  // Creating a symbolic link takes a privilege on Windows.
  ASSERT_EQ(::symlink("scores.txt", path("link.txt").c_str()), 0);
  cases.push_back({{scores_, report_, path("link.txt")}, scores_, path("link.txt")});
#endif
  for (const Case& c : cases) {
    writeBytes(report_, kOld);
    writeBytes(json_, kOld);
    const RunResult run = runTool(c.args);
    const std::string label = c.args[0] + " " + c.args[1] + " " + c.args[2];
    EXPECT_EQ(run.out, "Errore " + c.pathA + " e " + c.pathB + " sono lo stesso file\n") << label;
    EXPECT_EQ(run.status, 1) << label;
    EXPECT_EQ(readBytes(scores_), "mario 30\n") << label;
    EXPECT_EQ(readBytes(report_), kOld) << label;
    EXPECT_EQ(readBytes(json_), kOld) << label;
  }
}

TEST_F(Faults, DevicesAreNotFilesAndMayBeGivenTwice) {
  writeBytes(scores_, "mario 30\n");
  RunOptions options;
#if defined(_WIN32)
  const std::string input = scores_, device = "NUL";
#else
  const std::string input = "/dev/stdin", device = "/dev/null";
  options.stdinPath = scores_;
#endif
  const RunResult run = runTool({input, device, device}, options);
  EXPECT_EQ(run.out, "Reading from file " + input + "\nWriting report to file " + device +
                         "\nWriting to " + device + " in json format\nReading back from " + device +
                         "\nErrore JSON non valido in <" + device +
                         ">: il documento è incompleto\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(readBytes(device), "");
}

#if defined(_WIN32)
// A report open in another program cannot be replaced while it is open:
// one that lets others write it gets the new content in place, after a
// wait; one that locks it (as a spreadsheet does) keeps the earlier file,
// and the run fails at the report's open with the system's reason.
TEST_F(Faults, AReportOpenInAnotherProgramIsWrittenInPlaceOrLeftAlone) {
  writeBytes(scores_, "mario 30\n");
  const std::string report = "Averages:\nmario               \t30.00\t110.00\n";
  for (const bool sharesWriting : {true, false}) {
    const std::string label = sharesWriting ? "shared for writing" : "locked";
    writeBytes(report_, kOld);
    writeBytes(json_, kOld);
    const HANDLE other =
        ::CreateFileW(std::filesystem::u8path(report_).wstring().c_str(), GENERIC_READ,
                      FILE_SHARE_READ | (sharesWriting ? FILE_SHARE_WRITE : 0), nullptr,
                      OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE) << label;
    const RunResult run = runTool({scores_, report_, json_});
    ::CloseHandle(other);
    EXPECT_EQ(listing(dir_), threeFiles()) << label;
    if (sharesWriting) {
      EXPECT_EQ(run.status, 0) << label << ": " << run.out;
      EXPECT_EQ(readBytes(report_), report) << label;
      EXPECT_EQ(readBytes(json_), R"({"mario":[30]})") << label;
    } else {
      EXPECT_EQ(run.status, 1) << label;
      // Found at the open, before anything is written.
      const std::string failure = "Errore open " + report_ + ": ";
      EXPECT_NE(run.out.find(failure), std::string::npos) << label << ": " << run.out;
      EXPECT_EQ(readBytes(report_), kOld) << label;
      EXPECT_EQ(readBytes(json_), kOld) << label;
    }
  }
}

// A replacement never leaves the file with more rights than it had: one
// whose attributes or access control list the new file does not carry, read
// back, is written in place; a read-only one keeps its attribute.
TEST_F(Faults, AReplacedFileKeepsItsReadOnlyAttributeAndItsAccessControlList) {
  writeBytes(scores_, "mario 30\n");
  const std::wstring report = std::filesystem::u8path(report_).wstring();
  // The access control list as the system gives it, in bytes.
  auto rights = [&]() {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::string bytes = "<none>";
    if (::GetNamedSecurityInfoW(report.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &dacl, nullptr, &descriptor) == ERROR_SUCCESS &&
        dacl != nullptr)
      bytes.assign(reinterpret_cast<const char*>(dacl), dacl->AclSize);
    ::LocalFree(descriptor);
    return bytes;
  };
  for (bool readOnly : {false, true}) {
    const std::string label = readOnly ? "read-only" : "writable";
    writeBytes(report_, kOld);
    if (readOnly) {
      ASSERT_TRUE(::SetFileAttributesW(report.c_str(), FILE_ATTRIBUTE_READONLY));
    }
    const std::string before = rights();
    const RunResult run = runTool({scores_, report_, json_});
    EXPECT_EQ(rights(), before) << label;
    EXPECT_EQ((::GetFileAttributesW(report.c_str()) & FILE_ATTRIBUTE_READONLY) != 0, readOnly)
        << label;
    // A read-only file is refused at its open where the system enforces it,
    // and written in place where it does not (wine as root).
    if (run.status == 0) {
      EXPECT_EQ(readBytes(report_), "Averages:\nmario               \t30.00\t110.00\n") << label;
    } else {
      EXPECT_EQ(readBytes(report_), kOld) << label;
    }
    EXPECT_EQ(run.status == 0, !readOnly || run.out.find("Errore open") == std::string::npos)
        << label << ": " << run.out;
    ::SetFileAttributesW(report.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}
#else
// Modes, owners, symbolic links, other users and the limits on a file's
// size are POSIX; on Windows a replaced file keeps its attributes and
// access control list, which the tool copies to the new file.

TEST_F(Faults, AReplacedFileKeepsItsModeAndALinkStaysALink) {
  writeBytes(scores_, "mario 30\n");
  writeBytes(report_, kOld);
  ASSERT_EQ(::chmod(report_.c_str(), 0600), 0);
  ASSERT_EQ(::link(report_.c_str(), path("report-hard.txt").c_str()), 0);
  std::filesystem::create_directory(path("real"));
  std::filesystem::create_directory(path("links"));
  writeBytes(path("real/j.json"), kOld);
  ASSERT_EQ(::symlink("../real/j.json", path("links/j.json").c_str()), 0);
  const RunResult run = runTool({scores_, report_, path("links/j.json")});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(readBytes(report_), "Averages:\nmario               \t30.00\t110.00\n");
  EXPECT_EQ(permissionBits(report_), 0600u);
  EXPECT_EQ(readBytes(path("report-hard.txt")), kOld);  // a hard link keeps the old content
  EXPECT_TRUE(std::filesystem::is_symlink(path("links/j.json")));
  EXPECT_EQ(std::filesystem::read_symlink(path("links/j.json")), "../real/j.json");
  EXPECT_EQ(readBytes(path("real/j.json")), R"({"mario":[30]})");
  EXPECT_EQ(listing(path("real")), std::set<std::string>{"j.json"});
  EXPECT_EQ(listing(path("links")), std::set<std::string>{"j.json"});
}

TEST_F(Faults, NewFilesGetTheirModesBeforeTheUmask) {
  writeBytes(scores_, "mario 30\n");
  const mode_t old = ::umask(022);
  const RunResult run = runTool({scores_, report_, json_});
  ::umask(old);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(permissionBits(report_), 0644u);  // 0666 less the umask
  EXPECT_EQ(permissionBits(json_), 0644u);
}

TEST_F(Faults, AFolderThatAllowsNoNewFileIsWrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as another user";
  writeBytes(scores_, "mario 30\n");
  writeBytes(report_, kOld);
  writeBytes(json_, kOld);
  // The folder is root's; nobody may write the files in it, not add one.
  for (const std::string& p : {report_, json_}) ASSERT_EQ(::chmod(p.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(scores_.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  const RunnableCopy copy;
  RunOptions options;
  options.unprivileged = true;
  options.binary = copy.binary();
  const RunResult run = runTool({scores_, report_, json_}, options);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(readBytes(report_), "Averages:\nmario               \t30.00\t110.00\n");
  EXPECT_EQ(readBytes(json_), R"({"mario":[30]})");
  EXPECT_EQ(listing(dir_), threeFiles());
}

TEST_F(Faults, AClosedPipeOrAFileSizeLimitIsAnErrorNotASignal) {
  writeBytes(scores_, scrambledScores(20000, 5));  // a report of some 700 KB
  writeBytes(report_, kOld);
  writeBytes(json_, kOld);

  RunOptions closed;
  closed.closedStdout = true;
  RunResult run = runTool({scores_, report_, json_}, closed);
  EXPECT_EQ(run.signal, 0) << "closed pipe";
  EXPECT_EQ(run.status, 1) << "closed pipe";
  EXPECT_EQ(run.err, "Errore write standard output: Broken pipe\n") << "closed pipe";
  EXPECT_EQ(readBytes(report_), kOld) << "closed pipe";

  RunOptions limited;
  limited.fileSize = 100 * 1024;
  run = runTool({scores_, report_, json_}, limited);
  EXPECT_EQ(run.signal, 0) << "file size limit";
  EXPECT_EQ(run.status, 1) << "file size limit";
  EXPECT_EQ(run.out, "Reading from file " + scores_ + "\nWriting report to file " + report_ +
                         "\nErrore write " + report_ + ": File too large\n");
  EXPECT_EQ(readBytes(report_), kOld) << "file size limit";
  EXPECT_EQ(readBytes(json_), kOld) << "file size limit";
  EXPECT_EQ(listing(dir_), threeFiles()) << "file size limit";
}

#endif

#if defined(__linux__)
// A memory control group (cgroup v1) of its own with a small limit, for a
// run that would pass it; removed with the object, once the run in it has
// ended. Empty reason() once made.
class MemoryCappedGroup {
 public:
  explicit MemoryCappedGroup(std::size_t limit) {
    const std::string root = "/sys/fs/cgroup/memory";
    folder_ = root + "/examscores-test-" + std::to_string(::getpid());
    if (!std::filesystem::exists(root + "/memory.limit_in_bytes")) {
      reason_ = "no cgroup v1 memory controller at " + root;
      return;
    }
    if (::mkdir(folder_.c_str(), 0755) != 0) {
      reason_ = "cannot make a memory group at " + folder_ + ": " + std::strerror(errno);
      return;
    }
    std::ofstream(folder_ + "/memory.limit_in_bytes") << limit;
    if (readBytes(folder_ + "/memory.limit_in_bytes") != std::to_string(limit) + "\n")
      reason_ = "the memory group at " + folder_ + " takes no limit of " + std::to_string(limit);
  }
  ~MemoryCappedGroup() {
    if (reason_.empty() || std::filesystem::exists(folder_)) ::rmdir(folder_.c_str());
  }
  MemoryCappedGroup(const MemoryCappedGroup&) = delete;
  MemoryCappedGroup& operator=(const MemoryCappedGroup&) = delete;

  const std::string& reason() const { return reason_; }
  const std::string& folder() const { return folder_; }
  // The processes the kernel has killed in the group for want of memory.
  std::string oomKills() const {
    const std::string control = readBytes(folder_ + "/memory.oom_control");
    const std::size_t at = control.find("oom_kill ");
    return at == std::string::npos ? "?" : control.substr(at + 9, control.find('\n', at) - at - 9);
  }

 private:
  std::string folder_, reason_;
};

// `command` run by the shell in the background, in a process group of its
// own, all of which is killed with the object.
class BackgroundShell {
 public:
  explicit BackgroundShell(const std::string& command) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::setpgid(pid_, pid_);
  }
  ~BackgroundShell() {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  BackgroundShell(const BackgroundShell&) = delete;
  BackgroundShell& operator=(const BackgroundShell&) = delete;

 private:
  pid_t pid_;
};

// Under a memory limit below what the run needs, the tool ends with its own
// error line, not the kernel's kill: a file of more students than the limit
// holds, and endless lines from a device and from a pipe. A small file runs
// in the same group as it runs anywhere.
TEST_F(Faults, AMemoryCappedGroupEndsTheRunWithTheErrorLine) {
  if (underAddressSanitizer())
    GTEST_SKIP() << "AddressSanitizer's shadow memory is data: the tool sets no data limit";
  if (underEmulator()) GTEST_SKIP() << "qemu sets no data limit for the program it runs";
  MemoryCappedGroup group(32u << 20);
  if (!group.reason().empty()) GTEST_SKIP() << group.reason();
  const std::string fifo = path("endless");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  BackgroundShell writer("yes | tr -d '\\n' > " + fifo);
  writeBytes(scores_, scrambledScores(2000000, 3));
  const std::vector<std::pair<std::string, std::string>> inputs = {
      {"2,000,000 students", scores_},
      {"/dev/zero", "/dev/zero"},
      {"yes | tr -d '\\n'", fifo},
  };
  for (const auto& [label, input] : inputs) {
    writeBytes(report_, kOld);
    writeBytes(json_, kOld);
    RunOptions options;
    options.memoryGroup = group.folder();
    const RunResult run = runTool({input, report_, json_}, options);
    EXPECT_EQ(run.signal, 0) << label;
    EXPECT_EQ(run.status, 1) << label;
    EXPECT_EQ(run.out, "Reading from file " + input + "\nErrore memoria insufficiente\n") << label;
    EXPECT_EQ(readBytes(report_), kOld) << label;
    EXPECT_EQ(readBytes(json_), kOld) << label;
    EXPECT_EQ(listing(dir_),
              (std::set<std::string>{"scores.txt", "report.txt", "scores.json", "endless"}))
        << label;
  }
  EXPECT_EQ(group.oomKills(), "0");

  const Outputs small = expectedFor(scrambledScores(1000, 4));
  RunOptions options;
  options.memoryGroup = group.folder();
  const RunResult run = runTool({scores_, report_, json_}, options);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, small.out);
  EXPECT_EQ(readBytes(report_), small.report);
  EXPECT_EQ(readBytes(json_), small.json);
}
#endif

TEST_F(Faults, RunningOutOfMemoryAnywhereEndsWithTheErrorLine) {
  if (underAddressSanitizer())
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limits allow";
  if (underEmulator()) GTEST_SKIP() << "the limits would apply to the emulator, not to the tool";
  if (underWine()) GTEST_SKIP() << "wine does not enforce a job's memory limit";
  const Outputs whole = expectedFor(scrambledScores(300000, 6));
  for (std::size_t megabytes : {8, 12, 24, 32, 48, 64, 100}) {
    const std::string label = std::to_string(megabytes) + " MB";
    writeBytes(report_, kOld);
    writeBytes(json_, kOld);
    RunOptions options;
    options.addressSpace = megabytes << 20;
    const RunResult run = runTool({scores_, report_, json_}, options);
    EXPECT_EQ(run.signal, 0) << label;
    const std::string report = readBytes(report_);
    const std::string json = readBytes(json_);
    if (run.status == 0) {
      EXPECT_TRUE(run.out == whole.out) << label;
      EXPECT_TRUE(report == whole.report) << label;
      EXPECT_TRUE(json == whole.json) << label;
    } else {
      EXPECT_EQ(run.status, 1) << label;
      const std::string error = "Errore memoria insufficiente\n";
      ASSERT_GE(run.out.size(), error.size()) << label;
      EXPECT_EQ(run.out.substr(run.out.size() - error.size()), error) << label;
      EXPECT_TRUE(whole.out.compare(0, run.out.size() - error.size(), run.out, 0,
                                    run.out.size() - error.size()) == 0)
          << label << ": " << run.out.substr(0, 300);
      EXPECT_TRUE(report == kOld || report == whole.report) << label;
      EXPECT_TRUE(json == kOld || json == whole.json) << label;
    }
    EXPECT_EQ(listing(dir_), threeFiles()) << label;
  }
}

}  // namespace
