// Movies inside the graphics modules: the full-window picture the movie player
// presents while the render list is suspended, and the movie sprites' record.
#pragma once

#include <cstdint>

// The full-window picture: a texture of w x h drawn at (x, y) of the logical
// screen over black.
struct KivMovieScreen;
// Any thread. Null when the texture cannot be made.
KivMovieScreen* KivMovieScreenCreate(int32_t w, int32_t h, int32_t x, int32_t y);
void KivMovieScreenRelease(KivMovieScreen* s);
// Copies a frame of w x h pixels into the texture.
void KivMovieScreenSetFrame(KivMovieScreen* s, const uint32_t* pixels);
// Game thread: draws the picture with `alpha` (0-255) over black and presents
// the frame through the active back end. 1 presented, 0 not.
int KivMovieScreenPresent(KivMovieScreen* s, uint32_t alpha);

// Movie sprites: true for a movie sprite's render node.
struct KivRenderNode;
bool KivMovieSpriteNodeIs(const KivRenderNode* n);
// Movie sprites: releases the movie of a sprite being released.
void KivMovieSpriteReleaseMovie(void* movie);
// The volume last given to a movie sprite's sound, in hundredths of a decibel (tests).
struct KivSprite;
int KivMovieSpriteVolumeDb(KivSprite* s);
