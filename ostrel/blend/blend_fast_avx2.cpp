// The fast routines built for AVX2 (eight pixels per vector). Only functions defined
// below the target switch use AVX2, and all of them live in a namespace of their own,
// so no shared inline function is ever compiled for AVX2 by accident. The caller
// (blend_fast.cpp) picks these tables only when the processor supports AVX2.
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "ostrel/blend/blend.h"
#include "ostrel/blend/blend_internal.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace advblend_avx2 {
namespace {
#define ADV_BLEND_WIDE 1
#include "ostrel/blend/blend_kernels.inc"
#undef ADV_BLEND_WIDE
}  // namespace
}  // namespace advblend_avx2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

const AdvBlitStraightFn* AdvBlitWideStraightTable() { return advblend_avx2::kStraight[0].data(); }
const AdvBlitTransformedFn* AdvBlitWideTransformedTable() { return advblend_avx2::kTransformed[0].data(); }
