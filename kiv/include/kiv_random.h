// The replayable random table.
//
// At start-up the table (randomTableSize entries, default 2048) is filled from
// the library's own generator, seeded with the calendar time or with
// KIV_SEED=N. Every value is in 0..32767. Saving the table with
// KivRandomGetSeed and restoring it with KivRandomSetSeed makes the following
// KivRandomEx values (and KivRandom values in debug mode) repeat exactly.
// The table has no lock: the game thread uses it.
#pragma once

#include <stdint.h>

#include "kiv_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// In debug mode the next table value; before start-up or outside debug mode a
// fresh value of the generator (0..32767).
KIV_API int KivRandom(void);
// The next table value; the index wraps to 0 at the table size. Without a
// table, a fresh value of the generator.
KIV_API int KivRandomEx(void);
// Index 0; refills the whole table with fresh generator values.
KIV_API void KivRandomReset(void);
// Copies min(count, table size) values to `out` (count compared unsigned);
// returns how many (0 for a null `out` or without a table).
KIV_API int KivRandomGetSeed(int32_t* out, int count);
// Copies min(count, table size) values from `in` (count compared unsigned)
// and sets the index to 0. Nothing for a null `in` or without a table.
KIV_API void KivRandomSetSeed(const int32_t* in, int count);

#ifdef __cplusplus
}
#endif
