#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "byte_masks.h"
#include "examscores.h"
#include "platform.h"
#include "line_reader.h"
#include "line_scanner.h"
#include "output_file.h"
#include "port.h"

namespace {

const char* skipUntil(unsigned char byteClass, const char* p, const char* end) {
  while (p < end && !is(byteClass, *p)) ++p;
  return p;
}

const char* skipWhile(unsigned char byteClass, const char* p, const char* end) {
  while (p < end && is(byteClass, *p)) ++p;
  return p;
}

bool isAcceptedScore(std::int64_t value) {
  return value >= 0 && value < 64 && (kAcceptedScores >> value & 1) != 0;
}

Status emptyNameOrList(std::string_view line) {
  std::string message = "Nome o lista esami vuota in <";
  message.append(line).append(">");
  return Status::Error(std::move(message));
}

Status badScore(std::string_view run, std::string_view line) {
  std::string message = "Voto ";
  message.append(run).append(" non corretto in <").append(line).append(">");
  return Status::Error(std::move(message));
}

// Reads the digit run `run` as a score into `*score`; false when its value
// is not accepted or overflows.
inline bool readScore(std::string_view run, Score* score) {
  if (run.size() == 2) {  // most scores: read them directly
    const int value = (run[0] - '0') * 10 + (run[1] - '0');
    *score = static_cast<Score>(value);
    return isAcceptedScore(value);
  }
  // from_chars reads the whole digit run even when its value overflows.
  std::int64_t value = 0;
  const auto result = std::from_chars(run.data(), run.data() + run.size(), value);
  *score = static_cast<Score>(value);
  return result.ec == std::errc() && isAcceptedScore(value);
}

// Any line, a byte at a time.
Status parseAnyLine(std::string_view line, std::string_view* name, std::vector<Score>* scores) {
  const char* p = line.data();
  const char* end = p + line.size();
  p = skipUntil(kName, p, end);
  if (p == end) return emptyNameOrList(line);
  const char* endOfName = skipWhile(kName, p, end);
  *name = std::string_view(p, endOfName - p);

  scores->clear();
  for (p = skipUntil(kDigit, endOfName, end); p < end; p = skipUntil(kDigit, p, end)) {
    const char* runEnd = skipWhile(kDigit, p, end);
    const std::string_view run(p, runEnd - p);
    Score score;
    if (!readScore(run, &score)) return badScore(run, line);
    scores->push_back(score);
    p = runEnd;
  }
  if (scores->empty()) return emptyNameOrList(line);
  return Status();
}

constexpr std::size_t kShortLine = 64;

// A line of at most kShortLine bytes, through the masks of its bytes: the
// name is the first run of name bits, the scores the runs of digit bits
// after it. `bytes` holds the line and then anything up to 64 bytes.
Status parseShortLine(std::string_view line, const char* bytes, std::string_view* name,
                      std::vector<Score>* scores) {
  const ByteMasks masks = classify(bytes, static_cast<unsigned>(line.size()));
  if (masks.name == 0) return emptyNameOrList(line);
  const auto [nameStart, endOfName] = firstRun(masks.name);
  const char* data = line.data();
  *name = std::string_view(data + nameStart, endOfName - nameStart);

  const std::uint64_t digits = endOfName == 64 ? 0 : masks.digit & (~std::uint64_t{0} << endOfName);
  if (digits == 0) return emptyNameOrList(line);
  std::uint64_t runStarts = digits & ~(digits << 1);
  std::uint64_t runEnds = ~digits & (digits << 1);  // the bit after each run, unless it is bit 64
  scores->clear();                                  // keeps its capacity from line to line
  for (; runStarts != 0; runStarts &= runStarts - 1, runEnds &= runEnds - 1) {
    const int start = port::countTrailingZeros(runStarts);
    const int stop = runEnds == 0 ? 64 : port::countTrailingZeros(runEnds);
    const std::string_view run(data + start, stop - start);
    Score score;
    if (!readScore(run, &score)) return badScore(run, line);
    scores->push_back(score);
  }
  return Status();
}

}  // namespace

Status parseLine(std::string_view line, std::string_view* name, std::vector<Score>* scores) {
  if (line.size() > kShortLine) return parseAnyLine(line, name, scores);
  char bytes[kShortLine] = {};
  std::memcpy(bytes, line.data(), line.size());
  return parseShortLine(line, bytes, name, scores);
}

Status parseBufferedLine(std::string_view line, std::string_view* name,
                         std::vector<Score>* scores) {
  if (line.size() > kShortLine) return parseAnyLine(line, name, scores);
  return parseShortLine(line, line.data(), name, scores);
}

bool isName(std::string_view text) {
  return !text.empty() &&
         skipWhile(kName, text.data(), text.data() + text.size()) == text.data() + text.size();
}

Status tableTooLarge(std::string_view path) {
  std::string message = "tabella troppo grande in <";
  message.append(path).append(">");
  return Status::Error(std::move(message));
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
// locale. Returns the end of the text written at `out`.
char* twoDecimals(double value, char* out, char* end) {
  return std::to_chars(out, end, value, std::chars_format::fixed, 2).ptr;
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
    for (Score score : list) sum += std::min<Score>(score, 30);
    Slot& slot = slots_[(list.size * 131 + sum) % kSlots];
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
  return out.close();
}
