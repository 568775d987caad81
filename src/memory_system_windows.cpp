// Windows commits every allocation: one past the system's commit limit, or
// past the memory limit of a job the process is in, fails at once, and the
// tool says "memoria insufficiente". So no figure is read and no limit set.
#include "memory_budget.h"

namespace {

class WindowsMemory : public MemorySystem {
 public:
  bool readText(const std::string&, std::string*) override { return false; }
  std::uint64_t addressSpaceLimit() override { return kUnlimited; }
  std::uint64_t dataLimit() override { return kUnlimited; }
  bool setDataLimit(std::uint64_t) override { return false; }
};

}  // namespace

MemorySystem& systemMemory() {
  static WindowsMemory memory;
  return memory;
}
