// Compiles the rest of a translation unit for AVX2 (SIMD forms only; they run
// only after KivPixSimdAvailable() said yes). Include after every other header,
// and end the file with pixel_simd_end.h. Code in between uses no templates of
// the standard library, so that no AVX2 copy of a shared inline function can be
// picked by the linker for the plain code.
#include <immintrin.h>
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
