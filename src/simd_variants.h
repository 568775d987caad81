// The instruction-set variants the tool's byte-classifying loops are built
// in, named once here, and the choice among them at run time. Each loop
// (the scores scanner, the compact JSON reader) is built once for every
// variant it has and the compiler can target, and runs the widest of them
// that this machine runs. Every variant gives the same results byte for
// byte. The portable one is plain C++ and is built everywhere, so that it
// is tested on every machine.
#ifndef EXAMSCORES_SIMD_VARIANTS_H_
#define EXAMSCORES_SIMD_VARIANTS_H_

#include <vector>

#include "port.h"

// x86-64 with GCC or Clang: the AVX2 and AVX-512 variants are built with
// the `target` attributes below, in the translation unit of the loop that
// uses them.
#if defined(EXAMSCORES_HAVE_SSE2) && defined(EXAMSCORES_HAVE_BUILTINS) && defined(__x86_64__)
#define EXAMSCORES_HAVE_AVX2_VARIANT 1
#define EXAMSCORES_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))
#define EXAMSCORES_HAVE_AVX512_VARIANT 1
#define EXAMSCORES_AVX512 \
  __attribute__((target("avx2,bmi,bmi2,popcnt,avx512f,avx512bw,avx512vl,avx512vbmi2")))
#endif

// Narrowest first. kNeon is in every 64-bit ARM, and the others are
// x86-64's, so that a build holds kNeon or the x86 ones, never both: NEON's
// registers are as wide as SSE2's. kSse2 is in every x86-64; kAvx2 also
// needs AVX2, BMI1, BMI2 and POPCNT (as x86-64-v3 machines have); kAvx512
// needs all of those and AVX-512 F, BW, VL and VBMI2 (for `vpcompressb`).
enum class SimdVariant { kPortable, kNeon, kSse2, kAvx2, kAvx512 };

// Its name, as tests and benchmarks label it: "portable", "neon", "sse2",
// "avx2", "avx512".
const char* simdVariantName(SimdVariant variant);

// The variants this build holds and this machine runs, narrowest first;
// kPortable is always the first.
const std::vector<SimdVariant>& runnableSimdVariants();

// The widest of runnableSimdVariants() that is no wider than `widest`, the
// widest a loop has: the one that loop runs.
SimdVariant bestSimdVariant(SimdVariant widest);

#endif  // EXAMSCORES_SIMD_VARIANTS_H_
