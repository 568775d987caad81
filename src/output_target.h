// Where the bytes of one output go, chosen when it is opened (the manual's
// REPLACING FILES says the same for the user):
// - the path is walked as path_walk.h says: a symbolic link in a sticky
//   world-writable folder owned by neither the caller nor the folder's
//   owner is refused ("open PATH: Permission denied") wherever it is met;
// - a path that names one of the process's open descriptors (/dev/stdout,
//   /dev/fd/N, /proc/self/fd/N, /proc/PID/fd/N, or the file standard output
//   or standard error already writes to) is written through that
//   descriptor, in order with the console lines, and never replaced or
//   synced;
// - a regular file, or a name with no file yet, gets its new content in a
//   temporary file beside it, synced to disk and then renamed over it, so
//   the name holds the earlier file or the complete new one. An existing
//   file is replaced only when the new one verifiably carries its identity
//   (file_identity.h); where not, where the folder takes no new file or
//   keeps every name (append-only), or where the system refuses the rename,
//   it is written in place, once the complete content exists elsewhere and
//   the file has room for it (in_place_write.h);
// - anything else (a terminal, a device, a FIFO) is opened and written
//   directly.
// On Windows a read-only file is written in place, and a file another
// program holds open is waited for up to two seconds before it is written
// in place.
//
// Failures carry the system's own description: "open PATH: ...",
// "write PATH: ...".
#ifndef EXAMSCORES_OUTPUT_TARGET_H_
#define EXAMSCORES_OUTPUT_TARGET_H_

#include <cstddef>
#include <memory>
#include <string>

#include "file_system.h"
#include "process.h"
#include "status.h"
#include "written_range.h"

class OutputTarget {
 public:
  OutputTarget();
  // The files of `fs`, for a test.
  explicit OutputTarget(FileSystem* fs, Process* process = &systemProcess());
  ~OutputTarget();  // without commit(), the earlier file is left as it was
  OutputTarget(const OutputTarget&) = delete;
  OutputTarget& operator=(const OutputTarget&) = delete;

  // Opens the output at `path`; a new file gets the permission bits
  // `mode` before the umask (or the folder's default access control list).
  // "open PATH: ..." on failure.
  Status open(const std::string& path, unsigned mode);

  // Writes to the process's standard output, which commit() leaves open;
  // failures name it `label`.
  void attachStandardOutput(std::string label);

  // Writes all `size` bytes; "write PATH: ..." on failure.
  Status write(const char* data, std::size_t size);

  // Puts the content written in place of the earlier file (see above) and
  // closes it; "write PATH: ..." if syncing, closing or the replacement
  // failed, and then the earlier file is as it was wherever it could be kept.
  Status commit();

  // After commit(), where the bytes went if through a shared descriptor.
  const WrittenRange& written() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

#endif  // EXAMSCORES_OUTPUT_TARGET_H_
