// Helpers shared by the tests: a scratch folder, whole-file reads and
// writes, a table built from plain values, and a run of the real binary.
#ifndef EXAMSCORES_TEST_UTIL_H_
#define EXAMSCORES_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "table_entries.h"

// A table holding `entries`, set in their order.
examScores tableOf(const Entries& entries);

// Whole-file contents; readBytes gives "<missing>" for a path that cannot be read.
std::string readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::string& bytes);
mode_t permissionBits(const std::string& path);

// A fresh folder for each test, removed afterwards.
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

struct RunResult {
  std::string out;  // standard output
  std::string err;  // standard error
  int status = -1;  // exit status, or -1 if it did not exit normally
};

// Runs the examscores binary with `args`, standard input from `stdinPath`
// and standard output to `stdoutPath` when given (else captured), the
// extra environment entries `env` ("NAME=value"), and at most
// `addressSpace` bytes of address space when not 0.
RunResult runTool(const std::vector<std::string>& args, const std::string& stdinPath = "",
                  const std::string& stdoutPath = "", const std::vector<std::string>& env = {},
                  std::size_t addressSpace = 0);

#endif  // EXAMSCORES_TEST_UTIL_H_
