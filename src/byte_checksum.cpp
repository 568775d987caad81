#include "byte_checksum.h"

#include <cstring>

namespace {

constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;  // odd: each step is a bijection

inline std::uint64_t rotateLeft(std::uint64_t v, int bits) { return v << bits | v >> (64 - bits); }

// One step of a chain: a word that differs gives a different lane, and the
// rotation carries the product's high bits back to the low ones.
inline std::uint64_t step(std::uint64_t lane, std::uint64_t word) {
  return rotateLeft((lane ^ word) * kMultiplier, 29);
}

}  // namespace

void ByteChecksum::addBlock(const char* block) {
  for (std::size_t i = 0; i < kLanes; ++i) {
    std::uint64_t word;
    std::memcpy(&word, block + 8 * i, 8);
    lanes_[i] = step(lanes_[i], word);
  }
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
    addBlock(partial_);
    partialLength_ = 0;
  }
  for (; n >= kBlock; p += kBlock, n -= kBlock) addBlock(p);
  if (n > 0) std::memcpy(partial_, p, n);
  partialLength_ = n;
}

std::uint64_t ByteChecksum::value() const {
  ByteChecksum last = *this;
  // The last bytes padded with zeros: the length tells them from zeros.
  std::memset(last.partial_ + partialLength_, 0, kBlock - partialLength_);
  last.addBlock(last.partial_);
  std::uint64_t sum = length_;
  for (std::uint64_t lane : last.lanes_) sum = step(sum, lane);
  return sum;
}
