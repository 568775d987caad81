// The primitives the tool asks of a system's files, with no decision in
// them: open a name relative to a folder without following a link, create
// a temporary file, write, extend, sync, link and rename, read and set a
// file's identity. Every rule built from them (which links may be followed,
// when a file is replaced or written in place, the order of a commit) is in
// platform_policy.cpp, written once; file_system_posix.cpp implements the
// primitives on POSIX systems. The interface is abstract so that a test can
// put faults between the policy and the system.
//
// Every fallible primitive returns 0 or the error number, taken where the
// call failed: an errno value, or on Windows, for a failure the policy does
// not tell apart, the system's own code (see file_system_windows.cpp).
// file_system_windows.cpp implements the primitives on Windows, where some
// answer EOPNOTSUPP or false for what the system does not have (links to
// walk, sticky or append-only folders, unnamed files, descriptor paths).
#ifndef EXAMSCORES_FILE_SYSTEM_H_
#define EXAMSCORES_FILE_SYSTEM_H_

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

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
  std::uint32_t owner = 0, group = 0;
  std::uint32_t mode = 0;  // permission bits, set-ID and sticky bits
  std::uint64_t size = 0;
  std::uint64_t links = 0;  // hard links

  bool sameFile(const NodeInfo& other) const {
    return device == other.device && inode == other.inode;
  }
};

// How openAt() opens an existing name.
enum class OpenFor {
  kLooking,         // only to look at it: a link itself, not what it names
  kLookingFolder,   // only to look at it, a folder and not a link; ENOTDIR else
  kLookingThrough,  // only to look at what it names
  kInput,           // reading what it names, as a program's input
  kInputNoWait,     // as kInput, not waiting for a FIFO's writer
  kReading,         // reading, not following a link, not waiting for a writer
  kWritingNoWait,   // writing, not following a link, not waiting for a lease
  kWriting,         // writing, not following a link
  kWritingThrough,  // writing what the name leads to, truncating, never creating
  kCreating,        // writing, created with the permission bits if missing, truncated
  kCreatingNew,     // writing a new file only, with the permission bits
  kCreatingNewRead  // as kCreatingNew, readable too
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The process: its id, its effective user, its descriptor `fd` if open.
  virtual long processId() = 0;
  virtual std::uint32_t effectiveUser() = 0;
  // A second descriptor for the process's descriptor `fd`.
  virtual int duplicate(int fd, Handle* out) = 0;
  // Whether `fd` is open and was opened for writing.
  virtual bool writableDescriptor(int fd) = 0;
  virtual int descriptorStatus(int fd, NodeInfo* info) = 0;

  // Where the system resolves a path itself (Windows): the folder of the
  // path it would open, to look at, and the last name there ("" a device,
  // named whole by `name`). EOPNOTSUPP where a path is walked a name at a
  // time from openStart() (POSIX).
  virtual int openParent(const std::string& path, Handle* folder, std::string* name) = 0;
  // The root folder (`absolute`) or the working folder, to look at.
  virtual int openStart(bool absolute, Handle* out) = 0;
  // The folder `path` (from the working folder unless absolute) in one
  // call that follows no link on the way nor at its end; for reading where
  // the caller may, else to look at. ELOOP where a link is met, ENOSYS
  // where the system has no such call; any failure leaves the path to be
  // walked a name at a time.
  virtual int openFolderWithoutLinks(const std::string& path, Handle* out) {
    (void)path, (void)out;
    return ENOSYS;
  }
  // `name` in `folder`; "" is the folder itself. `mode`: permission bits of
  // a new file.
  virtual int openAt(const Handle& folder, const std::string& name, OpenFor how, unsigned mode,
                     Handle* out) = 0;
  // Opens `path` as the system itself resolves it (an input; a descriptor
  // of the process left to the system to open again).
  virtual int openPath(const std::string& path, OpenFor how, unsigned mode, Handle* out) = 0;
  virtual int status(const Handle& h, NodeInfo* info) = 0;
  // The status of `name` in `folder` itself: a link, not what it names.
  virtual int statusAt(const Handle& folder, const std::string& name, NodeInfo* info) {
    Handle node;
    if (int error = openAt(folder, name, OpenFor::kLooking, 0, &node)) return error;
    return status(node, info);
  }
  // The text of the link `link` opened with OpenFor::kLooking.
  virtual int readLink(const Handle& link, std::string* text) = 0;
  // Whether `folder` belongs to the system's view of processes (/proc),
  // whose links name open files rather than paths.
  virtual bool processFolder(const Handle& folder) = 0;
  // Whether `folder` takes new names but keeps every name it has
  // (append-only); false where that cannot be told.
  virtual bool appendOnlyFolder(const Handle& folder) = 0;

  // A file with no name in `folder`, readable and writable.
  virtual int createUnnamed(const Handle& folder, unsigned mode, Handle* out) = 0;
  // 0 if the unnamed file `file` can later be given a name by linkInto().
  virtual int checkNameable(const Handle& file) = 0;
  virtual int linkInto(const Handle& file, const Handle& folder, const std::string& name) = 0;
  // A file with no name in the system's folder for temporary files.
  virtual int createScratch(Handle* out) = 0;
  // Renames `from` over `to`, both in `folder`; on Windows a file another
  // program holds open is waited for up to two seconds first.
  virtual int rename(const Handle& folder, const std::string& from, const std::string& to) = 0;
  // Whether a file still open here may be renamed over (not on Windows).
  virtual bool replacesOpenFiles() = 0;
  // `name` as two names that the system takes for one share it: itself,
  // or on Windows in upper case.
  virtual std::string nameKey(const std::string& name) = 0;
  virtual int remove(const Handle& folder, const std::string& name) = 0;
  virtual int syncFolder(const Handle& folder) = 0;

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
  // cannot fail for want of space; EOPNOTSUPP where the system cannot.
  virtual int extend(const Handle& file, std::uint64_t size) = 0;
  virtual int truncate(const Handle& file, std::uint64_t size) = 0;
  virtual int sync(const Handle& file) = 0;
  // Closes `file`, reporting what the close says.
  virtual int close(Handle* file) = 0;

  // Gives `to` the owner, group, mode and extended attributes of `from`,
  // whose status is `info`.
  virtual int copyIdentity(const Handle& from, const NodeInfo& info, const Handle& to) = 0;
  // Whether `a` and `b` carry the same extended attributes.
  virtual bool sameAttributes(const Handle& a, const Handle& b) = 0;

  // Holds back the signals that stop a run, until releaseStops().
  virtual void holdStops() = 0;
  virtual void releaseStops() = 0;
  // Marks `name` in `folder` as the file a stop signal removes; nullptr
  // for none. Called with the stops held; `name` lives until unmarked.
  virtual void markTemporary(const Handle* folder, const std::string* name) = 0;

  // Random bits for a temporary name no one can guess.
  virtual std::uint64_t randomBits() = 0;
};

// The system's own primitives.
FileSystem& systemFileSystem();

#endif  // EXAMSCORES_FILE_SYSTEM_H_
