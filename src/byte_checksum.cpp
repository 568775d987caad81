#include "byte_checksum.h"

#include <cstring>

namespace {

constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;  // odd: each step is a bijection

inline std::uint64_t rotateLeft(std::uint64_t v, int bits) { return v << bits | v >> (64 - bits); }

// One step of the final mix: a value that differs gives a different
// result, and the rotation carries the product's high bits back to the low
// ones.
inline std::uint64_t step(std::uint64_t mixed, std::uint64_t value) {
  return rotateLeft((mixed ^ value) * kMultiplier, 29);
}

}  // namespace

void ByteChecksum::addBlocks(const char* p, std::size_t blocks) {
  // In locals, which the bytes read cannot alias, so that they stay in
  // registers.
  std::uint64_t sums[kLanes], weighted[kLanes];
  std::memcpy(sums, sums_, sizeof sums);
  std::memcpy(weighted, weighted_, sizeof weighted);
  for (; blocks > 0; --blocks, p += kBlock) {
    for (std::size_t i = 0; i < kLanes; ++i) {
      std::uint64_t word;
      std::memcpy(&word, p + 8 * i, 8);
      sums[i] += word;
      weighted[i] += sums[i];
    }
  }
  std::memcpy(sums_, sums, sizeof sums);
  std::memcpy(weighted_, weighted, sizeof weighted);
}

void ByteChecksum::add(std::string_view bytes) {
  length_ += bytes.size();
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  if (partialLength_ > 0) {
    const std::size_t taken = n < kBlock - partialLength_ ? n : kBlock - partialLength_;
    std::memcpy(partial_ + partialLength_, p, taken);
    partialLength_ += taken;
    p += taken;
    n -= taken;
    if (partialLength_ < kBlock) return;
    addBlocks(partial_, 1);
    partialLength_ = 0;
  }
  addBlocks(p, n / kBlock);
  p += n / kBlock * kBlock;
  n %= kBlock;
  if (n > 0) std::memcpy(partial_, p, n);
  partialLength_ = n;
}

std::uint64_t ByteChecksum::value() const {
  ByteChecksum last = *this;
  // The last bytes padded with zeros: the length tells them from zeros.
  std::memset(last.partial_ + partialLength_, 0, kBlock - partialLength_);
  last.addBlocks(last.partial_, 1);
  std::uint64_t mixed = length_;
  for (std::size_t i = 0; i < kLanes; ++i)
    mixed = step(step(mixed, last.sums_[i]), last.weighted_[i]);
  return mixed;
}
