#include "file_kind.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

// A little-endian field of `bytes` at `at`, or `missing` past its end.
std::uint32_t field(std::string_view bytes, std::size_t at, std::size_t width,
                    std::uint32_t missing = 0xFFFFFFFF) {
  if (at > bytes.size() || bytes.size() - at < width) return missing;
  std::uint32_t value = 0;
  for (std::size_t i = width; i-- > 0;)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::string_view slice(std::string_view bytes, std::size_t at, std::size_t length) {
  if (at > bytes.size()) return {};
  return bytes.substr(at, length);
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// ------------------------------------------------------------ zip archives

constexpr std::string_view kLocalHeader = "PK\x03\x04"sv;
constexpr std::string_view kCentralHeader = "PK\x01\x02"sv;
constexpr std::string_view kEndOfDirectory = "PK\x05\x06"sv;
constexpr std::size_t kMostEntries = 100000;

// The kind an OpenDocument's "mimetype" entry, stored first and
// uncompressed, names; kZip for any other content.
FileKind openDocumentKind(std::string_view zip, std::size_t localHeader) {
  if (slice(zip, localHeader, 4) != kLocalHeader || field(zip, localHeader + 8, 2) != 0) {
    return FileKind::kZip;
  }
  const std::size_t data =
      localHeader + 30 + field(zip, localHeader + 26, 2, 0) + field(zip, localHeader + 28, 2, 0);
  const std::string_view type = slice(zip, data, field(zip, localHeader + 18, 4, 0));
  constexpr std::string_view kOpenDocument = "application/vnd.oasis.opendocument.";
  if (!startsWith(type, kOpenDocument)) return FileKind::kZip;
  const std::string_view what = type.substr(kOpenDocument.size());
  if (what == "spreadsheet") return FileKind::kOds;
  if (what == "text") return FileKind::kOdt;
  if (what == "presentation") return FileKind::kOdp;
  return FileKind::kZip;
}

// What an entry's name says of the archive; kText when it says nothing.
FileKind kindOfEntry(std::string_view zip, std::string_view name, std::size_t localHeader) {
  if (name == "mimetype") return openDocumentKind(zip, localHeader);
  if (startsWith(name, "xl/")) return FileKind::kXlsx;
  if (startsWith(name, "word/")) return FileKind::kDocx;
  if (startsWith(name, "ppt/")) return FileKind::kPptx;
  if (startsWith(name, "Index/") && name.size() > 4 && name.substr(name.size() - 4) == ".iwa") {
    return FileKind::kIwork;
  }
  return FileKind::kText;
}

// The entries listed in the central directory, which the end of the file
// locates; false if it cannot be found.
bool kindFromDirectory(std::string_view zip, FileKind* kind) {
  constexpr std::size_t kEndRecord = 22, kLongestComment = 65535;
  const std::size_t from =
      zip.size() > kEndRecord + kLongestComment ? zip.size() - kEndRecord - kLongestComment : 0;
  const std::size_t end = zip.rfind(kEndOfDirectory);
  if (end == std::string_view::npos || end < from) return false;
  std::size_t at = field(zip, end + 16, 4);
  const std::uint32_t entries = field(zip, end + 10, 2, 0);
  for (std::uint32_t i = 0; i < entries && slice(zip, at, 4) == kCentralHeader; ++i) {
    const std::size_t nameLength = field(zip, at + 28, 2, 0);
    const FileKind found =
        kindOfEntry(zip, slice(zip, at + 46, nameLength), field(zip, at + 42, 4));
    if (found != FileKind::kText) {
      *kind = found;
      return true;
    }
    at += 46 + nameLength + field(zip, at + 30, 2, 0) + field(zip, at + 32, 2, 0);
  }
  *kind = FileKind::kZip;
  return true;
}

// The entries from the start, for an archive cut short: each local header
// in turn, as far as their sizes can be followed.
FileKind kindFromLocalHeaders(std::string_view zip) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < kMostEntries && slice(zip, at, 4) == kLocalHeader; ++i) {
    const std::size_t nameLength = field(zip, at + 26, 2, 0);
    const FileKind found = kindOfEntry(zip, slice(zip, at + 30, nameLength), at);
    if (found != FileKind::kText) return found;
    // With bit 3 of the flags the sizes follow the data: no way on.
    if (field(zip, at + 6, 2, 0) & 8) break;
    at += 30 + nameLength + field(zip, at + 28, 2, 0) + field(zip, at + 18, 4, 0);
  }
  return FileKind::kZip;
}

FileKind zipKind(std::string_view zip) {
  FileKind kind;
  if (kindFromDirectory(zip, &kind) && kind != FileKind::kZip) return kind;
  return kindFromLocalHeaders(zip);
}

// ------------------------------------------------------------ OLE2 files

constexpr std::string_view kOle2Signature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv;
constexpr std::uint32_t kLastSector = 0xFFFFFFFA;  // above: end of chain, free...
constexpr std::size_t kMostDirectorySectors = 4096;
constexpr std::size_t kHeaderFatSectors = 109;

// The kind a stream's name (as ASCII) says the compound file is.
FileKind kindOfStream(std::string_view name) {
  if (name == "Workbook" || name == "Book") return FileKind::kXls;
  if (name == "WordDocument") return FileKind::kDoc;
  if (name == "PowerPoint Document") return FileKind::kPpt;
  return FileKind::kText;
}

// A compound file holds a little file system: its directory's sectors
// chained through the allocation table, whose own sectors the header
// lists (the first 109 of them, enough for a file of 6.8 MB with 512-byte
// sectors, and far more with larger ones).
FileKind ole2Kind(std::string_view file) {
  const std::uint32_t shift = field(file, 0x1E, 2, 0);
  if (shift < 7 || shift > 16) return FileKind::kOle2;
  const std::size_t sectorSize = std::size_t{1} << shift;
  const auto sectorStart = [&](std::uint32_t sector) { return (std::size_t{sector} + 1) << shift; };
  const auto next = [&](std::uint32_t sector) -> std::uint32_t {
    const std::size_t perSector = sectorSize / 4;
    const std::size_t fatIndex = sector / perSector;
    if (fatIndex >= kHeaderFatSectors) return kLastSector + 1;
    const std::uint32_t fatSector = field(file, 0x4C + 4 * fatIndex, 4);
    if (fatSector > kLastSector) return kLastSector + 1;
    return field(file, sectorStart(fatSector) + 4 * (sector % perSector), 4);
  };
  std::uint32_t sector = field(file, 0x30, 4);
  for (std::size_t n = 0; n < kMostDirectorySectors && sector <= kLastSector; ++n) {
    for (std::size_t entry = 0; entry < sectorSize; entry += 128) {
      const std::string_view record = slice(file, sectorStart(sector) + entry, 128);
      if (record.size() < 128) return FileKind::kOle2;
      // The name, UTF-16LE, with its terminating zero in the length.
      const std::size_t length = field(record, 0x40, 2, 0);
      std::string name;
      for (std::size_t i = 0; i + 2 < length && i + 1 < 64; i += 2) {
        name += record[i + 1] == 0 ? record[i] : '?';
      }
      const FileKind kind = kindOfStream(name);
      if (kind != FileKind::kText) return kind;
    }
    sector = next(sector);
  }
  return FileKind::kOle2;
}

}  // namespace

FileKind fileKindOf(std::string_view bytes) {
  if (startsWith(bytes, kLocalHeader) || startsWith(bytes, kEndOfDirectory)) return zipKind(bytes);
  if (startsWith(bytes, kOle2Signature)) return ole2Kind(bytes);
  if (startsWith(bytes, "%PDF-")) return FileKind::kPdf;
  if (startsWith(bytes, "{\\rtf")) return FileKind::kRtf;
  if (startsWith(bytes, "\x1F\x8B"sv)) return FileKind::kGzip;
  return FileKind::kText;
}

const char* fileKindName(FileKind kind) {
  switch (kind) {
    case FileKind::kText:
      return "text";
    case FileKind::kXlsx:
      return "xlsx";
    case FileKind::kDocx:
      return "docx";
    case FileKind::kPptx:
      return "pptx";
    case FileKind::kOds:
      return "ods";
    case FileKind::kOdt:
      return "odt";
    case FileKind::kOdp:
      return "odp";
    case FileKind::kXls:
      return "xls";
    case FileKind::kDoc:
      return "doc";
    case FileKind::kPpt:
      return "ppt";
    case FileKind::kOle2:
      return "ole2";
    case FileKind::kIwork:
      return "iwork";
    case FileKind::kZip:
      return "zip";
    case FileKind::kPdf:
      return "pdf";
    case FileKind::kRtf:
      return "rtf";
    case FileKind::kGzip:
      return "gzip";
  }
  return "text";
}
