// An output written through one large buffer into an OutputTarget, which
// decides where the bytes go and how the earlier file is replaced
// (platform.h).
#ifndef EXAMSCORES_OUTPUT_FILE_H_
#define EXAMSCORES_OUTPUT_FILE_H_

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform.h"
#include "status.h"

class OutputFile {
 public:
  OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Starts the new content of `path`; a new file gets permission bits
  // `mode` before the umask. "open PATH: ..." on failure. A regular file
  // being replaced or written in place is not touched before finish();
  // what goes through a descriptor or to a device goes out as it is
  // written (platform.h).
  Status create(const std::string& path, unsigned mode) { return target_.open(path, mode); }

  // Writes to standard output, which finish() leaves open; failures name it
  // `label`.
  void attachStandardOutput(std::string label) { target_.attachStandardOutput(std::move(label)); }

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
  // pointer; keep(k) then keeps the first k of them.
  char* reserve(std::size_t n) {
    if (kBufferSize - used_ < n) drain();
    return buffer_.get() + used_;
  }
  void keep(std::size_t n) { used_ += n; }

  // Writes out everything appended so far; "write PATH: ..." if this or an
  // earlier write failed.
  Status flush();

  // Flushes and puts the new content in place; "write PATH: ..." if a
  // write, the sync, the close or the replacement failed.
  Status finish();

  // After finish(), where the bytes went if through a descriptor other
  // bytes share (platform.h).
  const WrittenRange& written() const { return target_.written(); }

  static constexpr std::size_t kBufferSize = std::size_t{1} << 20;

 private:
  void appendInPieces(std::string_view text);
  void drain();

  OutputTarget target_;
  Status failure_;  // the first failed write; later ones are not tried
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

#endif  // EXAMSCORES_OUTPUT_FILE_H_
