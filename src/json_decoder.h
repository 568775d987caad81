// The general decoder of the JSON file read back: any well-formed JSON
// text, in pieces of any size, into a table, with the tool's own error
// messages. The only user of Boost.JSON, whose streaming parser it drives
// with a handler that fills the table directly: no document tree.
#ifndef EXAMSCORES_JSON_DECODER_H_
#define EXAMSCORES_JSON_DECODER_H_

#include <memory>
#include <string_view>

#include "status.h"
#include "table.h"

// Accepts any well-formed object whose members are arrays of integers
// 0..255 and whose names are names a scores file can hold (isName()),
// with any whitespace and member order; a repeated name keeps its last
// array.
class JsonTableDecoder {
 public:
  JsonTableDecoder();
  ~JsonTableDecoder();

  // Decodes the next piece of the text. Returns false once the text is
  // known to be invalid; finish() then says why.
  bool feed(std::string_view piece);

  // Ends the text. On success moves the table, sorted by name, to
  // `*table`; on failure returns "JSON non valido in <SOURCE>: ..." or
  // tableTooLarge(source), and leaves `*table` empty.
  Status finish(std::string_view source, examScores* table);

 private:
  class Parser;
  std::unique_ptr<Parser> parser_;
};

#endif  // EXAMSCORES_JSON_DECODER_H_
