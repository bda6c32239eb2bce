// The fast compositor: one routine per (mode, variant), each a loop over chunks of
// pixels in three stages (fetch the source pixels, prepare coverage and colour,
// blend into the destination), specialised at compile time (blend_kernels.inc).
// This file builds them for SSE2, which every x86-64 processor has;
// blend_fast_avx2.cpp builds them again for AVX2, chosen at run time when the
// processor supports it. Both are bit-identical to the reference routines.
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "ostrel/blend/blend.h"
#include "ostrel/blend/blend_internal.h"

namespace advblend_sse2 {
namespace {
#define ADV_BLEND_WIDE 0
#include "ostrel/blend/blend_kernels.inc"
#undef ADV_BLEND_WIDE
}  // namespace
}  // namespace advblend_sse2

namespace {

// -1: not decided yet; 0: SSE2; 1: AVX2.
std::atomic<int> g_wide{-1};

bool CpuHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

bool WideChosen() {
  int v = g_wide.load(std::memory_order_relaxed);
  if (v < 0) {
    const char* e = std::getenv("OSTREL_BLEND_SIMD");
    const bool forceNarrow = e && std::strcmp(e, "sse2") == 0;
    int expected = -1;
    g_wide.compare_exchange_strong(expected, (!forceNarrow && CpuHasAvx2()) ? 1 : 0, std::memory_order_relaxed);
    v = g_wide.load(std::memory_order_relaxed);
  }
  return v == 1;
}

}  // namespace

bool AdvBlendUseWideVectors(bool on) {
  const bool was = WideChosen();
  g_wide.store(on && CpuHasAvx2() ? 1 : 0, std::memory_order_relaxed);
  return was;
}

AdvBlitStraightFn AdvBlitStraightRoutine(int32_t mode, int32_t k) {
  if (static_cast<uint32_t>(mode) > 13u || k < 0 || k > 3) return nullptr;
  if (WideChosen()) return AdvBlitWideStraightTable()[mode * 4 + k];
  return advblend_sse2::kStraight[static_cast<size_t>(mode)][static_cast<size_t>(k)];
}

AdvBlitTransformedFn AdvBlitTransformedRoutine(int32_t mode, int32_t k) {
  if (static_cast<uint32_t>(mode) > 13u || k < 4 || k > 11) return nullptr;
  if (WideChosen()) return AdvBlitWideTransformedTable()[mode * 8 + (k - 4)];
  return advblend_sse2::kTransformed[static_cast<size_t>(mode)][static_cast<size_t>(k - 4)];
}
