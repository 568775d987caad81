// A file written through one large buffer, replaced whole or not at all.
//
// A path naming a regular file, or nothing yet, is never written in place:
// the content goes to a new temporary file in the same directory as the
// final file (after symbolic links), which takes the final file's name
// only once it is completely written and closed. On every failure, and
// when the object goes before close() has succeeded, the temporary file is
// removed and the earlier file is exactly as it was. The replacement is
// whole against a crash of the process, not against a power loss: nothing
// is synced to disk. Other paths (a terminal, a device, a FIFO) are
// written directly, as is a file whose directory does not allow a new one.
#ifndef EXAMSCORES_OUTPUT_FILE_H_
#define EXAMSCORES_OUTPUT_FILE_H_

#include <sys/types.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "status.h"

class OutputFile {
 public:
  OutputFile();
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Starts the new content of `path`. A new file gets permission bits
  // `mode` before the umask; an existing one keeps its bits, and its owner
  // where the process may set it. "open PATH: ..." on failure.
  Status create(const std::string& path, mode_t mode);

  // Writes to an already open descriptor that close() leaves open (standard
  // output); failures name it `label`.
  void attach(int fd, std::string label);

  void append(std::string_view text) {
    if (text.size() > kBufferSize - used_) return appendInPieces(text);
    std::memcpy(buffer_.get() + used_, text.data(), text.size());
    used_ += text.size();
  }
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

  // Flushes, closes a created file and puts it in place of the earlier
  // one; "write PATH: ..." if a write, the close or the replacement failed.
  Status close();

  static constexpr std::size_t kBufferSize = std::size_t{1} << 20;

 private:
  void appendInPieces(std::string_view text);
  void drain();
  int openTemporary(const std::string& target, const struct stat* existing, mode_t mode);
  void discardTemporary();

  int fd_ = -1;
  bool owned_ = false;
  int writeError_ = 0;
  std::string path_;
  std::string target_;     // the file the temporary replaces
  std::string temporary_;  // empty unless a temporary file exists
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

#endif  // EXAMSCORES_OUTPUT_FILE_H_
