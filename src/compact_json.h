// The fast way to read back the JSON file the tool writes: the compact form
// alone, {"NAME":[S,S,...],...} with names of letters, digits and
// underscores, scores 0..255 in their shortest decimal form and no
// whitespace but after the closing brace, read in a few instructions a byte. Any other text, valid
// JSON or not, is refused whole, for the general decoder to read and judge:
// whatever this reader accepts, that decoder gives the same table for.
#ifndef EXAMSCORES_COMPACT_JSON_H_
#define EXAMSCORES_COMPACT_JSON_H_

#include <string>
#include <string_view>
#include <vector>

#include "table.h"

class CompactJsonReader {
 public:
  // Reads the next piece of the text, of any size. Returns false once the
  // text is known not to be in the compact form (or to hold more than a
  // table can); the table read so far is then dropped.
  bool feed(std::string_view piece);

  // Ends the text. Returns true and moves the table, sorted by name, to
  // `*table` when the whole text was one object in the compact form;
  // false, leaving `*table` alone, otherwise.
  bool finish(examScores* table);

 private:
  enum State {
    kStart,        // before the opening brace
    kFirstMember,  // after it: a name or the closing brace
    kMember,       // after a comma: a name
    kName,         // inside the quotes of a name
    kColon,        // after the name
    kOpenArray,    // after the colon
    kFirstScore,   // after the opening bracket: a score or the closing one
    kScore,        // after a comma in the array
    kDigits,       // inside a score
    kAfterMember,  // after the closing bracket: a comma or the closing brace
    kEnd,          // after the closing brace: nothing more may come
    kRefused,
  };

  bool refuse();
  // Each reads from `p` in its state; returns where it stopped, or nullptr
  // to refuse the text.
  const char* readName(const char* p, const char* end);
  const char* readScores(const char* p, const char* end);

  State state_ = kStart;
  std::string name_;
  std::vector<Score> scores_;
  unsigned value_ = 0;  // of the score being read
  examScores table_;
};

#endif  // EXAMSCORES_COMPACT_JSON_H_
