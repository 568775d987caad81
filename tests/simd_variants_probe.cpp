// Prints the names of the SIMD variants this build holds and this machine
// runs, narrowest first, on one line: what a test sees the tool choose from
// under a given environment.
#include <cstdio>

#include "simd_variants.h"

int main() {
  const char* separator = "";
  for (SimdVariant variant : runnableSimdVariants()) {
    std::printf("%s%s", separator, simdVariantName(variant));
    separator = " ";
  }
  std::printf("\n");
  return 0;
}
