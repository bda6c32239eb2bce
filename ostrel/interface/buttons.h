// Script buttons: 16 groups of 128 picture buttons that run script routines when the pointer
// moves onto them, leaves them or clicks them, and the 32 system buttons bound to fixed keys.
//
// The records live in AdvContext::buttons; the platform button groups decide hover, press and
// click. Every jump pushes a return entry (tag 2): kind 1 for clicks and system buttons (their
// routine's `ret` ends the frame's run), kind 0 for hover-on and hover-off (the script goes on in
// the same frame). Game thread.
#pragma once

#include <cstdint>

#include "ostrel/engine/context.h"
#include "ostrel/engine/save_io.h"

struct AdvQueueEntry;
struct AdvGraphic;
struct AdvGraphicPreset;
struct KivSpriteInfo;

// The per-frame poll of the 16 groups. 1 when a group reported a click or a press in progress.
int AdvButtonPoll(AdvContext* ctx);
// The per-frame poll of the system buttons. 1 when one fired (its label is then the pc).
int AdvSystemButtonPoll(AdvContext* ctx);
// Zero-fills the 32 system buttons (the script's restart from its entry; the game reset keeps them).
void AdvSystemButtonsClear(AdvContext* ctx);
// Runs the hover-off label of a button (nothing without one).
void AdvButtonJumpOff(AdvContext* ctx, const AdvButton& entry);
// The key word that counts as clicks: released keys in click mode 1, else pushed keys.
uint32_t AdvButtonClickKeys(AdvContext* ctx);
// 1 when the click keys hold the left button and the pointer lies over an entry of any group.
int AdvButtonClickOverGroup(AdvContext* ctx);
// Starts a dead time of `ms`, unless the frame's input and skip word is nonzero.
void AdvButtonSetDeadTime(AdvContext* ctx, uint32_t ms);
// The button in a role slot (1, 2, 3, 4, 8/9, 10); -1 for other roles or groups.
int32_t AdvButtonGetRole(AdvContext* ctx, int group, int role);
// The sprite of button (group, button), or null when out of range or without a picture.
KivSprite* AdvButtonSprite(AdvContext* ctx, int group, int button);
// Shows or hides one button (or every button of the group for -1) at once. 1, or 0 when out of
// range.
int AdvButtonShow(AdvContext* ctx, int group, int button, int visible);
// Enables the platform entry and sets its base cell.
int AdvButtonSetState(AdvContext* ctx, int group, int button, int enabled, int cell);
// Back to idle (entry disabled too) and base cell 3.
int AdvButtonResetState(AdvContext* ctx, int group, int button);
// Releases every group, its pictures and animation slots, and clears the child links (reset and
// shut-down).
void AdvButtonReleaseAll(AdvContext* ctx);
// Makes each linked child button follow its parent picture.
void AdvButtonChildUpdate(AdvContext* ctx);
// Runs a display-queue entry of the buttons (0x80003-0x8000D). True when the code is theirs.
bool AdvButtonQueueRun(AdvContext* ctx, const AdvQueueEntry& e);
// Sets or clears a child link (btn_set_child).
void AdvButtonChildSet(AdvContext* ctx, int group, int child, AdvGraphic* graphic, int32_t parentImageNo);

// Removes a button's picture (platform entry and graphic) and nothing else.
void AdvButtonRemovePicture(AdvContext* ctx, int32_t g, int32_t b);
// Deletes a button as btn_release does (its hover-off label runs when it was hovered).
void AdvButtonDelete(AdvContext* ctx, int32_t g, int32_t b);
// The graphic and sprite of a new button picture in slot (g, b) (priority base + 4866 - b; a
// graphic.dat preset of the name gives the picture and adds its depth x 134). Null when nothing
// loads.
AdvGraphic* AdvButtonPictureCreate(AdvContext* ctx, int32_t g, int32_t b, const char name[32],
                                   AdvGraphicPreset* preset);
// A new button picture's script channels from its sprite and its graphic.dat preset.
void AdvButtonBaseFromSprite(AdvGraphic* gr, const KivSpriteInfo& info, const AdvGraphicPreset& preset);

// Group g, or null when out of range.
inline AdvButtonGroup* AdvButtonGroupAt(AdvContext* ctx, int32_t g) {
  return g >= 0 && g < kAdvButtonGroups ? &ctx->buttons.groups[g] : nullptr;
}
// Button b of group g, or null when either is out of range.
inline AdvButton* AdvButtonAt(AdvContext* ctx, int32_t g, int32_t b) {
  AdvButtonGroup* grp = AdvButtonGroupAt(ctx, g);
  return grp && b >= 0 && b < kAdvButtonsPerGroup ? &grp->buttons[b] : nullptr;
}

// The save-state block of the button groups (ostrel/engine/save_io.h).
bool AdvButtonBlockCapture(AdvContext* ctx, AdvSaveWriter& w);
bool AdvButtonBlockRestore(AdvContext* ctx, AdvSaveReader& r);
