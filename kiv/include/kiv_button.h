// Button groups: sets of sprites that react to the pointer. Each frame the
// caller asks the group for its reaction; the group finds the topmost button
// under the pointer, shows each button's normal, hover or pressed cell (rows
// base, base + 1, base + 2 of column 0 of its sheet), plays the hover sound
// when the pointer comes onto a button and the click sound when one is
// pressed, and reports the click once that sound has finished.
//
// Game thread; the input words are those of the frame (kiv_input.h), the
// pointer in logical screen coordinates. Sounds are handles of kiv_sound.h.
#pragma once

#include <stdint.h>

#include "kiv_export.h"
#include "kiv_sprite.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KivButtonGroup KivButtonGroup;

// Entry flags.
#define KIV_BUTTON_PUSH 0x1u        // click on the press of the left button
#define KIV_BUTTON_REPEAT 0x2u      // without bit 0: on the press or its key repeat
#define KIV_BUTTON_KEEP_CELL 0x4u   // never change the button's cell
#define KIV_BUTTON_SILENT 0x8u      // no hover or click sound (KivButtonGetReaction)
#define KIV_BUTTON_PIXEL_HIT 0x10000u  // hit only on pixels that are not transparent

// What a reaction step reports: the button whose click completed this step
// (or null), the button under the pointer, the button being pressed.
typedef struct KivButtonReaction {
  KivSprite* result;
  KivSprite* hover;
  KivSprite* pressed;
} KivButtonReaction;

// A group owning the hover sound (with four copies of it, so that up to five
// hover sounds overlap) and the click sound (0: none). `flags` is kept for
// the callers that pass it and is not used. Null when memory runs out.
KIV_API KivButtonGroup* KivButtonCreateEx(uint32_t hoverSound, uint32_t clickSound, int32_t flags);
// The same from sound files (each may be null).
KIV_API KivButtonGroup* KivButtonCreate(const char* hoverFile, const char* clickFile);
// Frees the entries, the sounds and the group. 1 (0 for null).
KIV_API int KivButtonRelease(KivButtonGroup* group);
// Adds an enabled entry (base cell 0) at the front, flags KIV_BUTTON_PUSH or
// the given ones. 1, or 0 (null group or sprite, no memory).
KIV_API int KivButtonEntry(KivButtonGroup* group, KivSprite* sprite);
KIV_API int KivButtonEntryEx(KivButtonGroup* group, KivSprite* sprite, uint32_t flags);
// Removes the sprite's entry. 1 when found.
KIV_API int KivButtonDelete(KivButtonGroup* group, KivSprite* sprite);
// Sets / reads the entry's enabled flag (1 / the flag when found, else 0).
KIV_API int KivButtonCtrl(KivButtonGroup* group, KivSprite* sprite, int32_t enabled);
KIV_API int KivButtonGetCtrl(KivButtonGroup* group, KivSprite* sprite);
// Base cell = cell, and row `cell` is shown. 1 when found.
KIV_API int KivButtonSetPos(KivButtonGroup* group, KivSprite* sprite, int32_t cell);
// The base cell; -1 when not found or the sprite is null.
KIV_API int32_t KivButtonGetPos(KivButtonGroup* group, KivSprite* sprite);
// The topmost hit sprite when it is an enabled entry (a disabled one on top
// blocks); null when x or y is negative or nothing is hit.
KIV_API KivSprite* KivButtonGetHitSprite(KivButtonGroup* group, int32_t x, int32_t y);
KIV_API int KivButtonHitTest(KivButtonGroup* group, int32_t x, int32_t y);
// One step with the library's pointer and keys; returns the result. `out` may be null.
KIV_API KivSprite* KivButtonGetReaction(KivButtonGroup* group, KivButtonReaction* out);
// One step with the caller's position and click (no touch mode, no silent flag).
KIV_API KivSprite* KivButtonGetReactionEx(KivButtonGroup* group, int32_t x, int32_t y, int32_t click,
                                          KivButtonReaction* out);
// Presses the sprite as if clicked when nothing is pressed: its click sound
// starts at the next step, the click is reported when it ends. Returns 0.
KIV_API int KivButtonSetReaction(KivButtonGroup* group, KivSprite* sprite);
// 1 while a button is pressed.
KIV_API int KivButtonIsProcessing(KivButtonGroup* group);
// Back to idle; with a sprite, its entry is disabled too (1 when found).
KIV_API int KivButtonReset(KivButtonGroup* group, KivSprite* sprite);
// Touch mode for every group (the low byte of `mode`): pressing shows the
// pressed cell, releasing over the same button clicks it.
KIV_API int KivButtonMode(int32_t mode);

#ifdef __cplusplus
}
#endif
