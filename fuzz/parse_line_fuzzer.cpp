// Any bytes as one line: the parser never crashes, its two ways of reading
// a line agree, and what it gives has the properties a line's result must;
// and every variant of the reader of a long line's usual stretch takes the
// same bytes of it, holding only two-digit runs, and gives their scores.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "examscores.h"
#include "fuzz_util.h"
#include "line_parser.h"
#include "line_scanner.h"

namespace {

// A byte above 0x7F is outside all of these ranges whether char is signed or not, so it counts as
// a separator.
bool isNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Digit runs in `text`.
std::size_t digitRuns(std::string_view text) {
  std::size_t runs = 0;
  // A run is counted at its first digit, so "18 30,7" gives 3; the test of i == 0 comes first and
  // keeps text[i - 1] inside the text.
  for (std::size_t i = 0; i < text.size(); ++i)
    if (isDigit(text[i]) && (i == 0 || !isDigit(text[i - 1]))) ++runs;
  return runs;
}

// The order matters: check() aborts, so once the name is known to lie inside the line, the pointer
// subtraction and the indexing after it are in range.
void checkSuccess(std::string_view line, std::string_view name, const std::vector<Score>& scores) {
  check(!name.empty(), "the name is not empty");
  check(name.data() >= line.data() && name.data() + name.size() <= line.data() + line.size(),
        "the name is taken from the line");
  const std::size_t start = name.data() - line.data();
  for (std::size_t i = 0; i < start; ++i) check(!isNameByte(line[i]), "the name is the first run");
  for (char c : name) check(isNameByte(c), "the name holds only letters, digits, underscores");
  const std::size_t end = start + name.size();
  check(end == line.size() || !isNameByte(line[end]), "the name is a whole run");
  for (Score s : scores) check((s >= 18 && s <= 30) || s == 32, "every score is 18..30 or 32");
  check(!scores.empty(), "a line gives at least one score");
  // Counting starts after the name because its own digits are not scores: "ann2 18 30" must give 2
  // scores, not 3.
  check(scores.size() == digitRuns(line.substr(end)), "one score per digit run after the name");
}

// The message is taken apart from both ends: the prefix in front, the quoted line at the back, and
// between them the run followed by the middle text.
void checkFailure(std::string_view line, const std::string& message) {
  const std::string quoted = "<" + std::string(line) + ">";
  if (message == "Nome o lista esami vuota in " + quoted) return;
  const std::string prefix = "Voto ", middle = " non corretto in ";
  check(message.size() > quoted.size() && message.compare(0, prefix.size(), prefix) == 0 &&
            message.compare(message.size() - quoted.size(), quoted.size(), quoted) == 0,
        "a failure has one of the two messages and quotes the line");
  // For "Voto 17 non corretto in <ann 17>" the length is 32 - 8 - 17 - 5 = 2, the run "17". In a
  // message too short for the middle text the subtraction wraps, substr takes all that is left,
  // and the comparison below then fails at the message's end.
  const std::string run =
      message.substr(prefix.size(), message.size() - quoted.size() - middle.size() - prefix.size());
  check(message.compare(prefix.size() + run.size(), middle.size(), middle) == 0,
        "the score message reads Voto RUN non corretto in");
  check(!run.empty() && digitRuns(run) == 1 &&
            run.find_first_not_of("0123456789") == std::string::npos,
        "the score message quotes one digit run");
  check(line.find(run) != std::string_view::npos, "the quoted run is in the line");
}

// The usual stretch read from the start of `text` by each variant.
void checkUsualStretch(std::string_view text) {
  // Runs need a separator between them, so n bytes hold at most (n + 1) / 2 of them, and this size
  // is always larger: 5 bytes hold up to 3 runs and get 66 places.
  std::vector<Score> expected(text.size() / 2 + 64);
  std::size_t expectedCount = 0;
  const char* const end = text.data() + text.size();
  // The portable variant's result is first checked against the bytes themselves, then serves as
  // the reference for the other variants.
  const std::size_t taken = readUsualBlocksWith(SimdVariant::kPortable, text.data(), end,
                                                expected.data(), &expectedCount);
  expected.resize(expectedCount);
  check(taken <= text.size(), "the stretch is within the text");
  const std::string_view stretch = text.substr(0, taken);
  // This also keeps expected[at++] below in range, as that loop advances once per digit run.
  check(expectedCount == digitRuns(stretch), "one score per digit run of the stretch");
  std::size_t at = 0;
  for (std::size_t i = 0; i < stretch.size(); ++i) {
    // Passes only the first digit of each run.
    if (!isDigit(stretch[i]) || (i > 0 && isDigit(stretch[i - 1]))) continue;
    check(i + 2 <= stretch.size() && isDigit(stretch[i + 1]) &&
              (i + 2 == stretch.size() || !isDigit(stretch[i + 2])),
          "the stretch holds two-digit runs only");
    const int value = (stretch[i] - '0') * 10 + (stretch[i + 1] - '0');
    check(expected[at++] == value && ((value >= 18 && value <= 30) || value == 32),
          "the stretch's scores are its runs, all accepted");
  }
  for (SimdVariant variant : runnableSimdVariants()) {
    std::vector<Score> got(text.size() / 2 + 64);
    std::size_t count = 0;
    check(readUsualBlocksWith(variant, text.data(), end, got.data(), &count) == taken,
          "each variant takes the same stretch");
    got.resize(count);
    check(got == expected, "each variant gives the same scores");
  }
}

}  // namespace

// parseLine's result is checked in full and the buffered parser's only against it, which carries
// the same properties over.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  std::string_view name;
  std::vector<Score> scores;
  const Status status = parseLine(line, &name, &scores);

  // The same line followed by readable padding, as the file reader gives it.
  std::vector<char> padded(size + 64, '7');
  // The 64 sevens left after the line are digits and name bytes, so a parser running past the end
  // would read a final 18 as a longer run and disagree with parseLine.
  std::copy(data, data + size, padded.begin());
  const std::string_view bufferedLine(padded.data(), size);
  std::string_view bufferedName;
  std::vector<Score> bufferedScores;
  const Status buffered = parseBufferedLine(bufferedLine, &bufferedName, &bufferedScores);
  check(status.ok() == buffered.ok(), "both parsers accept the same lines");

  if (status.ok()) {
    checkSuccess(line, name, scores);
    // The names are compared by their bytes, not their addresses, so they may lie in different
    // buffers.
    check(name == bufferedName && scores == bufferedScores, "both parsers give the same result");
  } else {
    checkFailure(line, status.message());
    check(status.message() == buffered.message(), "both parsers give the same message");
  }
  // This runs for rejected lines too, and from the first byte of the line rather than from the end
  // of its name.
  checkUsualStretch(line);
  return 0;
}
