// What the tool asks of the operating system: reading the input, the
// identity of files, writing an output where the user means it, the
// standard streams, and what a signal does to a run. This header is the
// whole of it. platform_policy.cpp implements it on every system over the
// file primitives of file_system.h (file_system_posix.cpp,
// file_system_windows.cpp); Windows resolves a path itself, so it has no
// links to walk, no sticky folders and no descriptor paths.
//
// Failures carry the system's own description: "open PATH: ...",
// "read PATH: ...", "write PATH: ...".
#ifndef EXAMSCORES_PLATFORM_H_
#define EXAMSCORES_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "file_system.h"
#include "status.h"

// "OPERATION PATH: " followed by the system's description of the error
// number `errorNumber` as a primitive of file_system.h gives it (an errno
// value; on Windows one that may carry the system's code, described in
// the user's language).
Status systemError(std::string_view operation, std::string_view path, int errorNumber);

// The system's description of `errorNumber` (as systemError() takes it),
// without a final full stop: strerror's on POSIX systems, the text of
// Windows (FormatMessageW's) on Windows.
std::string describeSystemError(int errorNumber);

// Where an output's bytes went when they were written through a descriptor
// that other bytes share (/dev/stdout to a log file): reading that file
// back whole would read the others too.
struct WrittenRange {
  bool shared = false;   // written through such a descriptor
  bool regular = false;  // a regular file, where the bytes can be read again
  std::uint64_t start = 0, length = 0;
};

// A file opened for reading, closed when the object goes.
class InputFile {
 public:
  InputFile();
  explicit InputFile(FileSystem* fs);  // the files of `fs`, for a test
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens `path` for reading; "open PATH: ..." on failure.
  Status open(const std::string& path);

  // As open(), for reading back a file the tool has just written, found
  // as an output is (the same links refused): a pipe, FIFO, socket or
  // terminal cannot be read again (reading it would wait, or take bytes
  // meant for whoever reads it) and fails, without being read or waited
  // for, with "read PATH: Illegal seek". Bytes written through a shared
  // descriptor (`written`, when given and shared) are read back exactly:
  // the `length` bytes from `start`, and the same failure where they are
  // not in a regular file.
  Status openToReadBack(const std::string& path, const WrittenRange* written = nullptr);

  // Reads up to `capacity` bytes into `buffer`, setting `*got` to the count
  // read (0 only at the end of the input); "read PATH: ..." on failure.
  Status read(char* buffer, std::size_t capacity, std::size_t* got);

  // Whether the open file is a regular file, which can be read again; if
  // so sets `*size` to its present size.
  bool regularFileSize(std::size_t* size) const;

  // Goes back to the start of a regular file; "read PATH: ..." on failure.
  Status rewind();

 private:
  FileSystem* fs_;
  Handle file_;
  std::string path_;
  std::uint64_t start_ = 0;  // where reading starts, and how much of it there is
  std::uint64_t left_ = ~std::uint64_t{0};
  std::uint64_t length_ = ~std::uint64_t{0};
};

// Where the bytes of one output go, chosen when it is opened (the manual's
// REPLACING FILES says the same for the user):
// - the path is walked a name at a time; a symbolic link in a sticky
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
//   file is replaced only when the new one verifiably carries its owner,
//   group, mode, access control list and extended attributes; where not,
//   where the folder takes no new file or keeps every name (append-only),
//   or where the system refuses the rename, it is written in place, once
//   the complete content exists elsewhere and the file has room for it;
// - anything else (a terminal, a device, a FIFO) is opened and written
//   directly.
// On Windows, the temporary is given the earlier file's attributes and
// replaces it only where its owner and access control list, as its folder
// hands them down, equal the earlier file's (a list is never copied); a
// read-only file is written in place, and a file another program holds
// open is waited for up to two seconds before it is written in place.
class OutputTarget {
 public:
  OutputTarget();
  explicit OutputTarget(FileSystem* fs);  // the files of `fs`, for a test
  ~OutputTarget();                        // without commit(), the earlier file is left as it was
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

// What `path` names, as a key equal to another path's key exactly when
// both name the same file: an existing regular file by its identity; when
// `output` is set, a name with no file yet by its folder's identity and its
// final name after links (on Windows the name the system opens, in upper
// case). Empty for what is not a file (a device, a terminal, a FIFO) or
// cannot be told.
std::string fileKey(const std::string& path, bool output);
std::string fileKey(FileSystem* fs, const std::string& path, bool output);

// The process's arguments, the program's name first, as UTF-8 text: `argv`
// itself on POSIX systems, the wide command line converted on Windows,
// where `argv` holds them in the ANSI code page.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Ignores the signals that would end the process on a closed pipe or a
// file-size limit, so the write that meets them fails like any other. The
// signals that ask a process to stop (interrupt, terminate, hang-up, quit,
// alarms, user signals, processor-time limits) remove the temporary file
// being written, then end the process as they would have; one the process
// was started with ignored stays ignored. On Windows, Ctrl+C, Ctrl+Break
// and the console's closing remove it the same way. Call once, first.
void setSignalDispositions();

// Writes `text` straight to standard output (`toError` false) or standard
// error, without any buffer; false if that failed.
bool writeStandardStream(bool toError, std::string_view text);

#endif  // EXAMSCORES_PLATFORM_H_
