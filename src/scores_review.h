// What a scores file says beyond the table the tool builds from it, by the
// tool's own rules, without changing them: the names whose lines the table
// merges or cuts short (warnings), every line the tool would reject, not
// only the first, and whether the file is a document of another kind.
// Lines are split as readFile() splits them (an unterminated last line is
// still a line) and taken apart by parseLine().
#ifndef EXAMSCORES_SCORES_REVIEW_H_
#define EXAMSCORES_SCORES_REVIEW_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "file_kind.h"

// Something the table does with a name that the file's writer may not
// expect. Line numbers count from 1. Views point into the reviewed bytes.
struct NameWarning {
  enum Kind {
    // `names[0]` is on several lines: `lines` (the first kMostLinesListed
    // of them), `lineCount` in all; the table keeps the scores of `kept`,
    // the last.
    kRepeated,
    // `names[0]`, on `line`, is only the first word of `written`: `rest`
    // is skipped.
    kFirstWord,
    // `names[0]`, on `line`, is what is left of `written` once cut at
    // `character`, the whole character the tool does not take in a name
    // (the bytes themselves if they are not UTF-8), before the name or
    // after it; `rest` is what follows the name.
    kCut,
    // `names` (the first kMostLinesListed of them, in order of their first
    // lines, `lines`; `lineCount` in all) differ only in the case of their
    // letters: they are different students.
    kCase,
  };
  Kind kind;
  std::size_t line;  // its first line
  std::vector<std::string_view> names;
  std::vector<std::size_t> lines;
  std::size_t lineCount = 0;
  std::size_t kept = 0;
  std::string_view written;
  std::string_view rest;
  std::string_view character;
  bool characterIsUtf8 = true;
  // kFirstWord and kCut: `written` as a name the tool takes whole, its
  // accented letters without their accents and every other character that
  // separated it an underscore ("Rossi_Mario", "Niccolo").
  std::string suggestion;
};

// A line the tool rejects: its number, the tool's message for it without
// the quoted line (as in "Voto 31 non corretto in <LINE>"), and its bytes,
// line feed included (if it has one).
struct RejectedLine {
  std::size_t line;
  std::string message;
  std::string_view bytes;
};

struct ScoresReview {
  // Not kText: the file is a document of that kind, and nothing else is
  // reviewed (its bytes would be read as lines of noise).
  FileKind kind = FileKind::kText;
  // The first `most` warnings (see reviewScores()), in the order of their
  // first lines, and the number of them all.
  std::vector<NameWarning> warnings;
  std::size_t warningCount = 0;
  // The first `most` rejected lines, in order, and the number of them all.
  std::vector<RejectedLine> rejected;
  std::size_t rejectedCount = 0;
};

constexpr std::size_t kMostListed = 500;
constexpr std::size_t kMostLinesListed = 100;

// Reviews the scores file whose whole content is `file`. Lists at most
// `most` warnings and `most` rejected lines, and counts them all. Throws
// std::bad_alloc only.
ScoresReview reviewScores(std::string_view file, std::size_t most = kMostListed);

#endif  // EXAMSCORES_SCORES_REVIEW_H_
