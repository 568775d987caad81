#include "compact_json.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "byte_masks.h"
#include "port.h"
#include "printed_form.h"
#include "table.h"

namespace {

// The printed form is never longer than the text but for the opening
// brace, which prints as kPrintedOpen: each name loses its quotes, every
// other byte prints as one byte or none.
constexpr std::size_t kWidening = kPrintedOpen.size() - 1;

// A short member, its name and its list each shorter than kWindow bytes,
// is read whole from two windows of kWindow bytes.
constexpr std::size_t kWindow = 32;
// How far from its opening quote a short member's reading may reach: the
// name's window, the quote, colon and bracket, the list's window, and the
// two bytes that may open the next member.
constexpr std::size_t kShortMemberReach = 1 + kWindow + 3 + kWindow + 2;
// Room kept after the printed text for a whole window stored at its end.
constexpr std::size_t kSlack = 2 * kWindow;

// The largest value a score of the JSON file may have: what a Score holds.
constexpr unsigned kLargestScoreValue = std::numeric_limits<Score>::max();

// Bit i of a list window's masks for the two-digit scores "DD,DD,...,DD".
constexpr std::uint32_t everyThird(unsigned first) {
  std::uint32_t bits = 0;
  for (unsigned i = first; i < kWindow; i += 3) bits |= std::uint32_t{1} << i;
  return bits;
}
constexpr std::uint32_t kFirstDigitsOfScores = everyThird(0);
constexpr std::uint32_t kDigitsOfScores = everyThird(0) | everyThird(1);
constexpr std::uint32_t kCommasBetweenScores = everyThird(2);

// Bit i of each mask stands for byte i of a window.
struct WindowMasks {
  std::uint32_t name;  // letters, digits and underscores
  std::uint32_t digit;
  std::uint32_t comma;
  std::uint32_t bracket;  // ']'
  std::uint32_t zero;     // '0'
};

// The window operations of the portable variant, a byte at a time.
struct PortableWindows {
  // The masks of the kWindow readable bytes at `p`.
  static EXAMSCORES_ALWAYS_INLINE WindowMasks classify(const char* p) {
    WindowMasks masks{0, 0, 0, 0, 0};
    for (unsigned i = 0; i < kWindow; ++i) {
      masks.name |= std::uint32_t{is(kName, p[i])} << i;
      masks.digit |= std::uint32_t{is(kDigit, p[i])} << i;
      masks.comma |= std::uint32_t{p[i] == ','} << i;
      masks.bracket |= std::uint32_t{p[i] == ']'} << i;
      masks.zero |= std::uint32_t{p[i] == '0'} << i;
    }
    return masks;
  }

  // Bit i is set where byte i of the kWindow bytes at `a` and `b` differ.
  static EXAMSCORES_ALWAYS_INLINE std::uint32_t differingBytes(const char* a, const char* b) {
    std::uint32_t differ = 0;
    for (unsigned i = 0; i < kWindow; ++i) differ |= std::uint32_t{a[i] != b[i]} << i;
    return differ;
  }

  // Copies the kWindow bytes at `from` to `to`, each comma as a blank.
  static EXAMSCORES_ALWAYS_INLINE void print(const char* from, char* to) {
    for (unsigned i = 0; i < kWindow; ++i) to[i] = from[i] == ',' ? kPrintedSeparator : from[i];
  }
};

#if defined(EXAMSCORES_HAVE_SSE2)
// The same, 16 bytes at a time.
struct Sse2Windows {
  static EXAMSCORES_ALWAYS_INLINE WindowMasks classify(const char* p) {
    WindowMasks masks{0, 0, 0, 0, 0};
    for (unsigned half = 0; half < 2; ++half) {
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * half));
      const ByteMasks classes = classify16(c);
      const auto bits = [half](std::uint64_t low16) {
        return static_cast<std::uint32_t>(low16) << 16 * half;
      };
      const auto equal = [&](char byte) {
        return bits(
            static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(c, _mm_set1_epi8(byte)))));
      };
      masks.name |= bits(classes.name);
      masks.digit |= bits(classes.digit);
      masks.comma |= equal(',');
      masks.bracket |= equal(']');
      masks.zero |= equal('0');
    }
    return masks;
  }

  static EXAMSCORES_ALWAYS_INLINE std::uint32_t differingBytes(const char* a, const char* b) {
    std::uint32_t equal = 0;
    for (unsigned half = 0; half < 2; ++half) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16 * half));
      const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * half));
      equal |= static_cast<std::uint32_t>(
                   static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))))
               << 16 * half;
    }
    return ~equal;
  }

  static EXAMSCORES_ALWAYS_INLINE void print(const char* from, char* to) {
    for (unsigned half = 0; half < 2; ++half) {
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * half));
      // ',' is 0x2C and the separator ' ' is 0x20.
      static_assert((',' & ~0x0C) == kPrintedSeparator, "a comma less two bits is the separator");
      const __m128i commaBits =
          _mm_and_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8(',')), _mm_set1_epi8(0x0C));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16 * half), _mm_andnot_si128(commaBits, c));
    }
  }
};
#endif

#if defined(EXAMSCORES_HAVE_AVX2_VARIANT)
// The same, the 32 bytes at once. Only for a caller built with
// EXAMSCORES_AVX2, on a machine that runs it.
struct Avx2Windows {
  static EXAMSCORES_AVX2 inline __m256i load(const char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  static EXAMSCORES_AVX2 inline std::uint32_t bits(__m256i m) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(m));
  }

  static EXAMSCORES_AVX2 inline WindowMasks classify(const char* p) {
    const __m256i c = load(p);
    // Unsigned "x <= limit" is "min(x, limit) == x".
    const __m256i d = _mm256_sub_epi8(c, _mm256_set1_epi8(kFirstDigit));
    const __m256i isDigit =
        _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(kLastDigitOffset)), d);
    const __m256i l = _mm256_sub_epi8(_mm256_or_si256(c, _mm256_set1_epi8(kCaseBit)),
                                      _mm256_set1_epi8(kFirstLetter));
    const __m256i isLetter =
        _mm256_cmpeq_epi8(_mm256_min_epu8(l, _mm256_set1_epi8(kLastLetterOffset)), l);
    const __m256i isName = _mm256_or_si256(_mm256_or_si256(isDigit, isLetter),
                                           _mm256_cmpeq_epi8(c, _mm256_set1_epi8(kUnderscore)));
    return {bits(isName), bits(isDigit), equal(c, ','), equal(c, ']'), equal(c, '0')};
  }
  static EXAMSCORES_AVX2 inline std::uint32_t equal(__m256i c, char byte) {
    return bits(_mm256_cmpeq_epi8(c, _mm256_set1_epi8(byte)));
  }

  static EXAMSCORES_AVX2 inline std::uint32_t differingBytes(const char* a, const char* b) {
    return ~bits(_mm256_cmpeq_epi8(load(a), load(b)));
  }

  static EXAMSCORES_AVX2 inline void print(const char* from, char* to) {
    const __m256i c = load(from);
    static_assert((',' & ~0x0C) == kPrintedSeparator, "a comma less two bits is the separator");
    const __m256i commaBits =
        _mm256_and_si256(_mm256_cmpeq_epi8(c, _mm256_set1_epi8(',')), _mm256_set1_epi8(0x0C));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_andnot_si256(commaBits, c));
  }
};
#endif

#if defined(EXAMSCORES_HAVE_NEON)
// The same with NEON, 16 bytes at a time.
struct NeonWindows {
  // Bit i of the result is the top bit of byte i of `low` (bytes 0 to 15)
  // and `high` (16 to 31), whose bytes are each 0 or 0xFF.
  static EXAMSCORES_ALWAYS_INLINE std::uint32_t bitsOf(uint8x16_t low, uint8x16_t high) {
    const uint8x16_t bit = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    uint8x16_t sums = vpaddq_u8(vandq_u8(low, bit), vandq_u8(high, bit));
    sums = vpaddq_u8(sums, sums);
    return vgetq_lane_u32(vreinterpretq_u32_u8(vpaddq_u8(sums, sums)), 0);
  }

  static EXAMSCORES_ALWAYS_INLINE uint8x16_t load(const char* p) {
    return vld1q_u8(reinterpret_cast<const std::uint8_t*>(p));
  }

  static EXAMSCORES_ALWAYS_INLINE WindowMasks classify(const char* p) {
    const uint8x16_t low = load(p), high = load(p + 16);
    const NeonClasses lowClasses = classify16Neon(low), highClasses = classify16Neon(high);
    const auto equal = [&](char byte) {
      const uint8x16_t b = vdupq_n_u8(static_cast<std::uint8_t>(byte));
      return bitsOf(vceqq_u8(low, b), vceqq_u8(high, b));
    };
    return {bitsOf(lowClasses.name, highClasses.name), bitsOf(lowClasses.digit, highClasses.digit),
            equal(','), equal(']'), equal('0')};
  }

  static EXAMSCORES_ALWAYS_INLINE std::uint32_t differingBytes(const char* a, const char* b) {
    return ~bitsOf(vceqq_u8(load(a), load(b)), vceqq_u8(load(a + 16), load(b + 16)));
  }

  static EXAMSCORES_ALWAYS_INLINE void print(const char* from, char* to) {
    static_assert((',' & ~0x0C) == kPrintedSeparator, "a comma less two bits is the separator");
    for (unsigned half = 0; half < 2; ++half) {
      const uint8x16_t c = load(from + 16 * half);
      const uint8x16_t commaBits = vandq_u8(vceqq_u8(c, vdupq_n_u8(',')), vdupq_n_u8(0x0C));
      vst1q_u8(reinterpret_cast<std::uint8_t*>(to + 16 * half), vbicq_u8(c, commaBits));
    }
  }
};
#endif

// Whether `a` comes before `b` in byte order, for two names of which the
// kWindow bytes at the start are readable and the first `a.size()` and
// `b.size()`, both below kWindow, are the names.
template <typename Windows>
EXAMSCORES_ALWAYS_INLINE bool shortNameBefore(std::string_view a, std::string_view b) {
  const std::uint32_t differ = Windows::differingBytes(a.data(), b.data());
  const std::size_t common = std::min(a.size(), b.size());
  const std::size_t first = differ == 0 ? kWindow : port::countTrailingZeros(differ);
  if (first < common)
    return static_cast<unsigned char>(a[first]) < static_cast<unsigned char>(b[first]);
  return a.size() < b.size();
}

}  // namespace

CompactJsonReader::CompactJsonReader(std::size_t sizeHint, SimdVariant variant)
    : variant_(variant) {
  // feed() asks for the widening on top of what was printed, which holds
  // it already: twice, so that the last piece finds its room reserved.
  if (sizeHint > 0) printed_.reserve(sizeHint + 2 * kWidening + kSlack);
}

bool CompactJsonReader::refuse() {
  state_ = kRefused;
  std::string().swap(printed_);
  used_ = 0;
  return false;
}

bool CompactJsonReader::feed(std::string_view piece) {
  if (state_ == kRefused) return false;
  const std::size_t room = used_ + piece.size() + kWidening + kSlack;
  if (printed_.size() < room) printed_.resize(room);
  const char* p = piece.data();
  const char* const end = p + piece.size();
  char* out = printed_.data() + used_;
  while (p < end) {
    p = readInState(p, end, &out);
    if (p == nullptr) return refuse();
  }
  used_ = static_cast<std::size_t>(out - printed_.data());
  return true;
}

const char* CompactJsonReader::readInState(const char* p, const char* end, char** out) {
  switch (state_) {
    case kStart:
      return readPunctuation(p, '{', kPrintedOpen, kFirstMember, out);
    case kFirstMember:
    case kMember:
      return readMemberStart(p, end, out);
    case kName:
      return readName(p, end, out);
    case kColon:
      return readPunctuation(p, ':', {&kPrintedAfterName, 1}, kOpenArray, out);
    case kOpenArray:
      p = readPunctuation(p, '[', {&kPrintedListOpen, 1}, kFirstScore, out);
      listStart_ = drained_ + static_cast<std::size_t>(*out - printed_.data());
      return p;
    case kFirstScore:
    case kScore:
    case kDigits:
      return readScores(p, end, out);
    case kAfterMember:
      return readAfterMember(p, out);
    case kEnd:  // only whitespace may follow, as an editor's final line feed
      if (*p != ' ' && *p != '\n' && *p != '\r' && *p != '\t') return nullptr;
      return p + 1;
    case kRefused:
      break;
  }
  return nullptr;
}

// The one byte `expected`, printed as `printed`; then state `next`.
const char* CompactJsonReader::readPunctuation(const char* p, char expected,
                                               std::string_view printed, State next, char** out) {
  if (*p != expected) return nullptr;
  std::memcpy(*out, printed.data(), printed.size());
  *out += printed.size();
  state_ = next;
  return p + 1;
}

// A member from its opening quote, whole if it is short, or else its
// name's quote; in the first member's place the closing brace of an
// empty object may come instead.
const char* CompactJsonReader::readMemberStart(const char* p, const char* end, char** out) {
  if (*p == '}' && state_ == kFirstMember) {
    *(*out)++ = kPrintedClose;
    state_ = kEnd;
    return p + 1;
  }
  if (const char* next = readShortMembersOfVariant(p, end, out); next != p) {
    state_ = kAfterMember;
    return next;
  }
  if (*p != '"') return nullptr;
  nameStart_ = drained_ + static_cast<std::size_t>(*out - printed_.data());
  state_ = kName;
  return p + 1;
}

// After a member's closing bracket: a comma and the next member, or the
// closing brace.
const char* CompactJsonReader::readAfterMember(const char* p, char** out) {
  if (*p == ',') {
    *(*out)++ = kPrintedSeparator;
    state_ = kMember;
  } else if (*p == '}') {
    *(*out)++ = kPrintedClose;
    state_ = kEnd;
  } else {
    return nullptr;
  }
  return p + 1;
}

// Name characters up to the closing quote, printed as they stand.
const char* CompactJsonReader::readName(const char* p, const char* end, char** out) {
  const char* start = p;
  while (p < end && is(kName, *p)) ++p;
  std::memcpy(*out, start, static_cast<std::size_t>(p - start));
  *out += p - start;
  if (p == end) return p;
  if (*p != '"' || !acceptName(*out)) return nullptr;
  state_ = kColon;
  return p + 1;
}

// A name is never empty, and comes after the one before it in byte order,
// so that no name repeats and the file's order is the table's.
bool CompactJsonReader::acceptName(const char* nameEnd) {
  const char* const nameBegin = printed_.data() + (nameStart_ - drained_);
  const auto length = static_cast<std::size_t>(nameEnd - nameBegin);
  if (length == 0 || length > examScores::kMaxLength) return false;
  if (++members_ >= examScores::kMaxLength - 2) return false;
  const std::string_view name(nameBegin, length);
  if (members_ > 1 && !(previousName() < name)) return false;
  previousStart_ = nameStart_;
  previousLength_ = length;
  previousCopied_ = false;
  return true;
}

std::string_view CompactJsonReader::previousName() const {
  if (previousCopied_) return {previousCopy_.data(), previousLength_};
  return {printed_.data() + (previousStart_ - drained_), previousLength_};
}

void CompactJsonReader::release(std::size_t n) {
  if (members_ > 0 && !previousCopied_ && previousStart_ < drained_ + n) {
    // The name the next one is checked against goes with them: keep a
    // copy, followed by a window's readable bytes as in printed_.
    previousCopy_.assign(previousName());
    previousCopy_.resize(previousLength_ + kWindow);
    previousCopied_ = true;
  }
  std::memmove(&printed_[0], printed_.data() + n, used_ - n);
  used_ -= n;
  drained_ += n;
}

// Short members one after another from the opening quote at `p`, for as
// long as the piece holds the windows of the next one; returns the end of
// the last one read (after its closing bracket), or `p` if none was read.
const char* CompactJsonReader::readShortMembersOfVariant(const char* p, const char* end,
                                                         char** out) {
#if defined(EXAMSCORES_HAVE_AVX2_VARIANT)
  if (variant_ >= SimdVariant::kAvx2) return readShortMembersAvx2(p, end, out);
#endif
#if defined(EXAMSCORES_HAVE_SSE2)
  if (variant_ >= SimdVariant::kSse2) return readShortMembers<Sse2Windows>(p, end, out);
#endif
#if defined(EXAMSCORES_HAVE_NEON)
  if (variant_ == SimdVariant::kNeon) return readShortMembers<NeonWindows>(p, end, out);
#endif
  return readShortMembers<PortableWindows>(p, end, out);
}

#if defined(EXAMSCORES_HAVE_AVX2_VARIANT)
// Flattened: the AVX2 windows are inlined only where the caller is built
// for AVX2, which the template's own body is not.
EXAMSCORES_AVX2 __attribute__((flatten)) const char* CompactJsonReader::readShortMembersAvx2(
    const char* p, const char* end, char** out) {
  return readShortMembers<Avx2Windows>(p, end, out);
}
#endif

template <typename Windows>
const char* CompactJsonReader::readShortMembers(const char* p, const char* end, char** out) {
  const char* read = p;
  char* o = *out;
  for (bool first = true; end - p >= static_cast<std::ptrdiff_t>(kShortMemberReach) && *p == '"';
       first = false) {
    // The blank for the comma before a member is kept only if the member is.
    if (!first) *o = kPrintedSeparator;
    char* printedTo = first ? o : o + 1;
    const char* const next = readShortMember<Windows>(p, &printedTo);
    if (next == nullptr) break;
    read = next;
    o = printedTo;
    if (next[0] != ',' || next[1] != '"') break;
    p = next + 1;
  }
  *out = o;
  return read;
}

// The common member, "NAME":[DD,DD,...] with a name and a list of fewer
// than kWindow bytes each and scores of two digits, read with no branch a
// byte. Everything the byte-at-a-time path checks is checked here too.
template <typename Windows>
const char* CompactJsonReader::readShortMember(const char* p, char** out) {
  const char* const name = p + 1;
  const std::uint32_t notName = ~Windows::classify(name).name;
  if (notName == 0) return nullptr;
  const std::size_t nameLength = port::countTrailingZeros(notName);
  if (nameLength == 0 || name[nameLength] != '"' || name[nameLength + 1] != ':' ||
      name[nameLength + 2] != '[')
    return nullptr;
  const char* const list = name + nameLength + 3;
  const WindowMasks masks = Windows::classify(list);
  if (masks.bracket == 0) return nullptr;
  const std::size_t listLength = port::countTrailingZeros(masks.bracket);
  const std::uint32_t inList = (std::uint32_t{1} << listLength) - 1;
  if ((listLength != 0 && listLength % 3 != 2) ||
      (masks.digit & inList) != (kDigitsOfScores & inList) ||
      (masks.comma & inList) != (kCommasBetweenScores & inList) ||
      (masks.zero & kFirstDigitsOfScores & inList) != 0)
    return nullptr;
  char* const base = printed_.data();
  if (members_ > 0) {
    const std::string_view previous = previousName();
    const std::string_view current(name, nameLength);
    const bool ordered = previous.size() < kWindow ? shortNameBefore<Windows>(previous, current)
                                                   : previous < current;
    if (!ordered) return nullptr;
  }
  if (members_ + 1 >= examScores::kMaxLength - 2) return nullptr;
  ++members_;
  char* o = *out;
  Windows::print(name, o);  // a name holds no comma
  previousStart_ = drained_ + static_cast<std::size_t>(o - base);
  previousLength_ = nameLength;
  previousCopied_ = false;
  o += nameLength;
  *o++ = kPrintedAfterName;
  *o++ = kPrintedListOpen;
  Windows::print(list, o);
  static_assert(kPrintedListClose == ']', "the list's closing bracket is copied as it stands");
  *out = o + listLength + 1;  // the closing bracket too
  return list + listLength + 1;
}

namespace {

// The two-digit scores, the first digit not 0, each followed by a comma,
// from `p`: ten at a time from a window, then one at a time. Prints them
// at `*out` with blanks for the commas, and returns where they end.
template <typename Windows>
EXAMSCORES_ALWAYS_INLINE const char* readTwoDigitScores(const char* p, const char* end,
                                                        char** out) {
  char* o = *out;
  constexpr std::uint32_t kTenScores = (std::uint32_t{1} << 30) - 1;
  while (end - p >= static_cast<std::ptrdiff_t>(kWindow)) {
    const WindowMasks masks = Windows::classify(p);
    if ((masks.digit & kTenScores) != (kDigitsOfScores & kTenScores) ||
        (masks.comma & kTenScores) != (kCommasBetweenScores & kTenScores) ||
        (masks.zero & kFirstDigitsOfScores & kTenScores) != 0)
      break;
    Windows::print(p, o);  // the two bytes past the ten scores are written again next
    o += 30;
    p += 30;
  }
  while (end - p >= 3 && p[0] >= '1' && p[0] <= '9' && p[1] >= '0' && p[1] <= '9' && p[2] == ',') {
    o[0] = p[0];
    o[1] = p[1];
    o[2] = kPrintedSeparator;
    o += 3;
    p += 3;
  }
  *out = o;
  return p;
}

#if defined(EXAMSCORES_HAVE_AVX2_VARIANT)
EXAMSCORES_AVX2 __attribute__((flatten)) const char* readTwoDigitScoresAvx2(const char* p,
                                                                            const char* end,
                                                                            char** out) {
  return readTwoDigitScores<Avx2Windows>(p, end, out);
}
#endif

// The same with the windows of `variant`.
const char* readTwoDigitScoresOfVariant(SimdVariant variant, const char* p, const char* end,
                                        char** out) {
#if defined(EXAMSCORES_HAVE_AVX2_VARIANT)
  if (variant >= SimdVariant::kAvx2) return readTwoDigitScoresAvx2(p, end, out);
#endif
#if defined(EXAMSCORES_HAVE_SSE2)
  if (variant >= SimdVariant::kSse2) return readTwoDigitScores<Sse2Windows>(p, end, out);
#endif
#if defined(EXAMSCORES_HAVE_NEON)
  if (variant == SimdVariant::kNeon) return readTwoDigitScores<NeonWindows>(p, end, out);
#endif
  (void)variant;
  return readTwoDigitScores<PortableWindows>(p, end, out);
}

}  // namespace

// Scores separated by commas up to the closing bracket, each 0..255 with
// no leading zero (JSON allows none), as the writer writes them; printed
// with blanks between them.
const char* CompactJsonReader::readScores(const char* p, const char* end, char** out) {
  State state = state_;
  unsigned value = value_;
  char* o = *out;
  while (p < end) {
    if (state != kDigits) {  // where a score may start, try the usual ones first
      const char* const read = readTwoDigitScoresOfVariant(variant_, p, end, &o);
      if (read != p) state = kScore;
      p = read;
      if (p == end) break;
    }
    const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
    if (digit <= 9) {
      if (state != kDigits) {
        value = digit;
        state = kDigits;
      } else if (value == 0 || (value = value * 10 + digit) > kLargestScoreValue) {
        return nullptr;  // a leading zero, or too large for a score
      }
      *o++ = *p++;
      continue;
    }
    if (state == kDigits && *p == ',') {
      *o++ = kPrintedSeparator;
      state = kScore;
      ++p;
      continue;
    }
    // Only a closing bracket is left, after a score or right after the
    // opening one.
    if (*p != ']' || state == kScore) return nullptr;
    if (drained_ + static_cast<std::size_t>(o - printed_.data()) - listStart_ >
        examScores::kMaxLength)
      return nullptr;  // more scores than a list can hold, or nearly
    *o++ = kPrintedListClose;
    *out = o;
    state_ = kAfterMember;
    return p + 1;
  }
  *out = o;
  state_ = state;
  value_ = value;
  return p;
}

bool CompactJsonReader::finish(std::string* printed) {
  if (state_ != kEnd) return refuse();
  printed_.resize(used_);
  if (printed == nullptr) return true;
  *printed = std::move(printed_);
  printed_.clear();
  used_ = 0;
  return true;
}
