// Counted heap blocks and the scratch block.
//
// Every block from KivMemoryAlloc is counted in the live allocation count
// until KivMemoryFree releases it; KivUninit reports the blocks still live.
// The scratch block is one large buffer made at start-up (not counted) that
// whole-file readers use as their temporary buffer, one user at a time.
#pragma once

#include <stddef.h>

#include "kiv_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Flag bit 0 of KivMemoryAlloc: zero-fill the block.
#define KIV_MEM_ZERO 0x1u

// Any thread. A heap block of `size` bytes (zero-filled when bit 0 of `flags`
// is set) and the live count raised by one. Failure (no memory, or a size
// above KIV_MEM_MAX_BLOCK): "MemoryAllocFail...\n" to the debugger output,
// returns null and the count is unchanged. A size of 0 gives a valid,
// distinct block.
KIV_API void* KivMemoryAlloc(size_t size, unsigned int flags);
// Any thread. Returns 0 for null; otherwise frees a block of KivMemoryAlloc,
// lowers the live count and returns 1.
KIV_API int KivMemoryFree(void* block);
// Any thread. The live allocation count (a diagnostic).
KIV_API int KivGetAllocCount(void);
// The scratch block (null before start-up or after shut-down); writes its
// size (0x8000001) through `sizeOut` when that is non-null (0 without a block).
KIV_API void* GetMemoryPool(unsigned int* sizeOut);
// The scratch block (null before start-up or after shut-down).
KIV_API void* KivGetlpPool(void);

// Largest block KivMemoryAlloc hands out (2 GiB - 1): a larger request comes
// from a corrupt size and fails like an out-of-memory.
#define KIV_MEM_MAX_BLOCK 0x7FFFFFFFu

#ifdef __cplusplus
}
#endif
