/*
 * Shrinks a memory range inward to 2 MiB boundaries, then advises the kernel about what remains.
 */
#include "huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

void adviseHugePages(void* start, std::size_t bytes) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto first = reinterpret_cast<std::uintptr_t>(start);
  const std::uintptr_t begin = (first + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (first + bytes) & ~(kHugePage - 1);
  // A range from 1 MiB to 1.5 MiB gives begin 2 MiB and end 0, whose unsigned difference would
  // wrap.
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}
