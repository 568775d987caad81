// What kind of document a file is that is not plain text, told from its
// first bytes and, for a zip archive, from the names of its entries: the
// spreadsheets, word-processor files and print-outs a scores file is
// mistaken for.
#ifndef EXAMSCORES_FILE_KIND_H_
#define EXAMSCORES_FILE_KIND_H_

#include <string_view>

enum class FileKind {
  kText,  // none of the kinds below
  kXlsx,  // Office Open XML: Excel, Word, PowerPoint
  kDocx,
  kPptx,
  kOds,  // OpenDocument: Calc, Writer, Impress
  kOdt,
  kOdp,
  kXls,  // the old binary Office formats (OLE2 compound files)
  kDoc,
  kPpt,
  kOle2,   // an OLE2 compound file of another kind
  kIwork,  // Apple Numbers, Pages or Keynote
  kZip,    // a zip archive of another kind
  kPdf,
  kRtf,
  kGzip,
};

// The kind of the file whose whole content is `bytes`; kText for anything
// not recognised.
FileKind fileKindOf(std::string_view bytes);

// The kind's short lower-case name: "text", "xlsx", "ods", "xls", "ole2",
// "pdf", ...
const char* fileKindName(FileKind kind);

#endif  // EXAMSCORES_FILE_KIND_H_
