#include "file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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
    if (errno != EINTR) return systemError("read", path_, errno);
  }
}

OutputFile::OutputFile() : buffer_(new char[kBufferSize]) {}

OutputFile::~OutputFile() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

Status OutputFile::create(const std::string& path, mode_t mode) {
  path_ = path;
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd_ < 0) return systemError("open", path_, errno);
  owned_ = true;
  return Status();
}

void OutputFile::attach(int fd, std::string label) {
  fd_ = fd;
  owned_ = false;
  path_ = std::move(label);
}

void OutputFile::append(std::string_view text) {
  while (!text.empty()) {
    if (used_ == kBufferSize) drain();
    const std::size_t n = std::min(text.size(), kBufferSize - used_);
    std::memcpy(buffer_.get() + used_, text.data(), n);
    used_ += n;
    text.remove_prefix(n);
  }
}

void OutputFile::drain() {
  const char* p = buffer_.get();
  std::size_t left = used_;
  used_ = 0;
  while (left > 0 && writeError_ == 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno != EINTR) writeError_ = errno;
    } else if (n == 0) {
      writeError_ = ENOSPC;  // no progress on a non-empty write: the device is full
    } else {
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }
}

Status OutputFile::flush() {
  drain();
  if (writeError_ != 0) return systemError("write", path_, writeError_);
  return Status();
}

Status OutputFile::close() {
  Status status = flush();
  if (owned_ && fd_ >= 0) {
    const int closed = ::close(fd_);
    const int closeError = errno;
    fd_ = -1;
    // On Linux the descriptor is gone even when close is interrupted.
    if (closed != 0 && closeError != EINTR && status.ok())
      status = systemError("write", path_, closeError);
  }
  return status;
}
