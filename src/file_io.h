// Files opened by the operation that uses them and closed on every way out
// of it. Failures carry the operating system's own description:
// "open PATH: ...", "read PATH: ...".
#ifndef EXAMSCORES_FILE_IO_H_
#define EXAMSCORES_FILE_IO_H_

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "status.h"

// "OPERATION PATH: " followed by the system's description of `errorNumber`.
Status systemError(std::string_view operation, std::string_view path, int errorNumber);

// A file opened for reading, closed when the object goes.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens `path` for reading; "open PATH: ..." on failure.
  Status open(const std::string& path);

  // Reads up to `capacity` bytes into `buffer`, setting `*got` to the count
  // read (0 only at the end of the input); "read PATH: ..." on failure.
  Status read(char* buffer, std::size_t capacity, std::size_t* got);

  // Whether the open file is a regular file, which can be read again; if
  // so sets `*size` to its present size.
  bool regularFileSize(std::size_t* size) const;

  // Goes back to the start of a regular file; "read PATH: ..." on failure.
  Status rewind();

 private:
  int fd_ = -1;
  std::string path_;
};

// When two of `paths` name the same existing regular file (after links),
// "A e B sono lo stesso file" with the two paths as given; else success.
// Devices, terminals and FIFOs are not files and never match.
Status checkDistinctFiles(const std::vector<std::string>& paths);

#endif  // EXAMSCORES_FILE_IO_H_
