// What the end-to-end tests of outputs share (output_paths_test.cpp,
// output_in_place_test.cpp): the files of a one-student run, the users a
// run is made as, and the fixture that runs the real binary, a script or
// the binary as another user from the scratch folder.
// The paths there are Linux ones (descriptors in /dev/fd, sticky folders,
// owners, modes, Linux's extended attribute and mount calls, PATH_MAX):
// Windows has none of them, macOS other calls, and Windows paths are
// compared in the end-to-end tests.
#ifndef EXAMSCORES_TESTS_OUTPUT_PATHS_H_
#define EXAMSCORES_TESTS_OUTPUT_PATHS_H_

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "file_system.h"
#include "test_util.h"

const std::string kOld = "earlier content\n";
const std::string kScores = "mario 30\n";
const std::string kReport = "Averages:\nmario               \t30.00\t110.00\n";
const std::string kJson = R"({"mario":[30]})";
const std::string kMap = "Resulting map: map[mario:[30]]\n";
// A whole run given the three files by their names in the scratch folder.
const std::string kRunInFolder =
    "Reading from file scores.txt\nWriting report to file report.txt\nWriting to scores.json in "
    "json format\nReading back from scores.json\n" +
    kMap;

constexpr uid_t kUser = 65534;       // the one running the tool, where not root
constexpr uid_t kColleague = 65533;  // another user
constexpr gid_t kGroup = 65530;      // a group both are in

inline bool commandExists(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Every extended attribute of `path` (its access control lists among them),
// by name.
inline std::map<std::string, std::string> attributes(const std::string& path) {
  std::map<std::string, std::string> all;
  std::string names(65536, '\0');
  const ssize_t size = ::llistxattr(path.c_str(), names.data(), names.size());
  for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(names.data() + at)) + 1) {
    const char* name = names.data() + at;
    std::string value(65536, '\0');
    const ssize_t got = ::lgetxattr(path.c_str(), name, value.data(), value.size());
    value.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    all[name] = value;
  }
  return all;
}

inline struct stat statusOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

class OutputPaths : public ThreePathsTest {
 protected:
  void SetUp() override {
    ThreePathsTest::SetUp();
    writeBytes(scores_, kScores);
  }

  std::string announcements(const std::string& report, const std::string& json) const {
    return "Reading from file " + scores_ + "\nWriting report to file " + report + "\nWriting to " +
           json + " in json format\nReading back from " + json + "\n";
  }

  // What a bash script prints, run from the scratch folder with $BIN the
  // tool.
  RunResult runScript(const std::string& script) const {
    RunOptions options;
    options.binary = "/bin/bash";
    options.hostProgram = true;
    options.env = {std::string("BIN=") + EXAMSCORES_SCRIPT_BINARY};
    return runTool({"-c", "cd \"$0\" || exit 1\n" + script, dir_}, options);
  }

  // Runs the tool as `uid` (group `gid`, and kGroup besides), from a copy
  // any user may run, wherever the build is.
  RunResult runAs(uid_t uid, gid_t gid, const std::vector<std::string>& args) {
    RunOptions options;
    options.uid = uid;
    options.gid = gid;
    options.groups = {gid, kGroup};
    if (!copy_) copy_ = std::make_unique<RunnableCopy>();
    options.binary = copy_->binary();
    return runTool(args, options);
  }

  std::unique_ptr<RunnableCopy> copy_;  // made by the first runAs()
};

#define SKIP_UNLESS_ROOT() \
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files of other users"

#endif  // EXAMSCORES_TESTS_OUTPUT_PATHS_H_
