// The stage that saves the table as JSON and reads it back: the writer of
// the compact form, and the read-back into the printed form, through the
// compact reader (compact_json.h) where the file is in the tool's own
// form and through the general decoder (json_decoder.h) otherwise.
#ifndef EXAMSCORES_JSON_COPY_H_
#define EXAMSCORES_JSON_COPY_H_

#include <string>
#include <string_view>

#include "output_file.h"
#include "platform.h"
#include "status.h"
#include "table.h"

// Writes `es` to `path` as one compact JSON object, members in the table's
// order, as an OutputTarget does (a new file gets permission bits 0644
// before the umask). On failure returns "open PATH: ..." or
// "write PATH: ..."; an earlier file replaced whole is then as it was.
// Sets `*written`, when given, to where the bytes went if through a
// descriptor other bytes share, for the read-back.
Status writeJson(const examScores& es, const std::string& path, WrittenRange* written = nullptr);

// Reads the JSON file at `path` into `*table` (emptied first), sorted by
// name: any well-formed object whose names are names a scores file can
// hold (isName()) and whose members are arrays of integers 0..255. On
// failure returns "open PATH: ...", "read PATH: ...", "JSON non valido in
// <PATH>: ..." or tableTooLarge(path), and leaves `*table` empty.
// The tool itself needs only the printed form, readJsonPrinted(); this
// reading into a table stays as the reference that one is checked against
// (by the tests, the fuzz target and the benchmark).
Status readJson(const std::string& path, examScores* table);

// Reads the JSON file at `path` back and sets `*printed` to the printed
// form of the table it holds: the text readJson() and then printedForm()
// give, made straight from the file when it is in the tool's own compact
// form. On failure returns what readJson() returns, and `*printed` is
// empty. Given what writeJson() set in `written`, bytes written through a
// shared descriptor are read back exactly (InputFile::openToReadBack).
Status readJsonPrinted(const std::string& path, std::string* printed,
                       const WrittenRange* written = nullptr);

// Reads the JSON file at `path` back as readJsonPrinted() does and
// appends `lead` and then the printed form to `*out`. A file longer than
// `holdLimit` bytes, whose printed form could be as long, is not held
// whole: in the compact form it is read through once to be known whole,
// then read again and its printed form appended a chunk at a time. On
// failure returns what readJsonPrinted() returns and appends nothing; but
// should the file change between the two readings so that the second
// refuses it, returns "read PATH: File changed while it was read" after
// what was appended and a line feed.
Status appendJsonPrinted(const std::string& path, std::string_view lead, std::size_t holdLimit,
                         OutputFile* out, const WrittenRange* written = nullptr);

#endif  // EXAMSCORES_JSON_COPY_H_
