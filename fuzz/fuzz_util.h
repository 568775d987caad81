// Shared by the fuzz targets: a scratch file rewritten on every input, and
// a check that stops the fuzzer.
#ifndef EXAMSCORES_FUZZ_UTIL_H_
#define EXAMSCORES_FUZZ_UTIL_H_

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "table_entries.h"

// A file of this process's own, holding `bytes`; its path.
inline const std::string& scratchFileWith(std::string_view bytes) {
  static const std::string path = [] {
    char name[] = "/tmp/examscores-fuzz-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) std::abort();
    close(fd);
    return std::string(name);
  }();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
      std::fclose(f) != 0)
    std::abort();
  return path;
}

// Stops the fuzzer with `what` when `ok` is false.
inline void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
  }
}

#endif  // EXAMSCORES_FUZZ_UTIL_H_
