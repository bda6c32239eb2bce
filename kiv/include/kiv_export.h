// Linkage of the platform library's exports.
//
// Every exported function has C linkage and default visibility; everything
// else in libKiv.so is hidden. Programs include the family headers (or kiv.h).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
#define KIV_EXTERN_C extern "C"
#else
#define KIV_EXTERN_C
#endif

#define KIV_API KIV_EXTERN_C __attribute__((visibility("default")))
