// Classifies up to 64 bytes of a line at once: one bit per byte for the
// name characters (ASCII letters, digits, underscore) and one for the
// digits, bit i standing for byte i. Scanning bits instead of bytes keeps
// the short-line parser free of a branch per byte.
#ifndef EXAMSCORES_BYTE_MASKS_H_
#define EXAMSCORES_BYTE_MASKS_H_

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

struct ByteMasks {
  std::uint64_t name;
  std::uint64_t digit;
};

// The masks of the first `n` (at most 64) of the bytes at `p`, which must
// all be readable up to the next multiple of 16; bits from `n` on are 0.
inline ByteMasks classify(const char* p, unsigned n) {
  ByteMasks masks{0, 0};
#if defined(__SSE2__)
  const __m128i zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9);
  const __m128i caseBit = _mm_set1_epi8(0x20), a = _mm_set1_epi8('a'), z = _mm_set1_epi8(25);
  const __m128i underscore = _mm_set1_epi8('_');
  for (unsigned i = 0; i < (n + 15) / 16; ++i) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    // Unsigned "x <= limit" is "min(x, limit) == x".
    const __m128i d = _mm_sub_epi8(c, zero);
    const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(d, nine), d);
    const __m128i l = _mm_sub_epi8(_mm_or_si128(c, caseBit), a);
    const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(l, z), l);
    const __m128i isName =
        _mm_or_si128(_mm_or_si128(isDigit, isLetter), _mm_cmpeq_epi8(c, underscore));
    const unsigned shift = 16 * i;
    masks.digit |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(isDigit))} << shift;
    masks.name |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(isName))} << shift;
  }
#else
  for (unsigned i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    const bool digit = c >= '0' && c <= '9';
    const bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    masks.digit |= std::uint64_t{digit} << i;
    masks.name |= std::uint64_t{digit || letter || c == '_'} << i;
  }
#endif
  if (n < 64) {
    const std::uint64_t inRange = (std::uint64_t{1} << n) - 1;
    masks.name &= inRange;
    masks.digit &= inRange;
  }
  return masks;
}

#endif  // EXAMSCORES_BYTE_MASKS_H_
