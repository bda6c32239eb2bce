// The movie player's internals used by the frame loop, the window thread, the
// movie sprites and tests.
#pragma once

#include <cstdint>
#include <string>

#include "kiv_file.h"
#include "platform/movie_ff.h"

// Opens the movie data `name` through the search folders and archives as a
// region for the decoder. False (nothing open) when the name is found nowhere.
bool KivMovieOpenRegion(const char* name, KivFileHandle* handle, plat::movie::Region* region);

// The movie volume of a volume type from the type volumes T3 (music) and T0:
// 0 T3, 1 T0, 2 T3 x T0 / 10000, 3 T3 - T0; clamped to 0-10000.
int KivVideoVolumeOf(int type, int t3, int t0);

// Whether transitions are on (the screen effects' switch; on until that
// module connects it).
int KivMovieTransitionsEnabled();
void KivMovieSetTransitionsEnabled(int on);

// Game thread, every frame while a movie plays (the frame loop).
void KivVideoUpdate();
// Sound start-up: the movie volume type starts at 0 with every start of the library.
void KivVideoVolumeTypeReset();
// Shut-down: ends a movie still playing (the movie flag goes to 0).
void KivVideoRelease();
// Window thread: the movie's events (complete, user abort, error abort).
void KivVideoHandleEvents();
// The skip state (tests): 1 playing, 2 fading, 3 skipped.
int KivVideoSkipState();
// The kept positions in 100 ns units (tests).
int64_t KivVideoCurrentPosition();
