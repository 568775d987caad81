#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>

#include "examscores.h"
#include "fileio.h"
#include "line_reader.h"

namespace {

// Byte classes of the scores file: name characters are the ASCII letters,
// digits and the underscore; digits also make scores; every other byte
// only separates.
constexpr unsigned char kName = 1;
constexpr unsigned char kDigit = 2;

constexpr std::array<unsigned char, 256> kByteClass = [] {
  std::array<unsigned char, 256> classes{};
  for (int c = 'a'; c <= 'z'; ++c) classes[c] = kName;
  for (int c = 'A'; c <= 'Z'; ++c) classes[c] = kName;
  for (int c = '0'; c <= '9'; ++c) classes[c] = kName | kDigit;
  classes['_'] = kName;
  return classes;
}();

bool is(unsigned char byteClass, char c) {
  return (kByteClass[static_cast<unsigned char>(c)] & byteClass) != 0;
}

const char* skipUntil(unsigned char byteClass, const char* p, const char* end) {
  while (p < end && !is(byteClass, *p)) ++p;
  return p;
}

const char* skipWhile(unsigned char byteClass, const char* p, const char* end) {
  while (p < end && is(byteClass, *p)) ++p;
  return p;
}

bool isAcceptedScore(std::int64_t value) { return (value >= 18 && value <= 30) || value == 32; }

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

}  // namespace

Status parseLine(std::string_view line, std::string_view* name, std::vector<Score>* scores) {
  const char* p = line.data();
  const char* end = p + line.size();
  p = skipUntil(kName, p, end);
  if (p == end) return emptyNameOrList(line);
  const char* endOfName = skipWhile(kName, p, end);
  *name = std::string_view(p, endOfName - p);

  scores->clear();
  for (p = skipUntil(kDigit, endOfName, end); p < end; p = skipUntil(kDigit, p, end)) {
    // from_chars reads the whole digit run even when its value overflows.
    std::int64_t value = 0;
    const auto [runEnd, error] = std::from_chars(p, end, value);
    const std::string_view run(p, runEnd - p);
    if (error != std::errc() || !isAcceptedScore(value)) return badScore(run, line);
    scores->push_back(static_cast<Score>(value));
    p = runEnd;
  }
  if (scores->empty()) return emptyNameOrList(line);
  return Status();
}

Status readFile(const std::string& filename, examScores* table) {
  *table = examScores();
  InputFile file;
  Status status = file.open(filename);
  if (!status.ok()) return status;

  examScores result;
  LineReader reader(&file);
  std::vector<Score> scores;
  for (;;) {
    std::string_view line;
    bool atEnd = false;
    status = reader.next(&line, &atEnd);
    if (!status.ok()) return status;
    if (atEnd) break;
    std::string_view name;
    status = parseLine(line, &name, &scores);
    if (!status.ok()) return status;
    if (!result.set(name, {scores.data(), scores.size()}))
      return systemError("read", filename, EFBIG);
  }
  result.sortByName();
  *table = std::move(result);
  return Status();
}

namespace {

constexpr std::size_t kNameWidth = 20;

void appendPaddedName(std::string_view name, OutputFile* out) {
  out->append(name);
  for (std::size_t n = name.size(); n < kNameWidth; ++n) out->append(' ');
}

// Two decimals, correctly rounded from the exact binary value (a halfway
// value goes to the even digit), always with a full stop whatever the
// locale.
void appendTwoDecimals(double value, OutputFile* out) {
  constexpr std::size_t kRoom = 400;  // enough for any finite double
  char* first = out->reserve(kRoom);
  const auto result = std::to_chars(first, first + kRoom, value, std::chars_format::fixed, 2);
  out->commit(result.ptr - first);
}

}  // namespace

Status writeReport(const examScores& es, const std::string& filename) {
  OutputFile out;
  Status status = out.create(filename, 0666);
  if (!status.ok()) return status;
  out.append("Averages:\n");
  for (std::size_t i = 0; i < es.size(); ++i) {
    const examScores::Entry entry = es[i];
    const double avg30 = avg(entry.scores);
    const double avg110 = to110(avg30);
    appendPaddedName(entry.name, &out);
    out.append('\t');
    appendTwoDecimals(avg30, &out);
    out.append('\t');
    appendTwoDecimals(avg110, &out);
    out.append('\n');
  }
  return out.close();
}
