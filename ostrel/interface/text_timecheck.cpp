// The text time-check task: a sample text revealed on a sprite of its own, over and over, at the
// player's text speed with the auto-mode pause between the rounds, so that a settings screen can
// preview both speeds. A platform task, first child of the engine's task; its state lives in a
// record the task's data block points to.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "ostrel/engine/handlers.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/script.h"
#include "ostrel/engine/vm.h"
#include "ostrel/interface/text_window.h"
#include "ostrel/sound/sound.h"

namespace {

// Cycles a sample text through timed reveals on its own sprite. AdvTextTimeCheckTask draws the
// text once and stores its glyph rectangles and reveal length here; Start then hands over to Wait,
// and Wait and Reveal pass control to each other until End frees the record. The pause field also
// tells the phases apart: it is non-zero while the finished text rests and zero while a reveal
// runs, which the refresh command relies on. The window state holds the one task handle through
// which the commands reach this record.
struct TimeCheck {
  KivSprite* sprite = nullptr;
  int32_t x = 0, y = 0;
  int32_t pause = 0;
  uint32_t pauseStart = 0;
  int32_t revealLength = 0;
  int32_t t = 0;
  int32_t running = 0;
  int32_t fontSize = 24, fontType = 0, fontEffect = 0;
  std::string text;
  uint32_t revealStart = 0;
  AdvRevealBuffer reveal;
  std::vector<AdvGlyphRect> glyphs;
};

// The task's data block (zero-filled by the platform).
struct TimeCheckData {
  // Only a pointer, because the block is raw zeroed memory: the string and vectors of the record
  // need a real constructor and destructor. Null means no record, and the steps then do nothing.
  TimeCheck* state;
};


void HookEnd() {
  if (AdvTaskData* td = AdvGetTaskData()) AdvVoiceHookEnd(&td->context);
}

int Reveal(void* data);

int Wait(void* data) {
  TimeCheck* tc = static_cast<TimeCheckData*>(data)->state;
  if (!tc) return 1;
  const uint32_t now = gKiv.KivtimeGetTime();
  // Unsigned subtraction keeps the elapsed time right when the clock wraps. The first round has a
  // pause of 0 and passes at once.
  if (now - tc->pauseStart < uint32_t(std::max(tc->pause, 0))) return 1;
  tc->pause = 0;
  tc->revealStart = now;
  tc->reveal.bandHeight = tc->reveal.baseBandHeight;
  std::vector<AdvGlyphRect>& current = AdvGlyphsCurrent();
  // AdvRevealPrepare is given no glyph list, so the sample's list is lent to the engine-wide one
  // for this call. The second swap puts both back; without it the message window would be left
  // with the sample's glyphs.
  current.swap(tc->glyphs);
  AdvRevealPrepare(tc->sprite, tc->reveal);
  current.swap(tc->glyphs);
  gKiv.KivTaskChangeNext(&Reveal);
  return 1;
}

int Reveal(void* data) {
  TimeCheck* tc = static_cast<TimeCheckData*>(data)->state;
  if (!tc) return 1;
  AdvSystemData* sys = AdvTextSystem();
  const int32_t speed = sys ? sys->textSpeed : 50;
  const int32_t autoSpeed = sys ? sys->autoSpeed : 50;
  // Whole font sizes in the text, so the time grows with its length. With a length of 480, size 24
  // and speed 50, this is 20 and the reveal lasts 1000 clock units; an autoSpeed of 50 then gives
  // a pause of 20 * 50 + 500 = 1500.
  const int32_t perSize = tc->revealLength / std::max(tc->fontSize, 1);
  const int32_t D = perSize * speed;
  if (speed == 0 || D <= 0) {
    // No reveal animation (or nothing to time): the text stays shown.
    tc->t = tc->revealLength + 64;
    AdvRevealApply(tc->sprite, tc->reveal, tc->t);
    // At speed 0 the task stays in this step and reads the settings again on each pass, so a
    // changed speed sets the rounds going again. A text shorter than one font size has perSize 0
    // and rests for the flat 500.
    if (speed != 0) {
      tc->pause = perSize * autoSpeed + 500;
      tc->pauseStart = gKiv.KivtimeGetTime();
      gKiv.KivTaskChangeNext(&Wait);
    }
    HookEnd();
    return 1;
  }
  // Clamped to D, so a late pass ends exactly at revealLength + 64. In the example above, 500
  // elapsed units give 0.5 * 544 = 272.
  const uint32_t e = std::min(gKiv.KivtimeGetTime() - tc->revealStart, uint32_t(D));
  tc->t = int32_t(float(e) / float(D) * float(tc->revealLength + 64));
  AdvRevealApply(tc->sprite, tc->reveal, tc->t);
  if (e >= uint32_t(D)) {
    tc->pause = perSize * autoSpeed + 500;
    tc->pauseStart = gKiv.KivtimeGetTime();
    gKiv.KivTaskChangeNext(&Wait);
  }
  HookEnd();
  return 1;
}

int Start(void* data) {
  TimeCheck* tc = static_cast<TimeCheckData*>(data)->state;
  if (tc) tc->running = 1;
  gKiv.KivTaskChangeNext(&Wait);
  // Runs the first wait in this same pass. With no pause due, Wait replaces the step set above
  // with Reveal.
  return Wait(data);
}

int End(void* data) {
  auto* d = static_cast<TimeCheckData*>(data);
  TimeCheck* tc = d->state;
  if (!tc) return 1;
  if (tc->sprite) gKiv.KivSpriteRelease(gKiv.KivRenderGetActive(), tc->sprite);
  tc->sprite = nullptr;
  delete tc;
  // Cleared so that StateOf finds no record in a block whose record is gone.
  d->state = nullptr;
  return 1;
}

TimeCheck* StateOf(KivTask* task) {
  if (!task) return nullptr;
  auto* d = static_cast<TimeCheckData*>(gKiv.KivTaskGetTaskData(task));
  return d ? d->state : nullptr;
}


}  // namespace

KivTask* AdvTextTimeCheckTask(AdvContext* ctx, const char* text, int32_t x, int32_t y, int32_t width,
                              int32_t height) {
  AdvScript* s = AdvScriptOf(ctx);
  void* block = nullptr;
  KivTask* task = gKiv.KivTaskCreate(&Start, &End, int32_t(sizeof(TimeCheckData)), &block, KIV_TASK_CHILD, nullptr,
                                     "AdvTextTimeCheckTask");
  if (!task || !block) return nullptr;
  auto* tc = new TimeCheck;
  static_cast<TimeCheckData*>(block)->state = tc;
  // Copied, since the caller's buffer ends with the command while the task lives on.
  tc->text = text;
  tc->x = x;
  tc->y = y;
  tc->fontSize = std::max<int32_t>(gKiv.KivFontGetFontSize(), 1);
  tc->fontType = gKiv.KivFontGetType();
  tc->fontEffect = gKiv.KivFontGetEffect();
  // Rounds the width up to a multiple of 4, so 301 becomes 304. The sprite and the reveal buffer
  // get one font size more than this box width.
  const int32_t w4 = (width + 3) & ~3;
  const AdvTextLayoutSettings& L = AdvTextLayoutOf();
  tc->sprite = gKiv.KivSpriteCreate(gKiv.KivRenderGetActive(), AdvTextPow2(w4 + tc->fontSize), AdvTextPow2(height + L.heightOffset),
                                    ctx->engine.layerPriorityBase + 4866);
  if (tc->sprite) gKiv.KivSpriteSetPos(tc->sprite, float(x), float(y), 0.0f);
  AdvRevealAlloc(tc->reveal, w4 + tc->fontSize, height, AdvTextLineHeight(tc->fontSize, 0));
  uint32_t colour = 0xFFFFFFFFu, edge = 0xFF000000u;
  gKiv.KivFontGetColor(&colour, &edge);
  std::vector<AdvGlyphRect>& current = AdvGlyphsCurrent();
  std::vector<AdvGlyphRect> saved;
  // The engine's current glyphs are parked while the sample is drawn into that list, then restored
  // after the sample's own glyphs are taken out. The shown list is emptied and not restored.
  saved.swap(current);
  AdvGlyphsShown().clear();
  AdvTextDrawArgs a;
  a.boxWidth = w4;
  a.boxHeight = height;
  a.fontSize = tc->fontSize;
  a.colour = colour;
  a.edge = edge;
  a.reveal = &tc->reveal;
  a.current = &current;
  AdvTextDrawSprite(s, tc->sprite, tc->text.c_str(), a, &tc->revealLength);
  tc->glyphs.swap(current);
  current.swap(saved);
  if (tc->sprite) gKiv.KivSpriteViewCtrl(tc->sprite, 1);
  return task;
}

void AdvTextTimeCheckStop() {
  AdvTextWindowState& w = AdvTextWindowOf();
  if (!w.timeCheckTask) return;
  KivTask* task = w.timeCheckTask;
  // The handle is dropped before the task is freed, so the window never points at a freed task and
  // a second stop returns early.
  w.timeCheckTask = nullptr;
  gKiv.KivTaskFree(task);
  gKiv.KivTaskReProcess(task);
}

int AdvCmd_text_time_check_start(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const uint32_t textId = uint32_t(args[0]);
  const int32_t x = args[1];
  const int32_t y = args[2];
  const int32_t width = args[3];
  const int32_t height = args[4];
  if (width <= 0 || width > 8192 || height <= 0 || height > 8192) {
    AdvLogError(s, "text_time_check_start : bad size %d, %d", width, height);
    return 0;
  }
  // One spare byte, zeroed again after the read, keeps the text terminated even when it fills the
  // record. The text itself starts 4 bytes in.
  std::vector<uint8_t> record(kAdvTextBytes + 1, 0);
  AdvGetArgText(s, record.data(), textId, kAdvTextBytes);
  record[kAdvTextBytes] = 0;
  AdvGlyphsShown().clear();
  // A sample already running goes first: the window keeps one handle, and a task it no longer
  // holds would cycle its sprite on screen for good.
  AdvTextTimeCheckStop();
  KivTask* task = AdvTextTimeCheckTask(ctx, reinterpret_cast<const char*>(record.data() + 4), x, y, width, height);
  AdvTextWindowOf().timeCheckTask = task;
  ADV_TRACE(s, "text_time_check_start %d, %d, %d, %d", x, y, width, height);
  return task ? 1 : 0;
}

int AdvCmd_text_time_check_stop(AdvContext* ctx, const AdvArgs&) {
  AdvTextTimeCheckStop();
  ADV_TRACE(AdvScriptOf(ctx), "text_time_check_stop");
  return 1;
}

int AdvCmd_text_time_check_refresh(AdvContext* ctx, const AdvArgs&) {
  TimeCheck* tc = StateOf(AdvTextWindowOf().timeCheckTask);
  // Refreshes only while a reveal is running or held at speed 0; during a pause the sprite is left
  // as it is.
  if (!tc || tc->pause != 0 || !tc->sprite) return 1;
  int32_t w = 0, h = 0;
  uint32_t* px = gKiv.KivSpriteLock(tc->sprite, &w, &h);
  if (!px) return 1;
  // Clears the alpha byte and keeps the colour, so 0xFF336699 becomes 0x00336699. The apply below
  // then brings back what is visible at the current t.
  for (size_t i = 0, n = size_t(w) * size_t(h); i < n; i++) px[i] &= 0x00FFFFFFu;
  gKiv.KivSpriteUnlock(tc->sprite);
  tc->reveal.lastE = tc->reveal.lastT = -1;
  AdvRevealApply(tc->sprite, tc->reveal, tc->t);
  ADV_TRACE(AdvScriptOf(ctx), "text_time_check_refresh");
  return 1;
}
