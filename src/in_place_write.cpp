#include "in_place_write.h"

#include <memory>

namespace {

constexpr std::size_t kCopyBlock = std::size_t{1} << 20;
// Content is kept in memory up to this size, and beyond it in a scratch
// file.
constexpr std::size_t kMemoryStaging = std::size_t{8} << 20;

}  // namespace

int copyIntoFile(FileSystem& fs, const Handle& target, const Handle* from,
                 const std::string& memory, std::uint64_t size) {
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

int InPlaceContent::append(const char* data, std::size_t n) {
  if (!scratch_.valid() && memory_.size() + n > kMemoryStaging && createScratch() == 0) {
    if (const int error = fs_.write(scratch_, memory_.data(), memory_.size())) return error;
    std::string().swap(memory_);
  }
  if (scratch_.valid()) {
    if (const int error = fs_.write(scratch_, data, n)) return error;
  } else {
    memory_.append(data, n);
  }
  size_ += n;
  return 0;
}

int InPlaceContent::copyInto(const Handle& target) {
  return copyIntoFile(fs_, target, scratch_.valid() ? &scratch_ : nullptr, memory_, size_);
}
