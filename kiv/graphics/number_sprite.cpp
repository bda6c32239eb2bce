// Number sprites: one sprite per decimal place showing cells of a digit sheet.
#include <algorithm>
#include <cstdlib>

#include "kiv_number.h"
#include "kiv_render.h"
#include "sprite_internal.h"

namespace {

// Calls fn on every non-null place; a null place sets the last error.
template <class Fn>
int EachPlace(KivSprite** array, int32_t count, Fn fn) {
  if (!array) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return 0;
  }
  // Stays 1 if no place is visited, as with a count of 0. Otherwise the result is that of the last
  // non-null place, so an earlier failure does not show in it.
  int r = 1;
  for (int32_t i = 0; i < count; ++i) {
    if (!array[i]) {
      KivSetLastError(KIV_ERROR_INVALID_HANDLE);
      continue;
    }
    r = fn(i, array[i]);
  }
  return r;
}

int Place(KivSprite** array, int32_t x, int32_t y, int32_t step, int32_t count) {
  return EachPlace(array, count, [&](int32_t i, KivSprite* s) {
    // Index 0 is the ones place and stands rightmost. With x 100, step 16 and count 3, indices 0,
    // 1 and 2 go to 132, 116 and 100.
    const int64_t px = static_cast<int64_t>(x) + static_cast<int64_t>(count - 1 - i) * step;
    return KivSpriteSetPos(s, static_cast<float>(px), static_cast<float>(y), 0.0f);
  });
}

}  // namespace

int KivNumberCreate(KivRenderList* list, const char* file, KivSprite** array, int32_t count, int32_t priority) {
  if (!array) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return 0;
  }
  int ok = 1;
  for (int32_t i = 0; i < count; ++i) {
    // A failed load leaves null in its place and the loop goes on, so after a return of 0 the
    // array may still hold loaded sprites.
    array[i] = KivSpriteLoad(list, file, priority);
    if (!array[i]) {
      KivSetLastError(KIV_ERROR_INVALID_HANDLE);
      ok = 0;
      continue;
    }
    KivSpriteViewCtrl(array[i], 0);
  }
  return ok;
}

// The first sprite must exist because its cell width serves as the step between places.
int KivNumberSet(KivSprite** array, int32_t x, int32_t y, int32_t count) {
  if (!array || count <= 0 || !array[0]) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return 0;
  }
  return Place(array, x, y, array[0]->cellWidth, count);
}

int KivNumberSetEx(KivSprite** array, int32_t x, int32_t y, int32_t step, int32_t count) {
  return Place(array, x, y, step, count);
}

int KivNumberDraw(KivSprite** array, int32_t value, int32_t count, uint32_t flags) {
  if (!array || count <= 0) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return 0;
  }
  // Hiding every place first removes digits left from a longer number: after 1234, drawing 56
  // shows two places.
  KivNumberDrawCtrl(array, count, 0);
  // The magnitude in 64 bits (|INT32_MIN| does not fit 32).
  int64_t m = std::llabs(static_cast<int64_t>(value));
  int32_t used = KivNumberGetPlace(value);
  // Padding uses every place, so it needs no extra one for the sign. Unpadded, -42 with a sign
  // takes three places, holding cells 2, 4 and 11 from index 0 up.
  if (flags & KIV_NUMBER_PAD) used = count;
  else if (flags & KIV_NUMBER_SIGN) ++used;
  // Never past the caller's array.
  used = std::min(used, count);
  int r = 0;
  for (int32_t i = 0; i < used; ++i) {
    int32_t cell = static_cast<int32_t>(m % 10);
    m /= 10;
    if (i == used - 1) {
      // The highest shown place gives up its digit to the sign or mark, and the sign wins over
      // both marks. Padded to five places with a sign, -42 gives cells 2, 4, 0, 0, 11.
      if (flags & KIV_NUMBER_SIGN) cell = value < 0 ? 11 : 10;
      else if (flags & KIV_NUMBER_MARK12) cell = 12;
      else if (flags & KIV_NUMBER_MARK13) cell = 13;
    }
    KivSprite* s = array[i];
    if (!s) {
      KivSetLastError(KIV_ERROR_INVALID_HANDLE);
      continue;
    }
    KivSpriteViewCtrl(s, 1);
    r = KivSpriteRectSetPos(s, cell, 0);
  }
  return r;
}

int KivSameNumberDraw(KivSprite** array, int32_t count, int32_t cell) {
  KivNumberDrawCtrl(array, count, 0);
  return EachPlace(array, count, [&](int32_t, KivSprite* s) {
    KivSpriteViewCtrl(s, 1);
    return KivSpriteRectSetPos(s, cell, 0);
  });
}

int KivNumberDrawCtrl(KivSprite** array, int32_t count, int32_t visible) {
  return EachPlace(array, count, [&](int32_t, KivSprite* s) { return KivSpriteViewCtrl(s, visible); });
}

int KivNumberAlphaType(KivSprite** array, int32_t count, uint32_t colour) {
  return EachPlace(array, count, [&](int32_t, KivSprite* s) { return KivSpriteSetColor(s, colour); });
}

int32_t KivNumberGetPlace(int32_t value) {
  int64_t m = std::llabs(static_cast<int64_t>(value));
  // Starts at 1 so that 0 still has one place. The sign is not counted: 999 and -999 both give 3.
  int32_t n = 1;
  while (m >= 10) {
    m /= 10;
    ++n;
  }
  return n;
}
