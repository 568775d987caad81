#include "console.h"

#include <string>

#include "platform.h"

Console::Console() { out_.attachStandardOutput("standard output"); }

Status Console::line(std::initializer_list<std::string_view> words) {
  bool first = true;
  for (std::string_view word : words) {
    if (!first) out_.append(' ');
    out_.append(word);
    first = false;
  }
  out_.append('\n');
  return flush();
}

Status Console::text(std::string_view text) {
  out_.append(text);
  return flush();
}

Status Console::flush() {
  if (broken_.ok()) broken_ = out_.flush();
  return broken_;
}

int Console::fail(const Status& failure) {
  // A failure of this line is kept in broken_ and reported just below.
  if (broken_.ok()) (void)line({"Errore", failure.message()});
  if (!broken_.ok()) {
    const std::string text = "Errore " + broken_.message() + "\n";
    // Nothing is left to report a failure of this write to.
    (void)writeStandardStream(true, text);
  }
  return 1;
}

int Console::failOutOfMemory() {
  static constexpr char kText[] = "Errore memoria insufficiente\n";
  // Nothing is left to report a failure of this write to.
  (void)writeStandardStream(false, std::string_view(kText, sizeof kText - 1));
  return 1;
}
