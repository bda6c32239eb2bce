// System buttons: 32 entries that bind fixed inputs (mouse buttons, wheel, F keys, Escape,
// arrows) to script labels. Polled after the script buttons; at most one fires per frame.
#include <cstdint>
#include <cstring>

#include "ostrel/engine/handlers.h"
#include "ostrel/engine/hooks.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/vm.h"
#include "ostrel/interface/buttons.h"

namespace {

constexpr int32_t kAll = 0xFFFF;  // the entry argument that names every entry

// 1 when entry e's input is present in this frame.
bool InputPresent(int e, uint32_t click, uint32_t push, uint32_t repeat, int16_t wheel) {
  switch (e) {
    case 0: return ((click | repeat) & 0x1000000u) != 0;
    // The sign of the wheel's movement chooses the entry: negative for 1, positive for 2; 0 fires
    // neither.
    case 1: return wheel < 0;
    case 2: return wheel > 0;
    case 3: return ((click | repeat) & 0x40800000u) != 0;
    case 16: return ((push | repeat) & 0x1u) != 0;
    case 17: return ((push | repeat) & 0x80u) != 0;
    case 18: return ((push | repeat) & 0x100u) != 0;
    case 19: return ((push | repeat) & 0x200u) != 0;
    case 20: return ((push | repeat) & 0x400u) != 0;
    default:
      // One bit for each entry, from 0x800 for entry 4 up to 0x800 << 11 = 0x400000 for entry 15.
      if (e >= 4 && e <= 15) return ((push | repeat) & (0x800u << (e - 4))) != 0;
      return true;  // 21-31 fire whenever bound and enabled
  }
}

}  // namespace

int AdvSystemButtonPoll(AdvContext* ctx) {
  AdvHookNote("AdvSystemButtonPoll");
  // A negative value means no override. Otherwise it decides the return value alone, and no label
  // is entered.
  if (const int o = AdvPollOverride(1); o >= 0) return o > 0 ? 1 : 0;
  AdvButtonManager& m = ctx->buttons;
  if (m.deadTimeLength != 0) return 0;
  // A held key blocks the poll, except for bits 0x780. Those are the four bits that entries 17 to
  // 20 test, so holding one of them does not keep its own entry from repeating.
  if (gKiv.KivInputGetKeyOn() & 0xFFFFF87Fu) return 0;
  const uint32_t click = AdvButtonClickKeys(ctx);
  const uint32_t push = gKiv.KivInputGetKeyPush();
  const uint32_t repeatWord = gKiv.KivInputGetKeyOnEx();
  // The cast restores the sign: a low word of 0xFF88 becomes -120 and fires entry 1.
  const int16_t wheel = static_cast<int16_t>(gKiv.KivInputGetWheel());
  AdvScript* s = AdvScriptOf(ctx);
  for (int e = 0; e < kAdvSystemButtons; e++) {
    const AdvSystemButton& b = m.systemButtons[e];
    if (!b.used || !b.enabled) continue;
    // keyMask is all ones or 0. With 0 the held-key word vanishes and only a new press or click
    // counts.
    if (!InputPresent(e, click, push, repeatWord & b.keyMask, wheel)) continue;
    // The lowest entry whose input is present decides. If it has no label, the search ends and
    // later entries get no turn this frame.
    if (b.label == 0) return 0;
    ADV_TRACE(s, "system btn[%d][%d] ret / %d", e, b.label, int(s->vm.pc));
    // The current pc is pushed before it is overwritten, so that the label's code can return to
    // the point where the script was.
    AdvReturnPush(s, ADV_TAG_RETURN, s->vm.pc, ADV_RETURN_INPUT);
    // Labels are offsets from labelOrigin: origin 1000 and label 40 continue at 1040.
    s->vm.pc = s->vm.labelOrigin + uint32_t(b.label);
    // Starts the dead time that is tested at the top, which holds off the next firing.
    AdvButtonSetDeadTime(ctx, 50);
    ctx->textWindow.autoOnce = 0;
    return 1;
  }
  return 0;
}

void AdvSystemButtonsClear(AdvContext* ctx) {
  // All zero means unbound: used, enabled and label are 0 in every entry, as after a release.
  std::memset(ctx->buttons.systemButtons, 0, sizeof ctx->buttons.systemButtons);
}

int AdvCmd_system_btn_set(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t e = args[0];
  const int32_t label = args[1];
  const int32_t repeat = args[2];
  // The index is checked before it reaches the array. kAll is not accepted for binding, only for
  // release and enable.
  if (!args.Index(0, kAdvSystemButtons, "system_btn_set : entry out of range %d")) return 1;
  AdvSystemButton& b = ctx->buttons.systemButtons[e];
  b.used = 1;
  // Binding also enables, so an earlier system_btn_enable 0 on this entry no longer holds.
  b.enabled = 1;
  b.keyMask = repeat ? 0xFFFFFFFFu : 0;
  b.label = int32_t(args.Label(1));
  ADV_TRACE(s, "system_btn_set  %d, %d, %d", e, label, repeat);
  return 1;
}

int AdvCmd_system_btn_release(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t e = args[0];
  // kAll lies outside the table, so it must pass by the range check; the loop then clears each
  // entry in turn.
  if (e != kAll && !args.Index(0, kAdvSystemButtons, "system_btn_release : entry out of range %d")) return 1;
  for (int k = 0; k < kAdvSystemButtons; k++) {
    if (e != kAll && k != e) continue;
    AdvSystemButton& b = ctx->buttons.systemButtons[k];
    b.label = 0;
    b.enabled = 0;
    b.used = 0;
  }
  ADV_TRACE(s, "system_btn_release  %d", e);
  return 1;
}

int AdvCmd_system_btn_enable(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t e = args[0];
  const int32_t value = args[1];
  if (e != kAll && !args.Index(0, kAdvSystemButtons, "system_btn_enable : entry out of range %d")) return 1;
  for (int k = 0; k < kAdvSystemButtons; k++) {
    // Only the switch changes; label and repeat setting survive being disabled. Enabling an
    // unbound entry fires nothing, since the poll also requires used.
    if (e == kAll || k == e) ctx->buttons.systemButtons[k].enabled = value;
  }
  ADV_TRACE(s, "system_btn_enable %d, %d", e, value);
  return 1;
}
