// The movie commands' one link to the layer slots.
#pragma once

#include <cstdint>

#include "kiv.h"

struct AdvContext;

// Layer L's graphic for the movie commands: -1 when L is outside 0-127
// (unsigned test), 0 when L holds no graphic, 1 with its sprite in *sprite.
// When markLoop is 0 or 1 and L holds a graphic, the layer's flag 0x400000 is
// set and its movie loop flag becomes markLoop (a saved game plays the movie
// again with it).
int AdvMovieLayer(AdvContext* ctx, uint32_t layer, KivSprite** sprite, int markLoop);
