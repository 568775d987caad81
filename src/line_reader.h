// Splits a file into lines, reading it sequentially in large blocks (it may
// be a pipe or a device). A line holds its terminating line feed; an
// unterminated last line is still a line, without one. Lines of any length
// are assembled whole, memory growing with the longest line only, unless
// the reader gives long lines in pieces (see nextLines()). Every line
// is followed in memory by at least kPadding readable bytes, so that a
// parser may read a few words at a time past its end.
#ifndef EXAMSCORES_LINE_READER_H_
#define EXAMSCORES_LINE_READER_H_

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform.h"
#include "status.h"

class LineReader {
 public:
  static constexpr std::size_t kPadding = 64;

  // With `inPieces`, a line longer than the buffer is given in pieces.
  explicit LineReader(InputFile* file, bool inPieces = false);

  // Sets `*lines` to every whole line now in the buffer, at least one,
  // valid until the next call (the last line of the input may have no line
  // feed), or sets `*atEnd` at the end of the input. Fails with the file's
  // read error. In pieces, `*lines` may instead be a piece (see piece()):
  // the lines given next then start with the rest of that line, up to its
  // line feed or the end of the input. Every byte of the input is given
  // once, in order.
  Status nextLines(std::string_view* lines, bool* atEnd);

  // Whether the last nextLines() gave a full buffer of a line that goes on.
  bool piece() const { return piece_; }

 private:
  // Reads on until the buffer holds a whole line, and gives that one line.
  Status nextAfterFill(std::string_view* line, bool* atEnd);
  void takeLineEndingAt(const char* stop, std::string_view* line) {
    *line = std::string_view(buffer_.get() + begin_, stop - (buffer_.get() + begin_));
    begin_ = scanned_ = stop - buffer_.get();
  }
  Status fill();

  struct Free {
    void operator()(char* p) const { std::free(p); }
  };

  InputFile* file_;
  // From malloc, so that a long line grows it in place where it can.
  std::unique_ptr<char, Free> buffer_;
  std::size_t capacity_;
  std::size_t begin_ = 0;    // start of the line being assembled
  std::size_t scanned_ = 0;  // bytes before this hold no line feed of that line
  std::size_t end_ = 0;
  bool inputEnded_ = false;
  bool inPieces_;
  bool piece_ = false;
};

#endif  // EXAMSCORES_LINE_READER_H_
