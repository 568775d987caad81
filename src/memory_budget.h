// How much memory a run may take: learnt from the system at start, and held
// to, so that a run that would take more fails its allocation and ends with
// "memoria insufficiente" instead of being killed by the system (or
// stalling the whole machine before that, where there is no swap).
//
// The budget is the least of:
// - for each control group the process is in that limits memory (cgroup v2
//   memory.max, v1 memory.limit_in_bytes, the process's own group and each
//   above it): fifteen sixteenths of what the group has left, its limit
//   less what it already holds that cannot be reclaimed (its usage less its
//   file pages);
// - fifteen sixteenths of the memory the system has available
//   (MemAvailable) and of its free swap;
// - the limits on the address space and the data size (RLIMIT_AS,
//   RLIMIT_DATA), as they stand.
// The sixteenth left is for what is charged besides the heap: the stack,
// page tables, the kernel's own, the rest of the system.
// The budget is held to by the data-size limit (RLIMIT_DATA), so that the
// heap cannot grow past it: the kernel checks it when the heap grows, and
// nothing is checked in the tool's own loops.
#ifndef EXAMSCORES_MEMORY_BUDGET_H_
#define EXAMSCORES_MEMORY_BUDGET_H_

#include <cstdint>
#include <string>

// What the budget is learnt from and held by: the system's figures, which a
// test can fake.
class MemorySystem {
 public:
  static constexpr std::uint64_t kUnlimited = UINT64_MAX;

  virtual ~MemorySystem() = default;
  // Sets `*text` to the content of the small system file at `path`
  // (/proc/self/cgroup, a group's memory.max, /proc/meminfo); false where it
  // cannot be read.
  virtual bool readText(const std::string& path, std::string* text) = 0;
  // The soft limits on the address space and on the data size, in bytes;
  // kUnlimited for none.
  virtual std::uint64_t addressSpaceLimit() = 0;
  virtual std::uint64_t dataLimit() = 0;
  // Sets the soft limit on the data size to `bytes`; false where the
  // system has none or refused it.
  virtual bool setDataLimit(std::uint64_t bytes) = 0;
};

// The system's own figures: /proc and /sys on Linux, the resource limits on
// every POSIX system. On Windows none: there an allocation past the
// system's commit limit or a job's memory limit already fails, and nothing
// overcommits. In a build with AddressSanitizer the data size is not
// limited: its shadow memory counts as data.
MemorySystem& systemMemory();

// The budget (see above) from the figures of `system`;
// MemorySystem::kUnlimited where none of them bounds it.
std::uint64_t memoryBudget(MemorySystem* system);

// Learns the budget from `system` and, where it is below the data-size
// limit, lowers that limit to it. Call once, at start.
void holdToMemoryBudget(MemorySystem* system = &systemMemory());

#endif  // EXAMSCORES_MEMORY_BUDGET_H_
