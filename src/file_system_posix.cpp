// The file primitives on POSIX systems (Linux first: O_PATH, O_TMPFILE,
// openat2, extended attributes and the append-only flag are used where the
// system has them).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/capability.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "file_system.h"
#if defined(__linux__)
#include "capabilities_linux.h"
#endif

#if !defined(O_PATH)
// Carries out file operations as thin calls to the system: a path or a name in an open folder
// becomes a Handle that owns a descriptor, and later calls work on that Handle, not on the path.
// Failures come back as errno values and 0 means success, so errno must be read before another
// call can change it. The helpers at the top hold the shared parts: keep() turns an open's result
// into a Handle, openFlags() picks the flags, and writeAll() and readSome() retry interrupted
// calls. A file made by createUnnamed() has no name until linkInto() gives it one, and
// checkNameable() tells beforehand whether that can work.
#define O_PATH O_RDONLY  // a system without it opens folders to look at them for reading
#endif

namespace {

constexpr std::size_t kFirstLinkSize = 256;  // grown until a link's text fits

int fdOf(const Handle& h) { return static_cast<int>(h.get()); }

// 0 if `result` is not negative, else errno, read at once.
int errorOf(long result) { return result < 0 ? errno : 0; }

// Writes all of `size` bytes to `fd`, from `*offset` where given (else
// at its position); 0, or the error number.
int writeAll(int fd, const char* data, std::size_t size, const std::uint64_t* offset) {
  // The system may take fewer bytes than asked, so the loop goes on with the rest. With 10 bytes
  // at offset 100 of which 4 are taken, the next call writes 6 bytes at 104. A size of 0 makes no
  // call and succeeds.
  for (std::uint64_t at = offset != nullptr ? *offset : 0; size > 0;) {
    const ssize_t n = offset != nullptr ? ::pwrite(fd, data, size, static_cast<off_t>(at))
                                        : ::write(fd, data, size);
    // A signal arrived before anything was written: nothing has advanced, so the same call is
    // repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;  // no progress on a non-empty write: the device is full
    data += n;
    size -= static_cast<std::size_t>(n);
    at += static_cast<std::uint64_t>(n);
  }
  return 0;
}

// Reads up to `capacity` bytes of `fd`, from `*offset` where given (else
// at its position), into `buffer`, setting `*got`; 0, or the error number.
int readSome(int fd, char* buffer, std::size_t capacity, const std::uint64_t* offset,
             std::size_t* got) {
  for (;;) {
    const ssize_t n = offset != nullptr ? ::pread(fd, buffer, capacity, static_cast<off_t>(*offset))
                                        : ::read(fd, buffer, capacity);
    // A result of 0 bytes is a success too and means the end of the file where capacity is not 0.
    // Fewer bytes than capacity is no error, so a caller that wants more must call again.
    if (n >= 0) {
      *got = static_cast<std::size_t>(n);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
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
  // Keeps the permission bits with set-user-ID, set-group-ID and sticky, and drops the file type:
  // 0100644 becomes 0644.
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

// Must get the result of the open directly, since errno is read here. On failure `*out` is left as
// it was.
int keep(int fd, Handle* out) {
  if (fd < 0) return errno;
  *out = Handle(fd);
  return 0;
}

// ------------------------------------------------------- file attributes

#if defined(__linux__)
// The names of the extended attributes of `fd`, each ended by a zero byte;
// 0, or the error number. A file system without them has none.
int attributeNames(int fd, std::string* names) {
  // Most files have no attribute or a few: one call then says all.
  names->resize(1024);
  for (;;) {
    const ssize_t got = ::flistxattr(fd, names->data(), names->size());
    // ENOTSUP counts as an empty list, so a file system without attributes is not an error to
    // attributes().
    if (got >= 0 || errno == ENOTSUP) {
      names->resize(got >= 0 ? static_cast<std::size_t>(got) : 0);
      return 0;
    }
    // ERANGE means that the buffer is too small. The size is then asked for and the list read
    // again, in a loop because attributes can be added between the two calls.
    if (errno != ERANGE) return errno;
    // A longer list, or one that grew meanwhile.
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) return errno;
    names->resize(static_cast<std::size_t>(size));
  }
}

// Asks for the size first, then reads the value.
int attributeValue(int fd, const std::string& name, std::string* value) {
  const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
  if (size < 0) return errno;
  value->resize(static_cast<std::size_t>(size));
  const ssize_t got = ::fgetxattr(fd, name.c_str(), value->data(), value->size());
  if (got < 0) return errno;
  // The value may have shrunk since its size was asked for, so it is cut to the bytes really read.
  value->resize(static_cast<std::size_t>(got));
  return 0;
}
#endif

int openFlags(OpenFor how) {
  // O_CLOEXEC keeps descriptors out of programs started later, and O_NOCTTY keeps an opened
  // terminal from becoming the controlling one.
  constexpr int kAlways = O_CLOEXEC | O_NOCTTY;
  switch (how) {
    case OpenFor::kLooking:
      // With O_PATH, O_NOFOLLOW opens a symbolic link itself instead of failing, which gives
      // readLink() a descriptor of the link.
      return kAlways | O_PATH | O_NOFOLLOW;
    case OpenFor::kLookingFolder:
      return kAlways | O_PATH | O_NOFOLLOW | O_DIRECTORY;
    case OpenFor::kLookingThrough:
      return kAlways | O_PATH;
    case OpenFor::kLookingFolderThrough:
      return kAlways | O_PATH | O_DIRECTORY;
    case OpenFor::kReadingFolder:
      return kAlways | O_RDONLY | O_DIRECTORY;
    case OpenFor::kInput:
      return kAlways | O_RDONLY;
    case OpenFor::kInputNoWait:
      // O_NONBLOCK keeps the open of a named pipe from waiting for a writer.
      return kAlways | O_RDONLY | O_NONBLOCK;
    case OpenFor::kReadingNoFollowNoWait:
      return kAlways | O_RDONLY | O_NOFOLLOW | O_NONBLOCK;
    case OpenFor::kWritingNoFollowNoWait:
      // A named pipe without a reader makes this open fail with ENXIO instead of waiting. The flag
      // stays set on the descriptor until waitOnWrites() clears it.
      return kAlways | O_WRONLY | O_NOFOLLOW | O_NONBLOCK;
    case OpenFor::kWritingNoFollow:
      return kAlways | O_WRONLY | O_NOFOLLOW;
    case OpenFor::kWritingThrough:
      // O_TRUNC empties an existing file during the open itself, before anything is written.
      return kAlways | O_WRONLY | O_TRUNC;
    case OpenFor::kCreatingNew:
      // With O_EXCL an existing name gives EEXIST, even where it is a symbolic link that leads
      // nowhere.
      return kAlways | O_RDWR | O_NOFOLLOW | O_CREAT | O_EXCL;
  }
  return kAlways | O_RDONLY;
}

class PosixFileSystem : public FileSystem {
 public:
  bool resolvesPaths() override { return false; }
  // A rename over a file that is open succeeds here; those who hold the old file keep reading it.
  bool replacesOpenFiles() override { return true; }
  bool listsEveryAttribute() override {
#if defined(__linux__)
    return capableInFirstUserNamespace(CAP_SYS_ADMIN);  // else trusted.* is not listed
#else
    return true;
#endif
  }
  // Names are compared byte for byte, so "A" and "a" remain two names.
  std::string nameKey(const std::string& name) override { return name; }

  // The copy shares the file position and the status flags with `fd`: a seek() or waitOnWrites()
  // on one is felt by the other.
  int duplicate(int fd, Handle* out) override { return keep(::fcntl(fd, F_DUPFD_CLOEXEC, 0), out); }

  bool writableDescriptor(int fd) override {
    const int flags = ::fcntl(fd, F_GETFL);
    // The access mode is a field of its own and not single bits, so it is masked out and compared.
    // Both write-only and read-write pass; a closed descriptor gives false.
    return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
  }

  int openParent(const std::string&, Handle*, std::string*) override { return EOPNOTSUPP; }

  int openStart(bool absolute, Handle* out) override {
    return keep(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC), out);
  }

  int openFolderWithoutLinks(const std::string& path, OpenFor how, Handle* out) override {
#if defined(SYS_openat2) && defined(RESOLVE_NO_SYMLINKS)
    struct open_how resolve {};
    // openat2 checks its flags strictly and answers EINVAL to O_NOCTTY beside O_PATH, where open
    // ignores it. O_NOFOLLOW is not needed, as RESOLVE_NO_SYMLINKS refuses a link in any part of
    // the path, the last one included, with ELOOP.
    resolve.flags = static_cast<std::uint64_t>(openFlags(how) & ~(O_NOFOLLOW | O_NOCTTY));
    resolve.resolve = RESOLVE_NO_SYMLINKS;
    // A kernel without the call answers ENOSYS, the same value as the branch for systems that do
    // not define it.
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &resolve, sizeof resolve);
    return keep(static_cast<int>(fd), out);
#else
    (void)path, (void)how, (void)out;
    return ENOSYS;
#endif
  }

  int openAt(const Handle& folder, const std::string& name, OpenFor how, unsigned mode,
             Handle* out) override {
    // An empty name stands for the folder itself, since openat would answer ENOENT to it.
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
    // A symbolic link is described as the link it is, so infoOf() can report kLink.
    return ::fstatat(fdOf(folder), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? infoOf(st, info)
                                                                                : errno;
  }

  int readLink(const Handle& link, std::string* text) override {
    for (std::size_t size = kFirstLinkSize;; size *= 2) {
      text->resize(size);
      // The empty name means the link that the descriptor itself refers to, which must have been
      // opened with O_PATH and O_NOFOLLOW.
      const ssize_t n = ::readlinkat(fdOf(link), "", text->data(), size);
      if (n < 0) return errno;
      // readlinkat cuts a long text without an error, so a full buffer proves nothing. A text of
      // 256 bytes fills the first buffer and is read again with 512; only a result shorter than
      // the buffer is complete.
      if (static_cast<std::size_t>(n) < size) {
        text->resize(static_cast<std::size_t>(n));
        return 0;
      }
    }
  }

  bool processFolder(const Handle& folder) override {
#if defined(__linux__)
    struct statfs fs {};
    // A failed fstatfs counts as not being a process folder.
    return ::fstatfs(fdOf(folder), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
#else
    (void)folder;
    return false;
#endif
  }

  int appendOnlyFolder(const Handle& folder, bool* appendOnly) override {
    *appendOnly = false;
#if defined(__linux__) && defined(FS_IOC_GETFLAGS)
    // The flags are read through a descriptor open for reading.
    int flags = 0;
    // A descriptor opened with O_PATH gets EBADF here.
    if (::ioctl(fdOf(folder), FS_IOC_GETFLAGS, &flags) != 0) return errno;
    *appendOnly = (flags & FS_APPEND_FL) != 0;
    return 0;
#else
    (void)folder;
    return EOPNOTSUPP;
#endif
  }

  int createUnnamed(const Handle& folder, unsigned mode, Handle* out) override {
#if defined(O_TMPFILE)
    // O_EXCL is left out on purpose of the flags, because with O_TMPFILE it would forbid
    // linkInto() to name the file later.
    return keep(
        ::openat(fdOf(folder), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, static_cast<mode_t>(mode)),
        out);
#else
    (void)folder, (void)mode, (void)out;
    return EOPNOTSUPP;
#endif
  }

  int checkNameable(const Handle& file) override {
    // Linking by descriptor does not use /proc, so there is nothing to check.
    if (linksByDescriptor()) return 0;
    struct stat byPath {};
    struct stat byDescriptor {};
    if (::stat(procPath(file).c_str(), &byPath) != 0) return errno;
    if (::fstat(fdOf(file), &byDescriptor) != 0) return errno;
    // Device and inode together identify a file. If the path in /proc leads to another one,
    // linkInto() would name the wrong file, so ENOENT is given.
    return byPath.st_dev == byDescriptor.st_dev && byPath.st_ino == byDescriptor.st_ino ? 0
                                                                                        : ENOENT;
  }

  int linkInto(const Handle& file, const Handle& folder, const std::string& name) override {
#if defined(AT_EMPTY_PATH)
    if (linksByDescriptor())
      return errorOf(::linkat(fdOf(file), "", fdOf(folder), name.c_str(), AT_EMPTY_PATH));
#endif
    // The path in /proc is a symbolic link; without AT_SYMLINK_FOLLOW the call would try to link
    // that link and not the file. An existing `name` is never replaced but gives EEXIST.
    return errorOf(
        ::linkat(AT_FDCWD, procPath(file).c_str(), fdOf(folder), name.c_str(), AT_SYMLINK_FOLLOW));
  }

  int createScratch(Handle* out) override {
    const char* env = std::getenv("TMPDIR");
    // A TMPDIR that is unset, empty or relative is passed over for /tmp.
    const std::string folder = env != nullptr && env[0] == '/' ? env : "/tmp";
#if defined(O_TMPFILE)
    // Where the folder's file system has no O_TMPFILE, or the open fails for another reason, the
    // named way below is tried.
    if (keep(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600), out) == 0) return 0;
#endif
    std::string pattern = folder + "/examscores-XXXXXX";
    // Replaces the six X in place, so `pattern` then holds the real name for the unlink. After
    // that the file lives only as long as a descriptor to it is open.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    ::unlink(pattern.c_str());
    *out = Handle(fd);
    return 0;
  }

  int rename(const Handle& folder, const std::string& from, const std::string& to) override {
    // Both names are in one folder, and an existing `to` is replaced in one step: others see the
    // old file or the new one.
    return errorOf(::renameat(fdOf(folder), from.c_str(), fdOf(folder), to.c_str()));
  }

  int remove(const Handle& folder, const std::string& name) override {
    // Without AT_REMOVEDIR a folder is refused.
    return errorOf(::unlinkat(fdOf(folder), name.c_str(), 0));
  }

  // Makes changes of names in the folder, such as a rename, last through a crash; syncing the file
  // alone does not promise that. It needs a descriptor not opened with O_PATH.
  int syncFolder(const Handle& folder) override { return errorOf(::fsync(fdOf(folder))); }

  int write(const Handle& file, const char* data, std::size_t size) override {
    return writeAll(fdOf(file), data, size, nullptr);
  }

  int writeAt(const Handle& file, const char* data, std::size_t size,
              std::uint64_t offset) override {
    return writeAll(fdOf(file), data, size, &offset);
  }

  int readAt(const Handle& file, char* buffer, std::size_t capacity, std::uint64_t offset,
             std::size_t* got) override {
    // Leaves the file position alone, unlike read().
    return readSome(fdOf(file), buffer, capacity, &offset, got);
  }

  int read(const Handle& file, char* buffer, std::size_t capacity, std::size_t* got) override {
    return readSome(fdOf(file), buffer, capacity, nullptr, got);
  }

  int seek(const Handle& file, std::uint64_t offset) override {
    // A pipe has no position and gives ESPIPE, here and in position().
    return errorOf(::lseek(fdOf(file), static_cast<off_t>(offset), SEEK_SET));
  }

  int position(const Handle& file, std::uint64_t* offset) override {
    const off_t at = ::lseek(fdOf(file), 0, SEEK_CUR);
    if (at < 0) return errno;
    *offset = static_cast<std::uint64_t>(at);
    return 0;
  }

  int extend(const Handle& file, std::uint64_t size) override {
    // posix_fallocate answers EINVAL to a length of 0.
    if (size == 0) return 0;
    // posix_fallocate returns its error rather than setting errno; where
    // the file system cannot allocate ahead, glibc writes a zero byte to
    // each block that reads as zero, which changes no content.
    return ::posix_fallocate(fdOf(file), 0, static_cast<off_t>(size));
  }

  int truncate(const Handle& file, std::uint64_t size) override {
    // A size beyond the end lengthens the file with bytes that read as zero.
    return errorOf(::ftruncate(fdOf(file), static_cast<off_t>(size)));
  }

  // fdatasync writes the content and the size needed to read it back, but may leave out times.
  int sync(const Handle& file) override { return errorOf(::fdatasync(fdOf(file))); }

  int close(Handle* file) override {
    // release() comes first, so the Handle no longer owns the number whatever close answers.
    // Closing it a second time could hit an unrelated file that got the same number meanwhile.
    const int closed = ::close(static_cast<int>(file->release()));
    const int error = errno;
    // On Linux the descriptor is gone even when close is interrupted.
    return closed != 0 && error != EINTR ? error : 0;
  }

  int waitOnWrites(const Handle& file) override {
    const int flags = ::fcntl(fdOf(file), F_GETFL);
    if (flags < 0) return errno;
    // Only O_NONBLOCK is taken out; the other status flags are passed back as they were read.
    return (flags & O_NONBLOCK) == 0 ? 0
                                     : errorOf(::fcntl(fdOf(file), F_SETFL, flags & ~O_NONBLOCK));
  }

  int setOwner(const Handle& file, std::uint32_t owner, std::uint32_t group) override {
    // Changing the owner can clear the set-user-ID and set-group-ID bits, so a mode that has them
    // must be set after this.
    return errorOf(::fchown(fdOf(file), static_cast<uid_t>(owner), static_cast<gid_t>(group)));
  }

  int setMode(const Handle& file, std::uint32_t mode) override {
    return errorOf(::fchmod(fdOf(file), static_cast<mode_t>(mode)));
  }

  int attributes(const Handle& file, Attributes* out) override {
    out->clear();
#if defined(__linux__)
    std::string names, value;
    if (const int error = attributeNames(fdOf(file), &names)) return error;
    // Steps over each name and its zero byte: in "user.a", zero, "user.b", zero, `at` goes from 0
    // to 7 to 14, which is the size and ends the loop.
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
      const std::string name(names.data() + at);
      // An attribute removed since the listing fails here, and `*out` then holds just the ones
      // read before it.
      if (const int error = attributeValue(fdOf(file), name, &value)) return error;
      out->emplace_back(name, value);
    }
#else
    (void)file;
#endif
    return 0;
  }

  int setAttribute(const Handle& file, const std::string& name, const std::string& value) override {
#if defined(__linux__)
    // The flags of 0 create the attribute or replace its value, whichever applies.
    return errorOf(::fsetxattr(fdOf(file), name.c_str(), value.data(), value.size(), 0));
#else
    (void)file, (void)name, (void)value;
    return EOPNOTSUPP;
#endif
  }

  int removeAttribute(const Handle& file, const std::string& name) override {
#if defined(__linux__)
    return errorOf(::fremovexattr(fdOf(file), name.c_str()));
#else
    (void)file, (void)name;
    return EOPNOTSUPP;
#endif
  }

 private:
  // Descriptor 7 gives "/proc/self/fd/7"; the path is good only while the descriptor stays open.
  static std::string procPath(const Handle& file) {
    return "/proc/self/fd/" + std::to_string(fdOf(file));
  }

  // Whether linkInto() links the file by its descriptor, which Linux lets
  // only a process with CAP_DAC_READ_SEARCH in the first user namespace
  // do; else it links the descriptor's path in /proc.
  bool linksByDescriptor() {
#if defined(__linux__) && defined(AT_EMPTY_PATH)
    return capableInFirstUserNamespace(CAP_DAC_READ_SEARCH);
#else
    return false;
#endif
  }
};

}  // namespace

// Takes the bare number and drops the error of close, so a caller that must know of a late write
// error has to use close() of the file system.
void closeHandleQuietly(std::intptr_t value) { ::close(static_cast<int>(value)); }

// The one object is built at the first call and shared by all callers; it has no fields, so
// nothing is carried from one call to the next.
FileSystem& systemFileSystem() {
  static PosixFileSystem system;
  return system;
}
