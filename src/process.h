// What the tool asks of its own process, apart from the files: its id and
// effective user, random bits for a name no one can guess, a pause, the
// signals that stop a run (held back over the steps that change a file's
// bytes or names, and the temporary name they remove), the command line,
// the system's wording of an error, and the standard streams.
// process_posix.cpp and process_windows.cpp implement it; a test may put
// its own Process in the policy's place.
#ifndef EXAMSCORES_PROCESS_H_
#define EXAMSCORES_PROCESS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "file_system.h"

class Process {
 public:
  virtual ~Process() = default;

  virtual long processId() = 0;
  // The effective user and group, as NodeInfo gives owners (0 on Windows).
  virtual std::uint32_t effectiveUser() = 0;
  virtual std::uint32_t effectiveGroup() = 0;
  // Random bits for a temporary name no one can guess.
  virtual std::uint64_t randomBits() = 0;
  // Waits `milliseconds`.
  virtual void pause(unsigned milliseconds) = 0;

  // Holds back the signals that stop a run until the matching
  // releaseStops(); holds nest. A signal that came meanwhile is acted on at
  // the last release.
  virtual void holdStops() = 0;
  virtual void releaseStops() = 0;
  // Marks `name` in `folder` as the file a stop signal removes; nullptr
  // for none. Called with the stops held; both live until unmarked.
  virtual void markTemporary(const Handle* folder, const std::string* name) = 0;
};

// The running process.
Process& systemProcess();

// Holds the stop signals back for its lifetime.
class StopHold {
 public:
  explicit StopHold(Process& process) : process_(process) { process_.holdStops(); }
  ~StopHold() { process_.releaseStops(); }
  StopHold(const StopHold&) = delete;
  StopHold& operator=(const StopHold&) = delete;

 private:
  Process& process_;
};

// The process's arguments, the program's name first, as UTF-8 text: `argv`
// itself on POSIX systems, the wide command line converted on Windows,
// where `argv` holds them in the ANSI code page.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Ignores the signals that would end the process on a closed pipe or a
// file-size limit, so the write that meets them fails like any other. The
// signals that ask a process to stop (interrupt, terminate, hang-up, quit,
// alarms, user signals, processor-time limits) remove the temporary file
// marked, then end the process as they would have; one the process was
// started with ignored stays ignored. On Windows, Ctrl+C, Ctrl+Break and
// the console's closing remove it the same way. Call once, first.
void setSignalDispositions();

// The system's description of `errorNumber` as a file primitive returns
// it, without a final full stop: strerror's on POSIX systems, the text of
// Windows (FormatMessageW's, in the user's language) on Windows.
std::string describeSystemError(int errorNumber);

// Writes `text` straight to standard output (`toError` false) or standard
// error, without any buffer; false if that failed.
bool writeStandardStream(bool toError, std::string_view text);

#endif  // EXAMSCORES_PROCESS_H_
