// Shared pieces of the pixel benchmarks: throughput counters and the vector-path guard.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

#include "kiv/graphics/pixel_kernels.h"

namespace kivbench {

// Counts `pixels` pixels of `bytesPerPixel` bytes (32-bit unless said) per iteration
// (items and bytes).
inline void CountPixels(benchmark::State& st, size_t pixels, int bytesPerPixel = 4) {
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(pixels));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(pixels) * bytesPerPixel);
}

// True (and the run marked skipped) when the vector path is asked for but the processor lacks it.
inline bool SkipWithoutSimd(benchmark::State& st, bool simd) {
  if (simd && !KivPixSimdAvailable()) {
    st.SkipWithError("no AVX2");
    return true;
  }
  return false;
}

}  // namespace kivbench
