/*
 * Feeds made-up /proc and cgroup text and made-up limits to the memory budget code, and checks
 * both the figure it arrives at and the data limits it sets. FakeMemory stands between the two: it
 * answers reads from a map and records the limits it is given, so no real limit changes. The first
 * test asks for the budget directly, one table row at a time. The second installs the new-handler
 * and then calls it by hand, so the handler's process-wide state carries over from one round to
 * the next.
 */
#include "memory_budget.h"

#include <gtest/gtest.h>

#include <map>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
// Serves both as an input, where a limit is not set, and as the expected budget where no figure
// bounds the memory.
constexpr std::uint64_t kNone = MemorySystem::kUnlimited;

// A system whose files and limits are the test's.
class FakeMemory : public MemorySystem {
 public:
  std::map<std::string, std::string> files;
  std::uint64_t addressSpace = kNone, data = kNone;
  std::vector<std::uint64_t> dataLimitsSet;

  // A path missing from the map reads as a failure and leaves the text untouched, so a case lists
  // just the files that matter to it.
  bool readText(const std::string& path, std::string* text) override {
    const auto found = files.find(path);
    if (found == files.end()) return false;
    *text = found->second;
    return true;
  }
  std::uint64_t addressSpaceLimit() override { return addressSpace; }
  std::uint64_t dataLimit() override { return data; }
  // Recorded without changing `data`: dataLimit() goes on reporting the starting limit, and the
  // list keeps the order of the calls.
  bool setDataLimit(std::uint64_t bytes) override {
    dataLimitsSet.push_back(bytes);
    return true;
  }
};

// Takes the sixteenth away instead of multiplying by 15, which could overflow. The division rounds
// down, so the result rounds up; 1024 MiB gives 960 MiB.
std::uint64_t fifteenSixteenths(std::uint64_t bytes) { return bytes - bytes / 16; }

struct Case {
  std::string label;
  std::map<std::string, std::string> files;
  std::uint64_t addressSpace, data;
  std::uint64_t budget;  // and the data limit set, where below `data`
};

TEST(MemoryBudgetTest, IsTheLeastOfTheGroupsTheMemoryAndTheLimits) {
  const std::string v2 = "/sys/fs/cgroup", v1 = "/sys/fs/cgroup/memory";
  // The two file page counts are 16 MiB each, so a 256 MiB limit with 64 MiB in use leaves 256 -
  // 64 + 32 = 224 MiB.
  const std::string stat2 = "anon 1000\nactive_file 16777216\ninactive_file 16777216\nshmem 0\n";
  // The plain counts differ from the total_ ones so that the result shows which are used: 32 - 10
  // + 4 + 4 = 30 MiB.
  const std::string stat1 =
      "cache 0\nactive_file 1\ninactive_file 1\ntotal_active_file 4194304\n"
      "total_inactive_file 4194304\n";
  // Figures read from files are expected less a sixteenth, address-space and data limits whole.
  // Where the process's own 20 MiB counts as left, the full group has 0 + 20 MiB and the machine
  // 10 + 20 MiB, so the group decides. A group holding 2 MiB under a 1 MiB limit must give 0, not
  // an unsigned wraparound.
  const std::vector<Case> cases = {
      {"nothing known", {}, kNone, kNone, kNone},
      {"available memory",
       {{"/proc/meminfo", "MemTotal:  4194304 kB\nMemAvailable:    1048576 kB\nSwapFree: 0 kB\n"}},
       kNone,
       kNone,
       fifteenSixteenths(1024 * kMiB)},
      {"available memory and free swap",
       {{"/proc/meminfo",
         "MemAvailable: 1048576 kB\nSwapTotal: 2097152 kB\nSwapFree: 524288 kB\n"}},
       kNone,
       kNone,
       fifteenSixteenths(1536 * kMiB)},
      {"no MemAvailable", {{"/proc/meminfo", "MemFree: 1048576 kB\n"}}, kNone, kNone, kNone},
      {"a v2 group's limit, less what it holds but its file pages",
       {{"/proc/self/cgroup", "0::/a/b\n"},
        {v2 + "/a/b/memory.max", "268435456\n"},
        {v2 + "/a/b/memory.current", "67108864\n"},
        {v2 + "/a/b/memory.stat", stat2}},
       kNone,
       kNone,
       fifteenSixteenths(224 * kMiB)},
      {"a tighter limit on the group above",
       {{"/proc/self/cgroup", "0::/a/b\n"},
        {v2 + "/a/b/memory.max", "max\n"},
        {v2 + "/a/memory.max", "104857600\n"},
        {v2 + "/a/memory.current", "0\n"}},
       kNone,
       kNone,
       fifteenSixteenths(100 * kMiB)},
      {"no v2 limit anywhere",
       {{"/proc/self/cgroup", "0::/a/b\n"},
        {v2 + "/a/b/memory.max", "max\n"},
        {v2 + "/a/memory.max", "max\n"}},
       kNone,
       kNone,
       kNone},
      {"a v2 group's limit, the process's own memory counted as left",
       {{"/proc/self/cgroup", "0::/g\n"},
        {v2 + "/g/memory.max", "104857600\n"},
        {v2 + "/g/memory.current", "104857600\n"},
        {"/proc/self/status", "RssAnon:\t   20480 kB\n"},
        {"/proc/meminfo", "MemAvailable: 10240 kB\n"}},
       kNone,
       kNone,
       fifteenSixteenths(20 * kMiB)},
      {"a v1 group's limit, less what it holds but its file pages",
       {{"/proc/self/cgroup", "5:cpu:/\n4:memory:/g\n0::/\n"},
        {v1 + "/g/memory.limit_in_bytes", "33554432\n"},
        {v1 + "/g/memory.usage_in_bytes", "10485760\n"},
        {v1 + "/g/memory.stat", stat1}},
       kNone,
       kNone,
       fifteenSixteenths(30 * kMiB)},
      {"the memory controller among others",
       {{"/proc/self/cgroup", "4:cpu,memory:/g\n"}, {v1 + "/g/memory.limit_in_bytes", "33554432"}},
       kNone,
       kNone,
       fifteenSixteenths(32 * kMiB)},
      {"v1's word for no limit",
       {{"/proc/self/cgroup", "4:memory:/g\n"},
        {v1 + "/g/memory.limit_in_bytes", "9223372036854771712\n"},
        {v1 + "/memory.limit_in_bytes", "9223372036854771712\n"}},
       kNone,
       kNone,
       kNone},
      {"a container's own group at the root, its path not there",
       {{"/proc/self/cgroup", "4:memory:/docker/abc\n"},
        {v1 + "/memory.limit_in_bytes", "536870912\n"}},
       kNone,
       kNone,
       fifteenSixteenths(512 * kMiB)},
      {"a group holding more than its limit",
       {{"/proc/self/cgroup", "0::/g\n"},
        {v2 + "/g/memory.max", "1048576\n"},
        {v2 + "/g/memory.current", "2097152\n"}},
       kNone,
       kNone,
       0},
      {"v1 and v2 both, and the memory: the least",
       {{"/proc/self/cgroup", "0::/u\n4:memory:/g\n"},
        {v2 + "/u/memory.max", "209715200\n"},
        {v1 + "/g/memory.limit_in_bytes", "104857600\n"},
        {"/proc/meminfo", "MemAvailable: 1048576 kB\n"}},
       kNone,
       kNone,
       fifteenSixteenths(100 * kMiB)},
      {"unreadable figures",
       {{"/proc/self/cgroup", "0::/g\n"},
        {v2 + "/g/memory.max", "lots\n"},
        {"/proc/meminfo", "MemAvailable: many kB\n"}},
       kNone,
       kNone,
       kNone},
      {"an address-space limit lower than the rest",
       {{"/proc/meminfo", "MemAvailable: 1048576 kB\n"}},
       64 * kMiB,
       kNone,
       64 * kMiB},
      {"a data limit lower than the rest",
       {{"/proc/meminfo", "MemAvailable: 1048576 kB\n"}},
       kNone,
       64 * kMiB,
       64 * kMiB},
  };
  for (const Case& c : cases) {
    FakeMemory system;
    system.files = c.files;
    system.addressSpace = c.addressSpace;
    system.data = c.data;
    EXPECT_EQ(memoryBudget(&system), c.budget) << c.label;
  }
}

// The budget is held to from the first time the heap passes
// kMemoryFirstLook: the data-size limit is set there, and the first
// allocation refused there learns the budget and sets the limit to it.
TEST(MemoryBudgetTest, IsLearntWhenTheHeapFirstPassesTheFirstLook) {
  const std::map<std::string, std::string> files = {
      {"/proc/self/cgroup", "0::/g\n"},
      {"/sys/fs/cgroup/g/memory.max", "104857600\n"},
      {"/sys/fs/cgroup/g/memory.current", "52428800\n"},
      {"/proc/self/status", "Name: examscores\nRssAnon:   8192 kB\n"}};
  // 58 MiB less a sixteenth is 54.375 MiB, just below the 60 MiB starting limit tried next.
  const std::uint64_t budget = fifteenSixteenths(100 * kMiB - 50 * kMiB + 8 * kMiB);
  for (const std::uint64_t data : {kNone, 256 * kMiB, 60 * kMiB, kMemoryFirstLook}) {
    const std::string label = "started with a data limit of " + std::to_string(data);
    FakeMemory system;
    system.files = files;
    system.data = data;
    holdToMemoryBudget(&system);
    // A starting limit equal to the first look counts as low enough already: no limit is set and
    // no handler installed. The null check also relies on earlier rounds having removed theirs.
    if (data <= kMemoryFirstLook) {
      EXPECT_TRUE(system.dataLimitsSet.empty()) << label;
      EXPECT_EQ(std::get_new_handler(), nullptr) << label;
      continue;
    }
    EXPECT_EQ(system.dataLimitsSet, std::vector<std::uint64_t>{kMemoryFirstLook}) << label;
    const std::new_handler firstLook = std::get_new_handler();
    // Fatal, because the pointer is called next.
    ASSERT_NE(firstLook, nullptr) << label;
    // Stands in for a refused allocation. The handler takes no arguments yet acts on `system`,
    // which must therefore still be alive here.
    firstLook();
    // The limit as it was while the figures are read, then the budget.
    std::vector<std::uint64_t> expected = {kMemoryFirstLook, data};
    // With a 256 MiB start the whole sequence is the first look, 256 MiB, then 54.375 MiB.
    if (budget < data) expected.push_back(budget);
    EXPECT_EQ(system.dataLimitsSet, expected) << label;
    // With no handler left, a later refused allocation throws std::bad_alloc instead of learning
    // the budget again.
    EXPECT_EQ(std::get_new_handler(), nullptr) << label;
  }
}

}  // namespace
