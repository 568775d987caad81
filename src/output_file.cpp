#include "output_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "file_io.h"
#include "signals.h"

namespace {

constexpr int kMaxLinks = 40;  // as the kernel allows in one path

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The text of the symbolic link at `path`; false if it cannot be read.
bool readLink(const std::string& path, std::string* link) {
  for (std::size_t size = 256;; size *= 2) {
    link->resize(size);
    const ssize_t n = ::readlink(path.c_str(), link->data(), size);
    if (n < 0) return false;
    if (static_cast<std::size_t>(n) < size) {
      link->resize(static_cast<std::size_t>(n));
      return true;
    }
  }
}

// The file a write to `path` reaches, following symbolic links: a link
// stays a link and its target is what gets replaced. Sets `*found` when
// that file exists, with its status in `*st`; false when the path cannot
// be followed (a loop, a folder that cannot be searched), which a direct
// open then reports.
bool finalTarget(const std::string& path, std::string* target, struct stat* st, bool* found) {
  *target = path;
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    if (::lstat(target->c_str(), st) != 0) {
      *found = false;
      return errno == ENOENT;
    }
    if (!S_ISLNK(st->st_mode)) {
      *found = true;
      return true;
    }
    std::string link;
    if (!readLink(*target, &link)) return false;
    *target = !link.empty() && link.front() == '/' ? link : directoryOf(*target) + "/" + link;
  }
  return false;
}

mode_t currentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

OutputFile::OutputFile() : buffer_(new char[kBufferSize]) {}

OutputFile::~OutputFile() {
  if (owned_ && fd_ >= 0) ::close(fd_);
  discardTemporary();
}

Status OutputFile::create(const std::string& path, mode_t mode) {
  path_ = path;
  std::string target;
  struct stat st {};
  bool found = false;
  if (finalTarget(path, &target, &st, &found) && (!found || S_ISREG(st.st_mode))) {
    const int error = openTemporary(target, found ? &st : nullptr, mode);
    if (error == 0) return Status();
    // A folder that allows no new file may still hold a writable one.
    if (error != EACCES && error != EPERM) return systemError("open", path_, error);
  }
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd_ < 0) return systemError("open", path_, errno);
  owned_ = true;
  return Status();
}

// Creates the temporary file beside `target` with the bits the final file
// is to have. Returns 0, or the error number of the failure.
int OutputFile::openTemporary(const std::string& target, const struct stat* existing, mode_t mode) {
  const std::size_t slash = target.rfind('/');
  std::string name = target.substr(0, slash + 1) + ".";
  name.append(target, slash + 1, 200).append(".XXXXXX");  // short enough for any file system
  target_ = target;  // before the file exists: nothing may throw between the two
  InterruptGuard guard;
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  fd_ = fd;
  owned_ = true;
  temporary_ = std::move(name);
  registerTemporary(temporary_.c_str());
  if (existing != nullptr) {
    // Setting the owner may clear the set-user-ID bits: the mode comes after.
    [[maybe_unused]] const int chowned = ::fchown(fd_, existing->st_uid, existing->st_gid);
    mode = existing->st_mode & 07777;
  } else {
    mode &= ~currentUmask();
  }
  if (::fchmod(fd_, mode) != 0) {
    const int error = errno;
    ::close(fd_);
    fd_ = -1;
    discardTemporary();
    return error;
  }
  return 0;
}

void OutputFile::discardTemporary() {
  if (temporary_.empty()) return;
  InterruptGuard guard;
  ::unlink(temporary_.c_str());
  registerTemporary(nullptr);
  temporary_.clear();
}

void OutputFile::attach(int fd, std::string label) {
  fd_ = fd;
  owned_ = false;
  path_ = std::move(label);
}

void OutputFile::appendInPieces(std::string_view text) {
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
  if (!temporary_.empty() && status.ok()) {
    InterruptGuard guard;
    if (::rename(temporary_.c_str(), target_.c_str()) == 0) {
      registerTemporary(nullptr);
      temporary_.clear();
    } else {
      status = systemError("write", path_, errno);
    }
  }
  discardTemporary();
  return status;
}
