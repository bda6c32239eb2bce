// Script buttons: the per-frame poll, the shared helpers, the release and the child links.
#include "ostrel/interface/buttons.h"

#include <cstring>

#include "ostrel/engine/hooks.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/vm.h"
#include "ostrel/graphics/action.h"
#include "ostrel/graphics/graphic.h"
#include "ostrel/graphics/queue.h"
#include "ostrel/interface/text_window.h"

namespace {

// Where the message window takes part: its advance-once flag and its bound group.
void WindowClearAutoOnce(AdvContext* ctx) { ctx->textWindow.autoOnce = 0; }
// The group bound to the message window; -1 for none (also before the window is made, when its
// zero-filled record would otherwise bind group 0).
int WindowBoundGroup(AdvContext*) {
  const AdvTextWindowState& w = AdvTextWindowOf();
  return w.initialised && w.boundGroup != 0xFFFF ? int(w.boundGroup) : -1;
}

// A label is an offset from labelOrigin. The pc pushed is the current one, so two jumps in one
// poll nest: the later routine runs first, and its return leads to the start of the earlier one.
void Jump(AdvContext* ctx, uint32_t label, int32_t kind) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvReturnPush(s, ADV_TAG_RETURN, s->vm.pc, kind);
  s->vm.pc = s->vm.labelOrigin + label;
}

// hovered holds the button index plus one, so button 0 is stored as 1 and zero means none.
void ClearHovered(AdvButtonGroup& grp) { grp.hovered = 0; }

// A click ends the action set being defined: the active slot is ended and emptied, then the
// reserved actions are cleared.
void EndActionSet(AdvContext* ctx) {
  const int32_t active = ctx->actions.activeSlot;
  // The unsigned compare also rejects a negative slot: -1 becomes 0xFFFFFFFF and fails the range
  // test.
  if (uint32_t(active) < uint32_t(kAdvActionSlots)) AdvActionClearSlot(ctx, active);
  AdvActionClearReserve(ctx);
}

// The hovered entry leaves: its number is remembered and its hover-off label runs.
void LeaveHovered(AdvContext* ctx, AdvButtonGroup& grp) {
  // Callers must have checked that hovered is nonzero; zero would give index -1 here.
  const int b = grp.hovered - 1;
  grp.pointerLeft = b;
  const AdvButton entry = grp.buttons[b];
  ClearHovered(grp);
  AdvButtonJumpOff(ctx, entry);
}

// Handles one group in a fixed order: lock, press in progress, click, then hover. It only ever
// raises *result to 1, so a quiet group cannot undo what an earlier one reported.
void PollGroup(AdvContext* ctx, int g, uint32_t now, int* result) {
  AdvButtonGroup& grp = ctx->buttons.groups[g];
  AdvScript* s = AdvScriptOf(ctx);
  if (grp.locked) {
    // A zero duration locks the group until something else clears the flag. The unsigned
    // difference survives a clock wrap: start 0xFFFFFFF0 and now 0x10 give 32 ms. The poll that
    // ends the lock still returns, so the group reacts from the next one.
    if (grp.lockDuration != 0 && now - grp.lockStart >= grp.lockDuration) grp.locked = 0;
    return;
  }
  KivButtonReaction r{};
  gKiv.KivButtonGetReaction(grp.handle, &r);
  // While a press lasts, the hover record stays as it is and no label runs.
  if (r.pressed) {
    *result = 1;
    gKiv.KivInputClear();
    return;
  }
  if (r.result) {
    bool forgotten = false;
    // The platform reports a sprite, so the entry is found by comparing sprites. The scan runs
    // downwards, so of two usable entries sharing a sprite the higher index wins.
    for (int b = kAdvButtonsPerGroup - 1; b >= 0; b--) {
      AdvButton& e = grp.buttons[b];
      if (!e.graphic || e.graphic->hSprite != r.result) continue;
      // A button without a click label runs nothing and stays hovered, but the poll still counts
      // as a click.
      if (e.clickLabel == 0) {
        forgotten = true;
        continue;
      }
      if (e.flags & 1u) continue;
      ADV_TRACE(s, "click btn[%d][%d] [%d] ret / %d", g, b, int(e.clickLabel), int(s->vm.pc));
      Jump(ctx, e.clickLabel, ADV_RETURN_INPUT);
      grp.lastClicked = b;
      AdvButtonSetDeadTime(ctx, 100);
      EndActionSet(ctx);
      break;
    }
    // This comes after the click jump so that the hover-off routine runs first and then returns
    // into the click routine. With origin 1000, pc 500, click label 100 and leave label 40, the
    // stack gets 500 then 1100, and the pc ends at 1040.
    if (grp.hovered && !forgotten) LeaveHovered(ctx, grp);
    *result = 1;
    return;
  }
  const AdvButton* hovered = grp.hovered ? &grp.buttons[grp.hovered - 1] : nullptr;
  const KivSprite* sp = r.hover;
  if (!sp) {
    if (hovered && hovered->graphic && hovered->graphic->hSprite) {
      LeaveHovered(ctx, grp);
      AdvButtonSetDeadTime(ctx, 50);
    }
    return;
  }
  if (hovered) {
    // Moving straight from one button to another takes two polls: this one runs the hover-off
    // label, and the next finds nothing hovered and runs the new hover label. No dead time is
    // started here, so the second step is not held back.
    if (!hovered->graphic || hovered->graphic->hSprite != sp) LeaveHovered(ctx, grp);
    return;
  }
  for (int b = kAdvButtonsPerGroup - 1; b >= 0; b--) {
    AdvButton& e = grp.buttons[b];
    if (!e.graphic || e.graphic->hSprite != sp) continue;
    // Without a hover label the button never becomes the hovered one, so its hover-off label will
    // not run either.
    if (e.hoverLabel == 0) break;
    if (e.flags & 1u) continue;
    ADV_TRACE(s, "on btn[%d][%d] [%d] ret / %d / stack(%d)", g, b, int(e.hoverLabel), int(s->vm.pc),
              int(s->stack.count));
    Jump(ctx, e.hoverLabel, ADV_RETURN_CONTINUE);
    grp.underPointer = b;
    grp.hovered = b + 1;
    // Taken before the hover routine has run. The save capture writes this copy for the hovered
    // button instead of the live sprite's state.
    gKiv.KivSpriteGetInfo(e.graphic->hSprite, &grp.hoveredInfo);
    AdvButtonSetDeadTime(ctx, 50);
    break;
  }
}

}  // namespace

int AdvButtonPoll(AdvContext* ctx) {
  AdvHookNote("AdvButtonPoll");
  // A negative override means none is set. Zero or more replaces the whole poll, including the
  // clearing of the window's flag below.
  if (const int o = AdvPollOverride(0); o >= 0) return o > 0 ? 1 : 0;
  if (ctx->buttons.deadTimeLength != 0) return 0;
  const uint32_t now = gKiv.KivtimeGetTime();
  int result = 0;
  // A click does not stop the loop: later groups are still polled and may push jumps of their own
  // on top.
  for (int g = 0; g < kAdvButtonGroups; g++) {
    if (ctx->buttons.groups[g].initialised) PollGroup(ctx, g, now, &result);
  }
  if (result) WindowClearAutoOnce(ctx);
  return result;
}

void AdvButtonJumpOff(AdvContext* ctx, const AdvButton& entry) {
  if (entry.leaveLabel == 0) return;
  AdvScript* s = AdvScriptOf(ctx);
  ADV_TRACE(s, "off btn[%d] ret / %d / stack(%d)", int(entry.leaveLabel), int(s->vm.pc), int(s->stack.count));
  Jump(ctx, entry.leaveLabel, ADV_RETURN_CONTINUE);
}

uint32_t AdvButtonClickKeys(AdvContext* ctx) {
  return AdvScriptOf(ctx)->skip.buttonRelease ? gKiv.KivInputGetKeyPull() : gKiv.KivInputGetKeyPush();
}

// Asks the platform for a hit directly, so group locks, dead time and the hover record play no
// part.
int AdvButtonClickOverGroup(AdvContext* ctx) {
  if (!(AdvButtonClickKeys(ctx) & 0x800000u)) return 0;
  const int32_t x = gKiv.KivInputGetMouseX(), y = gKiv.KivInputGetMouseY();
  for (const AdvButtonGroup& grp : ctx->buttons.groups) {
    if (grp.initialised && gKiv.KivButtonHitTest(grp.handle, x, y)) return 1;
  }
  return 0;
}

void AdvButtonSetDeadTime(AdvContext* ctx, uint32_t ms) {
  // A dead time already running is left unchanged in this case.
  if (AdvSkipIs(AdvScriptOf(ctx)) != 0) return;
  ctx->buttons.deadTimeStart = gKiv.KivtimeGetTime();
  ctx->buttons.deadTimeLength = ms;
}

// The role numbers do not follow the order of the fields. An empty slot also reads -1, as the
// release leaves it, so callers cannot tell it from an unknown role.
int32_t AdvButtonGetRole(AdvContext* ctx, int group, int role) {
  const AdvButtonGroup* grp = AdvButtonGroupAt(ctx, group);
  if (!grp) return -1;
  switch (role) {
    case 1: return grp->skipButton;
    case 2: return grp->voiceButton;
    case 3: return grp->autoButton;
    case 4: return grp->nameButton;
    case 8: return grp->recButton;
    case 10: return grp->voice2Button;
    default: return -1;
  }
}

KivSprite* AdvButtonSprite(AdvContext* ctx, int group, int button) {
  AdvButtonGroup* grp = AdvButtonGroupAt(ctx, group);
  if (!grp || !grp->initialised || button < 0 || button >= kAdvButtonsPerGroup) return nullptr;
  const AdvGraphic* g = grp->buttons[button].graphic;
  return g ? g->hSprite : nullptr;
}

int AdvButtonShow(AdvContext* ctx, int group, int button, int visible) {
  AdvButtonGroup* grp = AdvButtonGroupAt(ctx, group);
  if (!grp || button < -1 || button >= kAdvButtonsPerGroup) return 0;
  // -1 spans the whole group, 0 to kAdvButtonsPerGroup - 1; entries without a sprite are passed
  // over and the result is still 1.
  const int from = button < 0 ? 0 : button, to = button < 0 ? kAdvButtonsPerGroup - 1 : button;
  for (int b = from; b <= to; b++) {
    const AdvGraphic* g = grp->buttons[b].graphic;
    if (g && g->hSprite) gKiv.KivSpriteViewCtrl(g->hSprite, visible);
  }
  return 1;
}

int AdvButtonSetState(AdvContext* ctx, int group, int button, int enabled, int cell) {
  AdvButtonGroup* grp = AdvButtonGroupAt(ctx, group);
  if (!grp || button < 0 || button >= kAdvButtonsPerGroup) return 1;
  const AdvGraphic* g = grp->buttons[button].graphic;
  if (!g) return 1;
  gKiv.KivButtonCtrl(grp->handle, g->hSprite, enabled);
  gKiv.KivButtonSetPos(grp->handle, g->hSprite, cell);
  return 1;
}

int AdvButtonResetState(AdvContext* ctx, int group, int button) {
  AdvButtonGroup* grp = AdvButtonGroupAt(ctx, group);
  if (!grp || button < 0 || button >= kAdvButtonsPerGroup) return 1;
  const AdvGraphic* g = grp->buttons[button].graphic;
  if (!g) return 1;
  gKiv.KivButtonReset(grp->handle, g->hSprite);
  // Cell 3 is what queue code 0x8000D sets for the value 1.
  gKiv.KivButtonSetPos(grp->handle, g->hSprite, 3);
  return 1;
}

void AdvButtonReleaseAll(AdvContext* ctx) {
  AdvHookNote("AdvButtonReleaseAll");
  AdvButtonManager& m = ctx->buttons;
  AdvScript* s = AdvScriptOf(ctx);
  m.runSkip = 0;
  // The links hold plain pointers to graphics, so they go before the pictures are released.
  std::memset(m.childLinks, 0, sizeof m.childLinks);
  for (AdvButtonGroup& grp : m.groups) {
    if (grp.initialised) {
      if (grp.handle) gKiv.KivButtonRelease(grp.handle);
      for (AdvButton& e : grp.buttons) {
        if (!e.graphic) continue;
        if (e.graphic->dwAnimeNo > 128) AdvLogError(s, "*** ERROR AdvAnimUnload %d (1-128)", int(e.graphic->dwAnimeNo));
        // The display queue must drop the sprite before the graphic that holds it is released.
        if (e.graphic->hSprite) AdvQueueForgetSprite(e.graphic->hSprite);
        AdvGraphicRelease(e.graphic);
      }
    }
    std::memset(&grp, 0, sizeof grp);
    // Zero is a valid button index, so the role slots need -1 after the zero fill. The cleared
    // initialised flag is what lets a restore use the group again.
    grp.skipButton = grp.autoButton = grp.voiceButton = -1;
    grp.nameButton = grp.recButton = grp.voice2Button = -1;
  }
}

void AdvButtonChildSet(AdvContext* ctx, int group, int child, AdvGraphic* graphic, int32_t parentImageNo) {
  if (!AdvButtonAt(ctx, group, child)) return;
  ctx->buttons.childLinks[group][child] = {graphic, parentImageNo};
}

void AdvButtonChildUpdate(AdvContext* ctx) {
  AdvHookNote("AdvButtonChildUpdate");
  for (auto& row : ctx->buttons.childLinks) {
    for (AdvButtonChildLink& link : row) {
      // A link counts only with both halves set; a null graphic or a zero image number switches it
      // off.
      if (!link.child || !link.parentImageNo) continue;
      // The parent is looked up by number on each update, so a parent without a graphic or sprite
      // just leaves the child where it is.
      const AdvGraphic* parent = AdvGraphicAt(AdvImageNoToIndex(uint32_t(link.parentImageNo)));
      if (!parent || !parent->hSprite) continue;
      AdvGraphicComposeInfo(link.child, parent, true);
    }
  }
}

bool AdvButtonQueueRun(AdvContext* ctx, const AdvQueueEntry& e) {
  // The result tells only whose code it is: an entry in this range with a bad group, button or
  // picture is dropped and still returns true.
  if (e.code < 0x80003 || e.code > 0x8000D) return false;
  AdvButtonGroup* grp = AdvButtonGroupAt(ctx, e.a[0]);
  const int b = e.a[1];
  if (!grp || b < 0 || b >= kAdvButtonsPerGroup) return true;
  AdvGraphic* g = grp->buttons[b].graphic;
  if (!g || !g->hSprite) return true;
  switch (e.code) {
    case 0x80003:
      // A group bound to the message window is not shown from here, but its animation starts all
      // the same.
      if (WindowBoundGroup(ctx) != e.a[0]) gKiv.KivSpriteViewCtrl(g->hSprite, 1);
      if (g->dwAnimeNo) AdvAnimStart(g->dwAnimeNo);
      break;
    case 0x80004:
    case 0x80005:
      gKiv.KivSpriteViewCtrl(g->hSprite, e.a[2]);
      break;
    case 0x8000D:
      // The queue value counts in steps of three cells: 2 selects base cell 6.
      gKiv.KivButtonSetPos(grp->handle, g->hSprite, e.a[2] * 3);
      break;
    // The other codes of the range are accepted without effect.
    default:
      break;
  }
  return true;
}
