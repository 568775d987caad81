#include "line_scanner.h"

#include <cstdint>
#include <cstring>

#include "byte_masks.h"
#include "line_parser.h"
#include "port.h"
#include "score_line.h"
#include "simd_variants.h"

namespace {

// Reads the two-digit runs starting at the bits of `starts` into `scores`,
// a byte at a time. Returns their number, or 0 if one is not accepted.
EXAMSCORES_ALWAYS_INLINE unsigned readScoresByByte(const char* p, std::uint64_t starts,
                                                   Score* scores) {
  unsigned count = 0, rejected = 0;
  for (; starts != 0; starts &= starts - 1) {
    const int at = port::countTrailingZeros(starts);
    const unsigned value = static_cast<unsigned>((p[at] - '0') * 10 + (p[at + 1] - '0'));
    // A shift by 64 or more is undefined: the value is cut to six bits,
    // and one of 64 or more rejected apart.
    rejected |= static_cast<unsigned>(((kAcceptedScores >> (value & 63)) & 1) ^ 1) | (value >> 6);
    scores[count++] = static_cast<Score>(value);
  }
  return rejected == 0 ? count : 0;
}

#if defined(EXAMSCORES_HAVE_AVX2_VARIANT) || defined(EXAMSCORES_HAVE_NEON)
// Copies the bytes of `values` at the bits of `starts` to `scores`. Returns
// their number, or 0 if a start is not in `accepted`.
EXAMSCORES_ALWAYS_INLINE unsigned gatherScores(const Score* values, std::uint64_t accepted,
                                               std::uint64_t starts, Score* scores) {
  if ((starts & ~accepted) != 0) return 0;
  unsigned count = 0;
  for (; starts != 0; starts &= starts - 1)
    scores[count++] = values[port::countTrailingZeros(starts)];
  return count;
}
#endif

// The line of `length` bytes at `p`, followed by its line feed, when its
// scores are all two digits long and accepted: adds it and returns true.
// Otherwise returns false, having added nothing, and the line goes the
// slow way (which also words its error). `length` is at most 63.
template <typename Isa>
EXAMSCORES_ALWAYS_INLINE bool addShortLine(const char* p, int length, const ByteMasks& masks,
                                           bool* added, examScores::Batch* batch) {
  const std::uint64_t inLine = (std::uint64_t{1} << length) - 1;
  const std::uint64_t name = masks.name & inLine;
  if (name == 0) return false;
  // The line feed after the line ends the name at the latest: before bit 63.
  const auto [nameStart, endOfName] = firstRun(name);
  const std::uint64_t digits = masks.digit & inLine & (~std::uint64_t{0} << endOfName);
  const std::uint64_t starts = digits & ~(digits << 1);
  // Each run two digits long: a digit after every start, none after that.
  // A start at bit 62 has its second digit at bit 63, outside every line.
  if (starts == 0 || ((starts << 1) & ~digits) != 0 || ((starts << 2) & digits) != 0) return false;
  // A run and a separator take at least 3 of 63 bytes, so a line holds at
  // most 21 scores; the room is for a whole vector of them.
  Score scores[64];
  const unsigned count = Isa::readScores(p, starts, scores);
  if (count == 0) return false;
  *added =
      batch->add({p + nameStart, static_cast<std::size_t>(endOfName - nameStart)}, {scores, count});
  return true;
}

// The one line at `p` the fast path did not take: parsed and added the
// slow way. Sets `*next` after it.
Status addAnyLine(const char* p, const char* end, examScores::Batch* batch,
                  std::vector<Score>* scores, const char** next) {
  const void* feed = std::memchr(p, '\n', end - p);
  const char* lineEnd = feed == nullptr ? end : static_cast<const char*>(feed) + 1;
  const std::string_view line(p, lineEnd - p);
  std::string_view name;
  Status status = parseBufferedLine(line, &name, scores);
  if (!status.ok()) return status;
  if (!batch->add(name, {scores->data(), scores->size()})) return tableRefusal();
  *next = lineEnd;
  return Status();
}

// The loop, built into each variant with its own `Isa::classify`, which
// gives the masks of the 64 bytes at a pointer, and `Isa::readScores`.
template <typename Isa>
EXAMSCORES_ALWAYS_INLINE Status addLinesThrough(std::string_view lines, examScores::Batch* batch) {
  const char* p = lines.data();
  const char* const end = p + lines.size();
  std::vector<Score> scores;  // for the slow way; allocated only if it is taken
  while (p < end) {
    const ByteMasks masks = Isa::classify(p);
    if (masks.feed != 0) {
      const int length = port::countTrailingZeros(masks.feed);
      bool added = true;
      if (p + length < end && addShortLine<Isa>(p, length, masks, &added, batch)) {
        if (!added) return tableRefusal();
        p += length + 1;
        continue;
      }
    }
    Status status = addAnyLine(p, end, batch, &scores, &p);
    if (!status.ok()) return status;
  }
  return Status();
}

struct Portable {
  static EXAMSCORES_ALWAYS_INLINE ByteMasks classify(const char* p) {
    return classify64Portable(p);
  }
  static EXAMSCORES_ALWAYS_INLINE unsigned readScores(const char* p, std::uint64_t starts,
                                                      Score* scores) {
    return readScoresByByte(p, starts, scores);
  }
};

Status addLinesPortable(std::string_view lines, examScores::Batch* batch) {
  return addLinesThrough<Portable>(lines, batch);
}

#if defined(EXAMSCORES_HAVE_SSE2)
struct Sse2 {
  static EXAMSCORES_ALWAYS_INLINE ByteMasks classify(const char* p) { return classify64Sse2(p); }
  static EXAMSCORES_ALWAYS_INLINE unsigned readScores(const char* p, std::uint64_t starts,
                                                      Score* scores) {
    return readScoresByByte(p, starts, scores);
  }
};

Status addLinesSse2(std::string_view lines, examScores::Batch* batch) {
  return addLinesThrough<Sse2>(lines, batch);
}
#endif

#if defined(EXAMSCORES_HAVE_AVX2_VARIANT)

struct Avx2 {
  static EXAMSCORES_AVX2 inline ByteMasks classify(const char* p) { return classify64Avx2(p); }
  // Reads the scores as readScoresByByte() does, from the values of the
  // two bytes at each of the 64 first positions, computed 32 at a time.
  static EXAMSCORES_AVX2 inline unsigned readScores(const char* p, std::uint64_t starts,
                                                    Score* scores);
};

EXAMSCORES_AVX2 inline unsigned Avx2::readScores(const char* p, std::uint64_t starts,
                                                 Score* scores) {
  alignas(32) Score values[64];
  std::uint64_t accepted = 0;
  // Accepted: kMinScore plus 0 to kMaxScore - kMinScore, or kExtraScore.
  const __m256i zero = _mm256_set1_epi8('0'), minScore = _mm256_set1_epi8(kMinScore);
  const __m256i span = _mm256_set1_epi8(kMaxScore - kMinScore);
  const __m256i extraScore = _mm256_set1_epi8(kExtraScore);
  for (unsigned i = 0; i < 2; ++i) {
    const char* at = p + 32 * i;
    const __m256i tens =
        _mm256_sub_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), zero);
    const __m256i ones =
        _mm256_sub_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1)), zero);
    const __m256i twice = _mm256_add_epi8(tens, tens);
    const __m256i four = _mm256_add_epi8(twice, twice);
    const __m256i value =
        _mm256_add_epi8(_mm256_add_epi8(_mm256_add_epi8(four, four), twice), ones);
    _mm256_store_si256(reinterpret_cast<__m256i*>(values + 32 * i), value);
    const __m256i offset = _mm256_sub_epi8(value, minScore);
    const __m256i ok = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(offset, span), offset),
                                       _mm256_cmpeq_epi8(value, extraScore));
    accepted |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(ok))} << 32 * i;
  }
  return gatherScores(values, accepted, starts, scores);
}

EXAMSCORES_AVX2 Status addLinesAvx2(std::string_view lines, examScores::Batch* batch) {
  return addLinesThrough<Avx2>(lines, batch);
}

#endif

#if defined(EXAMSCORES_HAVE_AVX512_VARIANT)

struct Avx512 {
  static EXAMSCORES_AVX512 inline ByteMasks classify(const char* p) { return classify64Avx512(p); }
  // Reads the scores as readScoresByByte() does, from the values of the
  // two bytes at each of the 64 first positions, computed all at once, and
  // packed to the front in one instruction (vpcompressb).
  static EXAMSCORES_AVX512 inline unsigned readScores(const char* p, std::uint64_t starts,
                                                      Score* scores);
};

EXAMSCORES_AVX512 inline unsigned Avx512::readScores(const char* p, std::uint64_t starts,
                                                     Score* scores) {
  const __m512i zero = _mm512_set1_epi8('0');
  const __m512i tens = _mm512_sub_epi8(_mm512_loadu_si512(p), zero);
  const __m512i ones = _mm512_sub_epi8(_mm512_loadu_si512(p + 1), zero);
  const __m512i twice = _mm512_add_epi8(tens, tens);
  const __m512i four = _mm512_add_epi8(twice, twice);
  const __m512i value = _mm512_add_epi8(_mm512_add_epi8(_mm512_add_epi8(four, four), twice), ones);
  // Accepted: kMinScore plus 0 to kMaxScore - kMinScore, or kExtraScore.
  const __mmask64 accepted =
      _mm512_cmple_epu8_mask(_mm512_sub_epi8(value, _mm512_set1_epi8(kMinScore)),
                             _mm512_set1_epi8(kMaxScore - kMinScore)) |
      _mm512_cmpeq_epi8_mask(value, _mm512_set1_epi8(kExtraScore));
  if ((starts & ~accepted) != 0) return 0;
  _mm512_storeu_si512(scores, _mm512_maskz_compress_epi8(starts, value));
  return static_cast<unsigned>(__builtin_popcountll(starts));
}

EXAMSCORES_AVX512 Status addLinesAvx512(std::string_view lines, examScores::Batch* batch) {
  return addLinesThrough<Avx512>(lines, batch);
}

#endif

#if defined(EXAMSCORES_HAVE_NEON)

struct Neon {
  static EXAMSCORES_ALWAYS_INLINE ByteMasks classify(const char* p) { return classify64Neon(p); }
  static EXAMSCORES_ALWAYS_INLINE unsigned readScores(const char* p, std::uint64_t starts,
                                                      Score* scores) {
    alignas(16) Score values[64];
    uint8x16_t ok[4];
    const uint8x16_t zero = vdupq_n_u8('0'), ten = vdupq_n_u8(10);
    for (unsigned i = 0; i < 4; ++i) {
      const auto* at = reinterpret_cast<const std::uint8_t*>(p + 16 * i);
      const uint8x16_t value =
          vmlaq_u8(vsubq_u8(vld1q_u8(at + 1), zero), vsubq_u8(vld1q_u8(at), zero), ten);
      vst1q_u8(values + 16 * i, value);
      ok[i] = vorrq_u8(
          vcleq_u8(vsubq_u8(value, vdupq_n_u8(kMinScore)), vdupq_n_u8(kMaxScore - kMinScore)),
          vceqq_u8(value, vdupq_n_u8(kExtraScore)));
    }
    return gatherScores(values, bitsOf(ok[0], ok[1], ok[2], ok[3]), starts, scores);
  }
};

Status addLinesNeon(std::string_view lines, examScores::Batch* batch) {
  return addLinesThrough<Neon>(lines, batch);
}

#endif

}  // namespace

Status addLinesWith(SimdVariant variant, std::string_view lines, examScores::Batch* batch) {
#if defined(EXAMSCORES_HAVE_AVX512_VARIANT)
  if (variant == SimdVariant::kAvx512) return addLinesAvx512(lines, batch);
#endif
#if defined(EXAMSCORES_HAVE_NEON)
  if (variant == SimdVariant::kNeon) return addLinesNeon(lines, batch);
#endif
#if defined(EXAMSCORES_HAVE_AVX2_VARIANT)
  if (variant == SimdVariant::kAvx2) return addLinesAvx2(lines, batch);
#endif
#if defined(EXAMSCORES_HAVE_SSE2)
  if (variant == SimdVariant::kSse2) return addLinesSse2(lines, batch);
#endif
  (void)variant;
  return addLinesPortable(lines, batch);
}

Status addLines(std::string_view lines, examScores::Batch* batch) {
  static const SimdVariant best = bestSimdVariant(SimdVariant::kAvx512);
  return addLinesWith(best, lines, batch);
}
