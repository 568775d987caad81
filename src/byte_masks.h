// The byte classes of the scores file: name characters are the ASCII
// letters, digits and the underscore; digits also make scores; every other
// byte only separates. One byte at a time through a table, or 64 bytes at
// once as bit masks (bit i for byte i), which keeps the parsers free of a
// branch per byte, in each SIMD variant (simd_variants.h). The table and
// every variant test a byte with the same two range checks below.
#ifndef EXAMSCORES_BYTE_MASKS_H_
#define EXAMSCORES_BYTE_MASKS_H_

#include <array>
#include <cstdint>

#include "port.h"
#include "simd_variants.h"

#if defined(EXAMSCORES_HAVE_SSE2)
#include <emmintrin.h>
#endif
#if defined(EXAMSCORES_HAVE_AVX2_VARIANT)
#include <immintrin.h>
#endif
#if defined(EXAMSCORES_HAVE_NEON)
#include <arm_neon.h>
#endif

// A digit is a byte from kFirstDigit on, less kFirstDigit, of at most
// kLastDigitOffset; a letter is a byte that with kCaseBit set is from
// kFirstLetter on, less kFirstLetter, of at most kLastLetterOffset (as
// unsigned bytes, so that every byte below the first wraps round above the
// last). The underscore is the one other name character.
constexpr unsigned char kFirstDigit = '0';
constexpr unsigned char kLastDigitOffset = 9;
constexpr unsigned char kCaseBit = 0x20;
constexpr unsigned char kFirstLetter = 'a';
constexpr unsigned char kLastLetterOffset = 25;
constexpr unsigned char kUnderscore = '_';

constexpr bool isDigitByte(unsigned char c) {
  return static_cast<unsigned char>(c - kFirstDigit) <= kLastDigitOffset;
}
constexpr bool isLetterByte(unsigned char c) {
  return static_cast<unsigned char>((c | kCaseBit) - kFirstLetter) <= kLastLetterOffset;
}

constexpr unsigned char kName = 1;
constexpr unsigned char kDigit = 2;

constexpr std::array<unsigned char, 256> kByteClass = [] {
  std::array<unsigned char, 256> classes{};
  for (unsigned c = 0; c < 256; ++c) {
    const auto byte = static_cast<unsigned char>(c);
    if (isDigitByte(byte)) classes[c] = kName | kDigit;
    if (isLetterByte(byte) || byte == kUnderscore) classes[c] = kName;
  }
  return classes;
}();

// The checks give exactly the ASCII letters and digits.
constexpr bool classesAreAscii() {
  for (unsigned c = 0; c < 256; ++c) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (isLetterByte(static_cast<unsigned char>(c)) != letter) return false;
    if (isDigitByte(static_cast<unsigned char>(c)) != digit) return false;
  }
  return true;
}
static_assert(classesAreAscii(), "the range checks are the ASCII letters and digits");

// Whether `c` is of `byteClass` (kName or kDigit).
inline bool is(unsigned char byteClass, char c) {
  return (kByteClass[static_cast<unsigned char>(c)] & byteClass) != 0;
}

struct ByteMasks {
  std::uint64_t name;
  std::uint64_t digit;
  std::uint64_t feed;  // line feeds
};

// The masks of the 64 readable bytes at `p`, a byte at a time.
inline ByteMasks classify64Portable(const char* p) {
  ByteMasks masks{0, 0, 0};
  for (unsigned i = 0; i < 64; ++i) {
    masks.name |= std::uint64_t{is(kName, p[i])} << i;
    masks.digit |= std::uint64_t{is(kDigit, p[i])} << i;
    masks.feed |= std::uint64_t{p[i] == '\n'} << i;
  }
  return masks;
}

#if defined(EXAMSCORES_HAVE_SSE2)
// The masks of the 16 bytes `c`, in the low 16 bits.
inline ByteMasks classify16(__m128i c) {
  const __m128i firstDigit = _mm_set1_epi8(kFirstDigit);
  const __m128i lastDigit = _mm_set1_epi8(kLastDigitOffset);
  const __m128i caseBit = _mm_set1_epi8(kCaseBit), firstLetter = _mm_set1_epi8(kFirstLetter);
  const __m128i lastLetter = _mm_set1_epi8(kLastLetterOffset);
  // Unsigned "x <= limit" is "min(x, limit) == x".
  const __m128i d = _mm_sub_epi8(c, firstDigit);
  const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(d, lastDigit), d);
  const __m128i l = _mm_sub_epi8(_mm_or_si128(c, caseBit), firstLetter);
  const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(l, lastLetter), l);
  const __m128i isName =
      _mm_or_si128(_mm_or_si128(isDigit, isLetter), _mm_cmpeq_epi8(c, _mm_set1_epi8(kUnderscore)));
  const __m128i isFeed = _mm_cmpeq_epi8(c, _mm_set1_epi8('\n'));
  const auto bits = [](__m128i m) {
    return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(m))};
  };
  return {bits(isName), bits(isDigit), bits(isFeed)};
}

// The masks of the 64 readable bytes at `p`, 16 at a time.
inline ByteMasks classify64Sse2(const char* p) {
  ByteMasks masks{0, 0, 0};
  for (unsigned i = 0; i < 4; ++i) {
    const ByteMasks part =
        classify16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)));
    masks.name |= part.name << 16 * i;
    masks.digit |= part.digit << 16 * i;
    masks.feed |= part.feed << 16 * i;
  }
  return masks;
}
#endif

#if defined(EXAMSCORES_HAVE_AVX2_VARIANT)
// The masks of the 64 readable bytes at `p`, 32 at a time. Only for a
// caller built with EXAMSCORES_AVX2, on a machine that runs it.
EXAMSCORES_AVX2 inline ByteMasks classify64Avx2(const char* p) {
  const __m256i firstDigit = _mm256_set1_epi8(kFirstDigit);
  const __m256i lastDigit = _mm256_set1_epi8(kLastDigitOffset);
  const __m256i caseBit = _mm256_set1_epi8(kCaseBit);
  const __m256i firstLetter = _mm256_set1_epi8(kFirstLetter);
  const __m256i lastLetter = _mm256_set1_epi8(kLastLetterOffset);
  const __m256i underscore = _mm256_set1_epi8(kUnderscore);
  const __m256i lineFeed = _mm256_set1_epi8('\n');
  ByteMasks masks{0, 0, 0};
  for (unsigned i = 0; i < 2; ++i) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
    const __m256i d = _mm256_sub_epi8(c, firstDigit);
    const __m256i isDigit = _mm256_cmpeq_epi8(_mm256_min_epu8(d, lastDigit), d);
    const __m256i l = _mm256_sub_epi8(_mm256_or_si256(c, caseBit), firstLetter);
    const __m256i isLetter = _mm256_cmpeq_epi8(_mm256_min_epu8(l, lastLetter), l);
    const __m256i isName =
        _mm256_or_si256(_mm256_or_si256(isDigit, isLetter), _mm256_cmpeq_epi8(c, underscore));
    const __m256i isFeed = _mm256_cmpeq_epi8(c, lineFeed);
    const unsigned shift = 32 * i;
    masks.name |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(isName))} << shift;
    masks.digit |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(isDigit))}
                   << shift;
    masks.feed |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(isFeed))} << shift;
  }
  return masks;
}
#endif

#if defined(EXAMSCORES_HAVE_AVX512_VARIANT)
// The masks of the 64 readable bytes at `p`, all at once. Only for a
// caller built with EXAMSCORES_AVX512, on a machine that runs it.
EXAMSCORES_AVX512 inline ByteMasks classify64Avx512(const char* p) {
  const __m512i c = _mm512_loadu_si512(p);
  const __m512i d = _mm512_sub_epi8(c, _mm512_set1_epi8(kFirstDigit));
  const __mmask64 isDigit = _mm512_cmple_epu8_mask(d, _mm512_set1_epi8(kLastDigitOffset));
  const __m512i l = _mm512_sub_epi8(_mm512_or_si512(c, _mm512_set1_epi8(kCaseBit)),
                                    _mm512_set1_epi8(kFirstLetter));
  const __mmask64 isLetter = _mm512_cmple_epu8_mask(l, _mm512_set1_epi8(kLastLetterOffset));
  const __mmask64 isUnderscore = _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8(kUnderscore));
  return {isDigit | isLetter | isUnderscore, isDigit,
          _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8('\n'))};
}
#endif

#if defined(EXAMSCORES_HAVE_NEON)
// Bit i of the result is the top bit of byte i of `m0` (bytes 0 to 15) to
// `m3` (48 to 63), whose bytes are each 0 or 0xFF: each byte is cut to its
// own bit of eight, and neighbours are added pairwise until one byte holds
// eight bits.
inline std::uint64_t bitsOf(uint8x16_t m0, uint8x16_t m1, uint8x16_t m2, uint8x16_t m3) {
  const uint8x16_t bit = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t low = vpaddq_u8(vandq_u8(m0, bit), vandq_u8(m1, bit));
  const uint8x16_t high = vpaddq_u8(vandq_u8(m2, bit), vandq_u8(m3, bit));
  const uint8x16_t quarter = vpaddq_u8(low, high);
  return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(quarter, quarter)), 0);
}

// The masks of the 16 bytes `c`, as vectors of 0 or 0xFF a byte.
struct NeonClasses {
  uint8x16_t name, digit, feed;
};
inline NeonClasses classify16Neon(uint8x16_t c) {
  const uint8x16_t isDigit =
      vcleq_u8(vsubq_u8(c, vdupq_n_u8(kFirstDigit)), vdupq_n_u8(kLastDigitOffset));
  const uint8x16_t l = vsubq_u8(vorrq_u8(c, vdupq_n_u8(kCaseBit)), vdupq_n_u8(kFirstLetter));
  const uint8x16_t isLetter = vcleq_u8(l, vdupq_n_u8(kLastLetterOffset));
  const uint8x16_t isName =
      vorrq_u8(vorrq_u8(isDigit, isLetter), vceqq_u8(c, vdupq_n_u8(kUnderscore)));
  return {isName, isDigit, vceqq_u8(c, vdupq_n_u8('\n'))};
}

// The masks of the 64 readable bytes at `p`, 16 at a time.
inline ByteMasks classify64Neon(const char* p) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(p);
  NeonClasses part[4];
  for (unsigned i = 0; i < 4; ++i) part[i] = classify16Neon(vld1q_u8(bytes + 16 * i));
  return {bitsOf(part[0].name, part[1].name, part[2].name, part[3].name),
          bitsOf(part[0].digit, part[1].digit, part[2].digit, part[3].digit),
          bitsOf(part[0].feed, part[1].feed, part[2].feed, part[3].feed)};
}
#endif

// The masks of the 64 readable bytes at `p`, in the widest variant every
// machine of this build runs.
inline ByteMasks classify64(const char* p) {
#if defined(EXAMSCORES_HAVE_SSE2)
  return classify64Sse2(p);
#elif defined(EXAMSCORES_HAVE_NEON)
  return classify64Neon(p);
#else
  return classify64Portable(p);
#endif
}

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
