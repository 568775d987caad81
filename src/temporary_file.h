// The new content's file beside the final name while it is written: unnamed
// where the system allows and it can later be given a name, else under a
// name no one can guess (a dot, the final name, a dot and twelve random
// letters). While it has a name it is the one a stop signal removes, and
// every creation, naming and removal of a name happens with the stop
// signals held, so none is left between its creation and its marking.
#ifndef EXAMSCORES_TEMPORARY_FILE_H_
#define EXAMSCORES_TEMPORARY_FILE_H_

#include <string>

#include "file_system.h"
#include "process.h"

class TemporaryFile {
 public:
  TemporaryFile(FileSystem& fs, Process& process) : fs_(fs), process_(process) {}
  ~TemporaryFile() { discard(); }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Creates it in `folder`, which must outlive it, beside `finalName`, with
  // the permission bits `permissions`. Returns 0, or the error number: the
  // folder's own refusal (EACCES, EPERM, EROFS...) as the system gives it.
  int create(const Handle& folder, const std::string& finalName, unsigned permissions);

  // Renames it over the final name, first giving it a name if it has none;
  // the caller holds the stop signals. Returns 0, or the error number.
  int renameOverFinalName();

  // Removes its name, if it has one.
  void discard();
  // Discards it and closes it: there is no temporary any more.
  void abandon() {
    discard();
    file_.reset();
    unnamed_ = false;
  }

  const Handle& file() const { return file_; }
  Handle* fileHandle() { return &file_; }
  bool exists() const { return file_.valid(); }

 private:
  int createNamed(unsigned permissions);
  int giveName();
  std::string candidate();
  void forgetName();

  FileSystem& fs_;
  Process& process_;
  const Handle* folder_ = nullptr;
  std::string finalName_;
  Handle file_;
  bool unnamed_ = false;  // it has no name yet
  std::string name_;      // its name while it has one
};

#endif  // EXAMSCORES_TEMPORARY_FILE_H_
