#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "byte_checksum.h"
#include "examscores.h"
#include "line_parser.h"
#include "line_reader.h"
#include "line_scanner.h"
#include "output_file.h"
#include "platform.h"
#include "port.h"
#include "score_line.h"
#include "short_copy.h"

Status parseLine(std::string_view line, std::string_view* name, std::vector<Score>* scores) {
  if (line.size() > kMaskedLine) return parseLongLine(line, name, scores);
  char bytes[kMaskedLine] = {};
  std::memcpy(bytes, line.data(), line.size());
  return parseMaskedLine(line, bytes, name, scores);
}

namespace {

// The line that starts `offset` bytes into the regular file `file`, read
// again from the start of the file: up to its line feed, with it, or to
// the end of the file, or `most` bytes of it if it is longer.
Status lineAt(InputFile* file, std::uint64_t offset, std::uint64_t most, std::string* line) {
  Status status = file->rewind();
  if (!status.ok()) return status;
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  std::unique_ptr<char[]> chunk(new char[kChunk]);
  for (;;) {
    std::size_t got = 0;
    status = file->read(chunk.get(), kChunk, &got);
    if (!status.ok() || got == 0) return status;
    std::string_view bytes(chunk.get(), got);
    const std::size_t skipped = static_cast<std::size_t>(std::min<std::uint64_t>(offset, got));
    bytes.remove_prefix(skipped);
    offset -= skipped;
    const std::size_t feed = bytes.find('\n');
    if (feed != std::string_view::npos) bytes = bytes.substr(0, feed + 1);
    bytes = bytes.substr(
        0, static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), most - line->size())));
    line->append(bytes);
    if (feed != std::string_view::npos || line->size() == most) return Status();
  }
}

// A line longer than the reader's buffer, from a regular file: taken apart
// piece by piece as it is read, never held whole, and quoted in an error
// by reading it again from the file. The bytes read again must be the ones
// parsed (their length and checksum are kept): where the file changed in
// between, the reading fails instead of quoting bytes never parsed. Its
// scores are written straight into the table's list, never copied.
class LongLine : private ScoreRoom {
 public:
  LongLine(InputFile* file, const std::string& path, std::size_t fileSize, examScores::Batch* batch)
      : file_(file), path_(path), fileSize_(fileSize), batch_(batch) {}

  bool open() const { return open_; }

  // Starts the line at `offset` in the file with its first piece.
  Status start(std::uint64_t offset, std::string_view piece) {
    open_ = true;
    offset_ = offset;
    parsed_ = ByteChecksum();
    refused_ = false;
    at_ = nullptr;
    room_ = 0;
    parser_.start(this);
    return feed(piece);
  }

  Status feed(std::string_view piece) {
    parsed_.add(piece);
    return parser_.feed(piece) ? Status() : rejection();
  }

  // Ends the line with its last piece, its list set in the batch's
  // table; a pair the table refuses is tableRefusal().
  Status finish(std::string_view piece) {
    open_ = false;
    Status status = feed(piece);
    if (!status.ok()) return status;
    if (!parser_.finish()) return rejection();
    if (refused_) return tableRefusal();
    batch_->setReservedCount(parser_.scores().size);
    return Status();
  }

 private:
  // The rejected line's error, quoting the line read again: the bytes
  // parsed, and where the parser stopped before the line's end (open_),
  // the rest of the line after them. "read PATH: File changed while it was
  // read" where the file no longer holds the bytes parsed there. A failed
  // reading keeps the rejection's message, with no line to quote.
  Status rejection() {
    std::string line;
    const std::uint64_t parsed = parsed_.length();
    // A line that ended is the bytes parsed; one more shows it grew.
    const std::uint64_t most = open_ ? ~std::uint64_t{0} : parsed + 1;
    if (!lineAt(file_, offset_, most, &line).ok()) return parser_.rejection({});
    const bool same =
        line.size() >= parsed && (open_ || line.size() == parsed) &&
        ByteChecksum::of(line.substr(0, static_cast<std::size_t>(parsed))) == parsed_.value();
    if (!same) return Status::Error("read " + path_ + ": File changed while it was read");
    return parser_.rejection(line);
  }

  // The list's block in the table, with room for the most the rest of the
  // file could hold (up to a bound, so that a short line early in a large
  // file takes little address space): the list is not moved as it grows,
  // and the pages it does not use are never touched. A name the table
  // refuses has its scores read into `refusedScores_`, to no use.
  Score* room(std::string_view name, ScoreList kept, std::size_t least) override {
    if (least <= room_) return at_;
    constexpr std::uint64_t kMostReserved = std::uint64_t{1} << 26;
    const std::uint64_t rest = offset_ < fileSize_ ? (fileSize_ - offset_) / 2 + 1 : 0;
    room_ = static_cast<std::size_t>(
        std::max<std::uint64_t>({least, std::min(rest, kMostReserved), std::uint64_t{2} * room_}));
    if (!refused_) {
      if (kept.size > 0) batch_->setReservedCount(kept.size);
      at_ = batch_->reserveList(name, kept, room_);
      refused_ = at_ == nullptr;
      if (!refused_) return at_;
      refusedScores_.assign(kept.begin(), kept.end());
    }
    refusedScores_.resize(room_);
    at_ = refusedScores_.data();
    return at_;
  }

  InputFile* file_;
  const std::string& path_;
  std::size_t fileSize_;
  examScores::Batch* batch_;
  bool open_ = false;
  std::uint64_t offset_ = 0;
  ByteChecksum parsed_;  // of the bytes of the line fed so far
  LineInPieces parser_;
  Score* at_ = nullptr;   // the list being read
  std::size_t room_ = 0;  // its room
  bool refused_ = false;
  std::vector<Score> refusedScores_;
};

// Reads every line of `file`, opened from `path`, into `result`, unsorted.
// Returns the first read error or rejected line's error, or tableRefusal().
Status readLines(InputFile* file, const std::string& path, examScores* result) {
  // A line in a regular file can be read again to be quoted, so a long one
  // need not be held whole; from a pipe, it is.
  std::size_t fileSize = 0;
  const bool regular = file->regularFileSize(&fileSize);
  examScores::Batch batch(result);
  LineReader reader(file, regular);
  LongLine longLine(file, path, fileSize, &batch);
  std::uint64_t offset = 0;  // of the bytes the reader gives next
  for (;;) {
    std::string_view lines;
    bool atEnd = false;
    Status status = reader.nextLines(&lines, &atEnd);
    if (!status.ok()) return status;
    if (atEnd) {
      if (longLine.open()) status = longLine.finish({});
      if (!status.ok()) return status;
      break;
    }
    const std::uint64_t at = offset;
    offset += lines.size();
    if (reader.piece()) {
      status = longLine.open() ? longLine.feed(lines) : longLine.start(at, lines);
      if (!status.ok()) return status;
      continue;
    }
    if (longLine.open()) {
      const std::size_t feed = lines.find('\n');
      const std::size_t rest = feed == std::string_view::npos ? lines.size() : feed + 1;
      status = longLine.finish(lines.substr(0, rest));
      if (!status.ok()) return status;
      lines.remove_prefix(rest);
      if (lines.empty()) continue;
    }
    status = addLines(lines, &batch);
    if (!status.ok()) return status;
  }
  batch.flush();
  return Status();
}

}  // namespace

Status readFile(const std::string& filename, examScores* table) {
  return readFile(&systemFileSystem(), filename, table);
}

Status readFile(FileSystem* fs, const std::string& filename, examScores* table) {
  *table = examScores();
  InputFile file(fs);
  Status status = file.open(filename);
  if (!status.ok()) return status;
  examScores result;
  status = readLines(&file, filename, &result);
  if (isTableRefusal(status)) return tableTooLarge(filename);
  if (!status.ok()) return status;
  result.sortByName();
  *table = std::move(result);
  return Status();
}

namespace {

constexpr std::size_t kNameWidth = 20;
// Names up to this long, nearly all, have their report line built in one go.
constexpr std::size_t kShortName = 256;

void appendPaddedName(std::string_view name, OutputFile* out) {
  static constexpr char kBlanks[kNameWidth + 1] = "                    ";
  out->append(name);
  if (name.size() < kNameWidth) out->append({kBlanks, kNameWidth - name.size()});
}

// Two decimals, correctly rounded from the exact binary value (a halfway
// value goes to the even digit), always with a full stop whatever the
// locale. Returns the end of the text written at `out`. The fallback's
// snprintf gives the same bytes: the C libraries round from the exact
// value too, and the tool never leaves the "C" locale.
char* twoDecimals(double value, char* out, char* end) {
#if defined(EXAMSCORES_HAVE_FLOAT_TO_CHARS)
  return std::to_chars(out, end, value, std::chars_format::fixed, 2).ptr;
#else
  const int n = std::snprintf(out, static_cast<std::size_t>(end - out), "%.2f", value);
  return n < 0 || n >= end - out ? out : out + n;
#endif
}

constexpr std::size_t kMaxAveragesLength = 48;

// The columns after the name, "\tAVG30\tAVG110\n", for a list; the text
// returned lies in kMaxAveragesLength readable bytes. The sum of
// the capped scores is a whole number, exact in a double, so avg() of a
// list depends only on that sum and the count: the texts of recent
// (count, sum) pairs are kept, and millions of students cost a handful of
// number formattings.
class AverageColumns {
 public:
  std::string_view of(ScoreList list) {
    const std::uint64_t sum = cappedSum(list);
    Slot& slot = slots_[(list.size * kCountSpread + sum) % kSlots];
    if (!slot.used || slot.count != list.size || slot.sum != sum) {
      const double avg30 = avg(list);
      const double avg110 = to110(avg30);
      char* const end = slot.text + sizeof slot.text;
      char* p = slot.text;
      *p++ = '\t';
      p = twoDecimals(avg30, p, end);
      *p++ = '\t';
      p = twoDecimals(avg110, p, end);
      *p++ = '\n';
      slot.used = true;
      slot.count = list.size;
      slot.sum = sum;
      slot.length = static_cast<std::uint8_t>(p - slot.text);
    }
    return {slot.text, slot.length};
  }

 private:
  static constexpr std::size_t kSlots = 1024;
  // An odd multiplier of the count, so that lists of different lengths
  // with nearby sums fall in different slots.
  static constexpr std::size_t kCountSpread = 131;
  struct Slot {
    bool used;
    std::size_t count;
    std::uint64_t sum;
    std::uint8_t length;
    char text[kMaxAveragesLength];  // averages lie in 0..110: far shorter
  };
  std::vector<Slot> slots_ = std::vector<Slot>(kSlots);
};

}  // namespace

Status writeReport(const examScores& es, const std::string& filename) {
  OutputFile out;
  Status status = out.create(filename, 0666);
  if (!status.ok()) return status;
  out.append("Averages:\n");
  AverageColumns columns;
  for (std::size_t i = 0; i < es.size(); ++i) {
    const examScores::Entry entry = es[i];
    const std::string_view averages = columns.of(entry.scores);
    if (entry.name.size() > kShortName) {
      appendPaddedName(entry.name, &out);
      out.append(averages);
      continue;
    }
    // The usual line, built in place at once, with copies of fixed sizes
    // where the name is short: the blanks, then the name over them, then
    // the averages' whole slot.
    char* const start = out.reserve(kShortName + kMaxAveragesLength);
    const std::size_t width = std::max(entry.name.size(), kNameWidth);
    if (entry.name.size() <= kShortCopy) {
      std::memset(start, ' ', kNameWidth);
      copyShort(start, entry.name.data(), entry.name.size());
    } else {
      std::memcpy(start, entry.name.data(), entry.name.size());
      std::memset(start + entry.name.size(), ' ', width - entry.name.size());
    }
    std::memcpy(start + width, averages.data(), kMaxAveragesLength);
    out.keep(width + averages.size());
  }
  return out.finish();
}
