// The movie commands' link to the layer slots (see movie_layers.h).
#include "ostrel/graphics/movie_layers.h"

#include "ostrel/engine/context.h"
#include "ostrel/graphics/graphic.h"
#include "ostrel/graphics/layer.h"

// Follows a layer number to its sprite and can mark the layer as a movie. *sprite is cleared
// first, so results -1 and 0 leave it null, even for a graphic without a sprite.
int AdvMovieLayer(AdvContext* ctx, uint32_t layer, KivSprite** sprite, int markLoop) {
  if (sprite) *sprite = nullptr;
  if (layer > 127) return -1;
  AdvLayer* l = ctx ? AdvLayerAt(ctx, int32_t(layer)) : nullptr;
  if (!l || !l->lpImage || !l->lpImage->hSprite) return 0;
  if (sprite) *sprite = l->lpImage->hSprite;
  if (markLoop == 0 || markLoop == 1) {
    l->flags |= kAdvLayerMovie;
    l->movieLoop = markLoop;
  }
  return 1;
}
