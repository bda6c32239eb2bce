// Command group 0x08: script buttons. Group numbers are 0-15, button numbers 0-127; a number out
// of range is logged and never touches the record. Changes of creation, showing, hiding and
// toggling go through the display queue and appear at the next `run`.
#include <cmath>
#include <cstring>

#include "ostrel/engine/handlers.h"
#include "ostrel/engine/boot.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/script.h"
#include "ostrel/engine/vm.h"
#include "ostrel/graphics/graphic.h"
#include "ostrel/graphics/queue.h"
#include "ostrel/interface/buttons.h"
#include "ostrel/sound/sound.h"

namespace {

// Removes a button's picture: the platform entry, the graphic (its sprite goes at the next run).
void RemovePicture(AdvContext* ctx, int32_t g, int32_t b) {
  // Takes the picture away but leaves the labels, flags, link and tips in the record, so
  // CreateButton and btn_blt can put a new picture into the same button. The hover state of the
  // group is not touched here; DeleteButton deals with that.
  AdvButtonGroup& grp = ctx->buttons.groups[g];
  AdvButton& e = grp.buttons[b];
  if (!e.graphic) return;
  // The platform entry is found through the sprite, so it has to go while e.graphic still points
  // to the graphic. Clearing the pointer last marks the button as empty for the commands that test
  // it.
  gKiv.KivButtonDelete(grp.handle, e.graphic->hSprite);
  AdvGraphicReleaseDeferred(e.graphic);
  e.graphic = nullptr;
}

// Deletes a button: picture, link, and the hover-off label when it was hovered.
void DeleteButton(AdvContext* ctx, int32_t g, int32_t b) {
  AdvButtonGroup& grp = ctx->buttons.groups[g];
  AdvButton& e = grp.buttons[b];
  // An empty button counts as already deleted. Its record is not cleared again and no hover-off
  // label runs, which lets btn_release walk a whole group without side effects from unused
  // numbers.
  if (!e.graphic) return;
  RemovePicture(ctx, g, b);
  e.link = 0;
  // The copy keeps the labels alive past the memset, since AdvButtonJumpOff still needs them after
  // the record has been wiped.
  const AdvButton copy = e;
  std::memset(&e, 0, sizeof e);
  // hovered holds the button number plus one, with 0 for no button, so button 0 under the pointer
  // is stored as 1. pointerLeft holds the plain number. Both are updated before the jump, so the
  // group no longer names the deleted button when the label is handled.
  if (grp.hovered == b + 1) {
    grp.pointerLeft = b;
    grp.hovered = 0;
    AdvButtonJumpOff(ctx, copy);
  }
}

}  // namespace

// Makes the graphic and sprite for button b of group g but does not store them in the button
// record; the caller does that. Returns null when either cannot be made. The preset is reset
// first, so it holds default values when the name matches no preset.
AdvGraphic* AdvButtonPictureCreate(AdvContext* ctx, int32_t g, int32_t b, const char name[32],
                                   AdvGraphicPreset* preset) {
  // Lower button numbers get higher priorities: button 0 gets the base plus 4866, button 127 the
  // base plus 4739.
  int32_t priority = ctx->engine.layerPriorityBase + 4866 - b;
  *preset = AdvGraphicPreset{};
  // The name is taken as the picture's own name unless a preset of that name exists, in which case
  // the preset supplies the picture.
  char load[32];
  std::memcpy(load, name, sizeof load);
  if (AdvGraphicPresetFind(name, preset)) {
    std::memcpy(load, preset->picture, sizeof load);
    // One depth step of 134 is larger than the spread of 127 between the buttons of a group, so
    // depth outranks the button number. Button 127 at depth 1 gets 4739 + 134 = 4873, above button
    // 0 at depth 0 with 4866.
    priority += preset->depth * 134;
  }
  // Group and button are folded into one running number, for example group 2, button 5 gives 2 *
  // 128 + 5 = 261.
  AdvGraphic* gr = AdvGraphicAlloc(kAdvGraphicButton, g * kAdvButtonsPerGroup + b);
  if (!gr) return nullptr;
  KivSprite* sp = AdvSpriteCreateFromNameOnWorker(load, AdvBoot().screenWidth, AdvBoot().screenHeight, priority,
                                                  AdvVmSkipping(AdvScriptOf(ctx)) != 0);
  // The graphic was allocated before the sprite, so it has to be given back here or its slot would
  // stay taken by a picture without a sprite.
  if (!sp) {
    AdvGraphicReleaseDeferred(gr);
    return nullptr;
  }
  gr->hSprite = sp;
  return gr;
}

// Fills the graphic's base from the sprite's info and the preset's offset. Position and offset are
// each held twice, as integers and as floats, and code that changes one must change the other too,
// as the position and slider commands below do.
void AdvButtonBaseFromSprite(AdvGraphic* gr, const KivSpriteInfo& info, const AdvGraphicPreset& preset) {
  AdvGraphicBase& base = gr->base;
  base.pos[0] = AdvTruncSat(info.posX);
  base.pos[1] = AdvTruncSat(info.posY);
  base.pos[2] = AdvTruncSat(info.posZ);
  base.fpos[0] = info.posX;
  base.fpos[1] = info.posY;
  base.fpos[2] = info.posZ;
  base.off[0] = preset.moveX;
  base.off[1] = preset.moveY;
  base.foff[0] = float(preset.moveX);
  base.foff[1] = float(preset.moveY);
  AdvGraphicTakeInfo(&base, info, preset);
}

namespace {

// Creates the picture of a button (btn_set and btn_set_ex); name receives the picture's decoded
// name. Returns 0 when no sprite was made.
int CreateButton(AdvContext* ctx, const AdvArgs& args, bool placed, char (&name)[32]) {
  // The group and button numbers index the tables directly, so the caller must have checked them
  // with args.Button first.
  const int32_t g = args[0], b = args[1];
  const uint32_t file = uint32_t(args[2]);
  const uint32_t click = args.Label(3), hover = args.Label(4), leave = args.Label(5);
  const uint32_t flags = uint32_t(args[6]);
  AdvButtonGroup& grp = ctx->buttons.groups[g];
  // The old picture goes before the new one is made. When the new one fails, the button is
  // therefore left without a picture and the command returns 0.
  RemovePicture(ctx, g, b);
  // The callers pass an uninitialised buffer which they print in their trace line, so it is
  // cleared before the name is decoded into it.
  std::memset(name, 0, sizeof name);
  args.Name(2, name, 1);
  AdvGraphicPreset preset{};
  AdvGraphic* gr = AdvButtonPictureCreate(ctx, g, b, name, &preset);
  if (!gr) return 0;
  KivSprite* sp = gr->hSprite;
  gKiv.KivButtonEntryEx(grp.handle, sp, flags);
  KivSpriteInfo info{};
  gKiv.KivSpriteGetInfo(sp, &info);
  // btn_set_ex places the button itself: arguments 7 and 8 are the position, 11 and 12 the cell
  // size. The changed info is also what AdvButtonBaseFromSprite reads below, so the sprite and the
  // graphic's base start from the same values.
  if (placed) {
    info.posX = float(args[7]);
    info.posY = float(args[8]);
    info.cellWidth = args[11];
    info.cellHeight = args[12];
    gKiv.KivSpriteSetInfo(sp, &info);
  }
  gr->lFileNo = int32_t(file);
  // When the file argument refers to a string variable, the number alone does not name the
  // picture, so the decoded name is kept beside it.
  if (file & ADV_ARG_STRING_VARIABLE) std::memcpy(gr->szFileName, name, sizeof gr->szFileName);
  AdvButtonBaseFromSprite(gr, info, preset);
  // The full mask lets every part of the preset take effect, where sp_set_anime_ex passes the
  // animation bit alone.
  AdvGraphicApplyPreset(gr, &preset, 0xFFFFFFFFu);
  AdvButton& e = grp.buttons[b];
  // The graphic is stored before AdvButtonSetState runs below, because that call is given the
  // group and button numbers and not the graphic.
  e.graphic = gr;
  e.clickLabel = click;
  e.hoverLabel = hover;
  e.leaveLabel = leave;
  // A new picture drops the link to a partner button. The tips value is not reset, so it survives
  // a second btn_set on the same number.
  e.link = 0;
  AdvGraphicApply(gr);
  if (placed) AdvButtonSetState(ctx, g, b, 1, 0);
  // The queue entry carries the group and button numbers instead of a pointer, so it holds no
  // reference to a graphic that may be replaced before the queue is worked off.
  AdvQueueEntry q{};
  q.code = 0x80003;
  q.a[0] = g;
  q.a[1] = b;
  AdvQueuePush(q);
  return 1;
}

// Shared by hide, show and toggle, which differ in the queue code and in the value put into the
// third cell.
void QueueButton(uint32_t code, int32_t g, int32_t b, int32_t value) {
  AdvQueueEntry q{};
  q.code = code;
  q.a[0] = g;
  q.a[1] = b;
  q.a[2] = value;
  AdvQueuePush(q);
}

}  // namespace

// Checked entry for callers outside the command group: AdvButtonAt gives null for a bad number,
// and the call then does nothing. Labels, link and hover state stay, unlike with AdvButtonDelete.
void AdvButtonRemovePicture(AdvContext* ctx, int32_t g, int32_t b) {
  if (AdvButtonAt(ctx, g, b)) RemovePicture(ctx, g, b);
}

// Clears the whole record and, when the button was hovered, also runs its hover-off label. A bad
// number does nothing.
void AdvButtonDelete(AdvContext* ctx, int32_t g, int32_t b) {
  if (AdvButtonAt(ctx, g, b)) DeleteButton(ctx, g, b);
}

int AdvCmd_btn_init(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t g = args[0];
  if (!args.Index(0, kAdvButtonGroups, "btn_init  %d over ID")) return 1;
  AdvButtonGroup& grp = ctx->buttons.groups[g];
  // A second btn_init without a btn_uninit in between is logged and changes nothing. Going on
  // would overwrite the handle, and the sprites already entered under it could no longer be
  // reached.
  if (grp.initialised) {
    AdvLogError(s, SJIS("btn_init[%d] : 既に初期化されています。"), g);
    return 1;
  }
  uint32_t sounds[2] = {0, 0};
  for (int k = 0; k < 2; k++) {
    const uint32_t file = uint32_t(args[1 + k]);
    // The value 0x0FFFFFFF stands for no sound: nothing is loaded, 0 is passed to the platform and
    // the group's sound field keeps what it held. The first pass is the hover sound, the second
    // the click sound.
    if (file == 0x0FFFFFFFu) continue;
    (k == 0 ? grp.hoverSound : grp.clickSound) = file;
    char name[32] = {};
    args.Name(1 + k, name, 1);
    // An empty name leaves the sound at 0, the same as an omitted one, although the file number
    // has already been recorded in the group.
    if (name[0]) sounds[k] = AdvSoundLoad(s, name, 5, nullptr, 1.0f);
  }
  grp.handle = gKiv.KivButtonCreateEx(sounds[0], sounds[1], 0);
  grp.initialised = 1;
  grp.locked = 0;
  // -1 means that no button has the role. 0 would not do, since it is a valid button number;
  // btn_expansion assigns the roles later.
  grp.skipButton = grp.autoButton = grp.voiceButton = -1;
  grp.nameButton = grp.recButton = grp.voice2Button = -1;
  ADV_TRACE(s, "btn_init %d, %d, %d", g, args[1], args[2]);
  return 1;
}

int AdvCmd_btn_uninit(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t g = args[0];
  if (!args.Index(0, kAdvButtonGroups, "btn_uninit  %d over ID")) return 1;
  AdvButtonGroup& grp = ctx->buttons.groups[g];
  if (grp.initialised) {
    // Clears the records without running hover-off labels, unlike btn_release. The buttons are not
    // taken out of the platform group one by one, because the whole group is released right after.
    for (AdvButton& e : grp.buttons) {
      if (e.graphic) AdvGraphicReleaseDeferred(e.graphic);
      std::memset(&e, 0, sizeof e);
    }
    gKiv.KivButtonRelease(grp.handle);
    grp.hovered = 0;
    // The handle is cleared together with the initialised flag. Code that passes the handle on for
    // a query, such as btn_is_processing, tests the flag first.
    grp.handle = nullptr;
    grp.initialised = 0;
  }
  ADV_TRACE(s, "btn_uninit  %d", g);
  return 1;
}

int AdvCmd_btn_set(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  // Bad numbers make this command return 0, while commands such as btn_hide log under their own
  // name and return 1.
  if (!args.Button(0, 1)) return 0;
  char name[32];
  if (!CreateButton(ctx, args, false, name)) return 0;
  ADV_TRACE(s, "btn_set  %d, %d, %.32s, %d, %d, %d, %d", args[0], args[1], name, args[3], args[4], args[5], args[6]);
  return 1;
}

int AdvCmd_btn_set_ex(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!args.Button(0, 1)) return 0;
  char name[32];
  // The flag true makes CreateButton read the extra placement arguments and set the button's state
  // to 1, 0 before it is queued.
  if (!CreateButton(ctx, args, true, name)) return 0;
  ADV_TRACE(s, "btn_set_ex  %d, %d, %.32s, %d, %d, %d, %d, %d, %d, %d, %d", args[0], args[1], name, args[3], args[4],
            args[5], args[6], args[7], args[8], args[11], args[12]);
  return 1;
}

int AdvCmd_btn_hide(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!args.Button(0, 1, "btn_hide")) return 1;
  // Nothing changes on the sprite here. Hide and show are entries in the same queue, so their
  // order relative to a creation in the same stretch of script is kept.
  QueueButton(0x80004, args[0], args[1], 0);
  ADV_TRACE(s, "btn_hide  %d, %d", args[0], args[1]);
  return 1;
}

int AdvCmd_btn_show(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!args.Button(0, 1, "btn_show")) return 1;
  QueueButton(0x80005, args[0], args[1], 1);
  ADV_TRACE(s, "btn_show  %d, %d", args[0], args[1]);
  return 1;
}

int AdvCmd_btn_set_pos(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!args.Button(0, 1, "btn_set_pos")) return 1;
  // AdvButtonAt is followed without a null test because args.Button has already accepted both
  // numbers. A button without a picture is passed over without a log line.
  if (AdvGraphic* g = AdvButtonAt(ctx, args[0], args[1])->graphic) {
    // The position is written to the graphic's base, as integers and floats, and not to the
    // sprite. btn_get_info reads it back from the base, so it reports the new position straight
    // away.
    g->base.pos[0] = args[2];
    g->base.pos[1] = args[3];
    g->base.fpos[0] = float(args[2]);
    g->base.fpos[1] = float(args[3]);
  }
  ADV_TRACE(s, "btn_set_pos  %d, %d, %d, %d", args[0], args[1], args[2], args[3]);
  return 1;
}

int AdvCmd_btn_set_rect(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!args.Button(0, 1, "btn_set_rect")) return 1;
  const AdvGraphic* g = AdvButtonAt(ctx, args[0], args[1])->graphic;
  if (!g || !g->hSprite) {
    AdvLogError(s, "NG btn_set_rect %d, %d, %d, %d, %d, %d", args[0], args[1], args[2], args[3], args[4], args[5]);
    return 1;
  }
  // Arguments 2 and 3 give the size of a rectangle starting at 0, 0, and 4 and 5 the offset. Both
  // calls act on the sprite directly and do not wait for the queue.
  KivRect r{0, 0, args[2], args[3]};
  gKiv.KivSpriteSetRect(g->hSprite, &r);
  gKiv.KivSpriteSetOffsetRect(g->hSprite, args[4], args[5]);
  ADV_TRACE(s, "btn_set_rect %d, %d, %d, %d, %d, %d", args[0], args[1], args[2], args[3], args[4], args[5]);
  return 1;
}

int AdvCmd_btn_release(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t g = args[0], b = args[1];
  if (!args.Index(0, kAdvButtonGroups, "btn group over error : %d")) return 0;
  // Button -1 means the whole group, so it has to get past the range check, which would refuse it.
  if (b != -1 && !args.Index(1, kAdvButtonsPerGroup, "btn count over error : %d")) return 0;
  // With -1 the loop runs from 0 to 127, otherwise once for b. At most one button of the group is
  // hovered, so at most one hover-off label is run.
  for (int k = (b == -1 ? 0 : b); k <= (b == -1 ? kAdvButtonsPerGroup - 1 : b); k++) DeleteButton(ctx, g, k);
  ADV_TRACE(s, "btn_release  %d, %d", g, b);
  return 1;
}

// ---- sliders ----------------------------------------------------------------------------------

int AdvCmd_btn_slide_get(AdvContext* ctx, const AdvArgs& args) {
  // Turns the mouse position into a slider offset along one axis, 0 for x and 1 for y, limited to
  // 0 up to the range in argument 2. The offset goes into the button's graphic and the result is
  // returned to the script.
  AdvScript* s = AdvScriptOf(ctx);
  if (!args.Button(0, 1, "btn_slide_get")) return 1;
  AdvGraphic* g = AdvButtonAt(ctx, args[0], args[1])->graphic;
  if (!g || !g->hSprite) return 1;
  const int32_t range = args[2], axis = args[3], snap = args[4];
  if (axis != 0 && axis != 1) return 1;
  KivSpriteInfo info{};
  gKiv.KivSpriteGetInfo(g->hSprite, &info);
  const int32_t mx = gKiv.KivInputGetMouseX();
  // A mouse x of -1 is treated as no position. The slider then stays where it is and its current
  // offset is returned, instead of jumping to 0. This test is made for the x axis.
  if (axis == 0 && mx == -1) {
    return AdvResult(s, g->base.off[0]);
  }
  // The sums are done in 64 bits, so extreme positions or ranges from the script cannot overflow
  // before the limits are applied.
  const int64_t mouse = axis == 0 ? mx : gKiv.KivInputGetMouseY();
  const int64_t cell = axis == 0 ? info.cellWidth : info.cellHeight;
  // Half the cell is taken off so that the knob is centred under the mouse. With mouse 350, cell
  // 40, position 200 and range 100 this gives 350 - 20 - 200 = 130, which the limit brings down to
  // 100. The lower limit comes second, so a negative range gives 0.
  int64_t v = mouse - (cell >> 1) - g->base.pos[axis];
  if (v > range) v = range;
  if (v < 0) v = 0;
  int64_t stored = v;
  if (axis == 1 && snap) {
    const int64_t m = range > 100 ? range : 100;
    if (v != m && m / 100 != 0) stored = v + v % (m / 100);
  }
  g->base.off[axis] = int32_t(stored);
  g->base.foff[axis] = float(stored);
  return AdvResult(s, int32_t(v));
}

int AdvCmd_btn_slide_set(AdvContext* ctx, const AdvArgs& args) {
  if (!args.Button(0, 1, "btn_slide_set")) return 1;
  AdvGraphic* g = AdvButtonAt(ctx, args[0], args[1])->graphic;
  if (!g) return 1;
  const int axis = args[3] == 0 ? 0 : 1;
  // One factor acts as a percentage of the other: 250 and 40 give 10000 / 100 = 100. The product
  // is formed in 64 bits because two large 32-bit arguments would overflow.
  const int64_t product = int64_t(args[4]) * int64_t(args[2]);
  g->base.off[axis] = AdvWrap(product / 100);
  // The float keeps the fraction that the integer loses. A product of 165 gives 1 in off and 1.65
  // in foff.
  g->base.foff[axis] = float(double(product) / 100.0);
  return 1;
}

// Starts a drag for the group. dragEnded becomes 0 when the key is down and was not let go in this
// step, otherwise 1, and btn_slide_end polls it. Without this call btn_slide_end would see the 1
// left by the previous drag and finish at once.
int AdvCmd_btn_slide_begin(AdvContext* ctx, const AdvArgs& args) {
  if (!args.Button(0, 1, "btn_slide_begin")) return 1;
  const bool held = (gKiv.KivInputGetKeyOn() & 0x800000u) != 0;
  const bool released = (gKiv.KivInputGetKeyPull() & 0x800000u) != 0;
  ctx->buttons.groups[args[0]].dragEnded = (!held || released) ? 1 : 0;
  return 1;
}

int AdvCmd_btn_slide_end(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!args.Button(0, 1, "btn_slide_end")) return 1;
  AdvButtonGroup& grp = ctx->buttons.groups[args[0]];
  const bool released = (gKiv.KivInputGetKeyPull() & 0x800000u) != 0;
  // While the drag goes on, the script gets 0 and yields, so it can call btn_slide_get and this
  // command again in a loop. The release sets dragEnded and gives -1, and later calls keep giving
  // -1 until btn_slide_begin opens a new drag.
  if (!released && grp.dragEnded == 0) {
    AdvSetResult(s, 0);
    s->vm.yield = 1;
    return 1;
  }
  grp.dragEnded = 1;
  return AdvResult(s, -1);
}

// ---- look and state ----------------------------------------------------------------------------

int AdvCmd_btn_set_toggle(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t g = args[0], b = args[1];
  if (!args.IsButtonGroup(0) || !args.IsButton(1)) {
    AdvLogError(s, "btn_set_toggle  %d, %d, %d over %s", g, b, args[2], args.IsButtonGroup(0) ? "NO" : "ID");
    return 1;
  }
  // The toggle value is held once per group, so a call for another button of the group replaces
  // it. A button without a picture changes neither the group nor the queue.
  if (AdvButtonAt(ctx, g, b)->graphic) {
    ctx->buttons.groups[g].toggle = args[2];
    QueueButton(0x8000D, g, b, args[2]);
  }
  ADV_TRACE(s, "btn_set_toggle  %d, %d, %d", g, b, args[2]);
  return 1;
}

int AdvCmd_btn_get_pos(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!args.IsButtonGroup(0)) {
    AdvLogError(s, "btn_get_pos  %d, %d, over ID", args[0], args[1]);
    return 1;
  }
  if (!args.IsButton(1)) {
    AdvLogError(s, "btn_get_pos  %d, %d over ID", args[0], args[1]);
    return 1;
  }
  const AdvGraphic* g = AdvButtonAt(ctx, args[0], args[1])->graphic;
  // Without a picture both script variables keep their old contents, so the script cannot tell
  // this case from the variables alone.
  if (!g) return 1;
  int32_t x = 0, y = 0;
  AdvGraphicGetPos(g, &x, &y);
  AdvSetTemp(s, args[2], x);
  AdvSetTemp(s, args[3], y);
  return 1;
}

int AdvCmd_btn_enable(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t g = args[0], b = args[1], value = args[2];
  if (!args.IsButtonGroup(0)) {
    AdvLogError(s, "btn_enable  %d, %d, %d over ID", g, b, value);
    return 1;
  }
  if (b != -1 && !args.IsButton(1)) {
    AdvLogError(s, "btn_enable  %d, %d, %d over NO", g, b, value);
    return 1;
  }
  // With b as -1 the loop covers the group and passes over empty buttons, so a button created
  // later is not affected by this call.
  AdvButtonGroup& grp = ctx->buttons.groups[g];
  for (int k = (b == -1 ? 0 : b); k <= (b == -1 ? kAdvButtonsPerGroup - 1 : b); k++) {
    AdvButton& e = grp.buttons[k];
    if (!e.graphic) continue;
    gKiv.KivButtonCtrl(grp.handle, e.graphic->hSprite, value);
    // Bit 0 means disabled, so it is set when the value is 0. The platform is told separately
    // above; btn_get_status reports the two as separate bits, 8 for this flag and 64 for the
    // platform's own state.
    e.flags = value == 0 ? (e.flags | 1u) : (e.flags & ~1u);
  }
  ADV_TRACE(s, "btn_enable  %d, %d, %d", g, b, value);
  return 1;
}

int AdvCmd_btn_set_alpha(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!args.IsButtonGroup(0) || !args.IsButton(1)) {
    AdvLogError(s, "btn_set_alpha  %d, %d, %d over ID", args[0], args[1], args[2]);
    return 1;
  }
  if (AdvGraphic* g = AdvButtonAt(ctx, args[0], args[1])->graphic) {
    // Alpha sits in the top byte of the colour and the other three bytes are kept. Just the low 8
    // bits of the argument count: 128 becomes 0x80, and 256 becomes 0.
    g->base.colour = (g->base.colour & 0x00FFFFFFu) | (uint32_t(args[2] & 0xFF) << 24);
    g->base.delta[0] = 0;
  }
  return 1;
}

int AdvCmd_btn_get_alpha(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!args.Button(0, 1)) return 0;
  const AdvGraphic* g = AdvButtonAt(ctx, args[0], args[1])->graphic;
  // Reads the same top byte that btn_set_alpha writes, giving 0 to 255. The -1 for a missing
  // picture lies outside that range, so a script can tell it from full transparency.
  return AdvResult(s, g ? int32_t(g->base.colour >> 24) : -1);
}

int AdvCmd_btn_set_state(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!args.Button(0, 1)) return 0;
  AdvButtonSetState(ctx, args[0], args[1], args[2], args[3]);
  ADV_TRACE(s, "btn_set_state  %d, %d, %d, %d", args[0], args[1], args[2], args[3]);
  return 1;
}

int AdvCmd_btn_get_toggle(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!args.Button(0, 1)) return 0;
  // The value belongs to the group; the button number decides just whether there is a picture to
  // report for. Without one the result is 0.
  return AdvResult(s, AdvButtonAt(ctx, args[0], args[1])->graphic ? ctx->buttons.groups[args[0]].toggle : 0);
}

int AdvCmd_btn_get_info(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!args.IsButtonGroup(0) || !args.IsButton(1)) {
    AdvLogError(s, args.IsButtonGroup(0) ? "btn_get_info  %d, %d over ID" : "btn_get_info  %d, %d, over ID", args[0],
                args[1]);
    return AdvResult(s, 0);
  }
  const AdvGraphic* g = AdvButtonAt(ctx, args[0], args[1])->graphic;
  if (!g) return 1;
  const int32_t n = args[2];
  // Six cells are written from n on, so the highest start of 120 ends at cell 125. Starts outside
  // 0 to 120 write nothing and give 0.
  if (n < 0 || n > 120) {
    return AdvResult(s, 0);
  }
  KivSpriteInfo info{};
  gKiv.KivSpriteGetInfo(g->hSprite, &info);
  // The position comes from the graphic's base and the sizes from the sprite, in the order x, y,
  // cell width, cell height, image width, image height.
  const int32_t v[6] = {g->base.pos[0], g->base.pos[1], info.cellWidth, info.cellHeight, info.imageWidth,
                        info.imageHeight};
  for (int k = 0; k < 6; k++) s->temp[n + k] = v[k];
  return AdvResult(s, 1);
}

int AdvCmd_btn_get_status(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t g = args[0], b = args[1];
  if (!args.IsButtonGroup(0) || !args.IsButton(1)) {
    AdvLogError(s, "btn_get_status [%d]  %d, %d", -1, g, b);
    return AdvResult(s, -1);
  }
  const AdvButtonGroup& grp = ctx->buttons.groups[g];
  const AdvButton& e = grp.buttons[b];
  // The result is a sum of bits, 0 when none of the conditions holds. After btn_uninit a button
  // gives 2 for the group and 16 for the missing picture, thus 18, plus 1 while a dead time is
  // set.
  int32_t bits = 0;
  // This tests that a dead time has been set and does not compare it with the clock.
  if (ctx->buttons.deadTimeLength) bits |= 1;
  if (!grp.initialised) bits |= 2;
  if (grp.locked) bits |= 4;
  if (e.flags & 1u) bits |= 8;
  // The sprite can be asked about just when there is a picture, so 32 (not visible) and 64
  // (switched off in the platform) do not occur together with 16.
  if (!e.graphic) {
    bits |= 16;
  } else {
    KivSpriteInfo info{};
    gKiv.KivSpriteGetInfo(e.graphic->hSprite, &info);
    if (!info.visible) bits |= 32;
    if (gKiv.KivButtonGetCtrl(grp.handle, e.graphic->hSprite) == 0) bits |= 64;
  }
  ADV_TRACE(s, "btn_get_status [%d]  %d, %d", bits, g, b);
  return AdvResult(s, bits);
}

// ---- pointer, clicks, locks -------------------------------------------------------------------

int AdvCmd_btn_get_push(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t g = args[0];
  if (!args.Index(0, kAdvButtonGroups, "btn_get_push %d")) return AdvResult(s, -1);
  ADV_TRACE(s, "[%d] btn_get_push %d", ctx->buttons.groups[g].lastClicked, g);
  // Reading does not clear the value, so a second call gives the same button until something else
  // changes it.
  return AdvResult(s, ctx->buttons.groups[g].lastClicked);
}

int AdvCmd_btn_get_onmouse(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t g = args[0];
  if (!args.Index(0, kAdvButtonGroups, "***btn_get_onmouse %d over ID")) return AdvResult(s, -1);
  ADV_TRACE(s, "[%d] btn_get_onmouse %d", ctx->buttons.groups[g].underPointer, g);
  return AdvResult(s, ctx->buttons.groups[g].underPointer);
}

int AdvCmd_btn_get_offmouse(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t g = args[0];
  if (!args.Index(0, kAdvButtonGroups, "***btn_get_offmouse %d")) return AdvResult(s, -1);
  ADV_TRACE(s, "[%d] btn_get_offmouse %d", ctx->buttons.groups[g].pointerLeft, g);
  return AdvResult(s, ctx->buttons.groups[g].pointerLeft);
}

int AdvCmd_btn_onmouse_clear(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t g = args[0];
  if (!args.Index(0, kAdvButtonGroups, "*** btn_onmouse_clear %d over ID")) return 1;
  AdvButtonGroup& grp = ctx->buttons.groups[g];
  // Ends the hover as if the pointer had left: the number goes to pointerLeft, the hover is
  // cleared and the hover-off label is run. The button stays in place, so its own record can be
  // passed on without a copy.
  if (grp.hovered) {
    const int b = grp.hovered - 1;
    grp.pointerLeft = b;
    grp.hovered = 0;
    AdvButtonJumpOff(ctx, grp.buttons[b]);
  }
  ADV_TRACE(s, "btn_onmouse_clear %d", g);
  return 1;
}

int AdvCmd_btn_get_onmouse_btn_no(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t g = args[0];
  if (!args.Index(0, kAdvButtonGroups, "btn_get_onmouse_btn_no %d")) return AdvResult(s, -1);
  const AdvButtonGroup& grp = ctx->buttons.groups[g];
  int32_t found = -1;
  // Asks the platform what lies under the mouse now instead of using the group's stored hover
  // state. An uninitialised group has no handle to ask with and gives -1.
  if (grp.initialised) {
    const KivSprite* sp =
        gKiv.KivButtonGetHitSprite(grp.handle, gKiv.KivInputGetMouseX(), gKiv.KivInputGetMouseY());
    // The platform answers with a sprite, so the group is searched for the button that shows it.
    // With no sprite hit the loop does not run and the result stays -1.
    for (int b = 0; sp && b < kAdvButtonsPerGroup; b++) {
      if (grp.buttons[b].graphic && grp.buttons[b].graphic->hSprite == sp) {
        found = b;
        break;
      }
    }
  }
  return AdvResult(s, found);
}

int AdvCmd_btn_on_check(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!args.Button(0, 1)) return 0;
  const AdvButtonGroup& grp = ctx->buttons.groups[args[0]];
  int32_t clicked = 0;
  if (grp.buttons[args[1]].graphic) {
    KivButtonReaction r{};
    clicked = gKiv.KivButtonGetReaction(grp.handle, &r) ? 1 : 0;
  }
  ADV_TRACE(s, "[%d]btn_on_check  %d, %d", clicked, args[0], args[1]);
  return AdvResult(s, clicked);
}

int AdvCmd_btn_set_hit(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!args.IsButtonGroup(0) || !args.IsButton(1)) {
    AdvLogError(s, "***btn_set_hit %d, %d over ID", args[0], args[1]);
    return 1;
  }
  const AdvButtonGroup& grp = ctx->buttons.groups[args[0]];
  if (const AdvGraphic* g = grp.buttons[args[1]].graphic) gKiv.KivButtonSetReaction(grp.handle, g->hSprite);
  ADV_TRACE(s, "btn_set_hit %d, %d", args[0], args[1]);
  return 1;
}

int AdvCmd_btn_is_processing(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t g = args[0];
  // Group -1 asks whether at least one group is processing. Groups that are not initialised are
  // passed over because they have no live handle.
  if (g == -1) {
    int32_t any = 0;
    for (const AdvButtonGroup& grp : ctx->buttons.groups) {
      if (grp.initialised && gKiv.KivButtonIsProcessing(grp.handle)) any = 1;
    }
    return AdvResult(s, any);
  }
  if (!args.IsButtonGroup(0)) {
    AdvLogError(s, "***btn_is_processing group %d error", g);
    AdvSetResult(s, 0);
    return 0;
  }
  const AdvButtonGroup& grp = ctx->buttons.groups[g];
  return AdvResult(s, grp.initialised && gKiv.KivButtonIsProcessing(grp.handle) ? 1 : 0);
}

int AdvCmd_btn_lock(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!args.IsButtonGroup(0)) {
    AdvLogError(s, "***btn_lock %d, %d over ID", args[0], args[1]);
    return 1;
  }
  AdvButtonGroup& grp = ctx->buttons.groups[args[0]];
  grp.locked = 1;
  // A duration of 0 is stored as the largest value with no start time, which stands for a lock
  // without a set end. Other durations are stored with the current time as their start.
  grp.lockDuration = args[1] ? uint32_t(args[1]) : 0xFFFFFFFFu;
  grp.lockStart = args[1] ? gKiv.KivtimeGetTime() : 0;
  ADV_TRACE(s, "btn_lock %d, %d", args[0], args[1]);
  return 1;
}

int AdvCmd_btn_unlock(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t g = args[0];
  if (!args.Index(0, kAdvButtonGroups, "***btn_unlock %d over ID")) return 1;
  AdvButtonGroup& grp = ctx->buttons.groups[g];
  // Start and duration are cleared along with the flag, so the values of an old timed lock do not
  // stay behind.
  grp.locked = 0;
  grp.lockDuration = 0;
  grp.lockStart = 0;
  ADV_TRACE(s, "btn_unlock %d", g);
  return 1;
}

int AdvCmd_btn_is_lock(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t g = args[0];
  if (!args.Index(0, kAdvButtonGroups, "btn_is_lock  %d over ID")) return AdvResult(s, -1);
  ADV_TRACE(s, "btn_is_lock %d => %d", g, ctx->buttons.groups[g].locked);
  return AdvResult(s, ctx->buttons.groups[g].locked);
}

int AdvCmd_btn_mode(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t mode = args[0];
  // The mode is stored in the script's skip state and also passed to the platform. Both must
  // agree, and both reduce a nonzero argument to 1.
  s->skip.buttonRelease = mode != 0 ? 1 : 0;
  gKiv.KivButtonMode(mode != 0 ? 1 : 0);
  ADV_TRACE(s, "btn_mode  %d", mode);
  return 1;
}

int AdvCmd_btn_set_invalid_time(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t ms = args[0];
  // The dead time is a start and a length shared by all groups. A length of 0 switches it off,
  // which also clears bit 1 in btn_get_status.
  ctx->buttons.deadTimeStart = gKiv.KivtimeGetTime();
  ctx->buttons.deadTimeLength = uint32_t(ms);
  ADV_TRACE(s, "btn_set_invalid_time  %d", ms);
  return 1;
}

int AdvCmd_btn_run_skip(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t v = args[0];
  ctx->buttons.runSkip = v;
  ADV_TRACE(s, "btn_run_skip %d", v);
  return 1;
}

// ---- links, tips, roles, children ---------------------------------------------------------------

int AdvCmd_btn_link(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  // Both buttons are checked against the same group, so a link does not cross groups.
  if (!args.Button(0, 1) || !args.Button(0, 2)) return 0;
  // The link is written on both sides: linking 3 and 5 stores 5 in button 3 and 3 in button 5. An
  // earlier partner is not updated, so linking 3 with 7 afterwards leaves button 5 still naming 3.
  AdvButtonAt(ctx, args[0], args[1])->link = args[2];
  AdvButtonAt(ctx, args[0], args[2])->link = args[1];
  ADV_TRACE(s, "btn_link  %d, %d, %d", args[0], args[1], args[2]);
  return 1;
}

int AdvCmd_btn_get_link(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!args.Button(0, 1)) return 0;
  const int32_t link = AdvButtonAt(ctx, args[0], args[1])->link;
  ADV_TRACE(s, "btn_get_link  %d(%d, %d)", link, args[0], args[1]);
  return AdvResult(s, link);
}

int AdvCmd_btn_set_tips(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!args.Button(0, 1)) return 0;
  // The value is stored as given. Deleting the button clears it with the rest of the record, but
  // replacing the picture does not.
  AdvButtonAt(ctx, args[0], args[1])->tips = args[2];
  ADV_TRACE(s, "btn_set_tips  %d(%d, %d)", args[2], args[0], args[1]);
  return 1;
}

int AdvCmd_btn_get_tips(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!args.Button(0, 1)) return 0;
  const int32_t tips = AdvButtonAt(ctx, args[0], args[1])->tips;
  ADV_TRACE(s, "btn_get_tips  %d(%d, %d)", tips, args[0], args[1]);
  return AdvResult(s, tips);
}

int AdvCmd_btn_expansion(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t g = args[0], b = args[1], role = args[2];
  if (!args.IsButtonGroup(0)) {
    AdvLogError(s, "error : btn_expansion %d %d over ID", g, b);
    return 1;
  }
  AdvButtonGroup& grp = ctx->buttons.groups[g];
  // The button is looked up only when its number is valid, since -1 is allowed here as a way to
  // take a role away. Such a number simply yields no picture.
  const AdvGraphic* gr = args.IsButton(1) ? grp.buttons[b].graphic : nullptr;
  // Roles with a picture of their own priority: name, record, second voice.
  auto withPicture = [&](int32_t& slot, int32_t priority, const char* what, bool keepWithout) {
    // The slot is a reference to one of the group's role fields. A negative button clears the
    // role, and a button with a sprite takes it, with a new priority unless that is 0. Without a
    // sprite the call is logged, and keepWithout decides whether the role is still assigned or
    // keeps its former button.
    if (b < 0) {
      slot = -1;
      return;
    }
    if (gr && gr->hSprite) {
      slot = b;
      if (priority) gKiv.KivSpriteChangePriority(gr->hSprite, priority);
      return;
    }
    AdvLogError(s, "error : btn_expansion %s", what);
    if (keepWithout) slot = b;
  };
  // Roles 1 to 3 store the number without looking for a picture. Roles 8 and 9 share one slot, so
  // the later call wins; 8 changes the sprite's priority and 9 leaves it. Role 10 is the one that
  // keeps its button even without a picture.
  switch (role) {
    case 1: grp.skipButton = b; break;
    case 2: grp.voiceButton = b; break;
    case 3: grp.autoButton = b; break;
    case 4: withPicture(grp.nameButton, 4870, "BTN_STYLE_NAME", false); break;
    case 8: withPicture(grp.recButton, 4870, "BTN_STYLE_REC/REC2", false); break;
    case 9: withPicture(grp.recButton, 0, "BTN_STYLE_REC/REC2", false); break;
    case 10: withPicture(grp.voice2Button, 4869, "BTN_STYLE_VOICE2", true); break;
    default:
      AdvLogError(s, "error : btn_expansion");
      return 0;
  }
  ADV_TRACE(s, "btn_expansion %d, %d, %d", g, b, role);
  return 1;
}

int AdvCmd_btn_set_child(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t g = args[0], parent = args[1], child = args[2];
  // The parent may be -1, which detaches the child, but the child has to be a real button in both
  // cases.
  if (!args.IsButtonGroup(0) || (parent != -1 && !args.IsButton(1)) || !args.IsButton(2)) {
    AdvLogError(s, "btn_set_child  ArgumentOutOfRange Error: grp=%d parent=%d child=%d", g, parent, child);
    return 1;
  }
  if (parent == -1) {
    AdvButtonChildSet(ctx, g, child, nullptr, 0);
    return 1;
  }
  AdvGraphic* gr = AdvGraphicAt(AdvImageNoToIndex(uint32_t(AdvButtonImageNo(uint32_t(g), uint32_t(child)))));
  // Without a picture on the child there is nothing to move, so the call ends without a log line.
  // The parent's picture is not tested here.
  if (!gr || !AdvButtonAt(ctx, g, child)->graphic) return 1;
  // Arguments 3 and 4 replace the child's offset, not its position, so the position set by
  // btn_set_pos is kept.
  gr->base.off[0] = args[3];
  gr->base.off[1] = args[4];
  gr->base.foff[0] = float(args[3]);
  gr->base.foff[1] = float(args[4]);
  // The parent is handed over as an image number rather than as a pointer.
  AdvButtonChildSet(ctx, g, child, gr, AdvButtonImageNo(uint32_t(g), uint32_t(parent)));
  return 1;
}

// ---- buttons from layers, animations -------------------------------------------------------------

int AdvCmd_btn_blt(AdvContext* ctx, const AdvArgs& args) {
  // Makes a button from the picture a layer shows at the moment. The image is copied into a sprite
  // of its own, and position, offset, rotation and scale are taken from the layer's graphic.
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t g = args[0], b = args[1], layer = args[2];
  if (!args.Button(0, 1)) return 0;
  // The source is checked before the old picture is removed, so a layer without a picture leaves
  // the button as it was. Failures further down leave the button empty.
  const AdvGraphic* src = layer >= 0 && layer < 128 ? ctx->layers[layer].lpImage : nullptr;
  if (!src || !src->hSprite) {
    AdvLogError(s, "btn_blt : layer %d has no picture", layer);
    return 0;
  }
  AdvButtonGroup& grp = ctx->buttons.groups[g];
  RemovePicture(ctx, g, b);
  AdvGraphic* gr = AdvGraphicAlloc(kAdvGraphicButton, g * kAdvButtonsPerGroup + b);
  if (!gr) return 0;
  KivSpriteInfo info{};
  gKiv.KivSpriteGetInfo(src->hSprite, &info);
  // The priority follows the same rule as AdvButtonPictureCreate without the preset's depth, so
  // copied and loaded buttons of a group are ordered by number in the same way.
  KivSprite* sp = gKiv.KivSpriteCreate(gKiv.KivRenderGetActive(), info.imageWidth, info.imageHeight,
                                       ctx->engine.layerPriorityBase + 4866 - b);
  if (!sp) {
    AdvGraphicReleaseDeferred(gr);
    return 0;
  }
  gKiv.KivCopySpriteToSpriteRGB(sp, 0, 0, src->hSprite, 0, 0, info.imageWidth, info.imageHeight);
  KivRect r{0, 0, args[9], args[10]};
  gKiv.KivSpriteSetRect(sp, &r);
  gKiv.KivSpriteSetOffsetRect(sp, args[9], args[10]);
  // The sprite stays hidden until AdvGraphicApply has carried the copied values over, so it does
  // not show up in a wrong place. It is then shown directly, without the queue entry that btn_set
  // uses.
  gKiv.KivSpriteViewCtrl(sp, 0);
  gKiv.KivButtonEntryEx(grp.handle, sp, uint32_t(args[6]));
  gr->hSprite = sp;
  gr->base.pos[0] = src->base.pos[0];
  gr->base.pos[1] = src->base.pos[1];
  gr->base.fpos[0] = src->base.fpos[0];
  gr->base.fpos[1] = src->base.fpos[1];
  std::memcpy(gr->base.off, src->base.off, sizeof gr->base.off);
  std::memcpy(gr->base.foff, src->base.foff, sizeof gr->base.foff);
  std::memcpy(gr->base.rot, src->base.rot, sizeof gr->base.rot);
  std::memcpy(gr->base.frot, src->base.frot, sizeof gr->base.frot);
  std::memcpy(gr->base.scale, src->base.scale, sizeof gr->base.scale);
  gr->base.colour = src->base.colour & 0x00FFFFFFu;
  gr->base.delta[0] = 0;
  AdvButton& e = grp.buttons[b];
  e.graphic = gr;
  e.clickLabel = args.Label(3);
  e.hoverLabel = args.Label(4);
  e.leaveLabel = args.Label(5);
  e.link = 0;
  AdvGraphicApply(gr);
  gKiv.KivSpriteViewCtrl(sp, 1);
  if (gr->dwAnimeNo) AdvAnimStart(gr->dwAnimeNo);
  ADV_TRACE(s, "btn_blt  %d, %d, %d, %d, %d, %d, %d", g, b, layer, args[3], args[4], args[5], args[6]);
  return 1;
}

namespace {

// The animation slot of a button's graphic, checked (1-128); 0 for none or a bad number.
uint32_t AnimSlot(AdvScript* s, const AdvGraphic* g, const char* what) {
  // Gives 0 for no graphic, no animation or a number above 128, so callers need one test before
  // they touch the slot table. The last case is logged under the name in what.
  if (!g || g->dwAnimeNo == 0) return 0;
  if (g->dwAnimeNo > 128) {
    AdvLogError(s, "*** ERROR %s %d (1-128)", what, int(g->dwAnimeNo));
    return 0;
  }
  return g->dwAnimeNo;
}

void AnimUnload(AdvScript* s, AdvGraphic* g) {
  // The number is cleared even when AnimSlot refused it, so a bad value is logged once and not
  // again on the next call. A null graphic is accepted.
  if (const uint32_t slot = AnimSlot(s, g, "AdvAnimUnload")) AdvAnimSlotFree(slot);
  if (g) g->dwAnimeNo = 0;
}

}  // namespace

int AdvCmd_btn_set_anim(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!args.IsButtonGroup(0) || !args.IsButton(1)) {
    AdvLogError(s, "***btn_set_anim %d, %d, %d, %d over ID", args[0], args[1], args[2], args[3]);
    return 1;
  }
  AdvGraphic* g = AdvButtonAt(ctx, args[0], args[1])->graphic;
  if (!g) return 1;
  // The old animation has to be freed first, because loading puts a new slot number into the
  // graphic and the old one would be lost.
  AnimUnload(s, g);
  char name[32] = {};
  args.Name(2, name, 1);
  AdvAnimLoad(name, g);
  // AdvAnimLoad reports through the graphic: dwAnimeNo still 0 means that nothing was loaded, and
  // nothing is started.
  if (g->dwAnimeNo) {
    // A nonzero argument 3 puts the start into the display queue, with the same code that
    // sp_set_anime_ex uses, so it comes in order with the queued changes. With 0 the animation
    // starts right away.
    if (args[3]) {
      AdvQueueEntry q{};
      q.code = 0xF0000001u;
      q.a[0] = int32_t(g->dwAnimeNo);
      AdvQueuePush(q);
    } else {
      AdvAnimStart(g->dwAnimeNo);
    }
  }
  ADV_TRACE(s, "btn_set_anim %d, %d, %.32s, %d", args[0], args[1], name, args[3]);
  return 1;
}

int AdvCmd_btn_anim_clear(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!args.IsButtonGroup(0) || !args.IsButton(1)) {
    AdvLogError(s, "***btn_anim_clear %d, %d over ID", args[0], args[1]);
    return 1;
  }
  // The graphic may be null here, since AnimUnload accepts that; an empty button is then traced
  // like any other.
  AnimUnload(s, AdvButtonAt(ctx, args[0], args[1])->graphic);
  ADV_TRACE(s, "btn_anim_clear %d, %d", args[0], args[1]);
  return 1;
}

int AdvCmd_btn_anime_is(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!args.Button(0, 1)) return 0;
  // A number above 128 counts as no animation and is logged, so the answer is 1 just for a slot
  // that the other commands can use.
  const int32_t in = AnimSlot(s, AdvButtonAt(ctx, args[0], args[1])->graphic, "IsAnim") != 0 ? 1 : 0;
  ADV_TRACE(s, "btn_anime_is  %d, %d %s", args[0], args[1], in ? "TRUE" : "FALSE");
  return AdvResult(s, in);
}

int AdvCmd_btn_anime_get_status(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!args.Button(0, 1)) return 0;
  const AdvGraphic* g = AdvButtonAt(ctx, args[0], args[1])->graphic;
  if (!g) return 1;
  // The animation scripts report no state of their own yet: a slot counts as stopped.
  AnimSlot(s, g, "AdvAnimGetStatus");
  ADV_TRACE(s, "btn_anime_get_status  %d, %d %d", args[0], args[1], 0);
  return AdvResult(s, 0);
}

int AdvCmd_btn_anime_finish(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!args.Button(0, 1)) return 0;
  AdvGraphic* g = AdvButtonAt(ctx, args[0], args[1])->graphic;
  // A slot other than 0 also proves that g is not null, so it can be used in the block without a
  // test of its own. Unlike AnimUnload, this leaves a number above 128 in the graphic.
  if (const uint32_t slot = AnimSlot(s, g, "AdvAnimFinish")) {
    AdvAnimSlotFree(slot);
    g->dwAnimeNo = 0;
  }
  ADV_TRACE(s, "btn_anime_finish  %d, %d", args[0], args[1]);
  return 1;
}
