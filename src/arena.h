// A bump allocator: memory is handed out from large blocks and given back
// only when the arena goes, so millions of short names and lists cost no
// heap allocation each. Each allocation is known by its position, a number
// that grows with every allocation, so that positions also tell which of
// two was made later.
#ifndef EXAMSCORES_ARENA_H_
#define EXAMSCORES_ARENA_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class Arena {
 public:
  using Position = std::uint64_t;

  Arena() = default;
  // A moved-from arena is empty and may be used again.
  Arena(Arena&& other) noexcept { swap(other); }
  Arena& operator=(Arena&& other) noexcept {
    Arena taken(std::move(other));
    swap(taken);
    return *this;
  }

  // `n` bytes, valid as long as the arena: sets `*at` to their address and
  // returns their position, greater than every earlier one. Throws
  // std::bad_alloc when there is no memory for them.
  Position allocate(std::size_t n, char** at) {
    if (n > size_ - used_) return allocateFromNewBlock(n, at);
    *at = blocks_.back().get() + used_;
    const Position position = (Position{blocks_.size() - 1} << kOffsetBits) | used_;
    used_ += n;
    return position;
  }

  // The address of the bytes allocated at `position`.
  char* at(Position position) const {
    return blocks_[position >> kOffsetBits].get() + (position & kOffsetMask);
  }

  void swap(Arena& other) noexcept {
    blocks_.swap(other.blocks_);
    std::swap(used_, other.used_);
    std::swap(size_, other.size_);
    std::swap(nextBlockSize_, other.nextBlockSize_);
  }

 private:
  // A position is the block's number, then the offset in the block.
  static constexpr int kOffsetBits = 40;
  static constexpr Position kOffsetMask = (Position{1} << kOffsetBits) - 1;

  Position allocateFromNewBlock(std::size_t n, char** at);

  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t used_ = 0;                               // of the last block
  std::size_t size_ = 0;                               // of the last block
  std::size_t nextBlockSize_ = std::size_t{64} << 10;  // grows to 4 MiB
};

#endif  // EXAMSCORES_ARENA_H_
