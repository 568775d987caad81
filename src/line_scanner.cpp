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

// readUsualBlocks() through `Isa`. The blocks are taken 64 bytes apart
// whatever they hold, each with the classes of the next (for a run across
// the two), so that no block's reading waits for the one before. Each
// holds at most 22 scores, so that with room for a score every two bytes,
// 64 are always free at `scores` for Isa::readScores() to write a whole
// vector.
template <typename Isa>
EXAMSCORES_ALWAYS_INLINE std::size_t readUsualBlocksThrough(const char* p, const char* end,
                                                            Score* scores, std::size_t* count) {
  const char* const start = p;
  std::size_t written = 0;
  std::uint64_t lastDigit = 0;  // 1 if the last byte before the block is a digit
  std::uint64_t crossing = 0;   // 1 if a run starts there, read, and goes on in the block
  if (end - p > 128) {
    std::uint64_t digits = Isa::classify(p).digit;
    for (; end - p > 128; p += 64) {
      const std::uint64_t next = Isa::classify(p + 64).digit;
      const std::uint64_t starts = digits & ~(digits << 1 | lastDigit);
      // A digit after every start, and none after that: bit i of `second`
      // and `third` tells whether byte i + 1 and byte i + 2 are digits.
      const std::uint64_t second = digits >> 1 | next << 63, third = digits >> 2 | next << 62;
      if ((starts & ~second) != 0 || (starts & third) != 0) break;
      if (starts != 0) {
        const unsigned read = Isa::readScores(p, starts, scores + written);
        if (read == 0) break;
        written += read;
      }
      lastDigit = digits >> 63;
      crossing = starts >> 63;
      digits = next;
    }
  }
  // A run read across the end of what is taken is left to the caller.
  written -= crossing;
  p -= crossing;
  *count += written;
  return static_cast<std::size_t>(p - start);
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

std::size_t readUsualBlocksPortable(const char* p, const char* end, Score* scores,
                                    std::size_t* count) {
  return readUsualBlocksThrough<Portable>(p, end, scores, count);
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

std::size_t readUsualBlocksSse2(const char* p, const char* end, Score* scores, std::size_t* count) {
  return readUsualBlocksThrough<Sse2>(p, end, scores, count);
}
#endif

#if defined(EXAMSCORES_HAVE_AVX2_VARIANT)

// The bytes of a wide variant's vectors, 32 or 64 at once, in the
// compiler's own vector type: their arithmetic is written once, below, for
// both widths, and each variant gives only its comparisons, as bits.
// Vectors are passed by reference, so that a function built without the
// variant's instruction set may hold them (it is only ever inlined into
// one built with it).
template <unsigned kBytes>
struct ByteVector {
  typedef unsigned char Vector __attribute__((vector_size(kBytes)));
};

struct Avx2Bytes {
  static constexpr unsigned kWidth = 32;
  using Vector = ByteVector<kWidth>::Vector;
  // Bit i is set where byte i of `a` is at most, as an unsigned byte, or
  // equal to byte i of `b`.
  static EXAMSCORES_AVX2 inline std::uint64_t atMost(const Vector& a, const Vector& b) {
    const __m256i x = reinterpret_cast<__m256i>(a), y = reinterpret_cast<__m256i>(b);
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(x, y), x)));
  }
  static EXAMSCORES_AVX2 inline std::uint64_t equal(const Vector& a, const Vector& b) {
    const __m256i x = reinterpret_cast<__m256i>(a), y = reinterpret_cast<__m256i>(b);
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, y)));
  }
};

struct Avx512Bytes {
  static constexpr unsigned kWidth = 64;
  using Vector = ByteVector<kWidth>::Vector;
  static EXAMSCORES_AVX512 inline std::uint64_t atMost(const Vector& a, const Vector& b) {
    return _mm512_cmple_epu8_mask(reinterpret_cast<__m512i>(a), reinterpret_cast<__m512i>(b));
  }
  static EXAMSCORES_AVX512 inline std::uint64_t equal(const Vector& a, const Vector& b) {
    return _mm512_cmpeq_epi8_mask(reinterpret_cast<__m512i>(a), reinterpret_cast<__m512i>(b));
  }
};

// The values of the two bytes at each of the 64 first positions at `p`
// (65 readable bytes), read as two digits, into `values`, `Bytes::kWidth`
// at a time. Returns the bits of those accepted.
template <typename Bytes>
EXAMSCORES_ALWAYS_INLINE std::uint64_t twoDigitValues(const char* p, Score* values) {
  using Vector = typename Bytes::Vector;
  std::uint64_t accepted = 0;
  for (unsigned i = 0; i < 64 / Bytes::kWidth; ++i) {
    Vector tens, ones;
    std::memcpy(&tens, p + Bytes::kWidth * i, sizeof tens);
    std::memcpy(&ones, p + Bytes::kWidth * i + 1, sizeof ones);
    // Ten times the tens, as additions: bytes have no multiplication.
    const Vector twice = (tens - '0') + (tens - '0'), four = twice + twice;
    const Vector value = four + four + twice + (ones - '0');
    std::memcpy(values + Bytes::kWidth * i, &value, sizeof value);
    // Accepted: kMinScore plus 0 to kMaxScore - kMinScore, or kExtraScore.
    const Vector offset = value - kMinScore, span = Vector{} + (kMaxScore - kMinScore);
    const std::uint64_t ok =
        Bytes::atMost(offset, span) | Bytes::equal(value, Vector{} + kExtraScore);
    accepted |= ok << Bytes::kWidth * i;
  }
  return accepted;
}

struct Avx2 {
  static EXAMSCORES_AVX2 inline ByteMasks classify(const char* p) { return classify64Avx2(p); }
  // Reads the scores as readScoresByByte() does, from the values of the
  // two bytes at each of the 64 first positions, computed 32 at a time.
  static EXAMSCORES_AVX2 inline unsigned readScores(const char* p, std::uint64_t starts,
                                                    Score* scores) {
    alignas(32) Score values[64];
    const std::uint64_t accepted = twoDigitValues<Avx2Bytes>(p, values);
    return gatherScores(values, accepted, starts, scores);
  }
};

EXAMSCORES_AVX2 Status addLinesAvx2(std::string_view lines, examScores::Batch* batch) {
  return addLinesThrough<Avx2>(lines, batch);
}

EXAMSCORES_AVX2 std::size_t readUsualBlocksAvx2(const char* p, const char* end, Score* scores,
                                                std::size_t* count) {
  return readUsualBlocksThrough<Avx2>(p, end, scores, count);
}

struct Avx512 {
  static EXAMSCORES_AVX512 inline ByteMasks classify(const char* p) { return classify64Avx512(p); }
  // Reads the scores as readScoresByByte() does, from the values of the
  // two bytes at each of the 64 first positions, computed all at once, and
  // packed to the front in one instruction (vpcompressb).
  static EXAMSCORES_AVX512 inline unsigned readScores(const char* p, std::uint64_t starts,
                                                      Score* scores) {
    alignas(64) Score values[64];
    const std::uint64_t accepted = twoDigitValues<Avx512Bytes>(p, values);
    if ((starts & ~accepted) != 0) return 0;
    _mm512_storeu_si512(scores, _mm512_maskz_compress_epi8(starts, _mm512_load_si512(values)));
    return static_cast<unsigned>(__builtin_popcountll(starts));
  }
};

EXAMSCORES_AVX512 Status addLinesAvx512(std::string_view lines, examScores::Batch* batch) {
  return addLinesThrough<Avx512>(lines, batch);
}

EXAMSCORES_AVX512 std::size_t readUsualBlocksAvx512(const char* p, const char* end, Score* scores,
                                                    std::size_t* count) {
  return readUsualBlocksThrough<Avx512>(p, end, scores, count);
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

std::size_t readUsualBlocksNeon(const char* p, const char* end, Score* scores, std::size_t* count) {
  return readUsualBlocksThrough<Neon>(p, end, scores, count);
}

#endif

// The loops of one variant.
struct Loops {
  Status (*addLines)(std::string_view lines, examScores::Batch* batch);
  std::size_t (*readUsualBlocks)(const char* p, const char* end, Score* scores, std::size_t* count);
};

const Loops& loopsOf(SimdVariant variant) {
#if defined(EXAMSCORES_HAVE_AVX512_VARIANT)
  static const Loops avx512 = {addLinesAvx512, readUsualBlocksAvx512};
  if (variant == SimdVariant::kAvx512) return avx512;
#endif
#if defined(EXAMSCORES_HAVE_NEON)
  static const Loops neon = {addLinesNeon, readUsualBlocksNeon};
  if (variant == SimdVariant::kNeon) return neon;
#endif
#if defined(EXAMSCORES_HAVE_AVX2_VARIANT)
  static const Loops avx2 = {addLinesAvx2, readUsualBlocksAvx2};
  if (variant == SimdVariant::kAvx2) return avx2;
#endif
#if defined(EXAMSCORES_HAVE_SSE2)
  static const Loops sse2 = {addLinesSse2, readUsualBlocksSse2};
  if (variant == SimdVariant::kSse2) return sse2;
#endif
  (void)variant;
  static const Loops portable = {addLinesPortable, readUsualBlocksPortable};
  return portable;
}

// The loops of the widest variant this machine runs.
const Loops& bestLoops() {
  static const Loops& best = loopsOf(bestSimdVariant(SimdVariant::kAvx512));
  return best;
}

}  // namespace

Status addLinesWith(SimdVariant variant, std::string_view lines, examScores::Batch* batch) {
  return loopsOf(variant).addLines(lines, batch);
}

Status addLines(std::string_view lines, examScores::Batch* batch) {
  return bestLoops().addLines(lines, batch);
}

std::size_t readUsualBlocksWith(SimdVariant variant, const char* p, const char* end, Score* scores,
                                std::size_t* count) {
  return loopsOf(variant).readUsualBlocks(p, end, scores, count);
}

std::size_t readUsualBlocks(const char* p, const char* end, Score* scores, std::size_t* count) {
  return bestLoops().readUsualBlocks(p, end, scores, count);
}
