// Standard output of the tool: announcement lines, the one error line and
// the printed table, each written out as soon as it is complete.
#ifndef EXAMSCORES_CONSOLE_H_
#define EXAMSCORES_CONSOLE_H_

#include <initializer_list>
#include <string_view>

#include "output_file.h"
#include "status.h"

class Console {
 public:
  Console();

  // Writes the words joined by single blanks and a line feed.
  // "write standard output: ..." if standard output fails.
  Status line(std::initializer_list<std::string_view> words);

  // Writes `text` as it stands, with the same failure as line().
  Status text(std::string_view text);

  // Where a longer line is built; flush() writes it out, with the same
  // failure as line().
  OutputFile* out() { return &out_; }
  Status flush();

  // Ends a failed run: prints "Errore MESSAGE" and returns exit status 1.
  // When standard output itself has failed, the reason goes to standard
  // error instead: the one thing the tool ever writes there.
  int fail(const Status& failure);

  // Ends a run that ran out of memory: "Errore memoria insufficiente",
  // written without the console's buffer, which may be what was missing.
  // Returns exit status 1.
  static int failOutOfMemory();

 private:
  OutputFile out_;
  Status broken_;
};

#endif  // EXAMSCORES_CONSOLE_H_
