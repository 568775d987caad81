#include "line_reader.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr std::size_t kBlockSize = std::size_t{1} << 20;

// The block at `old` (nullptr for none) grown to `size` bytes, keeping its
// content, in place where the heap allows; std::bad_alloc, leaving `old`
// as it was, when there is no memory for it. As operator new does, a
// failure first calls the new-handler, which may make room.
char* reallocate(char* old, std::size_t size) {
  for (;;) {
    if (void* p = std::realloc(old, size)) return static_cast<char*>(p);
    const std::new_handler makeRoom = std::get_new_handler();
    if (makeRoom == nullptr) throw std::bad_alloc();
    makeRoom();
  }
}

}  // namespace

LineReader::LineReader(InputFile* file, bool inPieces)
    : file_(file),
      buffer_(reallocate(nullptr, kBlockSize + kPadding)),
      capacity_(kBlockSize),
      inPieces_(inPieces) {}

Status LineReader::nextAfterFill(std::string_view* line, bool* atEnd) {
  *atEnd = false;
  for (;;) {
    scanned_ = end_;  // no line feed up to here
    if (inputEnded_) {
      if (begin_ == end_)
        *atEnd = true;
      else
        takeLineEndingAt(buffer_.get() + end_, line);  // an unterminated last line
      return Status();
    }
    if (inPieces_ && end_ - begin_ == capacity_) {  // a line that fills the buffer
      piece_ = true;
      takeLineEndingAt(buffer_.get() + end_, line);
      return Status();
    }
    Status status = fill();
    if (!status.ok()) return status;
    const void* feed = std::memchr(buffer_.get() + scanned_, '\n', end_ - scanned_);
    if (feed != nullptr) {
      takeLineEndingAt(static_cast<const char*>(feed) + 1, line);
      return Status();
    }
  }
}

Status LineReader::nextLines(std::string_view* lines, bool* atEnd) {
  // The last line feed in the buffer ends the lines handed out; the bytes
  // after it are the start of a line still being read.
  piece_ = false;
  const char* const start = buffer_.get() + scanned_;
  const char* stop = buffer_.get() + end_;
  while (stop > start && stop[-1] != '\n') --stop;
  if (stop == start) return nextAfterFill(lines, atEnd);  // one line, read whole
  *atEnd = false;
  takeLineEndingAt(stop, lines);
  return Status();
}

// Moves the partial line to the front, grows the buffer when the line
// fills it, and reads one more block.
Status LineReader::fill() {
  const std::size_t kept = end_ - begin_;
  if (kept == capacity_) {
    // The whole buffer is one line (so begin_ is 0): double it, in place
    // when the memory after it is free.
    char* const bigger = reallocate(buffer_.get(), capacity_ * 2 + kPadding);
    buffer_.release();  // moved or grown: `bigger` owns it now
    buffer_.reset(bigger);
    capacity_ *= 2;
  } else if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, kept);
  }
  scanned_ -= begin_;
  begin_ = 0;
  end_ = kept;
  std::size_t got = 0;
  Status status = file_->read(buffer_.get() + end_, capacity_ - end_, &got);
  if (!status.ok()) return status;
  if (got == 0) inputEnded_ = true;
  end_ += got;
  std::memset(buffer_.get() + end_, 0, kPadding);
  return Status();
}
