// Helpers shared by the tests: a scratch folder, whole-file reads and
// writes, a table built from plain values, and a run of the real binary.
#ifndef EXAMSCORES_TEST_UTIL_H_
#define EXAMSCORES_TEST_UTIL_H_

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/types.h>
#endif

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "table_entries.h"

// A table holding `entries`, set in their order.
examScores tableOf(const Entries& entries);

// A name of `length` bytes (1 to 99) for the names of every short length:
// its first two bytes are its length's digits, so that longer names come
// later in byte order, and the rest are letters that differ with the place
// and the length.
std::string nameOfLength(std::size_t length);

// Whole-file contents; readBytes gives "<missing>" for a path that cannot be read.
// Paths are UTF-8 on every system.
std::string readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::string& bytes);
#if !defined(_WIN32)
mode_t permissionBits(const std::string& path);
#endif

// The names in the folder `dir`, so a test can see what was left or created.
std::set<std::string> listing(const std::string& dir);

#if !defined(_WIN32)
// A copy of the binary that any user may run, wherever the build is;
// removed with the object.
class RunnableCopy {
 public:
  RunnableCopy();
  ~RunnableCopy();
  RunnableCopy(const RunnableCopy&) = delete;
  RunnableCopy& operator=(const RunnableCopy&) = delete;
  const std::string& binary() const { return binary_; }

 private:
  std::string dir_, binary_;
};
#endif

// The messages for a path the tool cannot use, as this system words them:
// a missing file, a missing folder on the way to a file, a folder given
// as the file to read or as the file to write.
std::string missingFileError(const std::string& operation, const std::string& path);
std::string missingFolderError(const std::string& operation, const std::string& path);
std::string folderAsInputError(const std::string& path);
std::string folderAsOutputError(const std::string& path);

// Whether the tests and the binary are built with AddressSanitizer, which
// needs more address space than a memory-limit test allows.
bool underAddressSanitizer();

// The command that runs the binary of a cross build on this machine (empty
// for a native build), and whether there is one: an emulator's own memory
// takes the room a limit on the address space leaves. A shell script starts
// the tool as EXAMSCORES_SCRIPT_BINARY, which runs it through the emulator
// where there is one.
std::vector<std::string> emulatorCommand();
bool underEmulator();

// A fresh folder for each test, removed afterwards.
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

// A scratch folder with the three paths of a run: scores.txt, report.txt
// and scores.json, none of them created yet.
class ThreePathsTest : public ScratchTest {
 protected:
  void SetUp() override;
  std::string scores_, report_, json_;
};

struct RunResult {
  std::string out;  // standard output
  std::string err;  // standard error
  int status = -1;  // exit status, or -1 if it did not exit normally
  int signal = 0;   // the signal that ended it, or 0
};

// On Windows a memory limit is a job object's; the limits on file sizes,
// the environment and the user to run as are POSIX-only.
struct RunOptions {
  std::string stdinPath;         // standard input, when given
  std::string stdoutPath;        // standard output, when given (else captured)
  std::size_t addressSpace = 0;  // RLIMIT_AS in bytes, when not 0
  bool closedStdout = false;     // standard output a pipe nobody reads
  std::string binary;            // the binary to run, when not the one built
#if !defined(_WIN32)
  bool hostProgram = false;      // `binary` is this machine's own (a shell): never emulated
  std::vector<std::string> env;  // extra environment entries, "NAME=value"
  std::size_t fileSize = 0;      // RLIMIT_FSIZE in bytes, when not 0
  std::string memoryGroup;       // a control group's folder the run joins first, when given
  bool unprivileged = false;     // run as user and group nobody (65534)
  uid_t uid = 0;                 // run as this user (with `gid` and `groups`), when not 0
  gid_t gid = 0;
  std::vector<gid_t> groups;  // supplementary groups of `uid`
#endif
};

// Whether the tests run under wine, which does not enforce a job's memory
// limit.
bool underWine();

// Runs the examscores binary with `args` and waits for it.
RunResult runTool(const std::vector<std::string>& args, const RunOptions& options = {});

// The binary running in the background, its standard output a pipe.
class BackgroundRun {
 public:
  explicit BackgroundRun(const std::vector<std::string>& args);
  ~BackgroundRun();
  // Reads standard output until a line not yet looked at starts with
  // `prefix`; false at its end.
  bool waitForLine(const std::string& prefix);
#if !defined(_WIN32)
  void sendSignal(int signalNumber);
#endif
  // Waits for the end of the run; `out` holds standard output.
  RunResult finish();

 private:
  // Reads more of standard output into out_; false at its end.
  bool readMore();
#if defined(_WIN32)
  void* process_ = nullptr;  // HANDLEs
  void* stdout_ = nullptr;
#else
  pid_t pid_ = -1;
  int stdout_ = -1;
#endif
  std::string out_;
  std::size_t scanned_ = 0;
};

#endif  // EXAMSCORES_TEST_UTIL_H_
