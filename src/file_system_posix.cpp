// The file primitives on POSIX systems (Linux first: O_PATH, O_TMPFILE,
// extended attributes and the append-only flag are used where the system
// has them), the stop signals, and the standard streams.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/fs.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "file_system.h"
#include "platform.h"

#if !defined(O_PATH)
#define O_PATH O_RDONLY  // a system without it opens folders to look at them for reading
#endif

namespace {

constexpr std::size_t kFirstLinkSize = 256;  // grown until a link's text fits

int fdOf(const Handle& h) { return static_cast<int>(h.get()); }

// 0 if `result` is not negative, else errno, read at once.
int errorOf(long result) { return result < 0 ? errno : 0; }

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

// What the status `st` says; 0.
int infoOf(const struct stat& st, NodeInfo* info) {
  info->kind = S_ISREG(st.st_mode)   ? NodeInfo::Kind::kRegular
               : S_ISDIR(st.st_mode) ? NodeInfo::Kind::kFolder
               : S_ISLNK(st.st_mode) ? NodeInfo::Kind::kLink
                                     : NodeInfo::Kind::kOther;
  info->device = static_cast<std::uint64_t>(st.st_dev);
  info->inode = static_cast<std::uint64_t>(st.st_ino);
  info->owner = static_cast<std::uint32_t>(st.st_uid);
  info->group = static_cast<std::uint32_t>(st.st_gid);
  info->mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  info->size = static_cast<std::uint64_t>(st.st_size);
  info->links = static_cast<std::uint64_t>(st.st_nlink);
  return 0;
}

// The status of the open file `fd`; 0, or the error number.
int statusOf(int fd, NodeInfo* info) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? infoOf(st, info) : errno;
}

int keep(int fd, Handle* out) {
  if (fd < 0) return errno;
  *out = Handle(fd);
  return 0;
}

// ---------------------------------------------------------------- signals

// The signals whose default action ends the process and which a user or the
// system sends to stop a run.
constexpr int kStopSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGALRM,
                                SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF,
#if defined(SIGPOLL)
                                SIGPOLL
#endif
};

// The temporary name a stop signal removes: written only while the stop
// signals are held back, so the handler never sees half of it.
std::atomic<int> temporaryFolder{-1};
std::atomic<const char*> temporaryName{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free, "read in a signal handler");

void removeTemporaryAndDie(int signalNumber) {
  const char* name = temporaryName.load();
  if (name != nullptr) ::unlinkat(temporaryFolder.load(), name, 0);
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

// ------------------------------------------------------- file attributes

#if defined(__linux__)
// The names of the extended attributes of `fd`, each ended by a zero byte;
// 0, or the error number.
int attributeNames(int fd, std::string* names) {
  // Most files have no attribute or a few: one call then says all.
  char first[1024];
  const ssize_t n = ::flistxattr(fd, first, sizeof first);
  if (n >= 0) {
    names->assign(first, static_cast<std::size_t>(n));
    return 0;
  }
  if (errno == ENOTSUP) {
    names->clear();
    return 0;
  }
  if (errno != ERANGE) return errno;
  for (;;) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) {
      names->clear();
      return errno == ENOTSUP ? 0 : errno;  // a file system without them: there are none
    }
    names->resize(static_cast<std::size_t>(size));
    const ssize_t got = ::flistxattr(fd, names->data(), names->size());
    if (got >= 0) {
      names->resize(static_cast<std::size_t>(got));
      return 0;
    }
    if (errno != ERANGE) return errno;  // else the list grew meanwhile
  }
}

std::vector<std::string> split(const std::string& names) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1)
    out.emplace_back(names.data() + at);
  return out;
}

int attributeValue(int fd, const std::string& name, std::string* value) {
  const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
  if (size < 0) return errno;
  value->resize(static_cast<std::size_t>(size));
  const ssize_t got = ::fgetxattr(fd, name.c_str(), value->data(), value->size());
  if (got < 0) return errno;
  value->resize(static_cast<std::size_t>(got));
  return 0;
}

// Gives `to` exactly the extended attributes of `from`, its access control
// lists among them; 0, or the error number.
int copyAttributes(int from, int to) {
  std::string names, theirs, value;
  if (int error = attributeNames(from, &names)) return error;
  if (int error = attributeNames(to, &theirs)) return error;
  const std::vector<std::string> wanted = split(names);
  for (const std::string& name : split(theirs)) {
    bool kept = false;
    for (const std::string& w : wanted) kept = kept || w == name;
    if (!kept && ::fremovexattr(to, name.c_str()) != 0) return errno;
  }
  for (const std::string& name : wanted) {
    if (int error = attributeValue(from, name, &value)) return error;
    if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) return errno;
  }
  return 0;
}

bool sameAttributeSet(int a, int b) {
  std::string namesA, namesB, valueA, valueB;
  if (attributeNames(a, &namesA) != 0 || attributeNames(b, &namesB) != 0) return false;
  std::vector<std::string> listA = split(namesA), listB = split(namesB);
  if (listA.size() != listB.size()) return false;
  for (const std::string& name : listA) {
    if (attributeValue(a, name, &valueA) != 0 || attributeValue(b, name, &valueB) != 0 ||
        valueA != valueB)
      return false;
  }
  return true;
}
#else
int copyAttributes(int, int) { return 0; }  // no extended attributes to carry
bool sameAttributeSet(int, int) { return true; }
#endif

int openFlags(OpenFor how) {
  constexpr int kAlways = O_CLOEXEC | O_NOCTTY;
  switch (how) {
    case OpenFor::kLooking:
      return kAlways | O_PATH | O_NOFOLLOW;
    case OpenFor::kLookingFolder:
      return kAlways | O_PATH | O_NOFOLLOW | O_DIRECTORY;
    case OpenFor::kLookingThrough:
      return kAlways | O_PATH;
    case OpenFor::kInput:
      return kAlways | O_RDONLY;
    case OpenFor::kInputNoWait:
      return kAlways | O_RDONLY | O_NONBLOCK;
    case OpenFor::kReading:
      return kAlways | O_RDONLY | O_NOFOLLOW | O_NONBLOCK;
    case OpenFor::kWritingNoWait:
      return kAlways | O_WRONLY | O_NOFOLLOW | O_NONBLOCK;
    case OpenFor::kWriting:
      return kAlways | O_WRONLY | O_NOFOLLOW;
    case OpenFor::kWritingThrough:
      return kAlways | O_WRONLY | O_TRUNC;
    case OpenFor::kCreating:
      return kAlways | O_WRONLY | O_NOFOLLOW | O_CREAT | O_TRUNC;
    case OpenFor::kCreatingNew:
      return kAlways | O_WRONLY | O_NOFOLLOW | O_CREAT | O_EXCL;
    case OpenFor::kCreatingNewRead:
      return kAlways | O_RDWR | O_NOFOLLOW | O_CREAT | O_EXCL;
  }
  return kAlways | O_RDONLY;
}

class PosixFileSystem : public FileSystem {
 public:
  long processId() override { return pid_; }
  std::uint32_t effectiveUser() override { return static_cast<std::uint32_t>(euid_); }

  int duplicate(int fd, Handle* out) override { return keep(::fcntl(fd, F_DUPFD_CLOEXEC, 0), out); }

  bool writableDescriptor(int fd) override {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
  }

  int openParent(const std::string&, Handle*, std::string*) override { return EOPNOTSUPP; }

  int openStart(bool absolute, Handle* out) override {
    return keep(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC), out);
  }

  int openFolderWithoutLinks(const std::string& path, Handle* out) override {
#if defined(SYS_openat2) && defined(RESOLVE_NO_SYMLINKS)
    // Opened for reading, the folder can be synced and its flags read
    // without opening it again.
    struct open_how how {};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (fd < 0 && errno == EACCES) {
      how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
      fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    }
    return keep(static_cast<int>(fd), out);
#else
    (void)path, (void)out;
    return ENOSYS;
#endif
  }

  int openAt(const Handle& folder, const std::string& name, OpenFor how, unsigned mode,
             Handle* out) override {
    const char* at = name.empty() ? "." : name.c_str();
    return keep(::openat(fdOf(folder), at, openFlags(how), static_cast<mode_t>(mode)), out);
  }

  int openPath(const std::string& path, OpenFor how, unsigned mode, Handle* out) override {
    return keep(::open(path.c_str(), openFlags(how), static_cast<mode_t>(mode)), out);
  }

  int descriptorStatus(int fd, NodeInfo* info) override { return statusOf(fd, info); }

  int status(const Handle& h, NodeInfo* info) override { return statusOf(fdOf(h), info); }

  int statusAt(const Handle& folder, const std::string& name, NodeInfo* info) override {
    struct stat st {};
    return ::fstatat(fdOf(folder), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? infoOf(st, info)
                                                                                : errno;
  }

  int readLink(const Handle& link, std::string* text) override {
    for (std::size_t size = kFirstLinkSize;; size *= 2) {
      text->resize(size);
      const ssize_t n = ::readlinkat(fdOf(link), "", text->data(), size);
      if (n < 0) return errno;
      if (static_cast<std::size_t>(n) < size) {
        text->resize(static_cast<std::size_t>(n));
        return 0;
      }
    }
  }

  bool processFolder(const Handle& folder) override {
#if defined(__linux__)
    struct statfs fs {};
    return ::fstatfs(fdOf(folder), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
#else
    (void)folder;
    return false;
#endif
  }

  bool appendOnlyFolder(const Handle& folder) override {
#if defined(__linux__) && defined(FS_IOC_GETFLAGS)
    // The flags are read through a descriptor open for reading, which a
    // folder the caller may not list does not give: then it is not known.
    int flags = 0;
    if (::ioctl(fdOf(folder), FS_IOC_GETFLAGS, &flags) == 0) return (flags & FS_APPEND_FL) != 0;
    if (errno != EBADF) return false;  // else opened only to look at it
    const int fd = ::openat(fdOf(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool appendOnly = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL);
    ::close(fd);
    return appendOnly;
#else
    (void)folder;
    return false;
#endif
  }

  int createUnnamed(const Handle& folder, unsigned mode, Handle* out) override {
#if defined(O_TMPFILE)
    return keep(
        ::openat(fdOf(folder), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, static_cast<mode_t>(mode)),
        out);
#else
    (void)folder, (void)mode, (void)out;
    return EOPNOTSUPP;
#endif
  }

  int checkNameable(const Handle& file) override {
#if defined(AT_EMPTY_PATH)
    // Linking by the descriptor itself needs a privilege to find a file by
    // its descriptor; the descriptor's path in /proc does not.
    if (euid_ == 0) return 0;
#endif
    struct stat byPath {
    }, byDescriptor{};
    if (::stat(procPath(file).c_str(), &byPath) != 0) return errno;
    if (::fstat(fdOf(file), &byDescriptor) != 0) return errno;
    return byPath.st_dev == byDescriptor.st_dev && byPath.st_ino == byDescriptor.st_ino ? 0
                                                                                        : ENOENT;
  }

  int linkInto(const Handle& file, const Handle& folder, const std::string& name) override {
#if defined(AT_EMPTY_PATH)
    if (::linkat(fdOf(file), "", fdOf(folder), name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST) return EEXIST;
#endif
    return errorOf(
        ::linkat(AT_FDCWD, procPath(file).c_str(), fdOf(folder), name.c_str(), AT_SYMLINK_FOLLOW));
  }

  int createScratch(Handle* out) override {
    const char* env = std::getenv("TMPDIR");
    const std::string folder = env != nullptr && env[0] == '/' ? env : "/tmp";
#if defined(O_TMPFILE)
    if (keep(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600), out) == 0) return 0;
#endif
    std::string pattern = folder + "/examscores-XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    ::unlink(pattern.c_str());
    *out = Handle(fd);
    return 0;
  }

  int rename(const Handle& folder, const std::string& from, const std::string& to) override {
    return errorOf(::renameat(fdOf(folder), from.c_str(), fdOf(folder), to.c_str()));
  }

  bool replacesOpenFiles() override { return true; }

  std::string nameKey(const std::string& name) override { return name; }

  int remove(const Handle& folder, const std::string& name) override {
    return errorOf(::unlinkat(fdOf(folder), name.c_str(), 0));
  }

  int syncFolder(const Handle& folder) override {
    if (::fsync(fdOf(folder)) == 0) return 0;
    if (errno != EBADF) return errno;
    // A folder opened to look at it cannot be synced: it is opened for
    // reading, which a folder the caller may not list refuses (EACCES).
    const int fd = ::openat(fdOf(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int error = errorOf(::fsync(fd));
    ::close(fd);
    return error;
  }

  int write(const Handle& file, const char* data, std::size_t size) override {
    return writeAll(fdOf(file), data, size);
  }

  int writeAt(const Handle& file, const char* data, std::size_t size,
              std::uint64_t offset) override {
    while (size > 0) {
      const ssize_t n = ::pwrite(fdOf(file), data, size, static_cast<off_t>(offset));
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (n == 0) return ENOSPC;
      data += n;
      size -= static_cast<std::size_t>(n);
      offset += static_cast<std::uint64_t>(n);
    }
    return 0;
  }

  int readAt(const Handle& file, char* buffer, std::size_t capacity, std::uint64_t offset,
             std::size_t* got) override {
    for (;;) {
      const ssize_t n = ::pread(fdOf(file), buffer, capacity, static_cast<off_t>(offset));
      if (n >= 0) {
        *got = static_cast<std::size_t>(n);
        return 0;
      }
      if (errno != EINTR) return errno;
    }
  }

  int read(const Handle& file, char* buffer, std::size_t capacity, std::size_t* got) override {
    for (;;) {
      const ssize_t n = ::read(fdOf(file), buffer, capacity);
      if (n >= 0) {
        *got = static_cast<std::size_t>(n);
        return 0;
      }
      if (errno != EINTR) return errno;
    }
  }

  int seek(const Handle& file, std::uint64_t offset) override {
    return errorOf(::lseek(fdOf(file), static_cast<off_t>(offset), SEEK_SET));
  }

  int position(const Handle& file, std::uint64_t* offset) override {
    const off_t at = ::lseek(fdOf(file), 0, SEEK_CUR);
    if (at < 0) return errno;
    *offset = static_cast<std::uint64_t>(at);
    return 0;
  }

  int extend(const Handle& file, std::uint64_t size) override {
    if (size == 0) return 0;
    // posix_fallocate returns its error rather than setting errno; where
    // the file system cannot allocate ahead, glibc writes a zero byte to
    // each block that reads as zero, which changes no content.
    return ::posix_fallocate(fdOf(file), 0, static_cast<off_t>(size));
  }

  int truncate(const Handle& file, std::uint64_t size) override {
    return errorOf(::ftruncate(fdOf(file), static_cast<off_t>(size)));
  }

  int sync(const Handle& file) override { return errorOf(::fdatasync(fdOf(file))); }

  int close(Handle* file) override {
    const int closed = ::close(static_cast<int>(file->release()));
    const int error = errno;
    // On Linux the descriptor is gone even when close is interrupted.
    return closed != 0 && error != EINTR ? error : 0;
  }

  int copyIdentity(const Handle& from, const NodeInfo& info, const Handle& to) override {
    if ((info.owner != euid_ || info.group != egid_) &&
        ::fchown(fdOf(to), info.owner, info.group) != 0)
      return errno;
    // Setting the owner may clear the set-user-ID bits, and an access
    // control list sets the group bits: the mode comes last.
    if (int error = copyAttributes(fdOf(from), fdOf(to))) return error;
    return errorOf(::fchmod(fdOf(to), static_cast<mode_t>(info.mode)));
  }

  bool sameAttributes(const Handle& a, const Handle& b) override {
    return sameAttributeSet(fdOf(a), fdOf(b));
  }

  void holdStops() override {
    const sigset_t set = stopSignalSet();
    ::sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  void releaseStops() override { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }

  void markTemporary(const Handle* folder, const std::string* name) override {
    temporaryName.store(nullptr);
    temporaryFolder.store(folder != nullptr ? fdOf(*folder) : -1);
    temporaryName.store(name != nullptr ? name->c_str() : nullptr);
  }

  std::uint64_t randomBits() override {
    // From the kernel's generator: std::random_device costs a run a
    // fifth of its time on a small file, probing the processor first.
    std::uint64_t bits = 0;
#if defined(__linux__)
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits))
      return bits;
#endif
    // Else unguessable enough to another user: the clock's nanoseconds,
    // the pid and an address laid out at random.
    bits = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return (bits ^ (static_cast<std::uint64_t>(::getpid()) << 40) ^
            reinterpret_cast<std::uintptr_t>(&bits)) *
           0x9E3779B97F4A7C15ULL;
  }

 private:
  static std::string procPath(const Handle& file) {
    return "/proc/self/fd/" + std::to_string(fdOf(file));
  }

  sigset_t saved_{};
  // The tool never forks nor changes its user or group.
  const long pid_ = static_cast<long>(::getpid());
  const uid_t euid_ = ::geteuid();
  const gid_t egid_ = ::getegid();
};

}  // namespace

void closeHandleQuietly(std::intptr_t value) { ::close(static_cast<int>(value)); }

FileSystem& systemFileSystem() {
  static PosixFileSystem system;
  return system;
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

std::string describeSystemError(int errorNumber) { return std::strerror(errorNumber); }

bool writeStandardStream(bool toError, std::string_view text) {
  return writeAll(toError ? STDERR_FILENO : STDOUT_FILENO, text.data(), text.size()) == 0;
}
