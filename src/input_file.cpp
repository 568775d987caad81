/*
 * Reads a file through FileSystem within a window: start_ says where it begins, length_ how long
 * it is, and left_ how much is still unread. open() takes the path as given and leaves the window
 * unbounded, while openToReadBack() walks the path itself and may narrow the window to a written
 * range. An open has to succeed before read(), which uses up left_, or rewind(), which restores
 * it.
 */
#include "input_file.h"

#include <algorithm>

#include "path_walk.h"
#include "system_error.h"

InputFile::InputFile() : InputFile(&systemFileSystem()) {}

InputFile::InputFile(FileSystem* fs, Process* process) : fs_(fs), process_(process) {}

InputFile::~InputFile() = default;

Status InputFile::open(const std::string& path) {
  path_ = path;
  if (const int error = fs_->openPath(path, OpenFor::kInput, 0, &file_))
    return systemError("open", path_, error);
  return Status();
}

Status InputFile::openToReadBack(const std::string& path, const WrittenRange* written) {
  path_ = path;
  const bool shared = written != nullptr && written->shared;
  // Exactly the bytes written, where they can be read again.
  if (shared && !written->regular) return systemError("read", path_, ESPIPE);
  // Starting from this value makes the loop run its first look; any other result, success
  // included, ends it.
  int error = kChangedSinceLooked;
  for (int look = 0; look < kLooks && error == kChangedSinceLooked; ++look) {
    file_.reset();
    error = openWalked(path);
  }
  // The marker is internal, so a path that kept changing through every look is reported as a
  // system error number.
  if (error == kChangedSinceLooked) error = EAGAIN;
  if (error != 0) return systemError("open", path_, error);
  if (shared) {
    start_ = written->start;
    left_ = length_ = written->length;
    return rewind();
  }
  // A file that can be read again can also be sought in.
  if (fs_->seek(file_, 0) == ESPIPE) return systemError("read", path_, ESPIPE);
  return Status();
}

int InputFile::openWalked(const std::string& path) {
  Walked w;
  if (const int error = walkPath(*fs_, *process_, path, &w)) return error;
  switch (w.kind) {
    case Walked::Kind::kDescriptor:
    case Walked::Kind::kReopen:
      // The descriptor's path the walk reached, which the kernel opens.
      return fs_->openPath(w.text, OpenFor::kInputNoWait, 0, &file_);
    case Walked::Kind::kNew:
      return ENOENT;
    case Walked::Kind::kProcess:
      return fs_->openAt(w.folder, w.name, OpenFor::kInputNoWait, 0, &file_);
    case Walked::Kind::kExisting:
    case Walked::Kind::kOther: {
      // Without waiting for a FIFO's writer, and only the file looked at.
      int error = fs_->openAt(w.folder, w.name, OpenFor::kReadingNoFollowNoWait, 0, &file_);
      if (error == ELOOP) return kChangedSinceLooked;  // a link put in its place
      NodeInfo info;
      if (error == 0) error = fs_->status(file_, &info);
      // The name may have been given to another file between the walk and the open, so the opened
      // file must be the one the walk saw.
      if (error == 0 && !info.sameFile(w.info)) return kChangedSinceLooked;
      return error;
    }
  }
  return EINVAL;
}

Status InputFile::read(char* buffer, std::size_t capacity, std::size_t* got) {
  // With 10 bytes left and a buffer of 8, reads ask for 8, then 2, then 0, which the caller sees
  // as the end.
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
  // Without this, a second pass would stop early by the bytes the first one read.
  left_ = length_;
  return Status();
}
