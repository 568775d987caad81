// How much memory a run may take, and the process held to it, so that a
// run that would take more fails its allocation and ends with "memoria
// insufficiente" instead of being killed by the system (or stalling the
// whole machine before that, where there is no swap).
//
// The budget is the least of:
// - for each control group the process is in that limits memory (cgroup v2
//   memory.max, v1 memory.limit_in_bytes, the process's own group and each
//   above it): fifteen sixteenths of what the group has left, its limit
//   less what it holds that cannot be reclaimed (its usage less its file
//   pages), the process's own memory counted as left;
// - fifteen sixteenths of the memory the system has available
//   (MemAvailable), of its free swap and of the process's own memory;
// - the limits on the address space and the data size (RLIMIT_AS,
//   RLIMIT_DATA) the process was started with.
// The sixteenth left is for what is charged besides the heap: the stack,
// page tables, the kernel's own, the rest of the system.
//
// The budget is held to by the data-size limit (RLIMIT_DATA): the kernel
// refuses the heap's growth past it. It is learnt only when the heap first
// grows past kMemoryFirstLook, so that a small run reads none of the
// system's figures; nothing is checked in the tool's own loops.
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

// The heap the process may have before the budget is learnt.
constexpr std::uint64_t kMemoryFirstLook = std::uint64_t{8} << 20;

// The budget (see above) from the figures of `system` as they are now;
// MemorySystem::kUnlimited where none of them bounds it.
std::uint64_t memoryBudget(MemorySystem* system);

// Holds the process to its budget: lowers the data-size limit to
// kMemoryFirstLook, where it is higher, and sets a new-handler which, when
// an allocation first fails there, learns the budget from `system`, sets
// the limit to it and lets the allocation be tried again. Call once, at
// start, before any other new-handler is set. Memory taken with malloc()
// must call the new-handler as operator new does.
void holdToMemoryBudget(MemorySystem* system = &systemMemory());

#endif  // EXAMSCORES_MEMORY_BUDGET_H_
