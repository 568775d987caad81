// An existing file written in place without being lost to a failure that
// could be seen first: the new content is kept whole elsewhere (in memory
// while small, then in an unnamed scratch file in the system's folder for
// temporary files, or in memory still where none can be made), the file is
// given room for all of it, and only then is it written from the start,
// cut to its new length and synced.
#ifndef EXAMSCORES_IN_PLACE_WRITE_H_
#define EXAMSCORES_IN_PLACE_WRITE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "file_system.h"
#include "process.h"

// Puts the `size` bytes of `from` (a file) or, where `from` is null, of
// `memory` into `target`: room for all of them is set aside first, so
// that a full disk, a quota or a file-size limit fails while the earlier
// content is whole; then they are written from the start, the file cut to
// their length and synced, with the stop signals held, so that a stop is
// acted on once the file is whole. Returns 0, or the error number.
int copyIntoFile(FileSystem& fs, Process& process, const Handle& target, const Handle* from,
                 const std::string& memory, std::uint64_t size);

// The new content of a file written in place, until it is copied in.
class InPlaceContent {
 public:
  InPlaceContent(FileSystem& fs, Process& process) : fs_(fs), process_(process) {}

  // Keeps `n` more bytes: in a scratch file past 8 MiB, and in memory
  // again where the scratch file runs out of room. Returns 0, or the error
  // number.
  int append(const char* data, std::size_t n);

  // Copies everything kept into `target` (copyIntoFile()). Returns 0, or
  // the error number.
  int copyInto(const Handle& target);

  // The scratch file, while there is one.
  Handle* scratch() { return &scratch_; }

 private:
  int createScratch();
  int backToMemory();

  FileSystem& fs_;
  Process& process_;
  Handle scratch_;
  std::string memory_;
  std::uint64_t size_ = 0;
  bool scratchFull_ = false;  // the scratch file's folder has no more room
};

#endif  // EXAMSCORES_IN_PLACE_WRITE_H_
