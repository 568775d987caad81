#include "scores_review.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "byte_masks.h"
#include "examscores.h"
#include "line_parser.h"
#include "utf8.h"

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// ------------------------------------------------------------ lines

// The first line feed in [p, end), or null. WebAssembly's memchr looks at
// a byte at a time; its SIMD build looks at 16.
const char* findLineFeed(const char* p, const char* end) {
#if defined(__EMSCRIPTEN__) && defined(EXAMSCORES_HAVE_SSE2)
  const __m128i feed = _mm_set1_epi8('\n');
  for (; end - p >= 16; p += 16) {
    const int found = _mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), feed));
    if (found != 0) return p + port::countTrailingZeros(static_cast<std::uint64_t>(found));
  }
#endif
  return static_cast<const char*>(std::memchr(p, '\n', end - p));
}

// Calls `visit(number, line, status, name)` for every line of `file`, in
// order, with what parseLine() makes of it. As the reader splits them, a
// line ends after its line feed, and an unterminated last line is still a
// line.
template <typename Visit>
void forEachLine(std::string_view file, Visit visit) {
  std::vector<Score> scores;
  std::size_t number = 0;
  for (std::size_t start = 0; start < file.size();) {
    const char* feed = findLineFeed(file.data() + start, file.data() + file.size());
    const std::size_t end = feed == nullptr ? file.size() : feed - file.data() + 1;
    const std::string_view line = file.substr(start, end - start);
    std::string_view name;
    // Where the bytes after the line can be read past its end, as the
    // reader's always can, the line is read in place.
    const Status status = start + kMaskedLine <= file.size()
                              ? parseBufferedLine(line, &name, &scores)
                              : parseLine(line, &name, &scores);
    visit(++number, line, status, name);
    start = end;
  }
}

// "Voto 31 non corretto" from "Voto 31 non corretto in <LINE>".
std::string messageWithoutLine(const Status& status, std::string_view line) {
  const std::string& text = status.message();
  constexpr std::size_t kQuoting = sizeof " in <>" - 1;
  return text.substr(
      0, text.size() >= line.size() + kQuoting ? text.size() - line.size() - kQuoting : 0);
}

// ------------------------------------------------------------ characters

// The code point of the valid UTF-8 character `character`.
char32_t codePoint(std::string_view character) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(character[i]); };
  if (character.size() == 1) return byte(0);
  char32_t value = byte(0) & (0x7F >> character.size());
  for (std::size_t i = 1; i < character.size(); ++i) value = value << 6 | (byte(i) & 0x3F);
  return value;
}

// Whether a non-ASCII character is a space (no-break, thin, ideographic,
// zero-width...), which separates words as a blank does.
bool isSpace(char32_t c) {
  return c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200B) || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

// The character of `line` at `at` as a view: a whole UTF-8 character, or
// the one byte if none starts there.
std::string_view characterAt(std::string_view line, std::size_t at, bool* utf8) {
  const std::size_t length = utf8Length(line.substr(at));
  *utf8 = length > 0;
  return line.substr(at, length > 0 ? length : 1);
}

// Whether `character` (from characterAt()) is part of a word as written:
// a letter, or any non-ASCII character but a space.
bool isWordCharacter(std::string_view character, bool utf8) {
  if (character.size() > 1 || !utf8) return !utf8 || !isSpace(codePoint(character));
  const unsigned char c = character[0];
  return c >= 0x80 || isLetterByte(c) || c == kUnderscore;
}

// The ASCII letters of the Latin letters U+00C0 to U+017F, one code point
// after the other (a blank for a sign); the ligatures have two.
constexpr std::string_view kLatin1Letters =
    "AAAAAA?CEEEEIIIIDNOOOOO OUUUUYT?aaaaaa?ceeeeiiiidnooooo ouuuuyty";
constexpr std::string_view kLatinExtendedLetters =
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIi??JjKkkLlLlLlLlLlNnNnNnnNnOoOoOo??"
    "RrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";

// The ASCII letters of a non-ASCII letter, or "" for any other character.
std::string_view asciiLetters(char32_t c) {
  switch (c) {
    case 0xC6:
      return "AE";
    case 0xE6:
      return "ae";
    case 0xDE:
      return "TH";
    case 0xFE:
      return "th";
    case 0xDF:
      return "ss";
    case 0x132:
      return "IJ";
    case 0x133:
      return "ij";
    case 0x152:
      return "OE";
    case 0x153:
      return "oe";
    default:
      break;
  }
  if (c >= 0xC0 && c < 0x100) {
    const std::string_view letter = kLatin1Letters.substr(c - 0xC0, 1);
    return letter == " " ? std::string_view() : letter;
  }
  if (c >= 0x100 && c < 0x100 + kLatinExtendedLetters.size()) {
    return kLatinExtendedLetters.substr(c - 0x100, 1);
  }
  return {};
}

// `written` as a name the tool takes whole: accented letters lose their
// accents, every run of other characters becomes one underscore (none at
// either end).
std::string asName(std::string_view written) {
  std::string name;
  bool separated = false;
  const auto append = [&](std::string_view letters) {
    if (letters.empty()) {
      separated = true;
      return;
    }
    if (separated && !name.empty() && name.back() != kUnderscore) name += kUnderscore;
    separated = false;
    name.append(letters);
  };
  for (std::size_t at = 0; at < written.size();) {
    bool utf8;
    const std::string_view character = characterAt(written, at, &utf8);
    at += character.size();
    if (character.size() == 1) {
      append(utf8 && is(kName, character[0]) ? character : std::string_view());
    } else {
      append(asciiLetters(codePoint(character)));
    }
  }
  return name;
}

// ------------------------------------------------------------ names as written

// What the line's writer meant by its name, if the tool takes less of it:
// the name cut at a character it does not take (before the name or right
// after it), or followed by more words before the first score. Sets
// `*warning` and returns true if so.
bool nameAsWritten(std::string_view line, std::string_view name, std::size_t number,
                   NameWarning* warning) {
  const std::size_t nameStart = name.data() - line.data();
  const std::size_t endOfName = nameStart + name.size();
  // Nearly every line: ASCII before its name, and no letter after it
  // before its first score.
  std::size_t firstScore = endOfName;
  bool plain = nameStart == 0 || static_cast<unsigned char>(line[nameStart - 1]) < 0x80;
  for (; plain && firstScore < line.size(); ++firstScore) {
    const unsigned char c = line[firstScore];
    if (isDigitByte(c)) return false;
    plain = c < 0x80 && !isLetterByte(c) && c != kUnderscore;
  }
  while (firstScore < line.size() && !isDigitByte(line[firstScore])) ++firstScore;

  std::string_view cut;
  bool cutIsUtf8 = true;
  std::size_t writtenStart = nameStart;
  // A character that ends right before the name.
  if (nameStart > 0 && static_cast<unsigned char>(line[nameStart - 1]) >= 0x80) {
    std::size_t from = nameStart - 1;
    while (from > 0 && nameStart - from < 4 && (line[from] & 0xC0) == 0x80) --from;
    bool utf8;
    std::string_view before = characterAt(line, from, &utf8);
    if (!utf8 || from + before.size() != nameStart) {
      before = line.substr(nameStart - 1, 1);
      utf8 = false;
    }
    if (isWordCharacter(before, utf8)) {
      cut = before;
      cutIsUtf8 = utf8;
      writtenStart = nameStart - before.size();
    }
  }
  // A character right after it: any but a space, or a joining sign
  // followed by a letter (D'Angelo, Rossi-Bianchi).
  std::string_view after;
  if (endOfName < line.size()) {
    bool utf8;
    const std::string_view next = characterAt(line, endOfName, &utf8);
    bool cuts = isWordCharacter(next, utf8);
    if (next.size() == 1 && utf8) {
      bool followingIsUtf8 = true;
      const std::string_view following =
          endOfName + 1 < line.size() ? characterAt(line, endOfName + 1, &followingIsUtf8) : "";
      cuts = std::string_view("'-.`").find(next[0]) != std::string_view::npos &&
             !following.empty() && isWordCharacter(following, followingIsUtf8);
    }
    if (cuts) {
      after = next;
      if (cut.empty()) {
        cut = next;
        cutIsUtf8 = utf8;
      }
    }
  }
  // The words up to the first score.
  std::size_t restStart = after.empty() ? kNone : endOfName;
  std::size_t writtenEnd = endOfName;
  for (std::size_t at = endOfName; at < firstScore;) {
    bool utf8;
    const std::string_view character = characterAt(line, at, &utf8);
    at += character.size();
    if (!isWordCharacter(character, utf8)) continue;
    if (restStart == kNone) restStart = at - character.size();
    writtenEnd = at;
  }
  if (cut.empty() && restStart == kNone) return false;

  *warning = NameWarning();
  warning->kind = cut.empty() ? NameWarning::kFirstWord : NameWarning::kCut;
  warning->line = number;
  warning->names = {name};
  warning->written = line.substr(writtenStart, writtenEnd - writtenStart);
  warning->rest =
      restStart == kNone ? std::string_view() : line.substr(restStart, writtenEnd - restStart);
  warning->character = cut;
  warning->characterIsUtf8 = cutIsUtf8;
  warning->suggestion = asName(warning->written);
  return true;
}

// ------------------------------------------------------------ the names seen

std::uint64_t load(const char* p, std::size_t n) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, n);
  return word;
}

// Setting the case bit of every byte of a name makes its letters small and
// leaves its digits as they are; the underscore becomes 0x7F, which no
// other name character is. So two names differ only in case exactly when
// their bytes with that bit set are equal.
constexpr std::uint64_t kFoldWord = 0x2020202020202020ull;

std::uint32_t foldedHash(std::string_view name) {
  std::uint64_t h = name.size() * 0x9E3779B97F4A7C15ull;
  std::size_t at = 0;
  for (; at + 8 <= name.size(); at += 8) {
    h = (h ^ (load(name.data() + at, 8) | kFoldWord)) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  if (at < name.size()) {
    // The last 8 bytes of a name of 8 or more, less those hashed already;
    // the bytes one at a time in a shorter one.
    std::uint64_t tail = 0;
    if (name.size() >= 8) {
      tail = (load(name.data() + name.size() - 8, 8) | kFoldWord) >> (8 * (8 - (name.size() - at)));
    } else {
      for (std::size_t i = 0; at + i < name.size(); ++i)
        tail |= std::uint64_t{static_cast<unsigned char>(name[at + i] | kCaseBit)} << (8 * i);
    }
    h = (h ^ tail) * 0x94D049BB133111EBull;
  }
  h ^= h >> 29;
  return static_cast<std::uint32_t>(h * 0x2545F4914F6CDD1Dull >> 32);
}

int compareFolded(std::string_view a, std::string_view b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const int difference = (a[i] | kCaseBit) - (b[i] | kCaseBit);
    if (difference != 0) return difference;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool equalFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if ((a[i] | kCaseBit) != (b[i] | kCaseBit)) return false;
  return true;
}

// The names of the accepted lines, each with its line number, grouped
// once all are in: sorted by the hash of their folded bytes (a stable radix sort),
// then each run of a hash by name folded, by name and by line, so that the
// lines of a name, and the names that differ only in case, lie together in
// line order. No name is looked up one by one, which would cost a cache
// miss a line.
class NamesSeen {
 public:
  // Room for the names of a file of `size` bytes, of lines of 32 bytes on
  // average, so that the lists seldom grow.
  explicit NamesSeen(std::size_t size) {
    keys_.reserve(size / 32);
    names_.reserve(size / 32);
  }

  // `name` on line `line`, after those of the lines before.
  void add(std::string_view name, std::size_t line) {
    if (line > kMostLines) return;
    keys_.push_back({foldedHash(name), static_cast<std::uint32_t>(line)});
    names_.resize(line - 1);  // the lines rejected in between have none
    names_.push_back(name);
  }

  // A repeated name or a set of names differing only in case: its first
  // line, and the sorted names [begin, end) that make it.
  struct Group {
    std::size_t line;
    NameWarning::Kind kind;
    std::size_t begin, end;
    std::size_t count;  // of its lines, or of its names
  };

  // Every group, in no order. Sorts the names: once, after the last add().
  std::vector<Group> groups();

  NameWarning warningOf(const Group& group) const;

 private:
  // The line numbers are 32 bits: a file of more lines than that has the
  // names of its first lines reviewed.
  static constexpr std::size_t kMostLines = 0xFFFFFFFF;
  struct Key {
    std::uint32_t hash;
    std::uint32_t line;
  };

  std::string_view nameOf(const Key& key) const { return names_[key.line - 1]; }
  std::string_view nameAt(std::size_t i) const { return nameOf(keys_[i]); }
  std::size_t lineAt(std::size_t i) const { return keys_[i].line; }

  void sortByHash();
  void sortRun(std::size_t begin, std::size_t end);
  void groupsOfRun(std::size_t begin, std::size_t end, std::vector<Group>* groups) const;

  std::vector<Key> keys_;
  std::vector<std::string_view> names_;  // by line, from the first
};

std::vector<NamesSeen::Group> NamesSeen::groups() {
  sortByHash();
  std::vector<Group> groups;
  for (std::size_t begin = 0, end; begin < keys_.size(); begin = end) {
    for (end = begin + 1; end < keys_.size() && keys_[end].hash == keys_[begin].hash;) ++end;
    if (end - begin == 1) continue;
    sortRun(begin, end);
    groupsOfRun(begin, end, &groups);
  }
  return groups;
}

// Three passes of 11 bits each, which keep the order of the lines within
// each hash.
void NamesSeen::sortByHash() {
  constexpr int kBits = 11;
  constexpr std::uint32_t kDigits = 1u << kBits;
  std::vector<Key> other(keys_.size());
  std::vector<std::size_t> starts(kDigits + 1);
  for (int shift = 0; shift < 32; shift += kBits) {
    std::fill(starts.begin(), starts.end(), 0);
    for (const Key& key : keys_) ++starts[(key.hash >> shift & (kDigits - 1)) + 1];
    for (std::uint32_t i = 1; i <= kDigits; ++i) starts[i] += starts[i - 1];
    for (const Key& key : keys_) other[starts[key.hash >> shift & (kDigits - 1)]++] = key;
    keys_.swap(other);
  }
}

// Sorts keys_[begin, end), of one hash and in line order, by name folded,
// then by name, keeping the line order; most such runs are one name on
// several lines, already in order.
void NamesSeen::sortRun(std::size_t begin, std::size_t end) {
  const std::string_view first = nameAt(begin);
  std::size_t same = begin + 1;
  while (same < end && nameAt(same) == first) ++same;
  if (same == end) return;
  std::stable_sort(keys_.begin() + begin, keys_.begin() + end, [&](const Key& a, const Key& b) {
    const std::string_view x = nameOf(a), y = nameOf(b);
    const int folded = compareFolded(x, y);
    return folded != 0 ? folded < 0 : x < y;
  });
}

// The groups among the sorted keys_[begin, end): each name seen more than
// once, and each set of names that differ only in case.
void NamesSeen::groupsOfRun(std::size_t begin, std::size_t end, std::vector<Group>* groups) const {
  for (std::size_t from = begin, to; from < end; from = to) {
    for (to = from + 1; to < end && equalFolded(nameAt(to), nameAt(from));) ++to;
    std::size_t names = 0;
    std::size_t firstLine = lineAt(from);
    for (std::size_t at = from, next; at < to; at = next) {
      for (next = at + 1; next < to && nameAt(next) == nameAt(at);) ++next;
      ++names;
      firstLine = std::min(firstLine, lineAt(at));
      if (next - at > 1)
        groups->push_back({lineAt(at), NameWarning::kRepeated, at, next, next - at});
    }
    if (names > 1) groups->push_back({firstLine, NameWarning::kCase, from, to, names});
  }
}

NameWarning NamesSeen::warningOf(const Group& group) const {
  NameWarning warning;
  warning.kind = group.kind;
  warning.line = group.line;
  warning.lineCount = group.count;
  if (group.kind == NameWarning::kRepeated) {
    warning.names = {nameAt(group.begin)};
    for (std::size_t i = group.begin; i < group.end && warning.lines.size() < kMostLinesListed; ++i)
      warning.lines.push_back(lineAt(i));
    warning.kept = lineAt(group.end - 1);
    return warning;
  }
  // Each name's first line is where its lines start; the names go in the
  // order of those.
  std::vector<std::size_t> firsts;
  for (std::size_t i = group.begin; i < group.end; ++i)
    if (i == group.begin || nameAt(i) != nameAt(i - 1)) firsts.push_back(i);
  const auto byLine = [&](std::size_t a, std::size_t b) { return lineAt(a) < lineAt(b); };
  const std::size_t listed = std::min(firsts.size(), kMostLinesListed);
  std::partial_sort(firsts.begin(), firsts.begin() + listed, firsts.end(), byLine);
  for (std::size_t k = 0; k < listed; ++k) {
    warning.names.push_back(nameAt(firsts[k]));
    warning.lines.push_back(lineAt(firsts[k]));
  }
  return warning;
}

bool before(std::size_t lineA, NameWarning::Kind kindA, std::size_t lineB,
            NameWarning::Kind kindB) {
  return lineA != lineB ? lineA < lineB : kindA < kindB;
}

// The first `most` groups in order of their first lines.
std::vector<NamesSeen::Group> firstGroups(std::vector<NamesSeen::Group> groups, std::size_t most) {
  const auto order = [](const NamesSeen::Group& a, const NamesSeen::Group& b) {
    return before(a.line, a.kind, b.line, b.kind);
  };
  if (groups.size() > most) {
    std::nth_element(groups.begin(), groups.begin() + most, groups.end(), order);
    groups.resize(most);
  }
  std::sort(groups.begin(), groups.end(), order);
  return groups;
}

}  // namespace

ScoresReview reviewScores(std::string_view file, std::size_t most) {
  ScoresReview review;
  review.kind = fileKindOf(file);
  if (review.kind != FileKind::kText) return review;

  NamesSeen names(file.size());
  std::vector<NameWarning> lineWarnings;
  std::size_t lineWarningCount = 0;
  NameWarning warning;
  forEachLine(file, [&](std::size_t number, std::string_view line, const Status& status,
                        std::string_view name) {
    if (!status.ok()) {
      if (review.rejected.size() < most) {
        review.rejected.push_back({number, messageWithoutLine(status, line), line});
      }
      ++review.rejectedCount;
      return;
    }
    names.add(name, number);
    if (nameAsWritten(line, name, number, &warning)) {
      if (lineWarnings.size() < most) lineWarnings.push_back(std::move(warning));
      ++lineWarningCount;
    }
  });

  std::vector<NamesSeen::Group> all = names.groups();
  review.warningCount = lineWarningCount + all.size();
  const std::vector<NamesSeen::Group> groups = firstGroups(std::move(all), most);
  // The two lists, each in order, merged.
  std::size_t g = 0, w = 0;
  while (review.warnings.size() < most && (g < groups.size() || w < lineWarnings.size())) {
    const bool takeGroup =
        w == lineWarnings.size() ||
        (g < groups.size() &&
         before(groups[g].line, groups[g].kind, lineWarnings[w].line, lineWarnings[w].kind));
    review.warnings.push_back(takeGroup ? names.warningOf(groups[g++])
                                        : std::move(lineWarnings[w++]));
  }
  return review;
}
