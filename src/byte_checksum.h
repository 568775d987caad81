// A checksum of a run of bytes, for telling whether bytes read again are
// the ones read before: the same value however the run is cut into
// pieces, and a different one, but by rare chance, for any other bytes.
// Not for defence against someone who chooses the bytes.
#ifndef EXAMSCORES_BYTE_CHECKSUM_H_
#define EXAMSCORES_BYTE_CHECKSUM_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

class ByteChecksum {
 public:
  // Adds `bytes` after those added before.
  void add(std::string_view bytes);

  // The number of bytes added.
  std::uint64_t length() const { return length_; }

  // The checksum of every byte added, and of their number.
  std::uint64_t value() const;

  // The value() of `bytes` added at once.
  static std::uint64_t of(std::string_view bytes) {
    ByteChecksum checksum;
    checksum.add(bytes);
    return checksum.value();
  }

 private:
  static constexpr std::size_t kLanes = 4;
  static constexpr std::size_t kBlock = 8 * kLanes;

  // Adds the whole blocks at `p`, `blocks` of them. Each lane's words, one
  // after another, add to its sum, and each sum so far to its weighted sum
  // (Fletcher's checksum over 64-bit words): a word that differs changes
  // the sum, words that trade places the weighted one. Two adds a word, the
  // lanes independent.
  void addBlocks(const char* p, std::size_t blocks);

  std::uint64_t sums_[kLanes] = {};
  std::uint64_t weighted_[kLanes] = {};
  char partial_[kBlock] = {};  // the bytes after the last whole block
  std::size_t partialLength_ = 0;
  std::uint64_t length_ = 0;
};

#endif  // EXAMSCORES_BYTE_CHECKSUM_H_
