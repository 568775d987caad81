#include "simd_variants.h"

#if defined(EXAMSCORES_HAVE_AVX2_VARIANT)
// The GNU C library's record of the processor's features (since 2.33). Its
// header uses C's _Bool, which of the C++ compilers only GCC accepts.
#if defined(__GLIBC__) && !defined(__clang__) && __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define EXAMSCORES_HAVE_GLIBC_CPU_FEATURES 1
#endif
#endif

namespace {

struct VariantInfo {
  SimdVariant variant;
  const char* name;
  bool built;  // in this build
};

// Every variant, narrowest first, in the order of SimdVariant.
constexpr VariantInfo kVariants[] = {
    {SimdVariant::kPortable, "portable", true},
#if defined(EXAMSCORES_HAVE_NEON)
    {SimdVariant::kNeon, "neon", true},
#else
    {SimdVariant::kNeon, "neon", false},
#endif
#if defined(EXAMSCORES_HAVE_SSE2)
    {SimdVariant::kSse2, "sse2", true},
#else
    {SimdVariant::kSse2, "sse2", false},
#endif
#if defined(EXAMSCORES_HAVE_AVX2_VARIANT)
    {SimdVariant::kAvx2, "avx2", true},
#else
    {SimdVariant::kAvx2, "avx2", false},
#endif
#if defined(EXAMSCORES_HAVE_AVX512_VARIANT)
    {SimdVariant::kAvx512, "avx512", true},
#else
    {SimdVariant::kAvx512, "avx512", false},
#endif
};

constexpr bool inEnumOrder() {
  for (int i = 0; i < static_cast<int>(sizeof kVariants / sizeof kVariants[0]); ++i)
    if (static_cast<int>(kVariants[i].variant) != i) return false;
  return true;
}
static_assert(inEnumOrder(), "kVariants[v] describes variant v");

// Whether this processor and system run what the AVX2 variant needs, and
// what the AVX-512 one needs beyond that. For both the GNU C library has
// already asked the processor at start-up and says so at no cost; it also
// leaves out what its tunables turn off, so that
// GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX512F runs the AVX2 variant and
// -AVX2 the SSE2 one. Otherwise the compiler's run-time check asks the
// processor again.
struct WideFeatures {
  bool avx2;
  bool avx512;
};
WideFeatures wideFeatures() {
#if defined(EXAMSCORES_HAVE_GLIBC_CPU_FEATURES)
  return {CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(BMI1) && CPU_FEATURE_ACTIVE(BMI2) &&
              CPU_FEATURE_ACTIVE(POPCNT),
          CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512BW) &&
              CPU_FEATURE_ACTIVE(AVX512VL) && CPU_FEATURE_ACTIVE(AVX512_VBMI2)};
#elif defined(EXAMSCORES_HAVE_AVX2_VARIANT)
  __builtin_cpu_init();
  return {__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
              __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt"),
          __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
              __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi2")};
#else
  return {false, false};
#endif
}

// Whether this processor and system run `variant`, built. SSE2 is part of
// x86-64 itself, as NEON is of 64-bit ARM.
bool runs(SimdVariant variant, const WideFeatures& features) {
  if (variant == SimdVariant::kAvx2) return features.avx2;
  if (variant == SimdVariant::kAvx512) return features.avx2 && features.avx512;
  return true;
}

std::vector<SimdVariant> findRunnable() {
  const WideFeatures features = wideFeatures();
  std::vector<SimdVariant> variants;
  for (const VariantInfo& info : kVariants)
    if (info.built && runs(info.variant, features)) variants.push_back(info.variant);
  return variants;
}

}  // namespace

const char* simdVariantName(SimdVariant variant) {
  return kVariants[static_cast<int>(variant)].name;
}

const std::vector<SimdVariant>& runnableSimdVariants() {
  static const std::vector<SimdVariant> variants = findRunnable();
  return variants;
}

SimdVariant bestSimdVariant(SimdVariant widest) {
  SimdVariant best = SimdVariant::kPortable;
  for (SimdVariant variant : runnableSimdVariants())
    if (variant <= widest) best = variant;
  return best;
}
