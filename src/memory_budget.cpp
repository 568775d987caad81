#include "memory_budget.h"

#include <algorithm>
#include <charconv>
#include <new>
#include <string_view>

namespace {

constexpr std::uint64_t kUnlimited = MemorySystem::kUnlimited;
// cgroup v1 writes "no limit" as the largest count of pages near 2^63.
constexpr std::uint64_t kNoGroupLimit = std::uint64_t{1} << 62;

// Fifteen sixteenths of `bytes`: the rest is for what is charged besides
// the heap.
std::uint64_t mostOf(std::uint64_t bytes) { return bytes - bytes / 16; }

// The decimal number at the start of `text`, after any blanks; false where
// there is none (as in "max").
bool parseNumber(std::string_view text, std::uint64_t* value) {
  const std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return false;
  const char* begin = text.data() + start;
  const auto [end, error] = std::from_chars(begin, text.data() + text.size(), *value);
  return error == std::errc() && end != begin;
}

// The first line of `*text`, without its line feed, taken off `*text`.
std::string_view takeLine(std::string_view* text) {
  const std::size_t feed = text->find('\n');
  const std::string_view line = text->substr(0, feed);
  text->remove_prefix(feed == std::string_view::npos ? text->size() : feed + 1);
  return line;
}

// The number after `key` in a listing of one "key value" or "Key: value kB"
// a line (memory.stat, /proc/meminfo); false where there is none.
bool fieldOf(std::string_view text, std::string_view key, std::uint64_t* value) {
  while (!text.empty()) {
    std::string_view line = takeLine(&text);
    if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0) continue;
    line.remove_prefix(key.size());
    if (line[0] == ':') line.remove_prefix(1);
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) return parseNumber(line, value);
  }
  return false;
}

// The path of the process's group in /proc/self/cgroup's listing `text`:
// the unified hierarchy's ("0::PATH") for cgroup v2, else the memory
// controller's ("N:...,memory,...:PATH"); false where it has none.
bool groupPath(std::string_view text, bool v2, std::string* path) {
  while (!text.empty()) {
    const std::string_view line = takeLine(&text);
    const std::size_t first = line.find(':');
    const std::size_t second = line.find(':', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) continue;
    const std::string_view id = line.substr(0, first);
    const std::string controllers =
        "," + std::string(line.substr(first + 1, second - first - 1)) + ",";
    const bool match =
        v2 ? id == "0" && controllers == ",," : controllers.find(",memory,") != std::string::npos;
    if (match) {
      *path = std::string(line.substr(second + 1));
      return true;
    }
  }
  return false;
}

// What the group in `folder` has left for the process, which holds `own`
// bytes of it: its limit less what it holds that cannot be reclaimed (its
// usage less its file pages, which the kernel can drop or write out) but
// the process's own; kUnlimited where it has no limit.
std::uint64_t leftInGroup(MemorySystem* system, const std::string& folder, bool v2,
                          std::uint64_t own) {
  std::string text;
  std::uint64_t limit = 0;
  if (!system->readText(folder + (v2 ? "/memory.max" : "/memory.limit_in_bytes"), &text) ||
      !parseNumber(text, &limit) || limit >= kNoGroupLimit)
    return kUnlimited;
  std::uint64_t usage = 0, active = 0, inactive = 0;
  if (system->readText(folder + (v2 ? "/memory.current" : "/memory.usage_in_bytes"), &text))
    parseNumber(text, &usage);
  if (system->readText(folder + "/memory.stat", &text)) {
    // v1's own fields leave out the groups below; its total_ ones do not.
    fieldOf(text, v2 ? "active_file" : "total_active_file", &active);
    fieldOf(text, v2 ? "inactive_file" : "total_inactive_file", &inactive);
  }
  std::uint64_t held = usage - std::min(usage, active + inactive);
  held -= std::min(held, own);
  return limit - std::min(limit, held);
}

// The least left in the process's group of the hierarchy mounted at `root`
// and in every group above it, up to `root` itself. A container that shows
// its own group at `root` (with no namespace of its own for the groups)
// names a path that is not there: then `root` alone counts.
std::uint64_t leftInGroups(MemorySystem* system, const std::string& cgroupList,
                           const std::string& root, bool v2, std::uint64_t own) {
  std::string path;
  if (!groupPath(cgroupList, v2, &path) || path.empty() || path[0] != '/') return kUnlimited;
  std::uint64_t least = kUnlimited;
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    least = std::min(least, leftInGroup(system, root + (path == "/" ? "" : path), v2, own));
    if (path == "/") return least;
    path.erase(std::max<std::size_t>(path.rfind('/'), 1));
  }
}

// `kilobytes` in bytes, kUnlimited where that does not fit.
std::uint64_t fromKilobytes(std::uint64_t kilobytes) {
  return kilobytes > kUnlimited / 1024 ? kUnlimited : kilobytes * 1024;
}

std::uint64_t saturatingSum(std::uint64_t a, std::uint64_t b) {
  return a > kUnlimited - b ? kUnlimited : a + b;
}

// The memory the process holds that nothing else could use while it runs
// (its resident anonymous pages); 0 where the system does not say.
std::uint64_t ownMemory(MemorySystem* system) {
  std::string text;
  std::uint64_t kilobytes = 0;
  if (!system->readText("/proc/self/status", &text) || !fieldOf(text, "RssAnon", &kilobytes))
    return 0;
  return fromKilobytes(kilobytes);
}

// What the system has available, with the process's `own`, less a
// sixteenth; kUnlimited where it does not say.
std::uint64_t availableToAll(MemorySystem* system, std::uint64_t own) {
  std::string text;
  std::uint64_t available = 0, swap = 0;
  if (!system->readText("/proc/meminfo", &text) || !fieldOf(text, "MemAvailable", &available))
    return kUnlimited;
  fieldOf(text, "SwapFree", &swap);
  return mostOf(saturatingSum(saturatingSum(fromKilobytes(available), fromKilobytes(swap)), own));
}

// The least of the budget's bounds but the data-size limit.
std::uint64_t budgetBesidesDataLimit(MemorySystem* system) {
  const std::uint64_t own = ownMemory(system);
  std::uint64_t budget = std::min(system->addressSpaceLimit(), availableToAll(system, own));
  std::string cgroups;
  if (system->readText("/proc/self/cgroup", &cgroups)) {
    for (const bool v2 : {true, false}) {
      const std::uint64_t left =
          leftInGroups(system, cgroups, v2 ? "/sys/fs/cgroup" : "/sys/fs/cgroup/memory", v2, own);
      if (left != kUnlimited) budget = std::min(budget, mostOf(left));
    }
  }
  return budget;
}

// What holdToMemoryBudget() holds to: the system, and its data-size limit
// as the process was started with it.
MemorySystem* heldSystem = nullptr;
std::uint64_t startingDataLimit = kUnlimited;

// The new-handler called when the heap first fails to grow past
// kMemoryFirstLook: learns the budget and sets the data-size limit to it, then
// leaves the allocation to be tried again (and to fail for good, with no
// handler left, if that left no room).
void learnBudgetAtFirstLook() {
  std::set_new_handler(nullptr);
  // The limit as it was, so that learning has room to allocate.
  (void)heldSystem->setDataLimit(startingDataLimit);
  const std::uint64_t budget = std::min(budgetBesidesDataLimit(heldSystem), startingDataLimit);
  if (budget < startingDataLimit) (void)heldSystem->setDataLimit(budget);
}

}  // namespace

std::uint64_t memoryBudget(MemorySystem* system) {
  return std::min(budgetBesidesDataLimit(system), system->dataLimit());
}

void holdToMemoryBudget(MemorySystem* system) {
  heldSystem = system;
  startingDataLimit = system->dataLimit();
  if (startingDataLimit <= kMemoryFirstLook || !system->setDataLimit(kMemoryFirstLook)) return;
  std::set_new_handler(learnBudgetAtFirstLook);
}
