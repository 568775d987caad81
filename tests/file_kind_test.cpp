/*
 * Builds small zip and OLE2 files in memory, byte by byte, and checks which kind of document is
 * recognised from their content. littleEndian() encodes the numeric fields, zipOf() and ole2Of()
 * lay out the containers around the given names, and the test pairs each result, or a plain byte
 * string, with the kind expected. The containers hold just enough structure for their names to be
 * found, and some are cut short to check what can still be told from the beginning alone.
 */
#include "file_kind.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::string_literals;

// The lowest `width` bytes of the value, lowest first: littleEndian(0xFFFE, 2) gives FE FF. The
// shift binds tighter than the mask. A width above 4 would shift a 32-bit value too far, which is
// undefined.
std::string littleEndian(std::uint32_t value, int width) {
  std::string bytes;
  for (int i = 0; i < width; ++i) bytes += static_cast<char>(value >> (8 * i) & 0xFF);
  return bytes;
}

// A zip archive of `entries` (name, content), stored uncompressed; with
// `cut`, only its first `cut` bytes.
std::string zipOf(const std::vector<std::pair<std::string, std::string>>& entries,
                  std::size_t cut = std::string::npos) {
  std::string zip, directory;
  for (const auto& [name, content] : entries) {
    const std::string sizes = littleEndian(0, 4) + littleEndian(content.size(), 4) +
                              littleEndian(content.size(), 4);  // CRC left at zero
    // Taken before the entry is appended, since the directory must point at the start of its local
    // header. A first entry with a 19-byte name and 8 bytes of content puts the second at 30 + 19
    // + 8 = 57.
    const std::uint32_t offset = zip.size();
    zip += "PK\x03\x04"s + littleEndian(20, 2) + littleEndian(0, 2) + littleEndian(0, 2) +
           littleEndian(0, 4) + sizes + littleEndian(name.size(), 2) + littleEndian(0, 2) + name +
           content;
    directory += "PK\x01\x02"s + littleEndian(20, 2) + littleEndian(20, 2) + littleEndian(0, 2) +
                 littleEndian(0, 2) + littleEndian(0, 4) + sizes + littleEndian(name.size(), 2) +
                 littleEndian(0, 2) + littleEndian(0, 2) + littleEndian(0, 2) + littleEndian(0, 2) +
                 littleEndian(0, 4) + littleEndian(offset, 4) + name;
  }
  // Also taken before the append. With no entries only the closing 22-byte record remains, which
  // is the empty zip of the cases.
  const std::uint32_t directoryStart = zip.size();
  zip += directory + "PK\x05\x06"s + littleEndian(0, 4) + littleEndian(entries.size(), 2) +
         littleEndian(entries.size(), 2) + littleEndian(directory.size(), 4) +
         littleEndian(directoryStart, 4) + littleEndian(0, 2);
  return zip.substr(0, cut);
}

// An OLE2 compound file of 512-byte sectors whose directory, in sectors
// 0 and 2 (chained through the allocation table in sector 1), names the
// streams `streams` after its root.
std::string ole2Of(const std::vector<std::string>& streams) {
  std::string header = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"s + std::string(16, '\0');
  header += littleEndian(0x3E, 2) + littleEndian(3, 2) + littleEndian(0xFFFE, 2) +
            littleEndian(9, 2) + littleEndian(6, 2) + std::string(10, '\0') + littleEndian(1, 4) +
            littleEndian(0, 4) + std::string(8, '\0') + littleEndian(0xFFFFFFFE, 4) +
            littleEndian(0, 4) + littleEndian(0xFFFFFFFE, 4) + littleEndian(0, 4) +
            littleEndian(1, 4);  // the allocation table in sector 1
  while (header.size() < 512) header += littleEndian(0xFFFFFFFF, 4);
  std::string directory;
  std::vector<std::string> names = {"Root Entry"};
  names.insert(names.end(), streams.begin(), streams.end());
  for (const std::string& name : names) {
    std::string entry;
    // Names are stored as UTF-16, so each character is followed by a zero byte; this holds for
    // ASCII names only.
    for (char c : name) entry += std::string{c, '\0'};
    // The length counts bytes and includes the terminator: "Root Entry" gives 2 * 11 = 22. A name
    // may have at most 31 characters to fit the 64-byte field with its terminator.
    entry += std::string(64 - entry.size(), '\0') + littleEndian(2 * (name.size() + 1), 2);
    directory += entry + std::string(128 - entry.size(), '\0');
  }
  // Two sectors of four 128-byte entries: the root and up to seven streams. More would be cut off.
  directory.resize(1024, '\0');
  // Sector 0 continues in sector 2, sector 1 is the table itself, and sector 2 ends the chain. The
  // FF filling marks the other sectors as free.
  std::string fat = littleEndian(2, 4) + littleEndian(0xFFFFFFFD, 4) + littleEndian(0xFFFFFFFE, 4);
  fat.resize(512, '\xFF');
  // Sector n starts at 512 * (n + 1), so the table has to stand between the two halves of the
  // directory.
  return header + directory.substr(0, 512) + fat + directory.substr(512);
}

struct Kind {
  const char* label;
  std::string bytes;
  FileKind kind;
};

TEST(FileKind, TellsDocumentsFromText) {
  const std::string odsType = "application/vnd.oasis.opendocument.spreadsheet";
  // The cuts are chosen by offset. At 90 bytes the xlsx ends just after "xl/", the start of its
  // second name (57 + 30 + 3); at 100 the ods keeps its whole type, which ends at 38 + 46 = 84.
  // The OLE2 file cut at 600 has 88 bytes of directory, less than the root's entry, so only the
  // container is recognised. WordDocument is the sixth entry, reachable only by following the
  // chain to sector 2.
  const std::vector<Kind> cases = {
      {"text", "Rossi 30\n", FileKind::kText},
      {"empty", "", FileKind::kText},
      {"PK in text", "PK 30\n", FileKind::kText},
      {"xlsx",
       zipOf({{"[Content_Types].xml", "<Types/>"}, {"_rels/.rels", ""}, {"xl/workbook.xml", ""}}),
       FileKind::kXlsx},
      {"docx", zipOf({{"[Content_Types].xml", ""}, {"word/document.xml", ""}}), FileKind::kDocx},
      {"pptx", zipOf({{"[Content_Types].xml", ""}, {"ppt/presentation.xml", ""}}), FileKind::kPptx},
      {"ods", zipOf({{"mimetype", odsType}, {"content.xml", ""}}), FileKind::kOds},
      {"odt", zipOf({{"mimetype", "application/vnd.oasis.opendocument.text"}}), FileKind::kOdt},
      {"odp", zipOf({{"mimetype", "application/vnd.oasis.opendocument.presentation"}}),
       FileKind::kOdp},
      {"Numbers", zipOf({{"Index/Document.iwa", ""}}), FileKind::kIwork},
      {"another zip", zipOf({{"scores.txt", "Rossi 30\n"}}), FileKind::kZip},
      {"an empty zip", zipOf({}), FileKind::kZip},
      {"xlsx cut short", zipOf({{"[Content_Types].xml", "<Types/>"}, {"xl/workbook.xml", "x"}}, 90),
       FileKind::kXlsx},
      {"ods cut short", zipOf({{"mimetype", odsType}, {"content.xml", ""}}, 100), FileKind::kOds},
      {"xls", ole2Of({"Workbook", "SummaryInformation"}), FileKind::kXls},
      {"old xls", ole2Of({"Book"}), FileKind::kXls},
      {"doc in the directory's second sector",
       ole2Of({"CompObj", "1Table", "Data", "ObjectPool", "WordDocument"}), FileKind::kDoc},
      {"ppt", ole2Of({"PowerPoint Document"}), FileKind::kPpt},
      {"other OLE2", ole2Of({"Contents"}), FileKind::kOle2},
      {"OLE2 cut short", ole2Of({"Workbook"}).substr(0, 600), FileKind::kOle2},
      {"pdf", "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n", FileKind::kPdf},
      {"rtf", "{\\rtf1\\ansi Rossi 30}", FileKind::kRtf},
      {"gzip", "\x1f\x8b\x08\x00"s, FileKind::kGzip},
  };
  for (const Kind& c : cases) {
    // Compared by name, so that a failure prints the kinds as words.
    EXPECT_EQ(fileKindName(fileKindOf(c.bytes)), std::string(fileKindName(c.kind))) << c.label;
  }
}

}  // namespace
