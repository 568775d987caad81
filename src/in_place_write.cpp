#include "in_place_write.h"

#include <memory>

namespace {

constexpr std::size_t kCopyBlock = std::size_t{1} << 20;
// Content is kept in memory up to this size, and beyond it in a scratch
// file.
constexpr std::size_t kMemoryStaging = std::size_t{8} << 20;

bool outOfRoom(int error) {
#if defined(EDQUOT)
  if (error == EDQUOT) return true;
#endif
  return error == ENOSPC;
}

}  // namespace

int copyIntoFile(FileSystem& fs, Process& process, const Handle& target, const Handle* from,
                 const std::string& memory, std::uint64_t size) {
  StopHold hold(process);
  const int room = fs.extend(target, size);
  if (room != 0 && room != EOPNOTSUPP && room != EINVAL) return room;
  if (from == nullptr) {
    if (const int error = fs.writeAt(target, memory.data(), memory.size(), 0)) return error;
  } else {
    std::unique_ptr<char[]> block(new char[kCopyBlock]);
    for (std::uint64_t at = 0; at < size;) {
      std::size_t got = 0;
      if (const int error = fs.readAt(*from, block.get(), kCopyBlock, at, &got)) return error;
      if (got == 0) return EIO;  // the content is shorter than what was written
      if (const int error = fs.writeAt(target, block.get(), got, at)) return error;
      at += got;
    }
  }
  if (const int error = fs.truncate(target, size)) return error;
  return fs.sync(target);
}

// A named scratch file (where the system has no unnamed one) is created
// and unlinked with the stop signals held, so that none is left behind.
int InPlaceContent::createScratch() {
  StopHold hold(process_);
  return fs_.createScratch(&scratch_);
}

// The content so far, `size_` bytes, read back from the scratch file into
// memory, and the scratch file let go.
int InPlaceContent::backToMemory() {
  std::string content(static_cast<std::size_t>(size_), '\0');
  for (std::size_t at = 0; at < content.size();) {
    std::size_t got = 0;
    if (const int error = fs_.readAt(scratch_, &content[at], content.size() - at, at, &got))
      return error;
    if (got == 0) return EIO;
    at += got;
  }
  memory_.swap(content);
  scratch_.reset();
  scratchFull_ = true;
  return 0;
}

int InPlaceContent::append(const char* data, std::size_t n) {
  if (!scratch_.valid() && !scratchFull_ && memory_.size() + n > kMemoryStaging &&
      createScratch() == 0) {
    const int error = fs_.write(scratch_, memory_.data(), memory_.size());
    if (outOfRoom(error)) {
      scratch_.reset();
      scratchFull_ = true;
    } else if (error != 0) {
      return error;
    } else {
      std::string().swap(memory_);
    }
  }
  if (scratch_.valid()) {
    const int error = fs_.write(scratch_, data, n);
    if (!outOfRoom(error)) {
      if (error == 0) size_ += n;
      return error;
    }
    if (const int back = backToMemory()) return back;
  }
  memory_.append(data, n);
  size_ += n;
  return 0;
}

int InPlaceContent::copyInto(const Handle& target) {
  return copyIntoFile(fs_, process_, target, scratch_.valid() ? &scratch_ : nullptr, memory_,
                      size_);
}
