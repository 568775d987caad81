// Where an output's bytes went when they were written through a descriptor
// that other bytes share (/dev/stdout to a log file): reading that file
// back whole would read the others too.
#ifndef EXAMSCORES_WRITTEN_RANGE_H_
#define EXAMSCORES_WRITTEN_RANGE_H_

#include <cstdint>

struct WrittenRange {
  bool shared = false;   // written through such a descriptor
  bool regular = false;  // a regular file, where the bytes can be read again
  std::uint64_t start = 0, length = 0;
};

#endif  // EXAMSCORES_WRITTEN_RANGE_H_
