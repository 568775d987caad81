// The platform layer on POSIX systems (Linux first: O_TMPFILE and extended
// attributes are used where the system has them).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform.h"

namespace {

constexpr int kMaxLinks = 40;  // as the kernel follows in one path
// A temporary file's name keeps at most this much of the final name, so it
// stays within any file system's limit on a name.
constexpr std::size_t kMaxTemporaryStem = 200;
constexpr int kTemporaryAttempts = 100;
constexpr std::size_t kFirstLinkSize = 256;  // grown until a link's text fits
constexpr std::size_t kCopyBlock = std::size_t{1} << 20;

// ---------------------------------------------------------------- signals

// The signals whose default action ends the process and which a user or the
// system sends to stop a run.
constexpr int kStopSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGALRM,
                                SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF,
#if defined(SIGPOLL)
                                SIGPOLL
#endif
};

// A temporary file by its folder's descriptor and its name in that folder.
struct TemporaryName {
  int dir = -1;
  std::string name;
};

std::atomic<const TemporaryName*> registeredTemporary{nullptr};
static_assert(std::atomic<const TemporaryName*>::is_always_lock_free, "read in a signal handler");

void removeTemporaryAndDie(int signalNumber) {
  const TemporaryName* temporary = registeredTemporary.load();
  if (temporary != nullptr) ::unlinkat(temporary->dir, temporary->name.c_str(), 0);
  // The signal is blocked while its handler runs: once the handler returns,
  // the raised one is delivered with the default action and ends the process.
  ::signal(signalNumber, SIG_DFL);
  ::raise(signalNumber);
}

sigset_t stopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kStopSignals) sigaddset(&set, s);
  return set;
}

// Holds the stop signals back for its lifetime, so that a temporary file is
// never left between its creation or removal and its registration.
class InterruptGuard {
 public:
  InterruptGuard() {
    const sigset_t set = stopSignalSet();
    ::sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  ~InterruptGuard() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  sigset_t saved_;
};

// ------------------------------------------------------------------ paths

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The descriptor number that `path` names (/dev/stdin, /dev/stdout,
// /dev/stderr, /dev/fd/N, /proc/self/fd/N); -1 for any other path.
int namedDescriptor(const std::string& path) {
  if (path == "/dev/stdin") return STDIN_FILENO;
  if (path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  for (std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (path.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string_view number = std::string_view(path).substr(prefix.size());
    if (number.empty() || number.size() > 9) return -1;
    int fd = 0;
    for (char c : number) {
      if (c < '0' || c > '9') return -1;
      fd = fd * 10 + (c - '0');
    }
    return fd;
  }
  return -1;
}

bool writableDescriptor(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The writable standard descriptor already open on the file `st`, or -1.
int standardDescriptorOn(const struct stat& st) {
  for (int fd : {STDOUT_FILENO, STDERR_FILENO, STDIN_FILENO}) {
    struct stat open {};
    if (writableDescriptor(fd) && ::fstat(fd, &open) == 0 && sameFile(open, st)) return fd;
  }
  return -1;
}

// The text of the symbolic link at `path`; false, with errno set, if it
// cannot be read.
bool readLink(const std::string& path, std::string* link) {
  for (std::size_t size = kFirstLinkSize;; size *= 2) {
    link->resize(size);
    const ssize_t n = ::readlink(path.c_str(), link->data(), size);
    if (n < 0) return false;
    if (static_cast<std::size_t>(n) < size) {
      link->resize(static_cast<std::size_t>(n));
      return true;
    }
  }
}

// Whether the link at `path` may be followed: not one in a sticky
// world-writable folder owned by neither the caller nor the folder's owner,
// which another user may have planted there.
bool mayFollow(const std::string& path, const struct stat& link) {
  struct stat dir {};
  if (::stat(directoryOf(path).c_str(), &dir) != 0) return true;  // the open will say why not
  const bool shared = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == ::geteuid() || link.st_uid == dir.st_uid;
}

// Where a write to a path goes, once its links are followed.
struct Resolved {
  std::string path;     // the final file, or the name one would be created at
  bool exists = false;  // with its status in `st`
  struct stat st {};
  int descriptor = -1;  // a writable descriptor of the process the path names
  bool reopen = false;  // a descriptor path best left to the system to open
};

// Follows the symbolic links at the end of `path` as opening it would.
// Returns 0, or the error number opening it would meet.
int resolve(const std::string& path, Resolved* r) {
  if (path.empty()) return ENOENT;
  r->path = path;
  for (int hops = 0;; ++hops) {
    const int fd = namedDescriptor(r->path);
    if (fd >= 0) {
      // A descriptor that is not open for writing is opened anew, as the
      // shell's > would.
      if (writableDescriptor(fd))
        r->descriptor = fd;
      else
        r->reopen = true;
      return 0;
    }
    if (::lstat(r->path.c_str(), &r->st) != 0) {
      r->exists = false;
      return errno == ENOENT ? 0 : errno;
    }
    if (!S_ISLNK(r->st.st_mode)) {
      r->exists = true;
      if (S_ISREG(r->st.st_mode)) r->descriptor = standardDescriptorOn(r->st);
      return 0;
    }
    if (hops == kMaxLinks) return ELOOP;
    if (!mayFollow(r->path, r->st)) return EACCES;
    std::string link;
    if (!readLink(r->path, &link)) return errno;
    r->path = !link.empty() && link.front() == '/' ? link : directoryOf(r->path) + "/" + link;
  }
}

// ------------------------------------------------------- file attributes

void closeIfOpen(int* fd) {
  if (*fd >= 0) ::close(*fd);
  *fd = -1;
}

#if defined(__linux__)
// The names of the extended attributes of `fd`, each ended by a zero byte;
// false if they cannot be listed.
bool attributeNames(int fd, std::string* names) {
  for (;;) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) {
      names->clear();
      return errno == ENOTSUP;  // a file system without them: there are none
    }
    names->resize(static_cast<std::size_t>(size));
    const ssize_t got = ::flistxattr(fd, names->data(), names->size());
    if (got >= 0) {
      names->resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;  // else the list grew meanwhile
  }
}

bool listed(const std::string& names, const char* name) {
  for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1)
    if (std::strcmp(names.data() + at, name) == 0) return true;
  return false;
}

// Gives `to` exactly the extended attributes of `from`, its access control
// lists among them; false if any cannot be read, set or removed.
bool copyAttributes(int from, int to) {
  std::string names, theirs, value;
  if (!attributeNames(from, &names) || !attributeNames(to, &theirs)) return false;
  for (std::size_t at = 0; at < theirs.size(); at += std::strlen(theirs.data() + at) + 1) {
    const char* name = theirs.data() + at;
    if (!listed(names, name) && ::fremovexattr(to, name) != 0) return false;
  }
  for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
    const char* name = names.data() + at;
    const ssize_t size = ::fgetxattr(from, name, nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = ::fgetxattr(from, name, value.data(), value.size());
    if (got < 0 || ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(got), 0) != 0)
      return false;
  }
  return true;
}
#else
bool copyAttributes(int, int) { return true; }  // no extended attributes to carry
#endif

// Gives the new file `to` the owner, group, mode and extended attributes of
// the file `from`, whose status is `st`; false if any of them cannot be kept.
bool carryIdentity(int from, const struct stat& st, int to) {
  if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
      ::fchown(to, st.st_uid, st.st_gid) != 0)
    return false;
  // Setting the owner may clear the set-user-ID bits, and an access control
  // list sets the group bits: the mode comes last.
  if (!copyAttributes(from, to) || ::fchmod(to, st.st_mode & 07777) != 0) return false;
  struct stat now {};
  return ::fstat(to, &now) == 0 && now.st_uid == st.st_uid && now.st_gid == st.st_gid &&
         (now.st_mode & 07777) == (st.st_mode & 07777);
}

// Writes all of `size` bytes to `fd`; 0, or the error number.
int writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return ENOSPC;  // no progress on a non-empty write: the device is full
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

// Replaces the content of the file `to` with the whole of the file `from`
// and syncs it; 0, or the error number.
int copyInPlace(int from, int to) {
  if (::ftruncate(to, 0) != 0) return errno;
  std::unique_ptr<char[]> block(new char[kCopyBlock]);
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(from, block.get(), kCopyBlock, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    if (const int error = writeAll(to, block.get(), static_cast<std::size_t>(n))) return error;
    at += n;
  }
  return ::fdatasync(to) == 0 ? 0 : errno;
}

// Errors of a rename that writing in place cannot avoid either.
bool renameCannotBeAvoided(int error) { return error == ENOSPC || error == EDQUOT || error == EIO; }

}  // namespace

// ------------------------------------------------------------------ input

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

Status InputFile::open(const std::string& path) {
  path_ = path;
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return systemError("open", path_, errno);
  return Status();
}

Status InputFile::openToReadBack(const std::string& path) {
  path_ = path;
  // Without waiting for a FIFO's writer; a file that can be read again can
  // also be sought in.
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return systemError("open", path_, errno);
  if (::lseek(fd_, 0, SEEK_CUR) < 0 && errno == ESPIPE) return systemError("read", path_, ESPIPE);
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

bool InputFile::regularFileSize(std::size_t* size) const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *size = static_cast<std::size_t>(st.st_size);
  return true;
}

Status InputFile::rewind() {
  if (::lseek(fd_, 0, SEEK_SET) != 0) return systemError("read", path_, errno);
  return Status();
}

// ----------------------------------------------------------------- output

struct OutputTarget::State {
  std::string path;     // as given, for messages
  int fd = -1;          // where write() goes
  bool ownsFd = false;  // whether commit() closes it
  bool syncFd = false;  // a regular file written directly, synced on commit
  // A replacement under way: `fd` is the new content, not yet in place.
  int dir = -1;                // the final file's folder
  bool syncDir = false;        // whether `dir` can be synced
  std::string name;            // the final file's name in `dir`
  int target = -1;             // the existing file, open for writing; -1 for a new name
  bool keepsIdentity = false;  // whether the new file carries all the old one has
  bool unnamed = false;        // the new content has no name yet
  TemporaryName temporary;     // its temporary name once it has one

  ~State() {
    discardTemporary();
    if (ownsFd) closeIfOpen(&fd);
    closeIfOpen(&target);
    closeIfOpen(&dir);
  }

  void registerTemporary(std::string temporaryName) {
    temporary.dir = dir;
    temporary.name = std::move(temporaryName);
    registeredTemporary.store(&temporary);
  }

  void discardTemporary() {
    if (temporary.name.empty()) return;
    InterruptGuard guard;
    ::unlinkat(dir, temporary.name.c_str(), 0);
    registeredTemporary.store(nullptr);
    temporary.name.clear();
  }

  int openDirectly(const std::string& at, unsigned mode) {
    fd = ::open(at.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return errno;
    ownsFd = true;
    struct stat st {};
    syncFd = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    return 0;
  }

  int startTemporary(const std::string& finalPath, unsigned mode);
  int createNamedTemporary(unsigned mode);
  int nameTemporary();
  int putInPlace();
};

// Creates the new content's file in the final file's folder, as an unnamed
// file where the system allows, with permission bits `mode` before the
// umask; open for reading too, so it can be copied in place. Returns 0, or
// the error number.
int OutputTarget::State::startTemporary(const std::string& finalPath, unsigned mode) {
  name = nameOf(finalPath);
  const std::string folder = directoryOf(finalPath);
  dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  syncDir = dir >= 0;
#if defined(O_PATH)
  // A folder that may not be listed can still take a new file.
  if (dir < 0 && errno == EACCES) dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#endif
  if (dir < 0) return errno;
#if defined(O_TMPFILE)
  fd = ::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd >= 0) {
    ownsFd = true;
    unnamed = true;
    return 0;
  }
  // Other errors than a file system without unnamed files are the folder's.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
#endif
  return createNamedTemporary(mode);
}

// Creates the new content's file under a fresh temporary name beside the
// final one. Returns 0, or the error number.
int OutputTarget::State::createNamedTemporary(unsigned mode) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned long long seed =
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (static_cast<unsigned long long>(::getpid()) << 32);
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    std::string candidate = "." + name.substr(0, kMaxTemporaryStem) + ".";
    for (int i = 0; i < 6; ++i) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      candidate += kLetters[(seed >> 33) % (sizeof kLetters - 1)];
    }
    InterruptGuard guard;
    fd = ::openat(dir, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                  static_cast<mode_t>(mode));
    if (fd >= 0) {
      ownsFd = true;
      registerTemporary(std::move(candidate));
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// Gives the unnamed new content a temporary name beside the final one.
// Returns 0, or the error number.
int OutputTarget::State::nameTemporary() {
  const std::string procPath = "/proc/self/fd/" + std::to_string(fd);
  int error = EEXIST;
  for (int attempt = 0; attempt < kTemporaryAttempts && error == EEXIST; ++attempt) {
    std::string candidate = "." + name.substr(0, kMaxTemporaryStem) + "." +
                            std::to_string(::getpid()) + "-" + std::to_string(attempt);
    InterruptGuard guard;
#if defined(AT_EMPTY_PATH)
    // Needs a privilege; the descriptor's path in /proc does not.
    if (::linkat(fd, "", dir, candidate.c_str(), AT_EMPTY_PATH) == 0 ||
        ::linkat(AT_FDCWD, procPath.c_str(), dir, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
#else
    if (::linkat(AT_FDCWD, procPath.c_str(), dir, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
#endif
      registerTemporary(std::move(candidate));
      unnamed = false;
      return 0;
    }
    error = errno;
  }
  return error;
}

// Puts the synced new content in place of the final file: renamed over it,
// or copied into it where it cannot be replaced whole. Returns 0, or the
// error number.
int OutputTarget::State::putInPlace() {
  if (target >= 0 && !keepsIdentity) return copyInPlace(fd, target);
  if (unnamed) {
    if (const int error = nameTemporary()) return error;
  }
  {
    InterruptGuard guard;
    if (::renameat(dir, temporary.name.c_str(), dir, name.c_str()) == 0) {
      registeredTemporary.store(nullptr);
      temporary.name.clear();
    }
  }
  if (!temporary.name.empty()) {
    const int error = errno;
    if (target < 0 || renameCannotBeAvoided(error)) return error;
    return copyInPlace(fd, target);  // a sticky folder, a file mounted over the path
  }
  // The new name is on disk only once the folder is.
  if (syncDir && ::fsync(dir) != 0 && errno != EINVAL) return errno;
  return 0;
}

OutputTarget::OutputTarget() : state_(new State) {}

OutputTarget::~OutputTarget() = default;

Status OutputTarget::open(const std::string& path, unsigned mode) {
  State& s = *state_;
  s.path = path;
  Resolved r;
  if (const int error = resolve(path, &r)) return systemError("open", path, error);
  if (r.descriptor >= 0) {
    // The descriptor itself, so the bytes keep their order with the others.
    s.fd = ::fcntl(r.descriptor, F_DUPFD_CLOEXEC, 0);
    if (s.fd < 0) return systemError("open", path, errno);
    s.ownsFd = true;
    return Status();
  }
  if (r.reopen || (r.exists && !S_ISREG(r.st.st_mode))) {
    if (const int error = s.openDirectly(r.reopen ? path : r.path, mode))
      return systemError("open", path, error);
    return Status();
  }
  if (!r.exists) {
    // A folder that takes no new file gives its reason at the open.
    if (s.startTemporary(r.path, mode) != 0) {
      closeIfOpen(&s.dir);
      if (const int error = s.openDirectly(r.path, mode)) return systemError("open", path, error);
    }
    return Status();
  }
  // An existing file: it must be one the caller may write.
  s.target = ::open(r.path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (s.target < 0) return systemError("open", path, errno);
  struct stat st {};
  if (::fstat(s.target, &st) != 0) return systemError("open", path, errno);
  const int error = S_ISREG(st.st_mode) ? s.startTemporary(r.path, 0600) : EPERM;
  if (error == 0) {
    s.keepsIdentity = carryIdentity(s.target, st, s.fd);
    return Status();
  }
  if (error != EACCES && error != EPERM) return systemError("open", path, error);
  // A folder that allows no new file may still hold a writable one: it is
  // written in place.
  closeIfOpen(&s.dir);
  if (S_ISREG(st.st_mode) && ::ftruncate(s.target, 0) != 0) return systemError("open", path, errno);
  s.fd = s.target;
  s.target = -1;
  s.ownsFd = true;
  s.syncFd = S_ISREG(st.st_mode);
  return Status();
}

void OutputTarget::attachStandardOutput(std::string label) {
  state_->path = std::move(label);
  state_->fd = STDOUT_FILENO;
  state_->ownsFd = false;
}

Status OutputTarget::write(const char* data, std::size_t size) {
  if (const int error = writeAll(state_->fd, data, size))
    return systemError("write", state_->path, error);
  return Status();
}

Status OutputTarget::commit() {
  State& s = *state_;
  int error = 0;
  if (s.dir >= 0) {
    // The new content reaches the disk before any name points at it.
    error = ::fdatasync(s.fd) == 0 ? 0 : errno;
    if (error == 0) error = s.putInPlace();
  } else if (s.syncFd && ::fdatasync(s.fd) != 0) {
    error = errno;
  }
  s.discardTemporary();
  if (s.ownsFd && s.fd >= 0) {
    const int closed = ::close(s.fd);
    const int closeError = errno;
    s.fd = -1;
    // On Linux the descriptor is gone even when close is interrupted.
    if (closed != 0 && closeError != EINTR && error == 0) error = closeError;
  }
  if (error != 0) return systemError("write", s.path, error);
  return Status();
}

// -------------------------------------------------------- file identities

namespace {

std::string keyOf(char kind, dev_t dev, ino_t ino, const std::string& name) {
  return kind + std::to_string(dev) + ":" + std::to_string(ino) + "/" + name;
}

}  // namespace

std::string fileKey(const std::string& path, bool output) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0)
    return S_ISREG(st.st_mode) ? keyOf('f', st.st_dev, st.st_ino, "") : "";
  // Only an output can be a name with no file yet: an input must exist.
  Resolved r;
  if (!output || errno != ENOENT || resolve(path, &r) != 0 || r.exists || r.reopen ||
      r.descriptor >= 0)
    return "";
  const std::string name = nameOf(r.path);
  struct stat dir {};
  if (name.empty() || ::stat(directoryOf(r.path).c_str(), &dir) != 0) return "";
  return keyOf('n', dir.st_dev, dir.st_ino, name);
}

// ------------------------------------------------------ process and streams

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void setSignalDispositions() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = removeTemporaryAndDie;
  action.sa_mask = stopSignalSet();  // one removal at a time
  for (int s : kStopSignals) {
    struct sigaction earlier {};
    ::sigaction(s, nullptr, &earlier);
    if (earlier.sa_handler != SIG_IGN) ::sigaction(s, &action, nullptr);
  }
}

bool writeStandardStream(bool toError, std::string_view text) {
  return writeAll(toError ? STDERR_FILENO : STDOUT_FILENO, text.data(), text.size()) == 0;
}
