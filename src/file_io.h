// Files opened by the operation that uses them and closed on every way out
// of it. Failures carry the operating system's own description:
// "open PATH: ...", "read PATH: ...", "write PATH: ...".
#ifndef EXAMSCORES_FILE_IO_H_
#define EXAMSCORES_FILE_IO_H_

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "status.h"

// "OPERATION PATH: " followed by the system's description of `errorNumber`.
Status systemError(std::string_view operation, std::string_view path, int errorNumber);

// A file opened for reading, closed when the object goes.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens `path` for reading; "open PATH: ..." on failure.
  Status open(const std::string& path);

  // Reads up to `capacity` bytes into `buffer`, setting `*got` to the count
  // read (0 only at the end of the input); "read PATH: ..." on failure.
  Status read(char* buffer, std::size_t capacity, std::size_t* got);

 private:
  int fd_ = -1;
  std::string path_;
};

// A file written through one large buffer. Each write failure is kept and
// reported by flush() or close(); once a write has failed, nothing more
// is written.
class OutputFile {
 public:
  OutputFile();
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates `path`, or empties it if present, with permission bits `mode`
  // before the umask; "open PATH: ..." on failure.
  Status create(const std::string& path, mode_t mode);

  // Writes to an already open descriptor that close() leaves open (standard
  // output); failures name it `label`.
  void attach(int fd, std::string label);

  void append(std::string_view text);
  void append(char c) {
    if (used_ == kBufferSize) drain();
    buffer_[used_++] = c;
  }
  // Room for at least `n` (at most kBufferSize) bytes at the returned
  // pointer; commit(k) then keeps the first k of them.
  char* reserve(std::size_t n) {
    if (kBufferSize - used_ < n) drain();
    return buffer_.get() + used_;
  }
  void commit(std::size_t n) { used_ += n; }

  // Writes out everything appended so far; "write PATH: ..." if this or an
  // earlier write failed or was short.
  Status flush();

  // Flushes, then closes a created file; "write PATH: ..." if a write or
  // the close failed.
  Status close();

  static constexpr std::size_t kBufferSize = std::size_t{1} << 20;

 private:
  void drain();

  int fd_ = -1;
  bool owned_ = false;
  int writeError_ = 0;
  std::string path_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

#endif  // EXAMSCORES_FILE_IO_H_
