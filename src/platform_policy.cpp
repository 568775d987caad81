// How a path is opened and an output written, decided once over the file
// primitives of file_system.h:
// - the walk: a path is taken a name at a time from the root or working
//   folder, each name opened without following a link; a link is followed
//   by its text, but not one in a sticky world-writable folder owned by
//   neither the caller nor the folder's owner, wherever in the path it is;
//   once walked, a folder is used through its handle, never its path again;
// - descriptor paths, written through the descriptor;
// - a new name or an existing file replaced whole by a temporary renamed
//   over it, or, where the new file could not carry the old one's identity
//   or the rename is refused, written in place only once the complete new
//   content exists elsewhere and the file has room for it;
// - the same-place keys and the read-back open, through the same walk.
#include <algorithm>
#include <cerrno>
#include <deque>
#include <memory>

#include "file_system.h"
#include "platform.h"

namespace {

constexpr int kMaxLinks = 40;  // as the kernel follows in one path
// A temporary file's name keeps at most this much of the final name, so it
// stays within any file system's limit on a name.
constexpr std::size_t kMaxTemporaryStem = 200;
constexpr int kTemporaryAttempts = 100;
constexpr std::size_t kCopyBlock = std::size_t{1} << 20;
// Content meant for a file written in place is kept in memory up to this
// size, and beyond it in a scratch file in the system's temporary folder.
constexpr std::size_t kMemoryStaging = std::size_t{8} << 20;
constexpr std::uint32_t kSticky = 01000, kOthersWrite = 0002;

// Holds the stop signals back for its lifetime, so that a temporary name is
// never left between its creation or removal and its marking.
class StopHold {
 public:
  explicit StopHold(FileSystem& fs) : fs_(fs) { fs_.holdStops(); }
  ~StopHold() { fs_.releaseStops(); }
  StopHold(const StopHold&) = delete;
  StopHold& operator=(const StopHold&) = delete;

 private:
  FileSystem& fs_;
};

// The number that `text` is wholly made of, or -1.
long numberOf(std::string_view text) {
  if (text.empty() || text.size() > 9) return -1;
  long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// The descriptor of process `pid` that `path` names (/dev/stdin,
// /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N,
// /proc/thread-self/fd/N, /proc/PID/fd/N, /proc/PID/task/PID/fd/N); -1 for
// any other path.
int namedDescriptor(const std::string& path, long pid) {
  if (path == "/dev/stdin") return 0;
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  const std::string own = "/proc/" + std::to_string(pid);
  for (const std::string& prefix : {std::string("/dev/fd/"), std::string("/proc/self/fd/"),
                                    std::string("/proc/thread-self/fd/"), own + "/fd/",
                                    own + "/task/" + std::to_string(pid) + "/fd/"}) {
    if (path.compare(0, prefix.size(), prefix) == 0)
      return static_cast<int>(numberOf(std::string_view(path).substr(prefix.size())));
  }
  return -1;
}

// The names of `path` in order; a final "." stands for a path ending in a
// slash, which must name a folder.
std::deque<std::string> namesOf(const std::string& path) {
  std::deque<std::string> names;
  for (std::size_t at = 0; at <= path.size();) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    if (end > at) names.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  if (names.empty() || path.back() == '/') names.push_back(".");
  return names;
}

// The folder that holds the last of `names`, as a path from the root
// (`absolute`) or the working folder.
std::string folderPart(bool absolute, const std::deque<std::string>& names) {
  std::string folder = absolute ? "/" : "";
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    if (i > 0) folder += '/';
    folder += names[i];
  }
  return folder.empty() ? "." : folder;
}

// What a path leads to, once walked.
struct Walked {
  enum class Kind {
    kDescriptor,  // `descriptor`, a writable descriptor of the process
    kReopen,      // `text`, a descriptor path left to the system to open
    kNew,         // no file yet: `name` in `folder`
    kExisting,    // a regular file: `name` in `folder`, with status `info`
    kOther,       // a folder, device, FIFO, socket or terminal: `name` in `folder`
    kProcess      // a process's open file (a link in /proc): `name` in `folder`
  };
  Kind kind = Kind::kNew;
  int descriptor = -1;
  std::string text;
  Handle folder;
  std::string name;
  NodeInfo info;
};

// Whether the link `link` in `folder` may be followed: not one in a sticky
// world-writable folder owned by neither the caller nor the folder's owner,
// which another user may have planted there.
bool mayFollow(FileSystem& fs, const Handle& folder, const NodeInfo& link) {
  NodeInfo dir;
  if (fs.status(folder, &dir) != 0) return false;
  const bool shared = (dir.mode & kSticky) != 0 && (dir.mode & kOthersWrite) != 0;
  const std::uint32_t caller = fs.effectiveUser();
  return !shared || link.owner == caller || link.owner == dir.owner;
}

void toDescriptor(FileSystem& fs, int fd, const std::string& text, Walked* w) {
  // A descriptor that is not open for writing is opened anew, as the
  // shell's > would.
  w->kind = fs.writableDescriptor(fd) ? Walked::Kind::kDescriptor : Walked::Kind::kReopen;
  w->descriptor = fd;
  w->text = text;
}

// Walks `path` a name at a time. Returns 0, or the error number opening it
// would meet (EACCES for a link that may not be followed).
int walk(FileSystem& fs, const std::string& path, Walked* w) {
  if (path.empty()) return ENOENT;
  const long pid = fs.processId();
  std::deque<std::string> rest;
  Handle folder;
  std::string lastName;
  if (const int error = fs.openParent(path, &folder, &lastName); error != EOPNOTSUPP) {
    // A system that resolves the path itself leaves its last name to look at.
    if (error != 0) return error;
    rest.push_back(std::move(lastName));
  } else if (const int fd = namedDescriptor(path, pid); fd >= 0) {
    toDescriptor(fs, fd, path, w);
    return 0;
  } else {
    rest = namesOf(path);
    if (fs.openFolderWithoutLinks(folderPart(path.front() == '/', rest), &folder) == 0) {
      // No link up to the last name: no rule to apply on the way.
      rest.erase(rest.begin(), rest.end() - 1);
    } else if (path.front() == '/' && rest.size() > 1 &&
               fs.openPath("/" + rest.front(), OpenFor::kLookingFolder, 0, &folder) == 0) {
      // The root is no link: a path from it starts at its first folder.
      rest.pop_front();
    } else if (const int error = fs.openStart(path.front() == '/', &folder)) {
      return error;
    }
  }
  for (int links = 0; !rest.empty();) {
    const std::string name = std::move(rest.front());
    rest.pop_front();
    const bool last = rest.empty();
    if (name == "." && !last) continue;
    Handle node;
    // A folder on the way, the usual case, in one call.
    if (!last && fs.openAt(folder, name, OpenFor::kLookingFolder, 0, &node) == 0) {
      folder = std::move(node);
      continue;
    }
    // The last name, the usual end, looked at by name; a link opened, so
    // that the text read is that of the link judged.
    NodeInfo info;
    int error = last ? fs.statusAt(folder, name, &info) : 0;
    if (error == 0 && (!last || info.kind == NodeInfo::Kind::kLink)) {
      error = fs.openAt(folder, name, OpenFor::kLooking, 0, &node);
      if (error == 0) {
        if (const int failed = fs.status(node, &info)) return failed;
      }
    }
    if (error != 0) {
      if (error != ENOENT || !last) return error;
      w->kind = Walked::Kind::kNew;
      w->folder = std::move(folder);
      w->name = name;
      return 0;
    }
    if (info.kind == NodeInfo::Kind::kLink) {
      if (++links > kMaxLinks) return ELOOP;
      if (!mayFollow(fs, folder, info)) return EACCES;
      if (last && fs.processFolder(folder)) {
        // Its text names an open file, perhaps deleted or a pipe, and is
        // never a path to create: the system opens what it leads to.
        w->kind = Walked::Kind::kProcess;
        w->folder = std::move(folder);
        w->name = name;
        return 0;
      }
      std::string text;
      if (const int error = fs.readLink(node, &text)) return error;
      if (text.empty()) return ENOENT;
      std::string target = text;
      for (const std::string& r : rest) target += "/" + r;
      if (const int fd = namedDescriptor(target, pid); fd >= 0) {
        toDescriptor(fs, fd, target, w);
        return 0;
      }
      std::deque<std::string> more = namesOf(text);
      rest.insert(rest.begin(), more.begin(), more.end());
      if (text.front() == '/') {
        if (const int error = fs.openStart(true, &folder)) return error;
      }
      continue;
    }
    if (!last) {
      if (info.kind != NodeInfo::Kind::kFolder) return ENOTDIR;
      folder = std::move(node);
      continue;
    }
    w->kind =
        info.kind == NodeInfo::Kind::kRegular ? Walked::Kind::kExisting : Walked::Kind::kOther;
    w->folder = std::move(folder);
    w->name = name;
    w->info = info;
    return 0;
  }
  return ENOENT;  // not reached: the last name always ends the walk
}

// The writable standard output or error already open on the file `info`,
// or -1. Standard input is not one: a file it reads is an ordinary output.
int standardStreamOn(FileSystem& fs, const NodeInfo& info) {
  for (int fd : {1, 2}) {
    NodeInfo open;
    if (fs.descriptorStatus(fd, &open) == 0 && open.sameFile(info) && fs.writableDescriptor(fd))
      return fd;
  }
  return -1;
}

// Errors of a rename that writing in place cannot avoid either.
bool renameCannotBeAvoided(int error) {
#if defined(EDQUOT)
  if (error == EDQUOT) return true;
#endif
  return error == ENOSPC || error == EIO;
}

}  // namespace

// ------------------------------------------------------------------ input

InputFile::InputFile() : fs_(&systemFileSystem()) {}

InputFile::InputFile(FileSystem* fs) : fs_(fs) {}

InputFile::~InputFile() = default;

Status InputFile::open(const std::string& path) {
  path_ = path;
  if (const int error = fs_->openPath(path, OpenFor::kInput, 0, &file_))
    return systemError("open", path_, error);
  return Status();
}

Status InputFile::openToReadBack(const std::string& path, const WrittenRange* written) {
  path_ = path;
  if (written != nullptr && written->shared) {
    // Exactly the bytes written, where they can be read again.
    if (!written->regular) return systemError("read", path_, ESPIPE);
    if (const int error = fs_->openPath(path, OpenFor::kInputNoWait, 0, &file_))
      return systemError("open", path_, error);
    start_ = written->start;
    left_ = length_ = written->length;
    return rewind();
  }
  Walked w;
  int error = walk(*fs_, path, &w);
  if (error == 0) {
    switch (w.kind) {
      case Walked::Kind::kDescriptor:
      case Walked::Kind::kReopen:
        error = fs_->openPath(path, OpenFor::kInputNoWait, 0, &file_);
        break;
      case Walked::Kind::kNew:
        error = ENOENT;
        break;
      case Walked::Kind::kProcess:
        error = fs_->openAt(w.folder, w.name, OpenFor::kInputNoWait, 0, &file_);
        break;
      case Walked::Kind::kExisting:
      case Walked::Kind::kOther:
        // Without waiting for a FIFO's writer.
        error = fs_->openAt(w.folder, w.name, OpenFor::kReading, 0, &file_);
        break;
    }
  }
  if (error != 0) return systemError("open", path_, error);
  // A file that can be read again can also be sought in.
  if (fs_->seek(file_, 0) == ESPIPE) return systemError("read", path_, ESPIPE);
  return Status();
}

Status InputFile::read(char* buffer, std::size_t capacity, std::size_t* got) {
  if (capacity > left_) capacity = static_cast<std::size_t>(left_);
  if (const int error = fs_->read(file_, buffer, capacity, got))
    return systemError("read", path_, error);
  left_ -= *got;
  return Status();
}

bool InputFile::regularFileSize(std::size_t* size) const {
  NodeInfo info;
  if (fs_->status(file_, &info) != 0 || info.kind != NodeInfo::Kind::kRegular) return false;
  *size = static_cast<std::size_t>(std::min<std::uint64_t>(info.size, length_));
  return true;
}

Status InputFile::rewind() {
  if (const int error = fs_->seek(file_, start_)) return systemError("read", path_, error);
  left_ = length_;
  return Status();
}

// ----------------------------------------------------------------- output

struct OutputTarget::State {
  explicit State(FileSystem& f) : fs(f) {}
  ~State() { discardTemporary(); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  enum class Mode {
    kThrough,  // written straight to `out`: a descriptor, a device, a file created directly
    kReplace,  // `out` is the temporary renamed over `name` at commit
    kInPlace   // the content is kept (`memory`, then `out`) and copied into `target` at commit
  };

  FileSystem& fs;
  std::string path;  // as given, for messages
  Mode mode = Mode::kThrough;
  Handle out;            // where write() goes
  bool syncOut = false;  // kThrough: a regular file, synced at commit
  Handle folder;         // the final name's folder
  std::string name;      // the final name in `folder`
  Handle target;         // the existing file, open for writing
  NodeInfo targetInfo;
  bool unnamed = false;           // kReplace: the temporary has no name yet
  std::string temporary;          // its name while it has one
  std::string memory;             // kInPlace: the content while it has no scratch file
  std::uint64_t size = 0;         // bytes written
  bool sharedDescriptor = false;  // `out` is a descriptor other bytes go through too
  WrittenRange written;

  int start(Walked* w, unsigned permissions);
  int startNew(unsigned permissions);
  int startExisting();
  void startInPlace();
  int createTemporary(unsigned permissions);
  int createNamedTemporary(unsigned permissions);
  std::string temporaryCandidate();
  int nameTemporary();
  bool identityCarried();
  void discardTemporary();
  int writeInPlace(const char* data, std::size_t n);
  int putInPlace();
  int copyInPlace();
  void noteWritten();
};

// Where the bytes written through a shared descriptor lie: the `size` bytes
// before its position, in a regular file (with O_APPEND too, since the
// position is then the end each write went to).
void OutputTarget::State::noteWritten() {
  written.shared = true;
  NodeInfo info;
  std::uint64_t end = 0;
  written.regular = fs.status(out, &info) == 0 && info.kind == NodeInfo::Kind::kRegular &&
                    fs.position(out, &end) == 0 && end >= size;
  written.start = written.regular ? end - size : 0;
  written.length = size;
}

// Starts the output the walk found. Returns 0, or the error number.
int OutputTarget::State::start(Walked* w, unsigned permissions) {
  switch (w->kind) {
    case Walked::Kind::kDescriptor:
      // The descriptor itself, so the bytes keep their order with the others.
      sharedDescriptor = true;
      return fs.duplicate(w->descriptor, &out);
    case Walked::Kind::kReopen:
    case Walked::Kind::kProcess:
    case Walked::Kind::kOther: {
      if (w->kind == Walked::Kind::kOther && w->info.kind == NodeInfo::Kind::kFolder) return EISDIR;
      // What the system opens: a descriptor's file, a device, a FIFO.
      const int error = w->kind == Walked::Kind::kReopen
                            ? fs.openPath(w->text, OpenFor::kWritingThrough, permissions, &out)
                            : fs.openAt(w->folder, w->name, OpenFor::kWritingThrough, 0, &out);
      if (error != 0) return error;
      NodeInfo info;
      syncOut = fs.status(out, &info) == 0 && info.kind == NodeInfo::Kind::kRegular;
      return 0;
    }
    case Walked::Kind::kNew:
      folder = std::move(w->folder);
      name = std::move(w->name);
      return startNew(permissions);
    case Walked::Kind::kExisting:
      if (const int fd = standardStreamOn(fs, w->info); fd >= 0) {
        sharedDescriptor = true;
        return fs.duplicate(fd, &out);
      }
      folder = std::move(w->folder);
      name = std::move(w->name);
      return startExisting();
  }
  return EINVAL;
}

// A name with no file yet: a temporary renamed to it at commit. A folder
// that keeps every name it is given (append-only) gets the file created
// directly, as a folder that takes no temporary does, which then gives its
// reason at this open.
int OutputTarget::State::startNew(unsigned permissions) {
  if (!fs.appendOnlyFolder(folder) && createTemporary(permissions) == 0) {
    mode = Mode::kReplace;
    return 0;
  }
  if (const int error = fs.openAt(folder, name, OpenFor::kCreating, permissions, &out))
    return error;
  syncOut = true;
  return 0;
}

// An existing regular file, which must be one the caller may write.
int OutputTarget::State::startExisting() {
  int error = fs.openAt(folder, name, OpenFor::kWritingNoWait, 0, &target);
  // A lease: opened as > does, waiting for its holder to let go, now that
  // the name is known to be a regular file and not a FIFO.
  if (error == EAGAIN || error == EWOULDBLOCK)
    error = fs.openAt(folder, name, OpenFor::kWriting, 0, &target);
  if (error == 0) error = fs.status(target, &targetInfo);
  if (error != 0) return error;
  if (targetInfo.kind != NodeInfo::Kind::kRegular) {
    // Changed for a device or FIFO since it was looked at: written as one.
    out = std::move(target);
    return 0;
  }
  if (fs.appendOnlyFolder(folder)) {
    startInPlace();  // a temporary's name could never be removed
    return 0;
  }
  error = createTemporary(0600);
  if (error == EACCES || error == EPERM) {
    startInPlace();  // a folder that allows no new file may still hold a writable one
    return 0;
  }
  if (error != 0) return error;
  if (identityCarried()) {
    mode = Mode::kReplace;
    return 0;
  }
  discardTemporary();
  out.reset();
  unnamed = false;
  startInPlace();
  return 0;
}

void OutputTarget::State::startInPlace() { mode = Mode::kInPlace; }

// Creates the new content's file in `folder`: unnamed where the system
// allows and it can later be named, else under a fresh temporary name.
// Returns 0, or the error number.
int OutputTarget::State::createTemporary(unsigned permissions) {
  int error = fs.createUnnamed(folder, permissions, &out);
  if (error == 0) {
    error = fs.checkNameable(out);
    if (error == 0) {
      unnamed = true;
      return 0;
    }
    out.reset();  // it could never be given its name
  } else if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL) {
    return error;  // the folder's own refusal, not a file system without unnamed files
  }
  return createNamedTemporary(permissions);
}

// A name beside the final one that no one can guess: a dot, the name, a
// dot and twelve random letters.
std::string OutputTarget::State::temporaryCandidate() {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string candidate = "." + name.substr(0, kMaxTemporaryStem) + ".";
  std::uint64_t bits = fs.randomBits();
  for (int i = 0; i < 12; ++i, bits /= (sizeof kLetters - 1))
    candidate += kLetters[bits % (sizeof kLetters - 1)];
  return candidate;
}

int OutputTarget::State::createNamedTemporary(unsigned permissions) {
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    std::string candidate = temporaryCandidate();
    StopHold hold(fs);
    const int error = fs.openAt(folder, candidate, OpenFor::kCreatingNewRead, permissions, &out);
    if (error == 0) {
      temporary = std::move(candidate);
      fs.markTemporary(&folder, &temporary);
      return 0;
    }
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

// Gives the unnamed new content a temporary name; the caller holds the
// stops. Returns 0, or the error number.
int OutputTarget::State::nameTemporary() {
  int error = EEXIST;
  for (int attempt = 0; attempt < kTemporaryAttempts && error == EEXIST; ++attempt) {
    std::string candidate = temporaryCandidate();
    error = fs.linkInto(out, folder, candidate);
    if (error == 0) {
      temporary = std::move(candidate);
      fs.markTemporary(&folder, &temporary);
      unnamed = false;
    }
  }
  return error;
}

// Gives the temporary the owner, group, mode and extended attributes of
// the existing file; whether all of them then read back the same.
bool OutputTarget::State::identityCarried() {
  if (fs.copyIdentity(target, targetInfo, out) != 0) return false;
  NodeInfo now;
  return fs.status(out, &now) == 0 && now.owner == targetInfo.owner &&
         now.group == targetInfo.group && now.mode == targetInfo.mode &&
         fs.sameAttributes(target, out);
}

void OutputTarget::State::discardTemporary() {
  if (temporary.empty()) return;
  StopHold hold(fs);
  (void)fs.remove(folder, temporary);
  fs.markTemporary(nullptr, nullptr);
  temporary.clear();
}

// Keeps content meant for a file written in place: in memory while small,
// then in a scratch file, or in memory still where none can be made.
int OutputTarget::State::writeInPlace(const char* data, std::size_t n) {
  if (!out.valid() && memory.size() + n > kMemoryStaging && fs.createScratch(&out) == 0) {
    if (const int error = fs.write(out, memory.data(), memory.size())) return error;
    std::string().swap(memory);
  }
  if (out.valid()) return fs.write(out, data, n);
  memory.append(data, n);
  return 0;
}

// Puts the complete, synced content of `out` or `memory` into `target`:
// room for all of it is set aside first, so that a full disk, a quota or a
// file-size limit fails while the earlier content is whole; then it is
// written from the start, cut to its length and synced. Returns 0, or the
// error number.
int OutputTarget::State::copyInPlace() {
  const int room = fs.extend(target, size);
  if (room != 0 && room != EOPNOTSUPP && room != EINVAL) return room;
  if (!out.valid()) {
    if (const int error = fs.writeAt(target, memory.data(), memory.size(), 0)) return error;
  } else {
    std::unique_ptr<char[]> block(new char[kCopyBlock]);
    for (std::uint64_t at = 0; at < size;) {
      std::size_t got = 0;
      if (const int error = fs.readAt(out, block.get(), kCopyBlock, at, &got)) return error;
      if (got == 0) return EIO;  // the content is shorter than what was written
      if (const int error = fs.writeAt(target, block.get(), got, at)) return error;
      at += got;
    }
  }
  if (const int error = fs.truncate(target, size)) return error;
  return fs.sync(target);
}

// Puts the synced temporary in place of the final name: renamed over it,
// or copied into the existing file where the rename is refused (a sticky
// folder, a file mounted over the path, another file system). Returns 0,
// or the error number.
int OutputTarget::State::putInPlace() {
  // A system that renames over no open file has the existing file let go
  // first, and opens it again by its name if it is to be written in place.
  const bool existing = target.valid();
  if (existing && !fs.replacesOpenFiles()) target.reset();
  int error = 0;
  {
    StopHold hold(fs);  // once for the naming and the rename
    if (unnamed) error = nameTemporary();
    if (error == 0) error = fs.rename(folder, temporary, name);
    if (error == 0) {
      fs.markTemporary(nullptr, nullptr);
      temporary.clear();
    }
  }
  if (error != 0) {
    if (!existing || renameCannotBeAvoided(error)) return error;
    if (!target.valid() && fs.openAt(folder, name, OpenFor::kWriting, 0, &target) != 0)
      return error;
    return copyInPlace();
  }
  // The new name is on disk only once the folder is. A folder the caller
  // may not read (EACCES) cannot be opened to be synced, and a file system
  // may not sync folders (EINVAL).
  error = fs.syncFolder(folder);
  return error == EACCES || error == EINVAL ? 0 : error;
}

OutputTarget::OutputTarget() : OutputTarget(&systemFileSystem()) {}

OutputTarget::OutputTarget(FileSystem* fs) : state_(new State(*fs)) {}

OutputTarget::~OutputTarget() = default;

Status OutputTarget::open(const std::string& path, unsigned mode) {
  State& s = *state_;
  s.path = path;
  Walked w;
  int error = walk(s.fs, path, &w);
  if (error == 0) error = s.start(&w, mode);
  if (error != 0) return systemError("open", path, error);
  return Status();
}

void OutputTarget::attachStandardOutput(std::string label) {
  state_->path = std::move(label);
  (void)state_->fs.duplicate(1, &state_->out);  // a closed one fails at the first write
}

Status OutputTarget::write(const char* data, std::size_t size) {
  State& s = *state_;
  const int error =
      s.mode == State::Mode::kInPlace ? s.writeInPlace(data, size) : s.fs.write(s.out, data, size);
  if (error != 0) return systemError("write", s.path, error);
  s.size += size;
  return Status();
}

const WrittenRange& OutputTarget::written() const { return state_->written; }

Status OutputTarget::commit() {
  State& s = *state_;
  int error = 0;
  switch (s.mode) {
    case State::Mode::kThrough:
      if (s.syncOut) error = s.fs.sync(s.out);
      if (s.sharedDescriptor) s.noteWritten();
      break;
    case State::Mode::kReplace:
      // The new content reaches the disk before any name points at it.
      error = s.fs.sync(s.out);
      if (error == 0) error = s.putInPlace();
      break;
    case State::Mode::kInPlace:
      error = s.copyInPlace();
      break;
  }
  s.discardTemporary();
  if (s.out.valid()) {
    const int closed = s.fs.close(&s.out);
    if (error == 0) error = closed;
  }
  if (error != 0) return systemError("write", s.path, error);
  return Status();
}

// -------------------------------------------------------- file identities

namespace {

std::string keyOf(char kind, const NodeInfo& info, const std::string& name) {
  return kind + std::to_string(info.device) + ":" + std::to_string(info.inode) + "/" + name;
}

}  // namespace

std::string fileKey(const std::string& path, bool output) {
  return fileKey(&systemFileSystem(), path, output);
}

std::string fileKey(FileSystem* fs, const std::string& path, bool output) {
  NodeInfo info;
  if (!output) {
    // An input is opened as the system resolves its path, and must exist.
    Handle h;
    if (fs->openPath(path, OpenFor::kLookingThrough, 0, &h) != 0 || fs->status(h, &info) != 0 ||
        info.kind != NodeInfo::Kind::kRegular)
      return "";
    return keyOf('f', info, "");
  }
  // An output, by the file or the name its walk reaches.
  Walked w;
  if (walk(*fs, path, &w) != 0) return "";
  switch (w.kind) {
    case Walked::Kind::kDescriptor:
      if (fs->descriptorStatus(w.descriptor, &info) != 0) return "";
      return info.kind == NodeInfo::Kind::kRegular ? keyOf('f', info, "") : "";
    case Walked::Kind::kExisting:
      return keyOf('f', w.info, "");
    case Walked::Kind::kNew:
      if (fs->status(w.folder, &info) != 0) return "";
      return keyOf('n', info, fs->nameKey(w.name));
    case Walked::Kind::kReopen:
    case Walked::Kind::kOther:
    case Walked::Kind::kProcess:
      return "";
  }
  return "";
}
