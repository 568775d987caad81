/*
 * Checks that a ByteChecksum depends on the bytes and their order, not on how they are split
 * between calls to add().
 */
#include "byte_checksum.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// `piece` must be above 0, or the loop would never advance; substr() shortens the last piece.
std::uint64_t checksumInPieces(const std::string& bytes, std::size_t piece) {
  ByteChecksum checksum;
  for (std::size_t at = 0; at < bytes.size(); at += piece)
    checksum.add(std::string_view(bytes).substr(at, piece));
  return checksum.value();
}

TEST(ByteChecksumTest, IsTheSameHoweverTheBytesAreCut) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += "mario " + std::to_string(i) + "\n";
  const std::uint64_t whole = checksumInPieces(bytes, bytes.size());
  // The text is 9890 bytes, so pieces of 1000 end with one of 890.
  for (std::size_t piece : {1, 3, 7, 31, 32, 33, 64, 1000})
    EXPECT_EQ(checksumInPieces(bytes, piece), whole) << "pieces of " << piece;
}

TEST(ByteChecksumTest, TellsOtherBytesApart) {
  const std::string bytes(5000, ' ');
  const std::uint64_t original = checksumInPieces(bytes, 100);
  // The bytes are all spaces, so dropping the first changes nothing but the length.
  std::vector<std::pair<std::string, std::string>> others = {
      {"one byte more", bytes + " "},
      {"one byte less", bytes.substr(1)},
      {"a zero byte more", bytes + std::string(1, '\0')},
      {"two words swapped", "aaaaaaaabbbbbbbb" + bytes.substr(16)},
  };
  for (std::size_t at : {0, 7, 8, 31, 2500, 4999}) {
    std::string changed = bytes;
    changed[at] = '\n';
    others.push_back({"a line feed at " + std::to_string(at), changed});
    changed[at] = static_cast<char>(' ' ^ 0x80);  // the top bit alone
    others.push_back({"a top bit at " + std::to_string(at), changed});
  }
  const std::uint64_t swapped = checksumInPieces("bbbbbbbbaaaaaaaa" + bytes.substr(16), 100);
  for (const auto& [label, other] : others)
    EXPECT_NE(checksumInPieces(other, 100), original) << label;
  // others[3] is the swapped-words row, so new rows must go after it. Both texts hold the same
  // words in opposite order, which a plain sum could not tell apart.
  EXPECT_NE(swapped, checksumInPieces(others[3].second, 100)) << "two words swapped";
}

}  // namespace
