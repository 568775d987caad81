// The primitives the tool asks of a system's files, each one call's worth
// of mechanism and no decision: open a name relative to a folder without
// following a link, create a temporary file, write, extend, sync, link and
// rename, read and set a file's owner, mode and attributes. Every rule built
// from them (which links may be followed, when a file is replaced or written
// in place, what a file's identity is, the order of a commit, what is tried
// again) is in the policy above them (path_walk, output_target,
// input_file, file_key), written once; file_system_posix.cpp and
// file_system_windows.cpp implement them. The interface is abstract so that
// a test can put faults between the policy and the system, overriding only
// what it fakes in a FileSystemWrapper.
//
// Every fallible primitive returns 0 or the error number, taken where the
// call failed: an errno value, or on Windows, for a failure the policy does
// not tell apart, the system's own code (see file_system_windows.cpp),
// which describeSystemError() (process.h) words.
// What a system does not have (links to walk, sticky or append-only
// folders, unnamed files, descriptor paths on Windows) answers EOPNOTSUPP
// or false.
#ifndef EXAMSCORES_FILE_SYSTEM_H_
#define EXAMSCORES_FILE_SYSTEM_H_

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Closes an open descriptor (POSIX) or HANDLE (Windows), ignoring failure.
void closeHandleQuietly(std::intptr_t value);

// An open file or folder, closed when the object goes.
class Handle {
 public:
  static constexpr std::intptr_t kNone = -1;
  Handle() = default;
  explicit Handle(std::intptr_t value) : value_(value) {}
  ~Handle() { reset(); }
  Handle(Handle&& other) noexcept : value_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      value_ = other.release();
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  bool valid() const { return value_ != kNone; }
  std::intptr_t get() const { return value_; }
  // Gives up ownership: the value is the caller's to close.
  std::intptr_t release() {
    const std::intptr_t value = value_;
    value_ = kNone;
    return value;
  }
  void reset() {
    if (valid()) closeHandleQuietly(release());
  }

 private:
  std::intptr_t value_ = kNone;
};

// What a file's status says of it.
struct NodeInfo {
  enum class Kind { kRegular, kFolder, kLink, kOther };
  Kind kind = Kind::kOther;
  std::uint64_t device = 0, inode = 0;  // together, the file's identity
  // Owner and group where they are numbers (POSIX); 0 on Windows, where the
  // owner is among the attributes.
  std::uint32_t owner = 0, group = 0;
  // Permission bits, set-ID and sticky bits (POSIX); the attributes a file
  // carries (hidden, system, not indexed) on Windows.
  std::uint32_t mode = 0;
  bool readOnly = false;  // marked read-only whatever its rights (Windows)
  std::uint64_t size = 0;
  std::uint64_t links = 0;  // hard links

  // Whether both are the status of one file. A file removed can leave its
  // number to the next one made, so the kind is compared too.
  bool sameFile(const NodeInfo& other) const {
    return device == other.device && inode == other.inode && kind == other.kind;
  }
};

// How openAt() and openPath() open a name. "Not following" opens a link
// itself or fails with ELOOP; "no wait" opens a FIFO without a writer or
// reader, and a file under a lease, at once or with an error.
enum class OpenFor {
  kLooking,                // only to look at it: a link itself, not what it names
  kLookingFolder,          // only to look at it, a folder and not a link; ENOTDIR else
  kLookingThrough,         // only to look at what it names
  kLookingFolderThrough,   // only to look at the folder it names
  kReadingFolder,          // a folder, for reading its flags and syncing it
  kInput,                  // reading what it names, as a program's input
  kInputNoWait,            // as kInput, no wait
  kReadingNoFollowNoWait,  // reading, not following, no wait
  kWritingNoFollowNoWait,  // writing, not following, no wait, not truncating
  kWritingNoFollow,        // writing, not following
  kWritingThrough,         // writing what the name leads to, truncating, never creating
  kCreatingNew             // reading and writing a new file only, with the permission bits
};

// A file's extended attributes (POSIX, access control lists among them) or
// its owner and access control list (Windows), by name, in the order the
// system lists them: two files' lists are equal exactly when they carry the
// same ones.
using Attributes = std::vector<std::pair<std::string, std::string>>;

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // ------------------------------------------------ what the system is like
  // Whether the system resolves a path itself (Windows): openParent() then
  // gives the folder and last name of the path it would open, and there are
  // no links to walk. Else a path is walked a name at a time from openStart().
  virtual bool resolvesPaths() = 0;
  // Whether a file still open here, or held open by another program, may
  // be renamed over (not on Windows).
  virtual bool replacesOpenFiles() = 0;
  // Whether attributes() lists every attribute a file has; false where some
  // are hidden from the caller (Linux's trusted.*, without CAP_SYS_ADMIN).
  virtual bool listsEveryAttribute() = 0;
  // `name` as two names that the system takes for one share it: itself,
  // or on Windows in upper case.
  virtual std::string nameKey(const std::string& name) = 0;

  // ------------------------------------------- the process's own descriptors
  // A second descriptor for the process's descriptor `fd`.
  virtual int duplicate(int fd, Handle* out) = 0;
  // Whether `fd` is open and was opened for writing.
  virtual bool writableDescriptor(int fd) = 0;
  virtual int descriptorStatus(int fd, NodeInfo* info) = 0;

  // ------------------------------------------------------ names and folders
  // Where resolvesPaths(): the folder of the path the system would open, to
  // look at, and the last name there ("" a device, named whole by `name`).
  virtual int openParent(const std::string& path, Handle* folder, std::string* name) = 0;
  // The root folder (`absolute`) or the working folder, to look at.
  virtual int openStart(bool absolute, Handle* out) = 0;
  // The folder `path` (from the working folder unless absolute), opened
  // `how` (kReadingFolder or kLookingFolder) in one call that follows no
  // link on the way nor at its end. ELOOP where a link is met, ENOSYS where
  // the system has no such call.
  virtual int openFolderWithoutLinks(const std::string& path, OpenFor how, Handle* out) = 0;
  // `name` in `folder`; "" is the folder itself. `mode`: permission bits of
  // a new file.
  virtual int openAt(const Handle& folder, const std::string& name, OpenFor how, unsigned mode,
                     Handle* out) = 0;
  // Opens `path` as the system itself resolves it.
  virtual int openPath(const std::string& path, OpenFor how, unsigned mode, Handle* out) = 0;
  virtual int status(const Handle& h, NodeInfo* info) = 0;
  // The status of `name` in `folder` itself: a link, not what it names.
  virtual int statusAt(const Handle& folder, const std::string& name, NodeInfo* info) = 0;
  // The text of the link `link` opened with OpenFor::kLooking.
  virtual int readLink(const Handle& link, std::string* text) = 0;
  // Whether `folder` belongs to the system's view of processes (/proc),
  // whose links name open files rather than paths.
  virtual bool processFolder(const Handle& folder) = 0;
  // Sets `*appendOnly` to whether `folder` takes new names but keeps every
  // name it has; EBADF where `folder` was opened only to look at it.
  virtual int appendOnlyFolder(const Handle& folder, bool* appendOnly) = 0;

  // A file with no name in `folder`, readable and writable.
  virtual int createUnnamed(const Handle& folder, unsigned mode, Handle* out) = 0;
  // 0 if the unnamed file `file` can later be given a name by linkInto().
  virtual int checkNameable(const Handle& file) = 0;
  virtual int linkInto(const Handle& file, const Handle& folder, const std::string& name) = 0;
  // A readable and writable file with no name in the system's folder for
  // temporary files ($TMPDIR or /tmp on POSIX).
  virtual int createScratch(Handle* out) = 0;
  // Renames `from` over `to`, both in `folder`, once.
  virtual int rename(const Handle& folder, const std::string& from, const std::string& to) = 0;
  virtual int remove(const Handle& folder, const std::string& name) = 0;
  // Syncs the names of `folder`; EBADF where it was opened only to look at
  // it, EINVAL where the system cannot.
  virtual int syncFolder(const Handle& folder) = 0;

  // ------------------------------------------------------------- contents
  virtual int write(const Handle& file, const char* data, std::size_t size) = 0;
  virtual int writeAt(const Handle& file, const char* data, std::size_t size,
                      std::uint64_t offset) = 0;
  virtual int readAt(const Handle& file, char* buffer, std::size_t capacity, std::uint64_t offset,
                     std::size_t* got) = 0;
  virtual int read(const Handle& file, char* buffer, std::size_t capacity, std::size_t* got) = 0;
  // Moves the file's position to `offset`; ESPIPE where it has none.
  virtual int seek(const Handle& file, std::uint64_t offset) = 0;
  // Where the file's position is now; ESPIPE where it has none.
  virtual int position(const Handle& file, std::uint64_t* offset) = 0;
  // Sets aside room for `size` bytes from the start, so that writing them
  // cannot fail for want of space; EOPNOTSUPP or EINVAL where the system
  // cannot.
  virtual int extend(const Handle& file, std::uint64_t size) = 0;
  virtual int truncate(const Handle& file, std::uint64_t size) = 0;
  virtual int sync(const Handle& file) = 0;
  // Makes writes to `file`, opened with no wait, wait as usual again.
  virtual int waitOnWrites(const Handle& file) = 0;
  // Closes `file`, reporting what the close says.
  virtual int close(Handle* file) = 0;

  // ------------------------------------------------------ owner and rights
  virtual int setOwner(const Handle& file, std::uint32_t owner, std::uint32_t group) = 0;
  // Sets the mode of NodeInfo (POSIX) or the attributes it stands for (Windows).
  virtual int setMode(const Handle& file, std::uint32_t mode) = 0;
  virtual int attributes(const Handle& file, Attributes* out) = 0;
  // EOPNOTSUPP where attributes cannot be set one by one (Windows).
  virtual int setAttribute(const Handle& file, const std::string& name,
                           const std::string& value) = 0;
  virtual int removeAttribute(const Handle& file, const std::string& name) = 0;
};

// Forwards every primitive to another FileSystem, so that a subclass
// overrides only the ones it changes (a test's faults).
class FileSystemWrapper : public FileSystem {
 public:
  explicit FileSystemWrapper(FileSystem& target) : target_(target) {}
  FileSystem& target() { return target_; }

  bool resolvesPaths() override { return target_.resolvesPaths(); }
  bool replacesOpenFiles() override { return target_.replacesOpenFiles(); }
  bool listsEveryAttribute() override { return target_.listsEveryAttribute(); }
  std::string nameKey(const std::string& name) override { return target_.nameKey(name); }
  int duplicate(int fd, Handle* out) override { return target_.duplicate(fd, out); }
  bool writableDescriptor(int fd) override { return target_.writableDescriptor(fd); }
  int descriptorStatus(int fd, NodeInfo* info) override {
    return target_.descriptorStatus(fd, info);
  }
  int openParent(const std::string& path, Handle* folder, std::string* name) override {
    return target_.openParent(path, folder, name);
  }
  int openStart(bool absolute, Handle* out) override { return target_.openStart(absolute, out); }
  int openFolderWithoutLinks(const std::string& path, OpenFor how, Handle* out) override {
    return target_.openFolderWithoutLinks(path, how, out);
  }
  int openAt(const Handle& folder, const std::string& name, OpenFor how, unsigned mode,
             Handle* out) override {
    return target_.openAt(folder, name, how, mode, out);
  }
  int openPath(const std::string& path, OpenFor how, unsigned mode, Handle* out) override {
    return target_.openPath(path, how, mode, out);
  }
  int status(const Handle& h, NodeInfo* info) override { return target_.status(h, info); }
  int statusAt(const Handle& folder, const std::string& name, NodeInfo* info) override {
    return target_.statusAt(folder, name, info);
  }
  int readLink(const Handle& link, std::string* text) override {
    return target_.readLink(link, text);
  }
  bool processFolder(const Handle& folder) override { return target_.processFolder(folder); }
  int appendOnlyFolder(const Handle& folder, bool* appendOnly) override {
    return target_.appendOnlyFolder(folder, appendOnly);
  }
  int createUnnamed(const Handle& folder, unsigned mode, Handle* out) override {
    return target_.createUnnamed(folder, mode, out);
  }
  int checkNameable(const Handle& file) override { return target_.checkNameable(file); }
  int linkInto(const Handle& file, const Handle& folder, const std::string& name) override {
    return target_.linkInto(file, folder, name);
  }
  int createScratch(Handle* out) override { return target_.createScratch(out); }
  int rename(const Handle& folder, const std::string& from, const std::string& to) override {
    return target_.rename(folder, from, to);
  }
  int remove(const Handle& folder, const std::string& name) override {
    return target_.remove(folder, name);
  }
  int syncFolder(const Handle& folder) override { return target_.syncFolder(folder); }
  int write(const Handle& file, const char* data, std::size_t size) override {
    return target_.write(file, data, size);
  }
  int writeAt(const Handle& file, const char* data, std::size_t size,
              std::uint64_t offset) override {
    return target_.writeAt(file, data, size, offset);
  }
  int readAt(const Handle& file, char* buffer, std::size_t capacity, std::uint64_t offset,
             std::size_t* got) override {
    return target_.readAt(file, buffer, capacity, offset, got);
  }
  int read(const Handle& file, char* buffer, std::size_t capacity, std::size_t* got) override {
    return target_.read(file, buffer, capacity, got);
  }
  int seek(const Handle& file, std::uint64_t offset) override { return target_.seek(file, offset); }
  int position(const Handle& file, std::uint64_t* offset) override {
    return target_.position(file, offset);
  }
  int extend(const Handle& file, std::uint64_t size) override { return target_.extend(file, size); }
  int truncate(const Handle& file, std::uint64_t size) override {
    return target_.truncate(file, size);
  }
  int sync(const Handle& file) override { return target_.sync(file); }
  int waitOnWrites(const Handle& file) override { return target_.waitOnWrites(file); }
  int close(Handle* file) override { return target_.close(file); }
  int setOwner(const Handle& file, std::uint32_t owner, std::uint32_t group) override {
    return target_.setOwner(file, owner, group);
  }
  int setMode(const Handle& file, std::uint32_t mode) override {
    return target_.setMode(file, mode);
  }
  int attributes(const Handle& file, Attributes* out) override {
    return target_.attributes(file, out);
  }
  int setAttribute(const Handle& file, const std::string& name, const std::string& value) override {
    return target_.setAttribute(file, name, value);
  }
  int removeAttribute(const Handle& file, const std::string& name) override {
    return target_.removeAttribute(file, name);
  }

 private:
  FileSystem& target_;
};

// The system's own primitives.
FileSystem& systemFileSystem();

#endif  // EXAMSCORES_FILE_SYSTEM_H_
