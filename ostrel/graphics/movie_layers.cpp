// The movie commands' link to the layer slots (see movie_layers.h). Until the
// layer slots exist no layer holds a graphic.
#include "ostrel/graphics/movie_layers.h"

int AdvMovieLayer(AdvContext*, uint32_t layer, KivSprite** sprite, int) {
  if (sprite) *sprite = nullptr;
  return layer > 127 ? -1 : 0;
}
