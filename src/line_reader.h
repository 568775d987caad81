// Splits a file into lines, reading it sequentially in large blocks (it may
// be a pipe or a device). A line holds its terminating line feed; an
// unterminated last line is still a line, without one. Lines of any length
// are assembled whole; memory grows with the longest line only. Every line
// is followed in memory by at least kPadding readable bytes, so that a
// parser may read a few words at a time past its end.
#ifndef EXAMSCORES_LINE_READER_H_
#define EXAMSCORES_LINE_READER_H_

#include <cstddef>
#include <memory>
#include <string_view>

#include "fileio.h"
#include "status.h"

class LineReader {
 public:
  static constexpr std::size_t kPadding = 64;

  explicit LineReader(InputFile* file);

  // Sets `*line` to the next line, valid until the next call, or sets
  // `*atEnd` at the end of the input. Fails with the file's read error.
  Status next(std::string_view* line, bool* atEnd);

 private:
  Status fill();

  InputFile* file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  std::size_t begin_ = 0;    // start of the line being assembled
  std::size_t scanned_ = 0;  // bytes before this hold no line feed of that line
  std::size_t end_ = 0;
  bool inputEnded_ = false;
};

#endif  // EXAMSCORES_LINE_READER_H_
