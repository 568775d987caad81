/*
 * Wraps a POSIX descriptor for reading and turns errno values into Status messages. open() stores
 * the path before trying it, so that its own failure and later ones in read() and rewind() can
 * name it. checkDistinctFiles() uses no InputFile and compares what stat reports.
 */
#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// The number comes by value, so the allocations here cannot disturb it.
Status systemError(std::string_view operation, std::string_view path, int errorNumber) {
  std::string message;
  message.append(operation).append(" ").append(path).append(": ");
  message.append(std::strerror(errorNumber));
  return Status::Error(std::move(message));
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

Status InputFile::open(const std::string& path) {
  path_ = path;
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return systemError("open", path_, errno);
  return Status();
}

Status InputFile::read(char* buffer, std::size_t capacity, std::size_t* got) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, capacity);
    if (n >= 0) {
      *got = static_cast<std::size_t>(n);
      return Status();
    }
    // EINTR means a signal came before any data: the read is repeated.
    if (errno != EINTR) return systemError("read", path_, errno);
  }
}

bool InputFile::regularFileSize(std::size_t* size) const {
  struct stat st {};
  // On false, `*size` is left untouched.
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *size = static_cast<std::size_t>(st.st_size);
  return true;
}

Status InputFile::rewind() {
  // lseek returns the resulting offset, so success here is exactly 0.
  if (::lseek(fd_, 0, SEEK_SET) != 0) return systemError("read", path_, errno);
  return Status();
}

Status checkDistinctFiles(const std::vector<std::string>& paths) {
  // Each path's file, after links, when it is a regular one.
  std::vector<struct stat> files(paths.size());
  std::vector<bool> regular(paths.size());
  // A path that stat cannot resolve, such as a missing file, stays false and matches nothing.
  for (std::size_t i = 0; i < paths.size(); ++i)
    regular[i] = ::stat(paths[i].c_str(), &files[i]) == 0 && S_ISREG(files[i].st_mode);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    for (std::size_t j = i + 1; j < paths.size(); ++j) {
      // Inode numbers are unique only within one device, so both must agree.
      if (regular[i] && regular[j] && files[i].st_dev == files[j].st_dev &&
          files[i].st_ino == files[j].st_ino)
        return Status::Error(paths[i] + " e " + paths[j] + " sono lo stesso file");
    }
  }
  return Status();
}
