// The JSON copy of the table and its read-back, and the printed form of a
// table on the console.
#ifndef EXAMSCORES_JSON_COPY_H_
#define EXAMSCORES_JSON_COPY_H_

#include <memory>
#include <string>
#include <string_view>

#include "status.h"
#include "table.h"

// Writes `es` to `path` as one compact JSON object, members in the table's
// order, created or emptied with permission bits 0644 before the umask.
// On failure returns "open PATH: ..." or "write PATH: ...".
Status writeJson(const examScores& es, const std::string& path);

// Reads the JSON file at `path` into `*table` (emptied first), sorted by
// name. On failure returns "open PATH: ...", "read PATH: ..." or
// "JSON non valido in <PATH>: ..." and leaves `*table` empty.
Status readJson(const std::string& path, examScores* table);

// Reads the JSON file at `path` back and sets `*printed` to the printed
// form of the table it holds: the text readJson() and then printedForm()
// give, made straight from the file when it is in the tool's own compact
// form. On failure returns what readJson() returns, and `*printed` is
// empty.
Status readJsonPrinted(const std::string& path, std::string* printed);

// Decodes JSON text given in pieces of any size into a table. Accepts any
// well-formed object whose members are arrays of integers 0..255, with
// any whitespace and member order; a repeated name keeps its last array.
class JsonTableDecoder {
 public:
  JsonTableDecoder();
  ~JsonTableDecoder();

  // Decodes the next piece of the text. Returns false once the text is
  // known to be invalid; finish() then says why.
  bool feed(std::string_view piece);

  // Ends the text. On success moves the table, sorted by name, to
  // `*table`; on failure returns "JSON non valido in <SOURCE>: ..." and
  // leaves `*table` empty.
  Status finish(std::string_view source, examScores* table);

 private:
  class Parser;
  std::unique_ptr<Parser> parser_;
};

// The printed form of `table`: map[NAME:[S S ...] NAME:[...]].
std::string printedForm(const examScores& table);

#endif  // EXAMSCORES_JSON_COPY_H_
