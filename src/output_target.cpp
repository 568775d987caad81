#include "output_target.h"

#include "file_identity.h"
#include "in_place_write.h"
#include "path_walk.h"
#include "system_error.h"
#include "temporary_file.h"

namespace {

// A rename that another program's open file refuses (Windows) is tried
// again for a while: one that only reads it for a moment (another run
// reading its JSON file back) lets go.
constexpr int kRenameAttempts = 200;  // two seconds in all
constexpr unsigned kRenamePauseMilliseconds = 10;

// Errors of a rename that writing in place cannot avoid either.
bool renameCannotBeAvoided(int error) {
#if defined(EDQUOT)
  if (error == EDQUOT) return true;
#endif
  return error == ENOSPC || error == EIO;
}

}  // namespace

struct OutputTarget::State {
  State(FileSystem& f, Process& p) : fs(f), process(p), temporary(f, p), staged(f, p) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  enum class Mode {
    kThrough,  // written straight to `out`: a descriptor, a device, a file created directly
    kReplace,  // `temporary` is renamed over `name` at commit
    kInPlace   // the content is kept (`staged`) and copied into `target` at commit
  };

  FileSystem& fs;
  Process& process;
  std::string path;  // as given, for messages
  Mode mode = Mode::kThrough;
  Handle out;                // kThrough: where write() goes
  bool syncOut = false;      // kThrough: a regular file, synced at commit
  bool createdName = false;  // kThrough: `name` created in `folder`, synced at commit
  Handle folder;             // the final name's folder
  std::string name;          // the final name in `folder`
  Handle target;             // the existing file, open for writing
  NodeInfo targetInfo;
  TemporaryFile temporary;        // kReplace
  InPlaceContent staged;          // kInPlace
  bool sharedDescriptor = false;  // `out` is a descriptor other bytes go through too
  std::uint64_t size = 0;         // bytes written
  WrittenRange written;

  int start(Walked* w, unsigned permissions);
  int startThrough(const Walked& w, unsigned permissions);
  int startNew(unsigned permissions);
  int startExisting(const NodeInfo& looked);
  bool appendOnlyFolder();
  int openExisting(const NodeInfo& looked);
  int write(const char* data, std::size_t n);
  int commit();
  int putInPlace();
  int renameOverFinalName();
  int syncFolder();
  void noteWritten();
};

// Starts the output the walk found. Returns 0, or the error number.
int OutputTarget::State::start(Walked* w, unsigned permissions) {
  switch (w->kind) {
    case Walked::Kind::kDescriptor:
      // The descriptor itself, so the bytes keep their order with the others.
      sharedDescriptor = true;
      return fs.duplicate(w->descriptor, &out);
    case Walked::Kind::kReopen:
    case Walked::Kind::kProcess:
    case Walked::Kind::kOther:
      return startThrough(*w, permissions);
    case Walked::Kind::kNew:
      folder = std::move(w->folder);
      name = std::move(w->name);
      return startNew(permissions);
    case Walked::Kind::kExisting:
      for (int fd : {1, 2}) {
        // The file standard output or error already writes to, through
        // that descriptor; standard input's file is an ordinary output.
        NodeInfo open;
        if (fs.descriptorStatus(fd, &open) == 0 && open.sameFile(w->info) &&
            fs.writableDescriptor(fd)) {
          sharedDescriptor = true;
          return fs.duplicate(fd, &out);
        }
      }
      folder = std::move(w->folder);
      name = std::move(w->name);
      return startExisting(w->info);
  }
  return EINVAL;
}

// What the system opens itself: a descriptor's file, opened by the kernel
// from its path in /proc; or a device, FIFO or socket, opened by its name
// in the folder walked, not following a link and not waiting, so that it
// is checked to be what was looked at before anything waits on it or is
// written. A FIFO with no reader yet is then waited for, as > waits.
int OutputTarget::State::startThrough(const Walked& w, unsigned permissions) {
  if (w.kind == Walked::Kind::kReopen)
    return fs.openPath(w.text, OpenFor::kWritingThrough, permissions, &out);
  if (w.kind == Walked::Kind::kProcess) {
    if (const int error = fs.openAt(w.folder, w.name, OpenFor::kWritingThrough, 0, &out))
      return error;
    NodeInfo info;
    syncOut = fs.status(out, &info) == 0 && info.kind == NodeInfo::Kind::kRegular;
    return 0;
  }
  if (w.info.kind == NodeInfo::Kind::kFolder) return EISDIR;
  int error = fs.openAt(w.folder, w.name, OpenFor::kWritingNoFollowNoWait, 0, &out);
  if (error == ENXIO) error = fs.openAt(w.folder, w.name, OpenFor::kWritingNoFollow, 0, &out);
  if (error == ELOOP) return kChangedSinceLooked;  // a link put in its place
  NodeInfo info;
  if (error == 0) error = fs.status(out, &info);
  if (error != 0) return error;
  if (!info.sameFile(w.info)) return kChangedSinceLooked;
  return fs.waitOnWrites(out);
}

// A name with no file yet: a temporary renamed to it at commit. A folder
// that keeps every name it is given (append-only) gets the file created
// directly, as a folder that takes no temporary does, which then gives its
// reason at this open; created new only, so that a file put there since
// the look is looked at again rather than emptied.
int OutputTarget::State::startNew(unsigned permissions) {
  if (!appendOnlyFolder() && temporary.create(folder, name, permissions) == 0) {
    mode = Mode::kReplace;
    return 0;
  }
  const int error = fs.openAt(folder, name, OpenFor::kCreatingNew, permissions, &out);
  if (error == EEXIST || error == ELOOP) return kChangedSinceLooked;
  if (error != 0) return error;
  syncOut = createdName = true;
  return 0;
}

// Whether the final name's folder keeps every name it is given; false
// where that cannot be told. A folder opened only to look at it has its
// flags read through a handle for reading, which a folder the caller may
// not list does not give.
bool OutputTarget::State::appendOnlyFolder() {
  bool appendOnly = false;
  if (fs.appendOnlyFolder(folder, &appendOnly) == EBADF) {
    Handle readable;
    if (fs.openAt(folder, "", OpenFor::kReadingFolder, 0, &readable) == 0)
      (void)fs.appendOnlyFolder(readable, &appendOnly);
  }
  return appendOnly;
}

// Opens the existing regular file for writing, as > does, and checks that
// it is the one looked at (`looked`): not waiting for a lease at first, so
// that a FIFO swapped in cannot hang the run, then waiting for the lease's
// holder to let go.
int OutputTarget::State::openExisting(const NodeInfo& looked) {
  int error = fs.openAt(folder, name, OpenFor::kWritingNoFollowNoWait, 0, &target);
  if (error == EAGAIN || error == EWOULDBLOCK)
    error = fs.openAt(folder, name, OpenFor::kWritingNoFollow, 0, &target);
  if (error == ELOOP) return kChangedSinceLooked;  // a link put in its place
  if (error == 0) error = fs.status(target, &targetInfo);
  if (error == 0 && !targetInfo.sameFile(looked)) return kChangedSinceLooked;
  return error;
}

// An existing regular file, which must be one the caller may write:
// replaced where its identity is carried, else written in place.
int OutputTarget::State::startExisting(const NodeInfo& looked) {
  if (const int error = openExisting(looked)) return error;
  mode = Mode::kInPlace;
  if (appendOnlyFolder()) return 0;  // a temporary's name could never be removed
  // Attributes the caller cannot list (trusted.*) could not be carried;
  // a file with other names keeps them there, and its other names keep
  // the earlier content, as a replacement leaves them.
  if (!fs.listsEveryAttribute() && targetInfo.links <= 1) return 0;
  const int error = temporary.create(folder, name, 0600);
  // No new file, but a writable one (a file mounted on a read-only folder).
  if (error == EACCES || error == EPERM || error == EROFS) return 0;
  if (error != 0) return error;
  if (carryIdentity(fs, process, target, targetInfo, temporary.file())) {
    mode = Mode::kReplace;
    return 0;
  }
  temporary.abandon();
  return 0;
}

int OutputTarget::State::write(const char* data, std::size_t n) {
  switch (mode) {
    case Mode::kThrough:
      return fs.write(out, data, n);
    case Mode::kReplace:
      return fs.write(temporary.file(), data, n);
    case Mode::kInPlace:
      return staged.append(data, n);
  }
  return EINVAL;
}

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

// Names the temporary and renames it over the final name, with the stops
// held once for both; a file another program holds (a system that renames
// over no open file) is waited for a while.
int OutputTarget::State::renameOverFinalName() {
  StopHold hold(process);
  int error = temporary.renameOverFinalName();
  for (int attempt = 1;
       attempt < kRenameAttempts && !fs.replacesOpenFiles() && (error == EACCES || error == EBUSY);
       ++attempt) {
    process.pause(kRenamePauseMilliseconds);
    error = temporary.renameOverFinalName();
  }
  return error;
}

// The new name is on disk only once the folder is. A folder opened only
// to look at it is opened for reading to be synced; one the caller may not
// read (EACCES) cannot be, and a file system may not sync folders (EINVAL).
int OutputTarget::State::syncFolder() {
  int error = fs.syncFolder(folder);
  if (error == EBADF) {
    Handle readable;
    error = fs.openAt(folder, "", OpenFor::kReadingFolder, 0, &readable);
    if (error == 0) error = fs.syncFolder(readable);
  }
  return error == EACCES || error == EINVAL ? 0 : error;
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
  const int error = renameOverFinalName();
  if (error == 0) return syncFolder();
  if (!existing || renameCannotBeAvoided(error)) return error;
  if (!target.valid()) {
    // Opened again by its name: only the file looked at is written.
    NodeInfo again;
    if (fs.openAt(folder, name, OpenFor::kWritingNoFollow, 0, &target) != 0 ||
        fs.status(target, &again) != 0 || !again.sameFile(targetInfo))
      return error;
  }
  return copyIntoFile(fs, process, target, &temporary.file(), std::string(), size);
}

int OutputTarget::State::commit() {
  switch (mode) {
    case Mode::kThrough: {
      int error = syncOut ? fs.sync(out) : 0;
      if (error == 0 && createdName) error = syncFolder();
      if (sharedDescriptor) noteWritten();
      return error;
    }
    case Mode::kReplace:
      // The new content reaches the disk before any name points at it.
      if (const int error = fs.sync(temporary.file())) return error;
      return putInPlace();
    case Mode::kInPlace:
      return staged.copyInto(target);
  }
  return EINVAL;
}

OutputTarget::OutputTarget() : OutputTarget(&systemFileSystem()) {}

OutputTarget::OutputTarget(FileSystem* fs, Process* process) : state_(new State(*fs, *process)) {}

OutputTarget::~OutputTarget() = default;

Status OutputTarget::open(const std::string& path, unsigned mode) {
  State& s = *state_;
  s.path = path;
  int error = kChangedSinceLooked;
  for (int look = 0; look < kLooks && error == kChangedSinceLooked; ++look) {
    s.out.reset();
    s.target.reset();
    Walked w;
    error = walkPath(s.fs, s.process, path, &w);
    if (error == 0) error = s.start(&w, mode);
  }
  if (error == kChangedSinceLooked) error = EAGAIN;
  if (error != 0) return systemError("open", path, error);
  return Status();
}

void OutputTarget::attachStandardOutput(std::string label) {
  state_->path = std::move(label);
  (void)state_->fs.duplicate(1, &state_->out);  // a closed one fails at the first write
}

Status OutputTarget::write(const char* data, std::size_t size) {
  State& s = *state_;
  if (const int error = s.write(data, size)) return systemError("write", s.path, error);
  s.size += size;
  return Status();
}

const WrittenRange& OutputTarget::written() const { return state_->written; }

Status OutputTarget::commit() {
  State& s = *state_;
  int error = s.commit();
  s.temporary.discard();
  for (Handle* h : {&s.out, s.temporary.fileHandle(), s.staged.scratch()}) {
    if (!h->valid()) continue;
    const int closed = s.fs.close(h);
    if (error == 0) error = closed;
  }
  if (error != 0) return systemError("write", s.path, error);
  return Status();
}
