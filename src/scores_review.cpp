#include "scores_review.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "byte_masks.h"
#include "examscores.h"
#include "line_parser.h"
#include "utf8.h"

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// ------------------------------------------------------------ lines

// Calls `visit(number, line, status, name)` for every line of `file`, in
// order, with what parseLine() makes of it. As the reader splits them, a
// line ends after its line feed, and an unterminated last line is still a
// line.
template <typename Visit>
void forEachLine(std::string_view file, Visit visit) {
  std::vector<Score> scores;
  std::size_t number = 0;
  for (std::size_t start = 0; start < file.size();) {
    const void* feed = std::memchr(file.data() + start, '\n', file.size() - start);
    const std::size_t end =
        feed == nullptr ? file.size() : static_cast<const char*>(feed) - file.data() + 1;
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
  std::size_t firstScore = endOfName;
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
    std::uint64_t tail = 0;
    for (std::size_t i = 0; at + i < name.size(); ++i) {
      tail |= std::uint64_t{static_cast<unsigned char>(name[at + i] | kCaseBit)} << (8 * i);
    }
    h = (h ^ tail) * 0x94D049BB133111EBull;
  }
  h ^= h >> 29;
  return static_cast<std::uint32_t>(h * 0x2545F4914F6CDD1Dull >> 32);
}

bool equalFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if ((a[i] | kCaseBit) != (b[i] | kCaseBit)) return false;
  return true;
}

// Every name of the accepted lines, with its first and last line and the
// number of its lines; the names that differ only in case are chained, in
// the order of their first lines.
class NamesSeen {
 public:
  struct Spelling {
    std::string_view name;
    std::size_t first, last, count;
    std::size_t nextInCase;  // kNone at the chain's end
    std::uint32_t hash;
    bool firstInCase;
  };

  void add(std::string_view name, std::size_t line) {
    if ((spellings_.size() + 1) * 2 > slots_.size()) grow();
    const std::uint32_t hash = foldedHash(name);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      const std::size_t head = slots_[slot];
      if (head == kNone) {
        slots_[slot] = spellings_.size();
        spellings_.push_back({name, line, line, 1, kNone, hash, true});
        return;
      }
      if (spellings_[head].hash != hash || !equalFolded(spellings_[head].name, name)) continue;
      std::size_t i = head;
      for (;; i = spellings_[i].nextInCase) {
        Spelling& s = spellings_[i];
        if (s.name == name) {
          s.last = line;
          ++s.count;
          return;
        }
        if (s.nextInCase == kNone) break;
      }
      spellings_[i].nextInCase = spellings_.size();
      spellings_.push_back({name, line, line, 1, kNone, hash, false});
      return;
    }
  }

  const std::vector<Spelling>& spellings() const { return spellings_; }

  // The index of the spelling `name`, or kNone.
  std::size_t find(std::string_view name) const {
    if (slots_.empty()) return kNone;
    const std::uint32_t hash = foldedHash(name);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask; slots_[slot] != kNone; slot = (slot + 1) & mask) {
      for (std::size_t i = slots_[slot]; i != kNone; i = spellings_[i].nextInCase)
        if (spellings_[i].name == name) return i;
    }
    return kNone;
  }

 private:
  void grow() {
    std::vector<std::size_t> slots(std::max<std::size_t>(1024, slots_.size() * 2), kNone);
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = 0; i < spellings_.size(); ++i) {
      if (!spellings_[i].firstInCase) continue;
      std::size_t slot = spellings_[i].hash & mask;
      while (slots[slot] != kNone) slot = (slot + 1) & mask;
      slots[slot] = i;
    }
    slots_ = std::move(slots);
  }

  std::vector<Spelling> spellings_;
  std::vector<std::size_t> slots_;  // the first spelling of each case chain
};

// A repeated name or a group of names differing in case, by its first line.
struct NameGroup {
  std::size_t line;
  NameWarning::Kind kind;
  std::size_t spelling;
};

bool before(std::size_t lineA, NameWarning::Kind kindA, std::size_t lineB,
            NameWarning::Kind kindB) {
  return lineA != lineB ? lineA < lineB : kindA < kindB;
}

// The groups of `names` that warrant a warning, the first `most` of them
// in order (and the number of them all in `*count`).
std::vector<NameGroup> firstGroups(const NamesSeen& names, std::size_t most, std::size_t* count) {
  std::vector<NameGroup> groups;
  const auto& spellings = names.spellings();
  for (std::size_t i = 0; i < spellings.size(); ++i) {
    const NamesSeen::Spelling& s = spellings[i];
    if (s.count > 1) groups.push_back({s.first, NameWarning::kRepeated, i});
    if (s.firstInCase && s.nextInCase != kNone) groups.push_back({s.first, NameWarning::kCase, i});
  }
  *count = groups.size();
  const auto order = [](const NameGroup& a, const NameGroup& b) {
    return before(a.line, a.kind, b.line, b.kind);
  };
  if (groups.size() > most) {
    std::nth_element(groups.begin(), groups.begin() + most, groups.end(), order);
    groups.resize(most);
  }
  std::sort(groups.begin(), groups.end(), order);
  return groups;
}

NameWarning warningOf(const NameGroup& group, const NamesSeen& names) {
  const auto& spellings = names.spellings();
  const NamesSeen::Spelling& s = spellings[group.spelling];
  NameWarning warning;
  warning.kind = group.kind;
  warning.line = group.line;
  if (group.kind == NameWarning::kRepeated) {
    warning.names = {s.name};
    warning.lines = {s.first};
    if (s.count == 2) warning.lines.push_back(s.last);
    warning.lineCount = s.count;
    warning.kept = s.last;
    return warning;
  }
  for (std::size_t i = group.spelling; i != kNone; i = spellings[i].nextInCase) {
    ++warning.lineCount;
    if (warning.names.size() == kMostLinesListed) continue;
    warning.names.push_back(spellings[i].name);
    warning.lines.push_back(spellings[i].first);
  }
  return warning;
}

// Fills in the lines of the repeated names on more than two lines, which
// only a second reading of the file finds.
void listRepeatedLines(std::string_view file, const NamesSeen& names,
                       std::vector<NameWarning>* warnings) {
  std::unordered_map<std::size_t, NameWarning*> wanted;
  for (NameWarning& w : *warnings) {
    if (w.kind == NameWarning::kRepeated && w.lineCount > 2) {
      wanted[names.find(w.names[0])] = &w;
      w.lines.clear();
    }
  }
  if (wanted.empty()) return;
  forEachLine(
      file, [&](std::size_t number, std::string_view, const Status& status, std::string_view name) {
        if (!status.ok()) return;
        const auto found = wanted.find(names.find(name));
        if (found != wanted.end() && found->second->lines.size() < kMostLinesListed) {
          found->second->lines.push_back(number);
        }
      });
}

}  // namespace

ScoresReview reviewScores(std::string_view file, std::size_t most) {
  ScoresReview review;
  review.kind = fileKindOf(file);
  if (review.kind != FileKind::kText) return review;

  NamesSeen names;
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

  std::size_t groupCount = 0;
  const std::vector<NameGroup> groups = firstGroups(names, most, &groupCount);
  review.warningCount = lineWarningCount + groupCount;
  // The two lists, each in order, merged.
  std::size_t g = 0, w = 0;
  while (review.warnings.size() < most && (g < groups.size() || w < lineWarnings.size())) {
    const bool takeGroup =
        w == lineWarnings.size() ||
        (g < groups.size() &&
         before(groups[g].line, groups[g].kind, lineWarnings[w].line, lineWarnings[w].kind));
    review.warnings.push_back(takeGroup ? warningOf(groups[g++], names)
                                        : std::move(lineWarnings[w++]));
  }
  listRepeatedLines(file, names, &review.warnings);
  return review;
}
