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

// x86-64 with GCC or Clang: the AVX2 variant is built with the `target`
// attribute below, in the translation unit of the loop that uses it.
#if defined(EXAMSCORES_HAVE_SSE2) && defined(EXAMSCORES_HAVE_BUILTINS) && defined(__x86_64__)
#define EXAMSCORES_HAVE_AVX2_VARIANT 1
#define EXAMSCORES_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))
#endif

// Narrowest first. kSse2 is in every x86-64; kAvx2 also needs AVX2, BMI1,
// BMI2 and POPCNT (as x86-64-v3 machines have).
enum class SimdVariant { kPortable, kSse2, kAvx2 };

// Its name, as tests and benchmarks label it: "portable", "sse2", "avx2".
const char* simdVariantName(SimdVariant variant);

// The variants this build holds and this machine runs, narrowest first;
// kPortable is always the first.
const std::vector<SimdVariant>& runnableSimdVariants();

// The widest of runnableSimdVariants() that is no wider than `widest`, the
// widest a loop has: the one that loop runs.
SimdVariant bestSimdVariant(SimdVariant widest);

#endif  // EXAMSCORES_SIMD_VARIANTS_H_
