// A bump allocator: memory is handed out from large blocks and given back
// only when the arena goes, so millions of short names and lists cost no
// heap allocation each.
#ifndef EXAMSCORES_ARENA_H_
#define EXAMSCORES_ARENA_H_

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

class Arena {
 public:
  Arena() = default;
  // A moved-from arena is empty and may be used again.
  Arena(Arena&& other) noexcept { swap(other); }
  Arena& operator=(Arena&& other) noexcept {
    Arena taken(std::move(other));
    swap(taken);
    return *this;
  }

  // `n` bytes, valid as long as the arena; throws std::bad_alloc when
  // there is no memory for them. Never null, even for an `n` of 0.
  char* allocate(std::size_t n) {
    if (n > remaining_) return allocateFromNewBlock(n);
    char* p = current_;
    current_ += n;
    remaining_ -= n;
    return p;
  }

  void swap(Arena& other) noexcept {
    blocks_.swap(other.blocks_);
    std::swap(current_, other.current_);
    std::swap(remaining_, other.remaining_);
    std::swap(nextBlockSize_, other.nextBlockSize_);
  }

 private:
  char* allocateFromNewBlock(std::size_t n);
  char* newBlock(std::size_t n);

  std::vector<std::unique_ptr<char[]>> blocks_;
  // Before the first block, where zero-byte allocations point.
  inline static char noBlock_[1] = {};
  char* current_ = noBlock_;
  std::size_t remaining_ = 0;
  std::size_t nextBlockSize_ = std::size_t{64} << 10;  // grows to 4 MiB
};

#endif  // EXAMSCORES_ARENA_H_
