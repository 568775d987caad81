// Which SIMD variants run, and that the tool's output is the same whichever
// of them it runs.
#include "simd_variants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

std::vector<std::string> runnableNames() {
  std::vector<std::string> names;
  for (SimdVariant variant : runnableSimdVariants()) names.push_back(simdVariantName(variant));
  return names;
}

// Every variant this build holds and this processor runs, as the processor
// itself tells, is one the tests go through (they each take every one of
// runnableSimdVariants()).
TEST(SimdVariantsTest, EveryVariantThisMachineRunsIsRunnable) {
  if (std::getenv("GLIBC_TUNABLES") != nullptr)
    GTEST_SKIP() << "GLIBC_TUNABLES may turn variants off that the processor has";
  std::vector<std::string> expected = {"portable"};
#if !defined(EXAMSCORES_PORTABLE) && defined(__x86_64__) && \
    (defined(__GNUC__) || defined(__clang__))
  __builtin_cpu_init();
  expected.push_back("sse2");
  const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                    __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
  if (avx2) expected.push_back("avx2");
  if (avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi2"))
    expected.push_back("avx512");
#elif !defined(EXAMSCORES_PORTABLE) && defined(__aarch64__)
  expected.push_back("neon");
#endif
  EXPECT_EQ(runnableNames(), expected);
}

// The C library's tunables are read by a GCC build on the GNU C library on
// x86-64; elsewhere a variant is only turned off by the processor lacking it.
#if defined(__x86_64__) && defined(__GLIBC__) && !defined(__clang__) && \
    !defined(EXAMSCORES_PORTABLE)

// The C library's tunables turn the wide variants off, as on a processor
// without them: the tool then runs the widest of those left.
const struct {
  const char* tunables;
  std::vector<std::string> turnedOff;
} kTunables[] = {
    {"glibc.cpu.hwcaps=-AVX512F", {"avx512"}},
    {"glibc.cpu.hwcaps=-AVX512BW", {"avx512"}},
    {"glibc.cpu.hwcaps=-AVX2", {"avx2", "avx512"}},
};

std::vector<std::string> without(std::vector<std::string> names,
                                 const std::vector<std::string>& off) {
  for (const std::string& name : off)
    names.erase(std::remove(names.begin(), names.end(), name), names.end());
  return names;
}

std::string joined(const std::vector<std::string>& names) {
  std::string line;
  for (const std::string& name : names) line += (line.empty() ? "" : " ") + name;
  return line + "\n";
}

TEST(SimdVariantsTest, TunablesTurnTheWideVariantsOff) {
  RunOptions options;
  options.binary = EXAMSCORES_PROBE_BINARY;
  EXPECT_EQ(runTool({}, options).out, joined(runnableNames()));
  for (const auto& setting : kTunables) {
    options.env = {std::string("GLIBC_TUNABLES=") + setting.tunables};
    EXPECT_EQ(runTool({}, options).out, joined(without(runnableNames(), setting.turnedOff)))
        << setting.tunables;
  }
}

// A file of lines in every shape the scanner tells apart: short and long
// lines, one- to three-digit runs, every separator, repeated names.
std::string mixedLines(unsigned lines) {
  const char* const separators[] = {" ", ", ", "\t", "/", "; ", " - ", "  \t "};
  std::string text;
  unsigned seed = 12345;
  const auto next = [&seed](unsigned n) {
    seed = seed * 1103515245 + 12345;
    return (seed >> 16) % n;
  };
  for (unsigned i = 0; i < lines; ++i) {
    text += "Student_" + std::to_string(next(700)) + (next(2) ? ": " : " ");
    const unsigned scores = next(5) == 0 ? 20 + next(40) : 1 + next(8);
    for (unsigned k = 0; k < scores; ++k) {
      if (k > 0) text += separators[next(7)];
      text += std::to_string(next(3) == 0 ? 32 : 18 + next(13));
    }
    text += next(9) == 0 ? "\r\n" : "\n";
  }
  return text;
}

class SimdVariantsEndToEnd : public ThreePathsTest {
 protected:
  // Standard output, the exit status and both files of a run on scores_
  // with `env`, the outputs removed before it.
  std::vector<std::string> runWith(const std::vector<std::string>& env) {
    std::remove(report_.c_str());
    std::remove(json_.c_str());
    RunOptions options;
    options.env = env;
    const RunResult run = runTool({scores_, report_, json_}, options);
    return {run.out, std::to_string(run.status), readBytes(report_), readBytes(json_)};
  }
};

// A line longer than the reader's buffer, read in pieces: two-digit
// scores with a leading zero now and then.
std::string longLine(unsigned scores) {
  std::string line = "Lungo_Mario";
  for (unsigned i = 0; i < scores; ++i) line += i % 997 == 0 ? " 018" : i % 2 ? " 32" : " 27";
  return line + "\n";
}

// The whole run, on a file that is read to the end, on one that stops at
// a bad line and on one with a long line, gives the same output and files
// whatever variant it runs.
TEST_F(SimdVariantsEndToEnd, EveryVariantGivesTheSameRun) {
  const std::string good = mixedLines(30000);
  for (const std::string& scores : {good, good + "Student_1 28 31\n" + mixedLines(10),
                                    good + longLine(500000) + mixedLines(10)}) {
    writeBytes(scores_, scores);
    const std::vector<std::string> widest = runWith({});
    for (const auto& setting : kTunables)
      EXPECT_EQ(runWith({std::string("GLIBC_TUNABLES=") + setting.tunables}), widest)
          << setting.tunables << " on " << scores.size() << " bytes";
  }
}

#endif

}  // namespace
