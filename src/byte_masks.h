// The byte classes of the scores file: name characters are the ASCII
// letters, digits and the underscore; digits also make scores; every other
// byte only separates. One byte at a time through a table, or 64 bytes at
// once as bit masks (bit i for byte i), which keeps the parsers free of a
// branch per byte.
#ifndef EXAMSCORES_BYTE_MASKS_H_
#define EXAMSCORES_BYTE_MASKS_H_

#include <array>
#include <cstdint>

#include "port.h"

#if defined(EXAMSCORES_HAVE_SSE2)
#include <emmintrin.h>
#endif

constexpr unsigned char kName = 1;
constexpr unsigned char kDigit = 2;

constexpr std::array<unsigned char, 256> kByteClass = [] {
  std::array<unsigned char, 256> classes{};
  for (int c = 'a'; c <= 'z'; ++c) classes[c] = kName;
  for (int c = 'A'; c <= 'Z'; ++c) classes[c] = kName;
  for (int c = '0'; c <= '9'; ++c) classes[c] = kName | kDigit;
  classes['_'] = kName;
  return classes;
}();

// Whether `c` is of `byteClass` (kName or kDigit).
inline bool is(unsigned char byteClass, char c) {
  return (kByteClass[static_cast<unsigned char>(c)] & byteClass) != 0;
}

struct ByteMasks {
  std::uint64_t name;
  std::uint64_t digit;
  std::uint64_t feed;  // line feeds
};

#if defined(EXAMSCORES_HAVE_SSE2)
// The masks of the 16 bytes `c`, in the low 16 bits.
inline ByteMasks classify16(__m128i c) {
  const __m128i zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9);
  const __m128i caseBit = _mm_set1_epi8(0x20), a = _mm_set1_epi8('a'), z = _mm_set1_epi8(25);
  // Unsigned "x <= limit" is "min(x, limit) == x".
  const __m128i d = _mm_sub_epi8(c, zero);
  const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(d, nine), d);
  const __m128i l = _mm_sub_epi8(_mm_or_si128(c, caseBit), a);
  const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(l, z), l);
  const __m128i isName =
      _mm_or_si128(_mm_or_si128(isDigit, isLetter), _mm_cmpeq_epi8(c, _mm_set1_epi8('_')));
  const __m128i isFeed = _mm_cmpeq_epi8(c, _mm_set1_epi8('\n'));
  const auto bits = [](__m128i m) {
    return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(m))};
  };
  return {bits(isName), bits(isDigit), bits(isFeed)};
}
#endif

// The first run of set bits of `bits`, which is not 0: its first bit, and
// the bit after its last (64 when the run reaches bit 63).
struct BitRun {
  int start;
  int end;
};
inline BitRun firstRun(std::uint64_t bits) {
  const int start = port::countTrailingZeros(bits);
  const std::uint64_t after = ~(bits >> start);
  return {start, after == 0 ? 64 : start + port::countTrailingZeros(after)};
}

// The masks of the 64 bytes at `p`, which must all be readable.
inline ByteMasks classify64(const char* p) {
  ByteMasks masks{0, 0, 0};
#if defined(EXAMSCORES_HAVE_SSE2)
  for (unsigned i = 0; i < 4; ++i) {
    const ByteMasks part =
        classify16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)));
    masks.name |= part.name << 16 * i;
    masks.digit |= part.digit << 16 * i;
    masks.feed |= part.feed << 16 * i;
  }
#else
  for (unsigned i = 0; i < 64; ++i) {
    masks.name |= std::uint64_t{is(kName, p[i])} << i;
    masks.digit |= std::uint64_t{is(kDigit, p[i])} << i;
    masks.feed |= std::uint64_t{p[i] == '\n'} << i;
  }
#endif
  return masks;
}

// The masks of the first `n` (at most 64) of the 64 readable bytes at `p`;
// bits from `n` on are 0.
inline ByteMasks classify(const char* p, unsigned n) {
  ByteMasks masks = classify64(p);
  if (n < 64) {
    const std::uint64_t inRange = (std::uint64_t{1} << n) - 1;
    masks.name &= inRange;
    masks.digit &= inRange;
    masks.feed &= inRange;
  }
  return masks;
}

#endif  // EXAMSCORES_BYTE_MASKS_H_
