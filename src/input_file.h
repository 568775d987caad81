// A file opened for reading: the scores file, as the system resolves its
// path, or a file the tool has just written, found again as its output was
// (the same walk, the same links refused).
//
// Failures carry the system's own description: "open PATH: ...",
// "read PATH: ...".
#ifndef EXAMSCORES_INPUT_FILE_H_
#define EXAMSCORES_INPUT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "file_system.h"
#include "process.h"
#include "status.h"
#include "written_range.h"

// A file opened for reading, closed when the object goes.
class InputFile {
 public:
  InputFile();
  // The files of `fs`, for a test.
  explicit InputFile(FileSystem* fs, Process* process = &systemProcess());
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens `path` for reading; "open PATH: ..." on failure.
  Status open(const std::string& path);

  // As open(), for reading back a file the tool has just written, found
  // as an output is (the same links refused): a pipe, FIFO, socket or
  // terminal cannot be read again (reading it would wait, or take bytes
  // meant for whoever reads it) and fails, without being read or waited
  // for, with "read PATH: Illegal seek". Bytes written through a shared
  // descriptor (`written`, when given and shared) are read back exactly:
  // the `length` bytes from `start`, and the same failure where they are
  // not in a regular file.
  Status openToReadBack(const std::string& path, const WrittenRange* written = nullptr);

  // Reads up to `capacity` bytes into `buffer`, setting `*got` to the count
  // read (0 only at the end of the input); "read PATH: ..." on failure.
  Status read(char* buffer, std::size_t capacity, std::size_t* got);

  // Whether the open file is a regular file, which can be read again; if
  // so sets `*size` to its present size.
  bool regularFileSize(std::size_t* size) const;

  // Goes back to the start of a regular file; "read PATH: ..." on failure.
  Status rewind();

 private:
  // The file the walk of `path` found, opened for reading back; 0, or the
  // error number.
  int openWalked(const std::string& path);

  FileSystem* fs_;
  Process* process_;
  Handle file_;
  std::string path_;
  std::uint64_t start_ = 0;  // where reading starts, and how much of it there is
  std::uint64_t left_ = ~std::uint64_t{0};
  std::uint64_t length_ = ~std::uint64_t{0};
};

#endif  // EXAMSCORES_INPUT_FILE_H_
