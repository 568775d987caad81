// The machine and compiler facilities the tool uses, each with a portable
// fallback: bit scans, big-endian loads, prefetching and whether SSE2 or
// NEON may be used. Building with EXAMSCORES_PORTABLE defined takes every
// fallback, so that they are built and tested too.
#ifndef EXAMSCORES_PORT_H_
#define EXAMSCORES_PORT_H_

#include <cstdint>
#include <cstring>

#if (defined(__GNUC__) || defined(__clang__)) && !defined(EXAMSCORES_PORTABLE)
#define EXAMSCORES_HAVE_BUILTINS 1
#endif

#if defined(__SSE2__) && !defined(EXAMSCORES_PORTABLE)
#define EXAMSCORES_HAVE_SSE2 1
#endif

// Every 64-bit ARM processor has NEON (Advanced SIMD).
#if defined(__aarch64__) && defined(__ARM_NEON) && !defined(EXAMSCORES_PORTABLE)
#define EXAMSCORES_HAVE_NEON 1
#endif

// std::to_chars for double: Apple's C++ library has it from macOS 13.3 on,
// and a build for an earlier macOS formats with snprintf instead, as does
// the WebAssembly build, whose C++ library (Emscripten's) lacks it.
#if !defined(EXAMSCORES_PORTABLE) && !defined(__EMSCRIPTEN__) && \
    !(defined(__ENVIRONMENT_MAC_OS_X_VERSION_MIN_REQUIRED__) &&  \
      __ENVIRONMENT_MAC_OS_X_VERSION_MIN_REQUIRED__ < 130300)
#define EXAMSCORES_HAVE_FLOAT_TO_CHARS 1
#endif

// Asks for a function to be inlined into every caller, so that a caller
// built for a wider instruction set builds it for that set too.
#if defined(EXAMSCORES_HAVE_BUILTINS)
#define EXAMSCORES_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define EXAMSCORES_ALWAYS_INLINE inline
#endif

// Keeps a function out of its callers, so that a loop's rare path takes
// no registers from its usual one.
#if defined(EXAMSCORES_HAVE_BUILTINS)
#define EXAMSCORES_NOINLINE __attribute__((noinline))
#else
#define EXAMSCORES_NOINLINE
#endif

namespace port {

// The number of zero bits below the lowest set bit of `x`, which is not 0.
inline int countTrailingZeros(std::uint64_t x) {
#if defined(EXAMSCORES_HAVE_BUILTINS)
  return __builtin_ctzll(x);
#else
  int n = 0;
  for (; (x & 1) == 0; x >>= 1) ++n;
  return n;
#endif
}

// The number of zero bits above the highest set bit of `x`, which is not 0.
inline int countLeadingZeros(std::uint64_t x) {
#if defined(EXAMSCORES_HAVE_BUILTINS)
  return __builtin_clzll(x);
#else
  int n = 0;
  for (; (x >> 63) == 0; x <<= 1) ++n;
  return n;
#endif
}
inline int countLeadingZeros(std::uint32_t x) { return countLeadingZeros(std::uint64_t{x}) - 32; }

// The `sizeof(Word)` bytes at `p` read as a big-endian number.
template <typename Word>
inline Word loadBigEndian(const char* p) {
#if defined(EXAMSCORES_HAVE_BUILTINS) && defined(__BYTE_ORDER__) && \
    (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ || __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)
  static_assert(sizeof(Word) == 8 || sizeof(Word) == 4, "a 64- or 32-bit word");
  Word word;
  std::memcpy(&word, p, sizeof word);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if constexpr (sizeof(Word) == 8) word = __builtin_bswap64(word);
  if constexpr (sizeof(Word) == 4) word = __builtin_bswap32(word);
#endif
  return word;
#else
  // Byte by byte: right whatever the byte order, and compilers turn it
  // into one load where they can.
  Word word = 0;
  for (std::size_t i = 0; i < sizeof(Word); ++i)
    word = static_cast<Word>(word << 8 | static_cast<unsigned char>(p[i]));
  return word;
#endif
}

// The 128-bit product of `a` and `b`, its high half xor its low half: a
// strong, fast mix of two words.
inline std::uint64_t foldedMultiply(std::uint64_t a, std::uint64_t b) {
#if defined(EXAMSCORES_HAVE_BUILTINS) && defined(__SIZEOF_INT128__)
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
#else
  const std::uint64_t aLow = a & 0xFFFFFFFF, aHigh = a >> 32;
  const std::uint64_t bLow = b & 0xFFFFFFFF, bHigh = b >> 32;
  const std::uint64_t lowLow = aLow * bLow, lowHigh = aLow * bHigh;
  const std::uint64_t highLow = aHigh * bLow, highHigh = aHigh * bHigh;
  const std::uint64_t middle = (lowLow >> 32) + (lowHigh & 0xFFFFFFFF) + (highLow & 0xFFFFFFFF);
  const std::uint64_t low = (middle << 32) | (lowLow & 0xFFFFFFFF);
  const std::uint64_t high = highHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32);
  return low ^ high;
#endif
}

// Asks for the memory at `p` to be brought into the cache; a hint only.
inline void prefetch(const void* p) {
#if defined(EXAMSCORES_HAVE_BUILTINS)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

}  // namespace port

#endif  // EXAMSCORES_PORT_H_
