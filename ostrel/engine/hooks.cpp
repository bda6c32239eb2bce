// The frame's calls into the other subsystems that live here: the click latch reset, the per-frame
// clear of the graphics' offsets, the test recorder and the poll overrides.
#include "ostrel/engine/hooks.h"

#include <cstring>

#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/toolbox.h"
#include "ostrel/interface/buttons.h"
#include "ostrel/interface/text_window.h"

namespace {
AdvHookRecorder gRecorder = nullptr;
int gButtonPoll = -1;
int gSystemButtonPoll = -1;
inline void Note(const char* name) {
  if (gRecorder) gRecorder(name);
}
}  // namespace

void AdvSetHookRecorderForTests(AdvHookRecorder recorder) { gRecorder = recorder; }
void AdvHookNote(const char* name) { Note(name); }
void AdvSetPollOverrideForTests(int buttonPoll, int systemButtonPoll) {
  gButtonPoll = buttonPoll;
  gSystemButtonPoll = systemButtonPoll;
}
int AdvPollOverride(int which) { return which == 0 ? gButtonPoll : gSystemButtonPoll; }

// ---- message window and interface ---------------------------------------------------------
void AdvClickLatchReset(AdvContext* ctx) {
  Note("AdvClickLatchReset");
  ctx->script.latch.armed = 0;
  ctx->script.latch.latched = 0;
  ctx->script.latch.reporting = 1;
  ctx->script.window.reveal[0] = 0;
  ctx->script.window.reveal[1] = 0;
  ctx->textWindow.reveal[0] = 0;
  ctx->textWindow.reveal[1] = 0;
}

void AdvToolboxHooksInstall() {
  AdvToolboxHooks& h = AdvToolboxHook();
  h.textSelectIcon = &AdvTextSelectIcon;
  h.textEndWait = &AdvTextEndWait;
  h.tipsCallEnd = &AdvTipsCallEnd;
  h.buttonIcon = &AdvButtonSprite;
}

// ---- layers, effects, actions, animations ------------------------------------------------
void AdvGraphicClearOffsets(AdvContext*) {
  Note("AdvGraphicClearOffsets");
  AdvGraphicClearAnimDeltas();
}
