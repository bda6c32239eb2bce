// System commands of group 0x09: skip and auto modes, window, effects and aspect settings, keys,
// mouse and pad, fonts, the cursor, the memory stack, the return list, date and time.
// (Scene and history skips belong to the save code.)
//
// Temp-variable out-parameters are checked (0-4095, -1 where the command allows "not wanted");
// table indexes (aspect modes, virtual keys) are checked before use.
#include <cstring>
#include <string>

#include "ostrel/engine/handlers.h"
#include "ostrel/engine/boot.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/pass_through.h"
#include "ostrel/engine/toolbox.h"

namespace {

// The system data of the engine, or a stand-in record on a bare machine (a machine without an
// engine, in tests and fuzzers; a running game always has its task's record).
AdvSystemData& Sys(AdvScript* s) {
  // The static record is shared by every script that has no task, so on a bare machine a setter
  // and its getter still agree. Its values last until the process ends, since
  // AdvSystemResetStatics leaves them alone.
  static AdvSystemData bare{};
  AdvTaskData* td = AdvToolboxTask(s);
  return td ? td->system : bare;
}

// Process-wide pad polling state: the time of the last poll that found no pad, and whether a
// pad answered the last poll (1 at start so that the first query polls).
struct PadPoll {
  // A reading of SteadyNs in nanoseconds. It has a meaning only while padSeen is 0.
  int64_t lastFailNs = 0;
  int padSeen = 1;
};
PadPoll gPad;

}  // namespace

// Puts padSeen back to 1, so the next pad query polls at once instead of waiting out the pause
// left by an earlier failed poll.
void AdvSystemResetStatics() { gPad = PadPoll{}; }

// ---- pass-through commands ------------------------------------------------------------------------

// Commands that hand their arguments to one library call: name, trace (the arguments in order),
// the call.
#define ADV_SYSTEM_SETTERS(X)                                                                 \
  X(change_window_size, "change_window_size %d, %d", gKiv.KivChangeWindowSize(a[0], a[1]))    \
  X(enable_window_change, "enable_window_change %d", gKiv.KivWindowChangeEnable(a[0]))        \
  X(unload_font, "unload_font", gKiv.KivFontUnload())                                         \
  X(set_font_type, "set_font_type %d", gKiv.KivFontSetType(a[0]))                             \
  X(set_font_color, "set_font_color %d, %d", gKiv.KivFontSetColor(a.u(0), a.u(1)))            \
  X(set_font_effect, "set_font_effect %d", gKiv.KivFontSetEffect(a[0]))                       \
  X(set_cursor_pos, nullptr, gKiv.KivCursorSetPos(a[0], a[1]))

// Commands that answer one library call: name, trace (the answer, then the argument), the call.
#define ADV_SYSTEM_GETTERS(X)                                                                 \
  X(is_effect_enable, nullptr, gKiv.KivEffectEnableIs())                                      \
  X(get_aspect_mode, "get_aspect_mode %d", gKiv.KivCheckAspectMode())                         \
  X(get_system_metrics, "[%d]get_system_metrics %d", AdvToolbox()->SystemMetrics(a[0]))       \
  X(is_enable_window_change, "[%d]is_enable_window_change", gKiv.KivWindowChangeEnableIs())   \
  X(get_pull_key, "[%d] get_pull_key", gKiv.KivInputGetKeyPull())                             \
  X(get_on_key, "[%d] get_on_key", gKiv.KivInputGetKeyOn())                                   \
  X(get_push_key, "[%d] get_push_key", gKiv.KivInputGetKeyPush())                             \
  X(get_on_pad, "[%d] get_on_pad", gKiv.KivInputGetJoyOn())                                   \
  X(is_active, "is_active %XH", gKiv.IsActive())                                              \
  X(get_font_size, "[%d] get_font_size", gKiv.KivFontGetFontSize())                           \
  X(get_font_type, "[%d] get_font_type", gKiv.KivFontGetType())                               \
  X(get_font_effect, "[%d] get_font_effect", gKiv.KivFontGetEffect())

// Each row of the two tables becomes one handler. In a getter row the first conversion of the
// trace text prints the answer, so the number traced by get_aspect_mode is the mode returned,
// while get_system_metrics prints the answer and then the index asked for.
ADV_SYSTEM_SETTERS(ADV_PASS_SETTER)
ADV_SYSTEM_GETTERS(ADV_PASS_GETTER)

// ---- skip and auto ----------------------------------------------------------------------------

namespace {

// Moves the skip or auto button of the message window's button group to flag × 3.
void MoveModeButton(AdvScript* s, AdvContext* ctx, bool skip, int32_t flag) {
  const char* cmd = skip ? "skip_set" : "auto_set";
  uint16_t g = ctx->textWindow.boundGroup;
  // 0xFFFF means that no button group is bound, which is an ordinary state and is only traced.
  // This test must come before the range check, because 0xFFFF is also above 15 and would
  // otherwise be logged as an error.
  if (g == 0xFFFF) {
    ADV_TRACE(s, skip ? "not skip button" : "not auto button");
    return;
  }
  // The group number indexes ctx->buttons.groups below, so a value of 16 or more has to stop here.
  if (g >= 16) {
    AdvLogError(s, "%s : button group out of range %d", cmd, g);
    return;
  }
  const AdvButtonGroup& grp = ctx->buttons.groups[g];
  int32_t index = skip ? grp.skipButton : grp.autoButton;
  // An index of -1 means the group has no button of this kind. The icon step is skipped then, but
  // the closing trace line is still written.
  if (index != -1) {
    // The hook is optional. An unset hook and a hook that finds no icon both end in the warning,
    // and the button stays where it was.
    KivSprite* icon = AdvToolboxHook().buttonIcon ? AdvToolboxHook().buttonIcon(ctx, g, index) : nullptr;
    if (!icon) {
      if (AdvTraceOn(s)) AdvTrace(s, 16, "*Warnning %s SpriteIcon is NULL !!", cmd);
    } else {
      // Flag 0 selects position 0 and flag 1 selects position 3. skip_set passes a byte here, so
      // its product is at most 765, while auto_set passes its argument at full width.
      gKiv.KivButtonSetPos(grp.handle, icon, flag * 3);
    }
  }
  ADV_TRACE(s, "%s %d", cmd, flag);
}

void SelectIcon(AdvContext* ctx, int icon) {
  // Callers pass 0 for no mode, 1 for skip and 2 for auto. Without the hook the mode itself still
  // changes and just the icon call is left out.
  if (AdvToolboxHook().textSelectIcon) AdvToolboxHook().textSelectIcon(ctx, icon);
}

}  // namespace

// Turning skip on is refused when skipping unread text is off and the current text is not marked
// as already read; a missing context counts as unread. A refusal posts a message and leaves
// skipMode as it was. Turning skip off passes this test in all cases.
int AdvCmd_skip_set(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  int32_t on = args[0];
  AdvContext* ctx = AdvToolboxContext(s);
  if (on && Sys(s).skipUnread == 0 && !(ctx && ctx->textWindow.alreadyRead)) {
    AdvMessagePost(s, 1, 0);
    ADV_TRACE(s, "cancel skip_set");
    return 1;
  }
  // Only the low byte is kept, so 1 stays 1 and 256 becomes 0. The icon and the button below use
  // this byte and not the raw argument, which keeps them in step with the stored mode.
  uint8_t flag = uint8_t(on);
  s->skip.skipMode = flag;
  // The mode is already stored at this point, so a script without a context still gets its flag
  // and loses only the display update.
  if (!ctx) return 1;
  SelectIcon(ctx, flag ? 1 : 0);
  MoveModeButton(s, ctx, true, flag);
  return 1;
}

int AdvCmd_skip_is(AdvContext* c, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(c);
  // Read back as a byte, matching the width that skip_set stores, so the answer is 0 to 255.
  int32_t v = uint8_t(s->skip.skipMode);
  ADV_TRACE(s, "[%d]skip_is", v);
  return AdvResult(s, v);
}

// Unlike skip_set, this has no unread-text condition and stores the whole argument. Neither
// command clears the other's flag, yet both drive the same icon, so the later call decides what it
// shows.
int AdvCmd_auto_set(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  int32_t on = args[0];
  s->skip.autoMode = on;
  AdvContext* ctx = AdvToolboxContext(s);
  if (!ctx) return 1;
  SelectIcon(ctx, on ? 2 : 0);
  MoveModeButton(s, ctx, false, on);
  return 1;
}

int AdvCmd_auto_is(AdvContext* c, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(c);
  ADV_TRACE(s, "[%d]auto_is", s->skip.autoMode);
  return AdvResult(s, s->skip.autoMode);
}

int AdvCmd_auto_set_time(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  int32_t v = args[0];
  // A value outside 0 to 100 becomes 100 instead of the nearest bound: 101 gives 100, and so does
  // -5. Zero is accepted as it is.
  Sys(s).autoSpeed = (v >= 0 && v <= 100) ? v : 100;
  return 1;
}

int AdvCmd_auto_get_time(AdvContext* c, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(c);
  ADV_TRACE(s, "auto_get_time  [%d]", Sys(s).autoSpeed);
  return AdvResult(s, Sys(s).autoSpeed);
}

// ---- window, effects, aspect --------------------------------------------------------------------

int AdvCmd_set_window_mode(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  int32_t mode = args[0];
  gKiv.KivWindowChangeMode(mode);
  // get_window_mode answers from this copy without asking the library, so the library call and the
  // record must be updated together.
  Sys(s).windowMode = mode;
  return 1;
}

int AdvCmd_set_skip_unread(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  // skip_set looks at this setting at the moment skip is turned on. Changing it here does not
  // touch a skip mode that is already set.
  Sys(s).skipUnread = args[0];
  return 1;
}

int AdvCmd_set_effect_enable(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  int32_t flag = args[0];
  gKiv.KivEffectEnable(flag);
  // The record holds the setting as system data, while is_effect_enable asks the library. Both
  // have to receive the same flag or the two would disagree.
  Sys(s).effectsEnabled = flag;
  return 1;
}

int AdvCmd_get_window_mode(AdvContext* c, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(c);
  return AdvResult(s, Sys(s).windowMode);
}

int AdvCmd_get_skip_unread(AdvContext* c, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(c);
  return AdvResult(s, Sys(s).skipUnread);
}

int AdvCmd_change_aspect_mode(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  int32_t mode = args[0];
  ADV_TRACE(s, "change_aspect_mode %d", mode);
  static const int32_t kModes[4] = {0, 1, 2, 3};
  // The check guards the table index below. The trace comes first, so a refused mode shows up in
  // the trace as well as in the error log, and the aspect mode is left unchanged.
  if (mode < 0 || mode > 3) {
    AdvLogError(s, "change_aspect_mode : mode out of range %d", mode);
    return 1;
  }
  gKiv.KivChangeAspectMode(kModes[mode]);
  return 1;
}

int AdvCmd_aspect_position_enable(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  int32_t flag = args[0];
  ADV_TRACE(s, "aspect_position_enable %d", flag);
  // The flag is just stored in the system data; no library call is made here.
  Sys(s).aspectPosition = flag;
  return 1;
}

int AdvCmd_get_aspect_position_enable(AdvContext* c, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(c);
  return AdvResult(s, Sys(s).aspectPosition);
}

int AdvCmd_get_monitor_size(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  // These are the indexes of the temp variables that receive the results, not sizes.
  int32_t wv = args[0], hv = args[1];
  int32_t x = 0, y = 0, w = 0, h = 0, rect[4] = {0, 0, 0, 0};
  gKiv.KivWindowGetPos(&x, &y);
  gKiv.KivGetWindowSize(&w, &h);
  // The monitor is chosen by the centre of the window, so a window that straddles two monitors is
  // judged by its middle. At x = 100 with a width of 1280 the point asked for is 740. The sum is
  // formed in 64 bits because a signed 32-bit overflow would be undefined.
  AdvToolbox()->MonitorAt(int32_t(int64_t(x) + w / 2), int32_t(int64_t(y) + h / 2), rect);
  ADV_TRACE(s, "get_monitor_size %d, %d", rect[2], rect[3]);
  AdvSetTemp(s, wv, rect[2], "get_monitor_size : temp variable out of range %d");
  AdvSetTemp(s, hv, rect[3], "get_monitor_size : temp variable out of range %d");
  return 1;
}

int AdvCmd_get_window_pos(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  int32_t xv = args[0], yv = args[1];
  int32_t x = 0, y = 0;
  gKiv.KivWindowGetPos(&x, &y);
  AdvSetTemp(s, xv, x, "get_window_pos : temp variable out of range %d");
  AdvSetTemp(s, yv, y, "get_window_pos : temp variable out of range %d");
  return 1;
}

int AdvCmd_set_system_path(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  int32_t n = args[0];
  ADV_TRACE(s, "set_system_path %d", n);
  // Clearing comes before the setup, so the paths that AdvArchiveSetup puts in place are not wiped
  // again.
  gKiv.KivSystemPathClear();
  // A failed setup makes the command return 0. The old paths have been cleared by then and are not
  // restored here.
  return AdvArchiveSetup(n) ? 1 : 0;
}

int AdvCmd_set_allmosaicthumbnail(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  int32_t flag = args[0];
  ADV_TRACE(s, "set_allmosaicthumbnail %d", flag);
  Sys(s).allMosaicThumbnail = flag;
  return 1;
}

// ---- mouse, keys, pad -------------------------------------------------------------------------------

int AdvCmd_get_mouse_pos(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  int32_t xv = args[0], yv = args[1];
  AdvSetTemp(s, xv, gKiv.KivInputGetMouseX(), "get_mouse_pos : temp variable out of range %d");
  AdvSetTemp(s, yv, gKiv.KivInputGetMouseY(), "get_mouse_pos : temp variable out of range %d");
  return 1;
}

int AdvCmd_key_canncel(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  uint32_t m1 = args.u(0), m2 = args.u(1);
  // The masks are kept in the context as well as handed to the library. Without a context the
  // library still receives them.
  if (AdvContext* ctx = AdvToolboxContext(s)) {
    ctx->engine.keyCancelMask1 = m1;
    ctx->engine.keyCancelMask2 = m2;
  }
  gKiv.KivInputKeyCancel(m1, m2);
  // The extra line says that control by the CTRL key has been cancelled. It depends on bit 0x08 of
  // the first mask, so a mask of 12 prints it and a mask of 4 does not. The second mask is not
  // traced.
  if (AdvTraceOn(s) && (m1 & 0x08)) AdvTrace(s, 10, SJIS("CTRLキーの制御がキャンセルされました"));
  ADV_TRACE(s, "key_canncel %d", int32_t(m1));
  return 1;
}

int AdvCmd_clear_push_key_latch(AdvContext* c, const AdvArgs&) {
  if (AdvContext* ctx = AdvToolboxContext(AdvScriptOf(c))) ctx->engine.latchedPushKeys = 0;
  return 1;
}

int AdvCmd_get_push_key_latch(AdvContext* c, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(c);
  AdvContext* ctx = AdvToolboxContext(s);
  // Reading does not clear the latch; a script that wants fresh presses calls
  // clear_push_key_latch. Without a context the answer is 0.
  return AdvResult(s, ctx ? int32_t(ctx->engine.latchedPushKeys) : 0);
}

int AdvCmd_input_clear(AdvContext* c, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(c);
  gKiv.KivInputClear();
  gKiv.KivInputKeyRepeatClear();
  // autoOnce is dropped together with the library's input state. The push-key latch is not touched
  // here, as it has its own clear command.
  if (AdvContext* ctx = AdvToolboxContext(s)) ctx->textWindow.autoOnce = 0;
  ADV_TRACE(s, "input_clear");
  return 1;
}

// Turns one pad virtual key, 195 to 218, into 0 or 1 from a state already read. It polls nothing
// and keeps no state, and a code outside the range gives 0.
int AdvPadKeyState(int vk, const KivPadState& p) {
  // Reduces the masked bit to 0 or 1, so a button in a high bit does not come back as a large
  // number.
  auto btn = [&](uint32_t bit) { return (p.buttons & bit) ? 1 : 0; };
  // Sticks are compared in int: the negation of -32768 does not fit 16 bits.
  const int lx = p.thumbLX, ly = p.thumbLY, rx = p.thumbRX, ry = p.thumbRY;
  // The stick limits are exclusive and the trigger limit is inclusive: a left stick at 7849 still
  // counts as at rest and 7850 as pushed, while a trigger at 30 already counts as pressed.
  constexpr int kLeftDead = 7849, kRightDead = 8689, kTrigger = 30;
  switch (vk) {
    case 195: return btn(KIV_PAD_A);
    case 196: return btn(KIV_PAD_B);
    case 197: return btn(KIV_PAD_X);
    case 198: return btn(KIV_PAD_Y);
    case 199: return btn(KIV_PAD_RIGHT_SHOULDER);
    case 200: return btn(KIV_PAD_LEFT_SHOULDER);
    case 201: return p.leftTrigger >= kTrigger;
    case 202: return p.rightTrigger >= kTrigger;
    case 203: return btn(KIV_PAD_DPAD_UP);
    case 204: return btn(KIV_PAD_DPAD_DOWN);
    case 205: return btn(KIV_PAD_DPAD_LEFT);
    case 206: return btn(KIV_PAD_DPAD_RIGHT);
    case 207: return btn(KIV_PAD_START);
    case 208: return btn(KIV_PAD_BACK);
    case 209: return btn(KIV_PAD_LEFT_THUMB);
    case 210: return btn(KIV_PAD_RIGHT_THUMB);
    // Each stick direction tests one axis alone, so a diagonal push can answer 1 for two codes,
    // such as 211 and 213.
    case 211: return ly > kLeftDead;
    case 212: return ly < -kLeftDead;
    case 213: return lx > kLeftDead;
    case 214: return lx < -kLeftDead;
    case 215: return ry > kRightDead;
    case 216: return ry < -kRightDead;
    case 217: return rx > kRightDead;
    case 218: return rx < -kRightDead;
    default: return 0;
  }
}

namespace {

int AsyncKeyState(int32_t vk) {
  // Codes outside the pad range go to the keyboard query, but only within 0 to 255. A code such as
  // -1 or 300 gives 0 without reaching KeyDown.
  if (vk < 195 || vk > 218) return vk >= 0 && vk <= 255 && AdvToolbox()->KeyDown(vk) ? 1 : 0;
  int64_t now = AdvToolbox()->SteadyNs();
  // After a poll that found no pad, pad queries answer 0 for two seconds (2000 × 1,000,000 ns)
  // without polling, whichever pad key is asked. With a failure at 5.0 s the next poll can happen
  // at 7.0 s, so a newly connected pad may go unnoticed until then. A negative difference, where
  // the clock reads earlier than the stored time, polls at once.
  if (!gPad.padSeen && now - gPad.lastFailNs >= 0 && now - gPad.lastFailNs < int64_t(2000) * 1000000) return 0;
  KivPadState p{};
  bool ok = AdvToolbox()->PadRead(&p);
  // Only failure is remembered. While a pad answers, each pad-key query reads it afresh.
  gPad.padSeen = ok ? 1 : 0;
  if (!ok) {
    gPad.lastFailNs = now;
    return 0;
  }
  return AdvPadKeyState(vk, p);
}

}  // namespace

int AdvCmd_get_async_key(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  int32_t vk = args[0];
  // An inactive window answers 0 before the keyboard or the pad is queried, so keys pressed for
  // another program are not reported and the pad state in gPad stays as it was.
  if (!gKiv.IsActive()) return AdvResult(s, 0);
  int v = AsyncKeyState(vk);
  ADV_TRACE(s, "[%d] get_async_key %d", v, vk);
  return AdvResult(s, v);
}

int AdvCmd_adv_skip_set(AdvContext* c, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(c);
  // This is a query: it answers what AdvSkipIs returns and sets nothing itself.
  uint32_t v = AdvSkipIs(s);
  ADV_TRACE(s, "adv_skip_set %XH", v);
  return AdvResult(s, int32_t(v));
}

// ---- fonts ----------------------------------------------------------------------------------------

int AdvCmd_load_font(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  AdvArgName n;
  std::string name = n.Decode(s, uint32_t(args[0]), 1);
  size_t sep = name.find_last_of("\\/");
  // The search for a dot starts after the last separator, so a dot in a folder name does not count
  // as an extension: fonts.v2/main becomes fonts.v2/main.dat, while main.bin stays as it is.
  if (name.find('.', sep == std::string::npos ? 0 : sep + 1) == std::string::npos) name += ".dat";
  ADV_TRACE(s, "load_font %s", name.c_str());
  gKiv.KivFontLoad(name.c_str());
  return 1;
}

int AdvCmd_load_font_ex(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  AdvArgName n;
  // The extension is added without a check for an existing one, unlike in load_font, so scripts
  // must give the name without it.
  std::string name = std::string(n.Decode(s, uint32_t(args[0]), 1)) + ".tga";
  ADV_TRACE(s, "load_font_ex %s", name.c_str());
  gKiv.KivExFontUnload();
  gKiv.KivExFontLoad(name.c_str());
  return 1;
}

int AdvCmd_set_font_size(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  int32_t size = args[0];
  // The old size must be read before the new one is set, because it is the command's answer and
  // lets a script put the size back later.
  int32_t prev = gKiv.KivFontGetFontSize();
  gKiv.KivFontSetFontSize(size);
  ADV_TRACE(s, "set_font_size %d", size);
  return AdvResult(s, prev);
}

int AdvCmd_get_font_color(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  int32_t which = args[0];
  uint32_t text = 0, edge = 0;
  gKiv.KivFontGetColor(&text, &edge);
  ADV_TRACE(s, "get_font_color %d", which);
  // 0 selects the text colour and any other value the edge colour.
  return AdvResult(s, int32_t(which == 0 ? text : edge));
}

int AdvCmd_set_font_mem_type(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  int32_t n = args[0], name = args[1], text = args[2], m = args[3];
  AdvArgName nm;
  nm.Decode(s, uint32_t(name), 1);
  if (AdvTraceOn(s)) {
    AdvArgText t;
    AdvTrace(s, 10, "set_font_mem_type %d, %s, %s, %d", n, nm.name, t.Decode(s, uint32_t(text)), m);
  }
  return 1;
}

int AdvCmd_delete_font_mem_type(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  int32_t n = args[0];
  ADV_TRACE(s, "delete_font_mem_type %d", n);
  return 1;
}

int AdvCmd_delete_all_font_mem_type(AdvContext* c, const AdvArgs&) {
  ADV_TRACE(AdvScriptOf(c), "delete_all_font_mem_type");
  return 1;
}

// ---- cursor ------------------------------------------------------------------------------------------

int AdvCmd_set_cursor(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  int32_t name = args[0], x = args[1], y = args[2];
  if (uint32_t(name) == ADV_ARG_NONE) {
    // The first argument is an integer resource number cast to a pointer, not the address of a
    // string, so it must not be read as text. The second argument is 1 on this path and 0 when a
    // file name is passed.
    gKiv.KivSetCursor(reinterpret_cast<const char*>(uintptr_t(32512)), 1, 0, 0);
    ADV_TRACE(s, "set_cursor NULL");
    return 1;
  }
  AdvArgName n;
  std::string file = std::string(n.Decode(s, uint32_t(name))) + ".tga";
  ADV_TRACE(s, "set_cursor %s, %d, %d", file.c_str(), x, y);
  gKiv.KivSetCursor(file.c_str(), 0, x, y);
  return 1;
}

int AdvCmd_set_hide_cursor_time(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  int32_t ms = args[0];
  ADV_TRACE(s, "set_hide_cursor_time %d", ms);
  Sys(s).cursorHideMs = ms;
  // The record keeps the signed value that get_hide_cursor_time returns, while the library takes
  // an unsigned one: -1 is stored as -1 and passed on as 4294967295.
  gKiv.KivCursorSetAutoHideTime(uint32_t(ms));
  return 1;
}

int AdvCmd_get_hide_cursor_time(AdvContext* c, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(c);
  ADV_TRACE(s, "[%d]get_hide_cursor_time", Sys(s).cursorHideMs);
  return AdvResult(s, Sys(s).cursorHideMs);
}

// ---- memories, return list ---------------------------------------------------------------------------

int AdvCmd_user_memory_clear(AdvContext* c, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(c);
  // The size comes from the member itself, so this clears the whole memory only as long as user is
  // an array. Behind a pointer it would cover just the pointer's own size.
  std::memset(s->user, 0, sizeof s->user);
  return 1;
}

int AdvCmd_push_memory_stack(AdvContext* c, const AdvArgs&) {
  AdvMemoryStackPush(AdvScriptOf(c));
  return 1;
}

int AdvCmd_pop_memory_stack(AdvContext* c, const AdvArgs&) {
  AdvMemoryStackPop(AdvScriptOf(c));
  return 1;
}

int AdvCmd_lpush(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  int32_t label = args[0];
  int64_t off = AdvLabelOffset(s, uint32_t(label));
  if (off < 0) return 1;  // logged by the label lookup
  // The lookup gives an offset relative to labelOrigin, and the return list holds absolute
  // positions: offset 64 with an origin of 256 is pushed as 320.
  uint32_t pc = uint32_t(uint64_t(off) + s->vm.labelOrigin);
  AdvReturnPush(s, ADV_TAG_RETURN, pc, ADV_RETURN_CONTINUE);
  ADV_TRACE(s, "lpush %d", int32_t(pc));
  return 1;
}

int AdvCmd_lpop(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  int32_t n = args[0];
  // 0 is read as one entry, so lpop 0 and lpop 1 do the same.
  if (n == 0) n = 1;
  // The count of saved frames for the next ret; never below 0.
  s->returnFrames = n > 0 ? n - 1 : 0;
  for (int32_t k = 0; k < n; k++) {
    DataEntry e;
    // The first failed pop ends the loop, so asking for more entries than the list holds logs one
    // error and not one for each missing entry. Entries popped before that stay popped.
    if (!AdvReturnPop(s, ADV_TAG_RETURN, &e)) {
      AdvLogError(s, "error : lpop non stack");
      break;
    }
    ADV_TRACE(s, "lpop [%d]", int32_t(e.pc));
  }
  return 1;
}

int AdvCmd_lsize(AdvContext* c, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(c);
  // A negative count is reported as 0, so scripts never see a size below zero.
  int32_t n = s->returns.count < 0 ? 0 : s->returns.count;
  ADV_TRACE(s, "[%d]lsize", n);
  return AdvResult(s, n);
}

int AdvCmd_is_history_skip(AdvContext* c, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(c);
  return AdvResult(s, s->skip.historySkip);
}

// ---- date and time ----------------------------------------------------------------------------------

int AdvCmd_get_date(AdvContext* c, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(c);
  // The clock is read once for all three parts, so a change of day at midnight cannot mix the old
  // day with the new month. The cells are then checked one by one, and a refused cell does not
  // keep the others from being filled.
  AdvLocalTime t = AdvToolbox()->LocalTime();
  const int32_t parts[3] = {t.year, t.month, t.day};
  // Every cell must be given: -1 is refused like any index outside the cells.
  for (int k = 0; k < 3; k++)
    if (args.TempCells(k, 1, "get_date : temp variable out of range %d")) AdvSetTemp(s, args[k], parts[k]);
  return 1;
}

int AdvCmd_get_date_number(AdvContext* c, const AdvArgs&) {
  AdvLocalTime t = AdvToolbox()->LocalTime();
  // The parts are packed as decimal digits: 9 March 2024 gives 20240309. Later dates give larger
  // numbers, so scripts can compare them directly.
  return AdvResult(AdvScriptOf(c), t.year * 10000 + t.month * 100 + t.day);
}

int AdvCmd_get_time_number(AdvContext* c, const AdvArgs&) {
  AdvLocalTime t = AdvToolbox()->LocalTime();
  // Packed as hours, minutes, seconds and milliseconds: 09:05:07.042 gives 90507042, without a
  // leading zero. The last moment of the day, 235959999, still fits in 32 bits. The difference of
  // two such numbers is not a duration, since minutes and seconds roll over at 60.
  return AdvResult(AdvScriptOf(c), (t.hour * 10000 + t.minute * 100 + t.second) * 1000 + t.millisecond);
}
