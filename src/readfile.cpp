#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "examscores.h"
#include "line_parser.h"
#include "line_reader.h"
#include "line_scanner.h"
#include "output_file.h"
#include "platform.h"
#include "port.h"
#include "score_line.h"

Status parseLine(std::string_view line, std::string_view* name, std::vector<Score>* scores) {
  if (line.size() > kMaskedLine) return parseLongLine(line, name, scores);
  char bytes[kMaskedLine] = {};
  std::memcpy(bytes, line.data(), line.size());
  return parseMaskedLine(line, bytes, name, scores);
}

Status readFile(const std::string& filename, examScores* table) {
  *table = examScores();
  InputFile file;
  Status status = file.open(filename);
  if (!status.ok()) return status;

  examScores result;
  examScores::Batch batch(&result);
  LineReader reader(&file);
  for (;;) {
    std::string_view lines;
    bool atEnd = false;
    status = reader.nextLines(&lines, &atEnd);
    if (!status.ok()) return status;
    if (atEnd) break;
    status = addLines(lines, filename, &batch);
    if (!status.ok()) return status;
  }
  batch.flush();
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

// The columns after the name, "\tAVG30\tAVG110\n", for a list. The sum of
// the capped scores is a whole number, exact in a double, so avg() of a
// list depends only on that sum and the count: the texts of recent
// (count, sum) pairs are kept, and millions of students cost a handful of
// number formattings.
class AverageColumns {
 public:
  std::string_view of(ScoreList list) {
    std::uint64_t sum = 0;
    for (Score score : list) sum += std::min<Score>(score, kMaxScore);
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
    // The usual line, built in place at once.
    char* const start = out.reserve(kShortName + kMaxAveragesLength);
    std::memcpy(start, entry.name.data(), entry.name.size());
    const std::size_t width = std::max(entry.name.size(), kNameWidth);
    std::memset(start + entry.name.size(), ' ', width - entry.name.size());
    std::memcpy(start + width, averages.data(), averages.size());
    out.commit(width + averages.size());
  }
  return out.finish();
}
