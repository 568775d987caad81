#include "heap.h"

#include <cstdlib>  // defines __GLIBC__ with the GNU C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void keepFreedMemory() {
#if defined(__GLIBC__)
  // Blocks up to 1 GiB from the heap; a larger one still gets a mapping,
  // given back as soon as it is freed.
  constexpr int kLargestHeapBlock = 1 << 30;
  mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
  mallopt(M_TRIM_THRESHOLD, kLargestHeapBlock);
#endif
}
