// Runs a test body once with each pixel path this machine has (the plain form,
// then the SIMD form when the processor has it), naming the path in failure
// messages; the path in use before is restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include "kiv/graphics/pixel_kernels.h"

namespace kivtest {

template <class F>
void ForEachPixelPath(F f) {
  const bool was = KivPixUseSimd();
  for (bool simd : {false, true}) {
    if (simd && !KivPixSimdAvailable()) continue;
    KivPixSetSimd(simd);
    SCOPED_TRACE(simd ? "SIMD path" : "plain path");
    f(simd);
  }
  KivPixSetSimd(was);
}

}  // namespace kivtest
