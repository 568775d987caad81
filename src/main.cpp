// examscores SCORES REPORT JSON: reads and checks the scores file, writes the
// averages report, saves the table as JSON, reads it back and prints it.
#include <algorithm>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "distinct_files.h"
#include "examscores.h"
#include "heap.h"
#include "help_text.h"
#include "json_copy.h"
#include "memory_budget.h"
#include "own_console.h"
#include "platform.h"

namespace {

constexpr const char* kUsage = "uso: examscores file_voti file_report file_json";
// A printed form this short is always held whole: reading it twice would
// cost more than its memory.
constexpr std::size_t kSmallPrintedForm = std::size_t{1} << 20;

// The stages in their fixed order, each announced before it acts; the
// first failure ends the run.
Status run(const std::vector<std::string>& args, Console* console) {
  // With three paths or more every argument is a path, even one named --help.
  if (args.size() == 2 && args[1] == "--help") return console->text(kHelp);
  if (args.size() == 2 && args[1] == "--version")
    return console->line({"examscores", EXAMSCORES_VERSION});
  if (args.size() < 4) return Status::Error(kUsage);
  const std::string& scoresPath = args[1];
  const std::string& reportPath = args[2];
  const std::string& jsonPath = args[3];
  Status status = checkDistinctFiles(scoresPath, {reportPath, jsonPath});
  if (!status.ok()) return status;

  status = console->line({"Reading from file", scoresPath});
  if (!status.ok()) return status;
  examScores es;
  status = readFile(scoresPath, &es);
  if (!status.ok()) return status;

  status = console->line({"Writing report to file", reportPath});
  if (!status.ok()) return status;
  status = writeReport(es, reportPath);
  if (!status.ok()) return status;

  status = console->line({"Writing to", jsonPath, "in json format"});
  if (!status.ok()) return status;
  WrittenRange written;
  status = writeJson(es, jsonPath, &written);
  if (!status.ok()) return status;
  // No longer needed: let the read-back have its memory, and hold a
  // printed form whole only where that memory, or a small buffer's, could.
  const std::size_t holdLimit = std::max(es.bytesHeld(), kSmallPrintedForm);
  es = examScores();

  status = console->line({"Reading back from", jsonPath});
  if (!status.ok()) return status;
  status = appendJsonPrinted(jsonPath, "Resulting map: ", holdLimit, console->out(), &written);
  if (!status.ok()) return status;
  console->out()->append('\n');
  return console->flush();
}

}  // namespace

int main(int argc, char** argv) {
  keepFreedMemory();
  holdToMemoryBudget();
  setSignalDispositions();
  try {
    Console console;
    const std::vector<std::string> args = commandLineArguments(argc, argv);
    const Status status = run(args, &console);
    const int exitStatus = status.ok() ? 0 : console.fail(status);
    // Started with no arguments, perhaps by a double click on Windows.
    if (args.size() <= 1) holdOwnConsoleWindow();
    return exitStatus;
  } catch (const std::bad_alloc&) {
    // A line or a table larger than the memory the tool may use.
    return Console::failOutOfMemory();
  }
}
