#include "arena.h"

#include <algorithm>

namespace {
constexpr std::size_t kMaxBlockSize = std::size_t{4} << 20;
}

Arena::Position Arena::allocateFromNewBlock(std::size_t n, char** at) {
  // A large list gets a block of its own, full at once, so that the next
  // allocation opens a block after it and positions keep growing.
  const bool own = n > nextBlockSize_ / 2;
  const std::size_t size = own ? n : nextBlockSize_;
  std::unique_ptr<char[]> block(new char[std::max<std::size_t>(size, 1)]);
  blocks_.push_back(std::move(block));  // if this throws, the block goes with `block`
  used_ = 0;
  size_ = size;
  if (!own) nextBlockSize_ = std::min(nextBlockSize_ * 2, kMaxBlockSize);
  return allocate(n, at);
}
