// The fast way to read back the JSON file the tool writes: the compact form
// alone, {"NAME":[S,S,...],...} with names of letters, digits and
// underscores in strictly ascending byte order, scores 0..255 in their
// shortest decimal form and no whitespace but after the closing brace. The
// text is turned straight into the printed form of the table it holds,
// map[NAME:[S S ...] ...], in a few instructions a byte, with no table
// built. Any other text, valid JSON or not, is refused whole, for the
// general decoder to read and judge: whatever this reader accepts, that
// decoder gives a table whose printed form is the same text.
//
// Its usual members are read in one of four SIMD variants
// (simd_variants.h): portable, SSE2, AVX2 or NEON; all read the same text
// the same way.
#ifndef EXAMSCORES_COMPACT_JSON_H_
#define EXAMSCORES_COMPACT_JSON_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "simd_variants.h"

class CompactJsonReader {
 public:
  // `sizeHint`, the expected length of the whole text, lets the printed
  // form be allocated once. The usual members are read in `variant`, one
  // of runnableSimdVariants(), or AVX2 where that is wider (AVX-512).
  explicit CompactJsonReader(std::size_t sizeHint = 0,
                             SimdVariant variant = bestSimdVariant(SimdVariant::kAvx2));

  // Reads the next piece of the text, of any size. Returns false once the
  // text is known not to be in the compact form (or to hold more than a
  // table can); the text printed so far is then dropped.
  bool feed(std::string_view piece);

  // Ends the text. Returns true and moves the printed form to `*printed`
  // when the whole text was one object in the compact form; false,
  // leaving `*printed` alone, otherwise. With `printed` null, what is left
  // of the printed form stays for drain().
  bool finish(std::string* printed);

  // Hands the printed form made so far to `sink` (called with a
  // std::string_view), but for the name still being read, and forgets
  // it: drained after every piece, a long text's printed form is never
  // held whole. What was drained is not in finish()'s printed form.
  template <typename Sink>
  void drain(const Sink& sink) {
    const std::size_t ready = state_ == kName ? nameStart_ - drained_ : used_;
    sink(std::string_view(printed_.data(), ready));
    release(ready);
  }

 private:
  enum State {
    kStart,        // before the opening brace
    kFirstMember,  // after it: a name or the closing brace
    kMember,       // after a comma: a name
    kName,         // inside the quotes of a name
    kColon,        // after the name
    kOpenArray,    // after the colon
    kFirstScore,   // after the opening bracket: a score or the closing one
    kScore,        // after a comma in the array
    kDigits,       // inside a score
    kAfterMember,  // after the closing bracket: a comma or the closing brace
    kEnd,          // after the closing brace: nothing more may come
    kRefused,
  };

  bool refuse();
  // Each reads from `p` (before `end`), in the state it is named for or
  // the present one, and writes the printed form at `*out`; returns where
  // it stopped, or nullptr to refuse the text.
  const char* readInState(const char* p, const char* end, char** out);
  const char* readPunctuation(const char* p, char expected, std::string_view printed, State next,
                              char** out);
  const char* readMemberStart(const char* p, const char* end, char** out);
  const char* readName(const char* p, const char* end, char** out);
  const char* readScores(const char* p, const char* end, char** out);
  const char* readAfterMember(const char* p, char** out);
  // Reads whole short members, the most common, from the opening quote
  // at `p`, in variant_; returns the end of the last one read, or `p`.
  const char* readShortMembersOfVariant(const char* p, const char* end, char** out);
  template <typename Windows>
  const char* readShortMembers(const char* p, const char* end, char** out);
#if defined(EXAMSCORES_HAVE_AVX2_VARIANT)
  const char* readShortMembersAvx2(const char* p, const char* end, char** out);
#endif
  // Reads one from its opening quote at `p`, with kShortMemberReach bytes
  // readable; returns its end, or nullptr, reading nothing, to leave it
  // to the byte-at-a-time path.
  template <typename Windows>
  const char* readShortMember(const char* p, char** out);
  // Whether the name just read, ending at `nameEnd`, may follow the one
  // before it.
  bool acceptName(const char* nameEnd);
  // The name before the one being read, which it must come after.
  std::string_view previousName() const;
  // Forgets the first `n` bytes of the printed form made.
  void release(std::size_t n);

  SimdVariant variant_;
  State state_ = kStart;
  unsigned value_ = 0;  // of the score being read
  std::size_t members_ = 0;
  // Offsets in the whole printed form of the name being read or just
  // read, of the name before it, and of the list being read.
  std::size_t nameStart_ = 0;
  std::size_t previousStart_ = 0;
  std::size_t previousLength_ = 0;
  std::size_t listStart_ = 0;
  // The printed form from offset drained_ on; its first used_ bytes are
  // written.
  std::string printed_;
  std::size_t used_ = 0;
  std::size_t drained_ = 0;
  // The name before, once drained from printed_.
  std::string previousCopy_;
  bool previousCopied_ = false;
};

#endif  // EXAMSCORES_COMPACT_JSON_H_
