#include "arena.h"

#include <algorithm>

namespace {
constexpr std::size_t kMaxBlockSize = std::size_t{4} << 20;
}

char* Arena::allocateFromNewBlock(std::size_t n) {
  if (n > nextBlockSize_ / 2) return newBlock(n);  // a large list gets a block of its own
  current_ = newBlock(nextBlockSize_);
  remaining_ = nextBlockSize_;
  nextBlockSize_ = std::min(nextBlockSize_ * 2, kMaxBlockSize);
  return allocate(n);
}

char* Arena::newBlock(std::size_t n) {
  std::unique_ptr<char[]> block(new char[n]);
  blocks_.push_back(std::move(block));  // if this throws, the block goes with `block`
  return blocks_.back().get();
}
