// Command group 0x02: the message window's commands.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ostrel/engine/handlers.h"
#include "ostrel/engine/hooks.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/script.h"
#include "ostrel/engine/toolbox.h"
#include "ostrel/engine/vm.h"
#include "ostrel/interface/choices.h"
#include "ostrel/interface/history.h"
#include "ostrel/interface/text_window.h"
#include "ostrel/save/save_state.h"
#include "ostrel/sound/sound.h"
#include "ostrel/sound/voice_internal.h"
#include "ostrel/sound/voice_worker.h"

namespace {

// Holds the one message being prepared on the asynchronous path. AdvTextAsync overwrites the whole
// record, and AsyncPoll may read it in a later frame, when the command's own arguments are gone.
struct AsyncRecord {
  uint32_t voiceId, nameId, textId;
  int32_t time;
  uint32_t mode;
  // Filled only when AsyncVoice runs while skipping. The direct finish in AdvTextAsync takes the
  // voice name from here, so an empty field means a message shown without a voice name.
  char pending[32];
  // The name handed to the loader. It becomes the message's voice only if the load ends with
  // result 2.
  char name[32];
};
AsyncRecord gAsync;


// Turns a time argument into the wait length and starts the wait clock. Call it after the message
// is drawn, because time 0 works from w.revealLength, and after window.mode is assigned, because a
// later assignment would lose the bit added here.
void SetTime(AdvContext* ctx, int32_t time) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvTextWindowState& w = AdvTextWindowOf();
  AdvTaskData* td = AdvGetTaskData();
  // Without task data the reveal is timed at speed 50, while text_get_time reports 0 in the same
  // case.
  const int32_t speed = td ? td->system.textSpeed : 50;
  if (time < 0) {
    // A negative time adds the bit that text_a and text_wa carry in their table mode: 0x10001
    // becomes 0x50001. The negative value itself is kept as the wait length.
    s->window.mode = int32_t(uint32_t(s->window.mode) | 0x40000u);
    w.waitLength = time;
  } else if (time == 0) {
    w.waitLength = AdvTextRevealWaitLength(w.revealLength, w.fontSize, speed);
  } else {
    w.waitLength = time;
  }
  ctx->textWindow.waitStart = AdvNow(s);
}

// A capture taken at a message resumes at the command itself (the pc before it), so it holds the
// command's arguments on the value stack, as the script pushed them.
void PushArgsBack(AdvScript* s, const AdvArgs& args) {
  // Pushing runs from the last argument to the first. With four arguments the order is args[3],
  // args[2], args[1], args[0], which leaves args[0] on top.
  for (int i = args.count - 1; i >= 0; i--) AdvStackPush(s, args[i]);
}

// Writes a capture that resumes at the running command. The caller must already have put the
// arguments back on the stack, since the capture takes the stack as it stands. With save.lock set
// it does nothing.
void CaptureAtCommand(AdvContext* ctx) {
  if (ctx->save.lock) return;
  ctx->save.cursor = 0;
  // vm.pc has to be 12 past the resume point when this runs: a pc of 0x10C gives resumePc 0x100.
  ctx->save.resumePc = int32_t(AdvScriptOf(ctx)->vm.pc) - 12;
  AdvSaveStateWrite(ctx);
}

// A scene skip started with target 0 stops at the first unread message: the arguments go back
// on the stack and the engine returns to a capture taken at this command.
int SkipStop(AdvContext* ctx, uint32_t textId, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  // A return of 1 tells the caller to leave at once, because the engine state has just been
  // replaced by the capture. A skip with a nonzero target is left to run on.
  if (!s->skip.sceneSkip || s->skip.sceneTarget != 0) return 0;
  if (AdvTextIsRead(s, AdvTextReadNumber(s, textId))) return 0;
  PushArgsBack(s, args);
  ADV_TRACE(s, "cancel scene skip text\n");
  // Cleared before the capture is written, so a capture that includes this flag holds 0 and the
  // rerun command does not stop here again.
  s->skip.sceneSkip = 0;
  CaptureAtCommand(ctx);
  AdvSaveStateRestore(ctx);
  return 1;
}

// The values index kVariants, so both lists must keep the same order.
enum Variant { kText, kTextW, kTextA, kTextWA, kTextN, kTextWH, kTextH };

// The switches that set the message commands apart. TextCommand reads them directly; the
// asynchronous path gets only the mode and works the same choices out from its bits.
struct VariantInfo {
  const char* name;
  // Goes into window.mode. AsyncFinish reads 0x80000 as "_text_n" and 0x20000 as "push no script
  // point", so these bits must agree with the flags below.
  uint32_t mode;
  bool timed;  // takes a time argument (the fourth)
  // The command pushes a script point once the message is shown.
  bool point;
  // Arms the latch in the main run context. A variant without it disarms the latch and also drops
  // a latched state.
  bool latch;
  // The message gets no backlog entry.
  bool historyOff;
};

// Row n belongs to Variant n: kTextWA is 3 and finds "text_wa" with 0x60001, no time, no script
// point and the latch. The untimed rows already contain 0x40000, the bit SetTime adds for a
// negative time.
constexpr VariantInfo kVariants[] = {
    {"text", 0x10001, true, true, false, false},    {"text_w", 0x20001, true, false, true, false},
    {"text_a", 0x40001, false, true, false, false},  {"text_wa", 0x60001, false, false, true, false},
    {"_text_n", 0x80001, true, true, true, true},   {"text_wh", 0x20001, true, false, true, true},
    {"text_h", 0x10001, true, true, false, true},
};

// Runs one message command from start to finish: capture, optional hand-over to AdvTextAsync,
// drawing, voice, backlog, showing and the wait. The capture comes first so that it holds the
// state from before this message changes the window.
int TextCommand(AdvContext* ctx, const AdvArgs& args, Variant v) {
  AdvScript* s = AdvScriptOf(ctx);
  const VariantInfo& info = kVariants[v];
  AdvTextWindowState& w = AdvTextWindowOf();
  AdvTextWindowSettings& set = AdvTextSettingsOf();
  AdvDumpScriptPoint(ctx);
  // Message commands run in another context leave the main script's latch as it was.
  if (AdvVmGetRunContext() == ADV_RUN_MAIN) {
    s->latch.armed = info.latch ? 1 : 0;
    if (!info.latch) s->latch.latched = 0;
  }
  set.wTextCompleted = 0;
  if (!ctx->save.lock) {
    // The arguments are on the stack only while the capture is written. Putting the count back
    // drops them again, so the running script sees an unchanged stack.
    const int32_t depth = s->stack.count;
    PushArgsBack(s, args);
    CaptureAtCommand(ctx);
    s->stack.count = depth;
  }
  // Only text, text_w and _text_n can wait for a voice to load; the other variants go on below
  // even with the setting on. AdvTextAsync makes its own test for an initialised window.
  if (set.asyncVoice && (v == kText || v == kTextW || v == kTextN))
    return AdvTextAsync(ctx, args.u(0), args.u(1), args.u(2), args[3], info.mode);
  if (!w.initialised) return AdvTextRefuse(s, info.name);
  const uint32_t voiceId = args.u(0), nameId = args.u(1), textId = args.u(2);
  // The untimed variants never read a fourth argument.
  const int32_t time = info.timed ? args[3] : 0;
  w.voiceId = voiceId;
  w.nameId = nameId;
  w.textId = textId;
  // For text_h a time of -2 selects the special branch further down; the window remembers it as
  // -1.
  w.givenTime = (v == kTextH && time == -2) ? -1 : time;
  s->window.mode = int32_t(info.mode);
  w.messageFlags = 0;
  w.external = 0;
  // Has to come before the drawing: when it returns 1 the engine is back at the capture and this
  // call must change nothing more.
  if (SkipStop(ctx, textId, args)) return 1;
  AdvGlyphsShown().clear();
  std::memset(w.text, 0, sizeof w.text);
  AdvTextTakeFontColors(ctx);
  // w.text was zeroed just above, so the draw must run before the backlog, the slot text and the
  // trace read it.
  AdvTextDrawMessage(ctx, nameId, textId, 1);
  AdvTextVoice(ctx, voiceId);
  // Backlog: the message becomes a new entry; the variants without history leave recording on.
  if (info.historyOff) ctx->history.recordingOff = 0;
  else AdvHistoryRecordMessage(ctx, w.name, w.text, w.voice);
  // The working colours return to the base pair after the draw and go to the font below.
  // AsyncFinish does the same.
  w.colour[0] = w.baseColour[0];
  w.colour[1] = w.baseColour[1];
  if (v != kTextN) AdvTextSetSlotText(ctx, w.text, sizeof w.text);
  gKiv.KivFontSetColor(w.colour[0], w.colour[1]);
  // text_h with time -2 has a mode of its own and an endless wait length of -1. It bypasses
  // SetTime and, further down, the append to the page.
  if (v == kTextH && time == -2) {
    s->window.mode = 0x40009;
    w.waitLength = -1;
    ctx->textWindow.waitStart = AdvNow(s);
    ctx->textWindow.autoOnce = 0;
    AdvTextShow(ctx, 1);
    s->window.waitLimit = 0;
  } else {
    // An untimed variant needs only the clock, since its mode has 0x40000 from the table.
    if (info.timed) SetTime(ctx, time);
    else ctx->textWindow.waitStart = AdvNow(s);
    ctx->textWindow.autoOnce = 0;
    AdvTextShow(ctx, 1);
  }
  ADV_TRACE(s, "text  %s", w.text);
  if (AdvVmSkipping(s)) AdvActionClearReserve(ctx);
  if (info.point) AdvScriptPointPush(s);
  // Only a window of kind 1 collects its messages on a page. _text_n and the special text_h case
  // stay off it.
  if (w.kind == 1 && v != kTextN && !(v == kTextH && time == -2)) AdvTextNovelAppend(ctx);
  AdvTextPlaceIcon(ctx);
  s->vm.yield = 1;
  return 1;
}

// ---- the asynchronous voice path ---------------------------------------------------------------

void AsyncFinish(AdvContext* ctx) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvTextWindowState& w = AdvTextWindowOf();
  // window.mode has been 0 since AdvTextAsync began. The real mode must be in place before
  // SetTime, which may add a bit to it.
  s->window.mode = int32_t(gAsync.mode);
  // The record does not keep the variant, so bit 0x80000 stands in for it: 0x80001 from _text_n
  // skips the backlog and the slot text, 0x10001 and 0x20001 do both.
  if (!(gAsync.mode & 0x80000u)) {
    // Backlog: the message becomes a new entry, as on the direct path.
    AdvHistoryRecordMessage(ctx, w.name, w.text, w.voice);
    AdvTextSetSlotText(ctx, w.text, sizeof w.text);
  }
  w.colour[0] = w.baseColour[0];
  w.colour[1] = w.baseColour[1];
  gKiv.KivFontSetColor(w.colour[0], w.colour[1]);
  SetTime(ctx, gAsync.time);
  ctx->textWindow.autoOnce = 0;
  // Turns recording back on after AsyncDraw switched it off for this kind of message.
  if (gAsync.mode & 0x80000u) ctx->history.recordingOff = 0;
  AdvTextShow(ctx, 1);
  ADV_TRACE(s, "text*  %s", w.text);
  if (AdvVmSkipping(s)) AdvActionClearReserve(ctx);
  // Mode 0x10001 pushes a script point and 0x20001 does not, matching the point column of
  // kVariants.
  if (!(gAsync.mode & 0x20000u)) AdvScriptPointPush(s);
  if (w.kind == 1 && !(gAsync.mode & 0x80000u)) AdvTextNovelAppend(ctx);
  AdvTextPlaceIcon(ctx);
  // The yield is set here and not when the load is posted; until then the wait callback is what
  // holds the message back.
  s->vm.yield = 1;
}

// Draws the pending message (name and text) with the font's colours.
void AsyncDraw(AdvContext* ctx) {
  AdvTextWindowState& w = AdvTextWindowOf();
  std::memset(w.text, 0, sizeof w.text);
  AdvTextTakeFontColors(ctx);
  // Keeps recording off while a 0x80000 message is drawn. Both callers go on to AsyncFinish, which
  // turns it on again; a new caller must do so too.
  if (gAsync.mode & 0x80000u) ctx->history.recordingOff = 1;
  AdvGlyphsShown().clear();
  AdvTextDrawMessage(ctx, gAsync.nameId, gAsync.textId, 1);
}

// Sets the voice name in the window state and in ctx->textWindow together, so the two stay equal.
// The buffer is zeroed first and at most its size less one is copied, so a long name is cut and
// still ends in NUL. An empty name clears both.
void SetVoice(AdvContext* ctx, const char* name) {
  AdvTextWindowState& w = AdvTextWindowOf();
  std::memset(w.voice, 0, sizeof w.voice);
  std::memcpy(w.voice, name, strnlen(name, sizeof w.voice - 1));
  std::memcpy(ctx->textWindow.voice, w.voice, sizeof w.voice);
}

// The wait callback while the voice loads: the message shows in the frame the load is done.
void AsyncPoll(AdvContext* ctx) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvTextWindowState& w = AdvTextWindowOf();
  // An unfinished load leaves the callback installed, and the next call tests again.
  if (!AdvVoiceLoadWorkerGet()->IsDone()) return;
  // Removed before the message is finished, so one load shows one message.
  AdvSetWaitCallback(nullptr);
  AsyncDraw(ctx);
  // Any result other than 2 still shows the message, but with an empty voice name and without
  // message flag 2.
  const bool loaded = AdvVoiceLoadWorkerGet()->GetResult() == 2;
  SetVoice(ctx, loaded ? gAsync.name : "");
  AdvVoiceLoadPoll(ctx);
  if (loaded) {
    ADV_TRACE(s, "text : voice %s", w.voice);
    w.messageFlags |= 2;
  }
  AsyncFinish(ctx);
}

// 0 when a load job was posted, else 1 (the pending voice name is then set when skipping).
int AsyncVoice(AdvContext* ctx, uint32_t voiceId) {
  // Resolves the voice name and picks one of three ways: post a load and wait, take the name
  // without loading while skipping, or go on with no voice. The record's names and the window's
  // voice are cleared first, so nothing of the previous message remains.
  AdvScript* s = AdvScriptOf(ctx);
  std::memset(gAsync.pending, 0, sizeof gAsync.pending);
  std::memset(gAsync.name, 0, sizeof gAsync.name);
  SetVoice(ctx, "");
  char name[33] = {};
  // The id 0x0FFFFFFF skips the lookup and leaves the name empty, which leads to the no-voice case
  // at the end.
  if (voiceId != 0x0FFFFFFF) AdvGetArgFileName(s, name, voiceId, 1);
  if (name[0] && !advsound::OptionalSetAbsent(ctx->sound, name)) {
    std::memcpy(gAsync.name, name, sizeof gAsync.name);
    // While skipping, nothing is loaded and the running voice is released. The name still goes
    // into pending, so the backlog entry gets its voice.
    if (AdvSkipAny(s, ADV_SKIP_ANY)) {
      AdvVoiceRelease(ctx, -1);
      ctx->sound.voiceWaitMask = 0;
      AdvVoiceFileCheck(ctx, name, 1);
      std::memcpy(gAsync.pending, name, sizeof gAsync.pending);
      return 1;
    }
    // A posted load returns 0 and the caller waits. If posting fails, pending is still empty and
    // the message appears at once without a voice name.
    if (AdvVoiceLoadPost(ctx, name)) return 0;
    return 1;
  }
  // A message without a usable voice releases the one still playing only when voice cut is on.
  if (ctx->sound.voiceCut) AdvVoiceRelease(ctx, -1);
  return 1;
}

}  // namespace

// Starts a message whose voice is loaded by the worker. It either installs AsyncPoll and returns
// with nothing drawn, or draws and finishes at once when AsyncVoice has nothing to wait for. Both
// cases return 1.
int AdvTextAsync(AdvContext* ctx, uint32_t voiceId, uint32_t nameId, uint32_t textId, int32_t time, uint32_t mode) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvTextWindowState& w = AdvTextWindowOf();
  AdvDumpScriptPoint(ctx);
  gAsync = AsyncRecord{voiceId, nameId, textId, time, mode, {}, {}};
  // Drops a poll left by an earlier message, whose record the line above has just overwritten.
  AdvSetWaitCallback(nullptr);
  if (!w.initialised) return AdvTextRefuse(s, "text*");
  w.voiceId = voiceId;
  w.nameId = nameId;
  w.textId = textId;
  w.givenTime = time;
  s->window.mode = 0;
  w.messageFlags = 0;
  w.external = 0;
  // The caller's argument object is not passed in, so the four values are put together again in
  // the order the message command takes them. SkipStop pushes them back for the rerun.
  if (SkipStop(ctx, textId, AdvArgs(s, {int32_t(voiceId), int32_t(nameId), int32_t(textId), time}))) return 1;
  if (AsyncVoice(ctx, voiceId) == 0) {
    AdvSetWaitCallback(&AsyncPoll);
    return 1;
  }
  AsyncDraw(ctx);
  // pending is empty unless the script is skipping, so this also clears the voice for a message
  // that has none.
  SetVoice(ctx, gAsync.pending);
  AdvVoiceHookStart(ctx);
  if (w.voice[0]) {
    ADV_TRACE(s, "text* : voice %s", w.voice);
    w.messageFlags |= 2;
  }
  AsyncFinish(ctx);
  return 1;
}

// Stores the argument as given, with any nonzero value turning the asynchronous path on, and
// returns the previous setting so that a script can put it back.
int AdvCmd_text_set_async_voice(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvTextWindowSettings& set = AdvTextSettingsOf();
  const int32_t old = set.asyncVoice;
  set.asyncVoice = args[0];
  return AdvResult(s, old);
}

void AdvDumpScriptPoint(AdvContext* ctx) {
  AdvScript* s = AdvScriptOf(ctx);
  ADV_TRACE(s, "script_point %08x(%08x)", s->vm.pc, s->lastPc);
  AdvDumpReturnStack(s);
}

// Writes the current message to the error log. The precisions limit how many bytes are read from
// each buffer.
void AdvDumpMessage(AdvContext* ctx) {
  AdvScript* s = AdvScriptOf(ctx);
  const AdvTextWindowState& w = AdvTextWindowOf();
  AdvLogError(s, "name=%.260s / voice=%.32s / %.4096s", w.name, w.voice, w.text);
}

// The seven commands share TextCommand and differ only in their row of kVariants.
int AdvCmd_text(AdvContext* ctx, const AdvArgs& args) { return TextCommand(ctx, args, kText); }
int AdvCmd_text_w(AdvContext* ctx, const AdvArgs& args) { return TextCommand(ctx, args, kTextW); }
int AdvCmd_text_a(AdvContext* ctx, const AdvArgs& args) { return TextCommand(ctx, args, kTextA); }
int AdvCmd_text_wa(AdvContext* ctx, const AdvArgs& args) { return TextCommand(ctx, args, kTextWA); }
int AdvCmd_text_n(AdvContext* ctx, const AdvArgs& args) { return TextCommand(ctx, args, kTextN); }
int AdvCmd_text_wh(AdvContext* ctx, const AdvArgs& args) { return TextCommand(ctx, args, kTextWH); }
int AdvCmd_text_h(AdvContext* ctx, const AdvArgs& args) { return TextCommand(ctx, args, kTextH); }

int AdvCmd_text_init(AdvContext* ctx, const AdvArgs& args) {
  return AdvTextInit(ctx, args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7]);
}

// Hides the choices and the message together. During a skip, or without a window, it succeeds
// without doing anything, where text_show refuses a missing window. A nonzero flag also yields.
int AdvCmd_text_hide(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t flag = args[0];
  if (AdvVmSkipping(s) || !AdvTextWindowOf().initialised) return 1;
  AdvSelectShow(ctx, 0);
  AdvTextShow(ctx, 0);
  if (flag) s->vm.yield = 1;
  ADV_TRACE(s, "text_hide %d", flag);
  return 1;
}

int AdvCmd_text_show(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t flag = args[0];
  // Tested before the window, so during a skip the command passes even when there is no window to
  // show.
  if (AdvVmSkipping(s)) return 1;
  if (!AdvTextWindowOf().initialised) return AdvTextRefuse(s, "_text_show");
  AdvSelectShow(ctx, 1);
  AdvTextShow(ctx, 1);
  if (flag) s->vm.yield = 1;
  ADV_TRACE(s, "text_show %d", flag);
  return 1;
}

int AdvCmd_text_uninit(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvTextWindowState& w = AdvTextWindowOf();
  if (!w.initialised) return AdvTextRefuse(s, "text_uninit");
  // Every picture goes with the next display-queue run: until then the screen keeps them.
  AdvTextPicturesRelease(true);
  // The pointers are cleared at once although the release is deferred, so later code cannot draw
  // into a graphic that is waiting to go.
  for (AdvGraphic** g : {&w.nameGraphic, &w.textGraphic}) {
    AdvGraphicReleaseDeferred(*g);
    *g = nullptr;
  }
  AdvTextReset(ctx);
  return 1;
}

// Empties the window but keeps it initialised: it paints the sprites over, then clears the
// strings, ids, mode and reveal state. A graphic without a sprite is skipped.
int AdvCmd_text_clear(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvTextWindowState& w = AdvTextWindowOf();
  if (!w.initialised) return AdvTextRefuse(s, "text_clear");
  const uint32_t paint = AdvTextSettingsOf().paintColour;
  if (KivSprite* sp = AdvTextSprite(w.textGraphic)) gKiv.KivSpritePaint(sp, nullptr, paint);
  if (KivSprite* sp = AdvTextSprite(w.nameGraphic)) gKiv.KivSpritePaint(sp, nullptr, paint);
  std::memset(w.name, 0, sizeof w.name);
  std::memset(w.text, 0, sizeof w.text);
  std::memset(w.voice, 0, sizeof w.voice);
  // A text id of 0 also makes text_redraw return early, so cleared text does not come back.
  w.nameId = w.textId = 0;
  w.messageFlags = 0;
  w.revealLength = 0;
  s->window.mode = 0;
  AdvTextRevealOf().prepared = 0;
  // A page window also loses its collected text and its pen and icon positions; otherwise the next
  // message would be appended after text that is no longer visible.
  if (w.kind == 1) {
    if (KivSprite* sp = AdvTextSprite(w.pageGraphic)) gKiv.KivSpritePaint(sp, nullptr, paint);
    w.pageHasName = w.pageTextX = w.pageCursor = w.iconAnchorX = w.iconAnchorY = 0;
    std::memset(w.pageText, 0, sizeof w.pageText);
  }
  ADV_TRACE(s, "text_clear");
  return 1;
}

int AdvCmd_text_set_speed(AdvContext* ctx, const AdvArgs& args) {
  int32_t speed = args[0];
  // Values on either side of 0 to 100 become 100, so -1 gives 100 and not 0.
  if (speed < 0 || speed > 100) speed = 100;
  if (AdvTaskData* td = AdvGetTaskData()) td->system.textSpeed = speed;
  return 1;
}

// Returns the text speed, not a duration; 0 when there is no task data.
int AdvCmd_text_get_time(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvTaskData* td = AdvGetTaskData();
  const int32_t speed = td ? td->system.textSpeed : 0;
  ADV_TRACE(s, "text_get_time [%d]", speed);
  return AdvResult(s, speed);
}

int AdvCmd_is_text_visible(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  // Set ahead of the window test, so the script has a result even when the command goes on to
  // refuse.
  AdvSetResult(s, ctx->textWindow.visible);
  if (!AdvTextWindowOf().initialised) return AdvTextRefuse(s, "is_text_visible");
  return 1;
}

int AdvCmd_text_get_mode(AdvContext* ctx, const AdvArgs&) { return AdvResult(AdvScriptOf(ctx), AdvScriptOf(ctx)->window.mode); }

// Lasts for one message at most: TextCommand, AsyncFinish and text_cat all set it back to 0. A
// script must therefore set it after the message command.
int AdvCmd_text_set_auto_once(AdvContext* ctx, const AdvArgs&) {
  ctx->textWindow.autoOnce = 1;
  return 1;
}

int AdvCmd_text_set_click_advance(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvTextSettingsOf().clickAdvance = args[0] != 0 ? 1 : 0;
  // The script's window state takes the new setting at once.
  s->window.clickInProgress = AdvTextSettingsOf().clickAdvance;
  return 1;
}

int AdvCmd_text_get_click_advance(AdvContext* ctx, const AdvArgs&) {
  return AdvResult(AdvScriptOf(ctx), AdvTextSettingsOf().clickAdvance);
}

int AdvCmd_text_wait_clear(AdvContext* ctx, const AdvArgs&) {
  AdvTextIconHide(ctx);
  AdvScriptOf(ctx)->window.mode = 0;
  return 1;
}

// Accepts -1024 to 1024, both included. A rejected value is logged and changes nothing, and the
// old spacing is returned either way.
int AdvCmd_text_set_char_space(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t v = args[0];
  const int32_t old = AdvTextLayoutOf().charSpace;
  if (v < -1024 || v > 1024) {
    AdvLogError(s, "text_set_char_space : %d", v);
    return AdvResult(s, old);
  }
  AdvTextLayoutOf().charSpace = v;
  return AdvResult(s, old);
}

// Chooses which overflow test DrawUnit uses for text drawn from now on, and returns the old
// choice.
int AdvCmd_text_set_measured_wrap(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t v = args[0];
  const int32_t old = AdvTextLayoutOf().measuredWrap;
  AdvTextLayoutOf().measuredWrap = v != 0 ? 1 : 0;
  return AdvResult(s, old);
}

int AdvCmd_text_set_line_interval(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t interval = args[0];
  const int32_t widthOffset = args[1];
  const int32_t heightOffset = args[2];
  AdvTextLayoutSettings& L = AdvTextLayoutOf();
  const int32_t old = L.lineInterval;
  // One value out of range rejects all three, so the layout never gets part of a change.
  if (std::abs(interval) > 1024 || std::abs(widthOffset) > 4096 || std::abs(heightOffset) > 4096) {
    AdvLogError(s, "text_set_line_interval : %d, %d, %d", interval, widthOffset, heightOffset);
    return AdvResult(s, old);
  }
  L.lineInterval = interval;
  L.widthOffset = widthOffset;
  L.heightOffset = heightOffset;
  const AdvTextWindowState& w = AdvTextWindowOf();
  // The interval may be negative, so the band is held to at least 1: font size 24, interval -30
  // and no ruby would give -6.
  AdvTextRevealOf().baseBandHeight = std::max(w.fontSize + interval + AdvTextRubyOffset(w.rubyHeight), 1);
  ADV_TRACE(s, "text_set_line_interval [interval=%d widthOffset=%d heightOffset=%d]", interval, widthOffset,
            heightOffset);
  return AdvResult(s, old);
}

int AdvCmd_text_animation_set_mode(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvRevealSettings& r = AdvRevealSettingsOf();
  r.type = args[0];
  r.fade = args[1];
  r.spaceskip = args[2];
  ADV_TRACE(s, "text_animation_set_mode [type=%d,fade=%d,spaceskip=%d]", r.type, r.fade, r.spaceskip);
  return 1;
}

// Sets the colour that text_clear and text_redraw paint with. Sprites already painted keep theirs
// until then.
int AdvCmd_text_set_paint_color(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const uint32_t old = AdvTextSettingsOf().paintColour;
  AdvTextSettingsOf().paintColour = uint32_t(args[0]);
  ADV_TRACE(s, "text_set_paint_color [color=%08X(h)]", AdvTextSettingsOf().paintColour);
  return AdvResult(s, int32_t(old));
}

int AdvCmd_text_set_priority(AdvContext* ctx, const AdvArgs& args) {
  AdvTextSettingsOf().priority = args[0];
  return 1;
}

// Read marks are kept by read number, so the text id is converted first, just as in text_set_read
// and SkipStop.
int AdvCmd_text_is_read(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  return AdvResult(s, AdvTextIsRead(s, AdvTextReadNumber(s, args.u(0))));
}

int AdvCmd_text_set_read(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvTextMarkRead(s, AdvTextReadNumber(s, args.u(0)));
  return 1;
}

int AdvCmd_text_set_current_read(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t old = ctx->textWindow.alreadyRead;
  // Changes only the flag of the current message; the marks set by text_set_read are not touched.
  ctx->textWindow.alreadyRead = args[0] != 0 ? 1 : 0;
  return AdvResult(s, old);
}

int AdvCmd_text_set_read_color(AdvContext* ctx, const AdvArgs& args) {
  AdvTextWindowSettings& set = AdvTextSettingsOf();
  set.readColouring = args[0] != 0 ? 1 : 0;
  set.readColour = uint32_t(args[1]);
  set.readEdge = uint32_t(args[2]);
  return 1;
}

int AdvCmd_enable_voice_cut(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  ctx->sound.voiceCut = args[0] != 0 ? 1 : 0;
  ADV_TRACE(s, "enable_voice_cut %d", ctx->sound.voiceCut);
  return 1;
}

int AdvCmd_is_voice_cut(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  ADV_TRACE(s, "[%d]is_voice_cut", ctx->sound.voiceCut);
  return AdvResult(s, ctx->sound.voiceCut);
}

// Plays the current message's voice again. The running voice is released first, even if the
// message has no voice name and nothing new starts.
int AdvCmd_text_voice_play(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t loop = args[0];
  AdvTextWindowState& w = AdvTextWindowOf();
  if (!w.initialised) return AdvTextRefuse(s, "text_voice_play");
  AdvVoiceHookEnd(ctx);
  AdvVoiceRelease(ctx, -1);
  if (w.voice[0]) AdvVoiceStart(ctx, 0, w.voice, loop ? 1u : 0u, 0, 0);
  ADV_TRACE(s, "text_voice_play %d : %s", loop, w.voice);
  return 1;
}

int AdvCmd_text_set_color(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t entry = args[0];
  const uint32_t nameId = uint32_t(args[1]);
  const uint32_t text = uint32_t(args[2]);
  const uint32_t edge = uint32_t(args[3]);
  // Must come before speakerColors is indexed, because entry is used there without another test.
  if (!args.Index(0, kAdvSpeakerColorCount, "over : text_set_color %d")) return 0;
  AdvTaskData* td = AdvGetTaskData();
  if (!td) return 0;
  uint8_t buffer[256];
  const char* name = AdvGetArgTextString(s, buffer, nameId, sizeof buffer);
  AdvSpeakerColor& c = td->system.speakerColors[entry];
  // Resets the whole entry, so no tail of a longer earlier name is left behind the new one.
  c = AdvSpeakerColor{};
  c.used = 1;
  c.textColor = int32_t(text);
  c.edgeColor = int32_t(edge);
  const size_t len = strnlen(name, sizeof c.name);  // a longer name is cut to the field
  // A name that fills the field has no NUL after it, so readers need this length.
  c.nameLength = int32_t(len);
  std::memcpy(c.name, name, len);
  ADV_TRACE(s, "text_set_color %d, %s, %06X, %06X", entry, name, text, edge);
  return 1;
}

int AdvCmd_get_text(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const uint32_t nameVar = uint32_t(args[0]);
  const uint32_t voiceVar = uint32_t(args[1]);
  const uint32_t textVar = uint32_t(args[2]);
  // All three arguments are tested before the first store, so a wrong type leaves every variable
  // unchanged.
  if (!args.IsStringVariable(0) || !args.IsStringVariable(1) || !args.IsStringVariable(2)) {
    AdvLogError(s, SJIS("Get Tex : string型以外の型を指定しました。"));
    AdvSetResult(s, 0);
    return 0;
  }
  const AdvTextWindowState& w = AdvTextWindowOf();
  // The mask drops the top four bits of the argument: 0x30000005 becomes 5.
  AdvStoreString(s, nameVar & 0x0FFFFFFFu, w.name, strnlen(w.name, sizeof w.name));
  AdvStoreString(s, voiceVar & 0x0FFFFFFFu, w.voice, strnlen(w.voice, sizeof w.voice));
  AdvStoreString(s, textVar & 0x0FFFFFFFu, w.text, strnlen(w.text, sizeof w.text));
  ADV_TRACE(s, "Get Text %s %s %s", w.name, w.voice, w.text);
  return AdvResult(s, 1);
}

int AdvCmd_text_redraw(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvTextWindowState& w = AdvTextWindowOf();
  AdvGlyphsShown().clear();
  // The list of shown glyphs is already cleared at this point, even when there is no message to
  // redraw.
  if (!w.initialised || w.textId == 0) return 1;
  w.waitLength = 0;
  if (w.kind == 1) {
    s->window.mode = 2;
    // During a skip the old pixels are not painted over before the page is drawn.
    if (!AdvVmSkipping(s)) {
      const uint32_t paint = AdvTextSettingsOf().paintColour;
      if (KivSprite* sp = AdvTextSprite(w.nameGraphic)) gKiv.KivSpritePaint(sp, nullptr, paint);
      if (KivSprite* sp = AdvTextSprite(w.textGraphic)) gKiv.KivSpritePaint(sp, nullptr, paint);
    }
    AdvTextDrawPage(ctx);
  } else {
    AdvTextTakeFontColors(ctx);
    // Drawing may change the working colours, so the pair taken from the font is put back
    // afterwards.
    const uint32_t keep[2] = {w.colour[0], w.colour[1]};
    AdvTextDrawMessage(ctx, w.nameId, w.textId, 1);
    w.colour[0] = keep[0];
    w.colour[1] = keep[1];
    // Applies the reveal 64 past the message's length, the margin AdvTextDrawPixels adds to its
    // own result, so the redrawn text is fully visible at once.
    AdvRevealApply(AdvTextSprite(w.textGraphic), AdvTextRevealOf(), w.revealLength + 64);
  }
  AdvTextPlaceIcon(ctx);
  ADV_TRACE(s, "text_redraw");
  ctx->history.recordingOff = 0;  // backlog: a redraw records nothing and leaves recording on
  return 1;
}

int AdvCmd_text_cat(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvTextWindowState& w = AdvTextWindowOf();
  AdvDumpScriptPoint(ctx);
  if (AdvVmGetRunContext() == ADV_RUN_MAIN) {
    s->latch.armed = 0;
    s->latch.latched = 0;
  }
  AdvTextSettingsOf().wTextCompleted = 0;
  std::vector<AdvGlyphRect>& shown = AdvGlyphsShown();
  const std::vector<AdvGlyphRect>& current = AdvGlyphsCurrent();
  // Moves the glyphs of the text on screen to the shown list before the append, because drawing
  // clears the current list. The reveal length then counts both parts.
  shown.insert(shown.end(), current.begin(), current.end());
  const uint32_t voiceId = uint32_t(args[0]);
  const uint32_t nameId = uint32_t(args[1]);
  const uint32_t textId = uint32_t(args[2]);
  const int32_t time = args[3];
  if (!w.initialised) return AdvTextRefuse(s, "text_cat");
  w.voiceId = voiceId;
  w.nameId = nameId;
  // The window takes historyTextId as its text id; the id of the appended piece goes only to
  // AdvTextAppendMessage.
  w.textId = w.historyTextId;
  s->window.mode = 0x10001;
  w.givenTime = time;
  w.external = 0;
  AdvTextTakeFontColors(ctx);
  const int32_t before = w.revealLength;
  AdvTextAppendMessage(ctx, nameId, textId);
  gKiv.KivFontSetColor(w.colour[0], w.colour[1]);
  SetTime(ctx, time);
  // Starts the reveal as far along as the old text reaches. With 100 before, 400 after and a time
  // of 2000, the offset is 500, so only the new part is revealed. The length test prevents a
  // division by zero.
  if (AdvRevealWholeSprite() && time != 0 && w.revealLength != 0)
    w.elapsedOffset = int32_t(float(before) / float(w.revealLength) * float(time));
  ctx->textWindow.autoOnce = 0;
  AdvTextRevealStep(ctx, 0);
  AdvTextShow(ctx, 1);
  if (AdvVmSkipping(s)) AdvActionClearReserve(ctx);
  AdvTextPlaceIcon(ctx);
  AdvScriptPointPush(s);
  s->vm.yield = 1;
  ADV_TRACE(s, "text_cat  %s", w.text);
  ctx->history.recordingOff = 0;  // backlog: the appended text records nothing, recording stays on
  return 1;
}
