// Command group 0x10: screen shake, flash, snow, petals, the screen raster wave and their stop.
#include "ostrel/engine/handlers.h"
#include "ostrel/graphics/screen_fx.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ostrel/engine/ease.h"
#include "ostrel/engine/hooks.h"
#include "ostrel/engine/script.h"
#include "ostrel/graphics/graph_internal.h"
#include "ostrel/interface/text_window.h"

using namespace advgraph;

namespace {

uint32_t Now() { return gKiv.KivtimeGetTime(); }
uint32_t Rand() { return static_cast<uint32_t>(gKiv.KivRandomEx()); }

// Falls back to the context's own render list when the call is unavailable or returns null, so ctx
// must not be null.
KivRenderList* ActiveList(AdvContext* ctx) {
  KivRenderList* list = AdvKivHas("KivRenderGetActive") ? gKiv.KivRenderGetActive() : nullptr;
  return list ? list : ctx->renderList;
}

// Pass the full array size, not the fall's count, because snow and sakura create every sprite
// whatever the count. Clearing each handle makes a second call harmless.
void ReleaseFall(AdvContext* ctx, AdvFallState& f, int n) {
  KivRenderList* list = ActiveList(ctx);
  for (int i = 0; i < n; i++) {
    if (f.flakes[i].sprite) gKiv.KivSpriteRelease(list, f.flakes[i].sprite);
    f.flakes[i].sprite = nullptr;
  }
}

// A fall duration that is never zero or negative (a tiny screen with a wide sway could make it so).
int32_t FallDuration(int64_t d) { return d >= 1 ? AdvWrap(d) : 1; }

// Places a flake of mode 0 above the screen with its fall time.
void PlaceFlake(AdvFallFlake& f, int32_t sway, int32_t cellHeight, int32_t k, int32_t d, int32_t F, bool petal) {
  // On an 800x600 screen, x runs from -200 to 999, so flakes also start beyond both side edges.
  // With a cell height of 16, startY lies between -1215 and -16 and endY is 616.
  const int32_t W = ScreenWidth() > 0 ? ScreenWidth() : 1;
  const int32_t H = ScreenHeight() > 0 ? ScreenHeight() : 1;
  const uint32_t span = static_cast<uint32_t>(W + W / 2);
  const int32_t x = static_cast<int32_t>(Rand() % (span ? span : 1u)) - ((W / 2) >> 1);
  f.targetX = x;
  f.startX = AdvWrap(int64_t(x) - sway);
  f.endY = H + cellHeight;
  f.startY = -static_cast<int32_t>(Rand() % static_cast<uint32_t>(2 * H)) - cellHeight;
  const int64_t fall = int64_t(f.endY) - f.startY;
  // The time grows with the distance, so flakes starting higher do not fall faster. For snow with
  // sway 1, F is 511 and k is 11: a fall of 632 takes 6952 for d = 0 and 5930 for d = 2.
  f.duration = petal ? FallDuration(fall * 10 - 1024 * d) : FallDuration(fall * k - int64_t(d) * F);
  f.startTime = Now();
  gKiv.KivSpriteSetPos(f.sprite, static_cast<float>(f.startX), static_cast<float>(f.startY), 0.0f);
}

int32_t CellHeight(KivSprite* sp) {
  KivSpriteInfo info{};
  gKiv.KivSpriteGetInfo(sp, &info);
  return info.cellHeight;
}

// The limit keeps 512 - |sway| from going negative in the callers. At the limit F is 0 and snow's
// k is 1, its smallest value.
int32_t ClampSway(int32_t sway) {
  if (sway > 512) return 512;
  if (sway < -512) return -512;
  return sway;
}

struct FallArgs {
  int32_t file, mode, sway, count;
};

// The arguments of snow or sakura: releases a running fall of the same kind and clamps the count
// (0 gives 1) and the sway.
FallArgs FallBegin(AdvContext* ctx, const AdvArgs& args, AdvFallState& f, int total, uint32_t bit) {
  // The old fall is dropped before the new picture is loaded, so a failed load leaves no fall at
  // all.
  FallArgs a;
  a.file = args[0];
  a.mode = args[1];
  a.sway = ClampSway(args[2]);
  a.count = args[3];
  if (f.state != 0 || (ctx->effects.running & bit)) {
    ReleaseFall(ctx, f, total);
    std::memset(&f, 0, sizeof f);
    ctx->effects.running &= ~bit;
  }
  // The unsigned compare turns a negative count into the full total, so -1 means all flakes.
  if (static_cast<uint32_t>(a.count) > uint32_t(total)) a.count = total;
  if (a.count == 0) a.count = 1;
  return a;
}

// The falling step shared by snow and petals. Returns 1 when the effect ended.
int FallUpdate(AdvContext* ctx, AdvFallState& f, int total, bool petals) {
  // State 1 is falling and state 2 is falling while fading out after AdvCmd_effect_stop. Only the
  // first count sprites are coloured and moved, but the end releases all of them.
  if (f.state == 0) return 1;  // a running bit without a fall behind it
  const uint32_t now = Now();
  const int count = static_cast<uint32_t>(f.count) > uint32_t(total) ? total : f.count;
  if (f.state == 2) {
    const uint32_t e = std::min(now - f.stopStart, f.stopDuration);
    uint32_t colour = 0xFFFFFFFFu;
    // A stop time of 0 skips the division and then meets the end test below, so the fall vanishes
    // on this update. Halfway through a stop, left is 0.5 and the alpha is 127, giving 0x7FFFFFFF.
    if (f.stopDuration != 0) {
      const float left = 1.0f - static_cast<float>(e) / static_cast<float>(f.stopDuration);
      colour = 0xFFFFFFu | ((static_cast<uint32_t>(AdvTruncSat(left * 255.0f)) & 0xFFu) << 24);
    }
    for (int i = 0; i < count; i++)
      if (f.flakes[i].sprite) gKiv.KivSpriteSetColor(f.flakes[i].sprite, colour);
    if (e >= f.stopDuration) {
      ReleaseFall(ctx, f, total);
      std::memset(&f, 0, sizeof f);
      return 1;
    }
  }
  for (int i = 0; i < count; i++) {
    AdvFallFlake& fl = f.flakes[i];
    if (!fl.sprite) continue;
    // Petals step through eight cells, wrapping from 7 to 0. This comes before the duration test,
    // so petals that were never placed still turn.
    if (petals && now - fl.cellTime >= fl.cellInterval) {
      fl.cellIndex = static_cast<int16_t>((fl.cellIndex + 1) & 7);
      gKiv.KivSpriteRectSetPos(fl.sprite, fl.cellIndex, 0);
      fl.cellTime = now;
    }
    if (fl.duration <= 0) continue;  // never placed (a mode other than 0)
    // Unsigned subtraction keeps the elapsed time right when the clock wraps. The minimum stops
    // the flake exactly at its end, which the restart test below relies on.
    const uint32_t e = std::min(now - fl.startTime, static_cast<uint32_t>(fl.duration));
    const float t = static_cast<float>(e) / static_cast<float>(fl.duration);
    // The phase advances once per update, not by time, so the swing's speed follows the update
    // rate. It adds up to 50 to the straight drift from startX to targetX.
    const int32_t p = fl.phase++;
    const int32_t dx = AdvTruncSat(static_cast<float>(fl.targetX - fl.startX) * t) -
                       AdvTruncSat(AdvSineTable[p & 0x1FF] * -50.0f);
    const int32_t dy = AdvTruncSat(static_cast<float>(fl.endY - fl.startY) * t);
    gKiv.KivSpriteSetOffsetPos(fl.sprite, dx, dy);
    // The flake starts again from the same place with the same duration; no new random position is
    // drawn.
    if (e == static_cast<uint32_t>(fl.duration)) fl.startTime = now;
  }
  return 0;
}

// A null graphic is accepted, so callers may pass empty layers or a window without a base.
void ShakeChannels(AdvGraphic* g, int32_t x, int32_t y) {
  if (!g) return;
  g->frame.shake[0] = x;
  g->frame.shake[1] = y;
}

// The shake's end: channels zeroed, its script point given back, its fields cleared.
int ShakeEnd(AdvContext* ctx) {
  for (int n = 0; n < kAdvSceneLayers; n++) ShakeChannels(ctx->layers[n].lpImage, 0, 0);
  if (ctx->fx.screen.shake.targets & 0x1) ShakeChannels(AdvTextWindowOf().base, 0, 0);
  // Flag 0x1 in effects.flags records that the shake holds a script point. Testing it keeps pushes
  // and pops paired, as an endless shake never pushed one.
  if (ctx->effects.flags & 0x1u) {
    AdvScriptPointPop(&ctx->script);
    ctx->effects.flags &= ~0x1u;
  }
  std::memset(&ctx->fx.screen.shake, 0, sizeof ctx->fx.screen.shake);
  return 1;
}

}  // namespace


// A duration of -1 shakes without end: it ignores the skip test, pushes no script point and lets
// the script go on. Any other duration pushes a point and yields.
int AdvCmd_shake(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvShakeState& sh = ctx->fx.screen.shake;
  const int32_t mode = args[0];
  const int32_t amplitude = args[1];
  const int32_t duration = args[2];
  const int32_t targets = args[3];
  if (duration != -1 && (!TransitionsOn() || AnySkip(s))) {
    ADV_TRACE(s, "shake off");
    return 1;
  }
  sh.mode = mode;
  sh.amplitude = amplitude;
  sh.duration = duration;
  sh.targets = targets;
  sh.start = Now();
  sh.curDuration = duration;
  sh.state = 1;
  ctx->effects.running |= 0x1u;
  if (duration != -1) {
    // A shake still holding its script point gives it back first, so a restart never leaves two on
    // the stack.
    if (ctx->effects.flags & 0x1u) AdvScriptPointPop(s);
    ctx->effects.flags |= 0x1u;
    AdvScriptPointPush(s);
    s->vm.yield = 1;
  }
  ADV_TRACE(s, "shake %d, %d, %d, %d", mode, amplitude, duration, targets);
  return 1;
}

// Returns 1 once the shake has ended and 0 while it runs. The amplitude shrinks linearly over
// curDuration, which AdvCmd_effect_stop replaces to fade even an endless shake.
int AdvScreenShakeUpdate(AdvContext* ctx) {
  AdvShakeState& sh = ctx->fx.screen.shake;
  AdvScript* s = &ctx->script;
  int64_t A = int64_t(sh.amplitude) * 2;
  const uint32_t e = std::min(Now() - sh.start, static_cast<uint32_t>(sh.curDuration));
  if (sh.curDuration != -1) {
    // This has to come before the division by curDuration.
    if (sh.curDuration == 0) return ShakeEnd(ctx);
    const float left = 1.0f - static_cast<float>(e) / static_cast<float>(static_cast<uint32_t>(sh.curDuration));
    A = AdvTruncSat(static_cast<float>(A) * left);
    if (A == 0) A = 1;
    if (e >= static_cast<uint32_t>(sh.curDuration) || AnySkip(s)) return ShakeEnd(ctx);
  }
  // An amplitude below one (0 or negative) gives no offset at all.
  auto r = [A]() -> int32_t {
    // An amplitude of 10 gives A = 20 and offsets from -10 to 9. Halfway through a timed shake A
    // is 10 and the range is -5 to 4. A = 1 gives only 0.
    if (A < 1) return 0;
    const uint32_t a = static_cast<uint32_t>(A);
    return static_cast<int32_t>(Rand() % a - a / 2);
  };
  auto pair = [&](int32_t* x, int32_t* y) {
    *x = *y = 0;
    if (sh.mode == 0) {
      *y = r();
    } else if (sh.mode == 1) {
      *x = r();
    } else if (sh.mode == 2) {
      *x = r();
      *y = r();
    }
  };
  int32_t x = 0, y = 0;
  if (sh.targets & 0x1) {
    // The message window's base graphic (none before text_set_base).
    pair(&x, &y);
    ShakeChannels(AdvTextWindowOf().base, x, y);
  }
  // With target bit 0x2, one offset is drawn here and shared by the layers, so the scene moves as
  // a whole. Without it, the loop draws a new offset for each unlocked layer that has an image.
  if (sh.targets & 0x2) pair(&x, &y);
  for (int n = 0; n < kAdvSceneLayers; n++) {
    AdvLayer& l = ctx->layers[n];
    if (!l.lpImage || (l.flags & kAdvLayerLocked)) continue;
    if (!(sh.targets & 0x2)) pair(&x, &y);
    ShakeChannels(l.lpImage, x, y);
  }
  return 0;
}

// Covers the screen with a sprite of one colour and records its start and duration. It yields even
// when transitions are off or a skip is active.
int AdvCmd_flush(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvEffectState& fx = ctx->effects;
  const uint32_t r = static_cast<uint32_t>(args[0]) & 0xFFu;
  const uint32_t g = static_cast<uint32_t>(args[1]) & 0xFFu;
  const uint32_t b = static_cast<uint32_t>(args[2]) & 0xFFu;
  const int32_t duration = args[3];
  if (!TransitionsOn() || AnySkip(s)) {
    ADV_TRACE(s, "flush off");
  } else {
    KivRenderList* list = ActiveList(ctx);
    // A flash still on screen is released first, because timedSprite holds a single handle.
    if (fx.timedSprite) gKiv.KivSpriteRelease(list, fx.timedSprite);
    fx.timedSprite = gKiv.KivSpriteCreate(list, ScreenWidth(), ScreenHeight(), 0);
    // The alpha is always full: 255, 128, 0 gives 0xFFFF8000. Each part was cut to its low eight
    // bits above.
    const uint32_t colour = 0xFF000000u | r << 16 | g << 8 | b;
    if (fx.timedSprite) {
      gKiv.KivSpriteViewCtrl(fx.timedSprite, 1);
      gKiv.KivSpritePaint(fx.timedSprite, nullptr, colour);
    }
    fx.timedDuration = static_cast<uint32_t>(duration);
    fx.timedStart = Now();
    // Flag 0x2 marks the script point held by the flash, apart from the shake's 0x1. An earlier
    // one is popped so that only one is held.
    if (fx.flags & 0x2u) AdvScriptPointPop(s);
    fx.flags |= 0x2u;
    fx.running |= 0x2u;
    AdvScriptPointPush(s);
    ADV_TRACE(s, "flush 0x%06X", colour & 0xFFFFFFu);
  }
  s->vm.yield = 1;
  return 1;
}

// Creates every flake at once; count only limits how many FallUpdate moves. The state and running
// bit are set last, so a failed load never leaves a fall marked as running.
int AdvCmd_snow(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvFallState& f = ctx->fx.screen.snow;
  FallArgs a = FallBegin(ctx, args, f, kAdvSnowFlakes, 0x4u);
  const int32_t file = a.file, mode = a.mode, count = a.count;
  // A sway of 0 becomes 1. The stored value is the adjusted one, so restoring a save gives the
  // same fall.
  const int32_t sway = a.sway == 0 ? 1 : a.sway;
  AdvArgName decoded;
  const char* name = args.Name(0, decoded, 1);
  const int32_t F = 512 - std::abs(sway);
  const int32_t k = F / 51 + 1;
  for (int i = 0; i < kAdvSnowFlakes; i++) {
    // Flakes are dealt into three groups that differ in priority (4990, 4980, 4970), picture cell
    // and fall time.
    const int32_t d = i % 3;
    AdvFallFlake& fl = f.flakes[i];
    fl.sprite = AdvSpriteCreateFromName(name, ScreenWidth(), ScreenHeight(), 4990 - 10 * d, false);
    if (!fl.sprite) {
      AdvLogError(s, SJIS("[%d]スプライトの読み込みに失敗。[%s]"), s->vm.pc, Name33(name).text);
      // The flakes made so far belong to nobody once the command fails: they go too.
      ReleaseFall(ctx, f, kAdvSnowFlakes);
      std::memset(&f, 0, sizeof f);
      return 0;
    }
    gKiv.KivSpriteViewCtrl(fl.sprite, 1);
    fl.phase = static_cast<int32_t>(Rand() & 0x1FFu);
    if (mode == 0) {
      PlaceFlake(fl, sway, CellHeight(fl.sprite), k, d, F, false);
      gKiv.KivSpriteRectSetPos(fl.sprite, d, 0);
    }
  }
  f.file = file;
  f.mode = mode;
  f.count = count;
  f.sway = sway;
  f.state = 1;
  ctx->effects.running |= 0x4u;
  ADV_TRACE(s, "snow %s, %d, %d, %d", Name33(name).text, mode, sway, count);
  return 1;
}

// Loads the sheet once and cuts each petal from a random row of it. The sheet is only a source, so
// it is released on success and when a copy fails.
int AdvCmd_sakura(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvFallState& f = ctx->fx.screen.sakura;
  FallArgs a = FallBegin(ctx, args, f, kAdvSakuraPetals, 0x8u);
  const int32_t file = a.file, mode = a.mode, count = a.count, sway = a.sway;
  AdvArgName decoded;
  const char* name = args.Name(0, decoded, 1);
  KivRenderList* list = ActiveList(ctx);
  KivSprite* sheet = AdvSpriteCreateFromName(name, ScreenWidth(), ScreenHeight(), 5000, false);
  if (!sheet) {
    AdvLogError(s, "sakura graphic load error [%s]", Name33(name).text);
    return 0;
  }
  KivSpriteInfo info{};
  gKiv.KivSpriteGetInfo(sheet, &info);
  const int32_t ch = info.cellHeight > 0 ? info.cellHeight : 1;
  // An image 128 high with cells of 32 gives 4 rows. Both values are kept at 1 or more, because
  // they serve as divisors here and in the random pick below.
  const int32_t rows = info.imageHeight / ch > 0 ? info.imageHeight / ch : 1;
  const int32_t F = 512 - std::abs(sway);
  for (int i = 0; i < kAdvSakuraPetals; i++) {
    const int32_t d = i % 3;
    // The three groups are scaled to 0.5, 0.75 and 1.0 for d = 0, 1 and 2.
    const float scale = 1.0f - static_cast<float>(2 - d) * 0.25f;
    const int32_t row = static_cast<int32_t>(Rand() % static_cast<uint32_t>(rows));
    const KivRect src{0, row * ch, info.imageWidth, row * ch + ch};
    const KivRect dst{0, 0, AdvTruncSat(static_cast<float>(info.imageWidth) * scale),
                      AdvTruncSat(static_cast<float>(ch) * scale)};
    AdvFallFlake& fl = f.flakes[i];
    fl.sprite = gKiv.KivSpriteCopy(list, sheet, &src, &dst, (500 - d) * 10);
    if (!fl.sprite) {
      AdvLogError(s, "sakura graphic load error [%s]", Name33(name).text);
      ReleaseFall(ctx, f, kAdvSakuraPetals);
      std::memset(&f, 0, sizeof f);
      gKiv.KivSpriteRelease(list, sheet);
      return 0;
    }
    gKiv.KivSpriteViewCtrl(fl.sprite, 1);
    fl.phase = static_cast<int32_t>(Rand() & 0x1FFu);
    // The 0 stands in for k, which PlaceFlake does not use for petals. The cell height comes from
    // the scaled copy, not from the sheet.
    if (mode == 0) PlaceFlake(fl, sway, CellHeight(fl.sprite), 0, d, F, true);
    fl.cellIndex = 0;
    // A random interval of 50 to 99 keeps the petals from turning in step.
    fl.cellInterval = Rand() % 50u + 50u;
    fl.cellTime = fl.startTime = Now();
  }
  gKiv.KivSpriteRelease(list, sheet);
  f.file = file;
  f.mode = mode;
  f.count = count;
  f.sway = sway;
  f.state = 1;
  ctx->effects.running |= 0x8u;
  ADV_TRACE(s, "sakura %s, %d, %d, %d", Name33(name).text, mode, sway, count);
  return 1;
}

int AdvSnowUpdate(AdvContext* ctx) { return FallUpdate(ctx, ctx->fx.screen.snow, kAdvSnowFlakes, false); }
int AdvSakuraUpdate(AdvContext* ctx) { return FallUpdate(ctx, ctx->fx.screen.sakura, kAdvSakuraPetals, true); }

// Starts the wave at the priority of the given layer. Percentages become fractions, so 50 is
// passed as 0.5.
int AdvCmd_raster(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvRasterArgs& a = ctx->fx.screen.raster;
  a.layer = args[0];
  a.percentX = args[1];
  a.percentY = args[2];
  a.time = args[3];
  ctx->effects.running |= 0x10u;
  ctx->effects.rasterState = 1;
  int32_t priority = AdvLayerPriority(ctx, a.layer);
  struct {
    uint32_t period;
    float x, y;
  } params{static_cast<uint32_t>(a.time), static_cast<float>(static_cast<uint32_t>(a.percentX)) * 0.01f,
           static_cast<float>(static_cast<uint32_t>(a.percentY)) * 0.01f};
  static_assert(sizeof params == 12);
  gKiv.KivSetFxEffect(&priority, KIV_FX_SCREEN | KIV_FX_RASTER, 1, static_cast<uint32_t>(a.time), &params);
  ADV_TRACE(s, "raster %d, %d, %d, %d", a.layer, a.percentX, a.percentY, a.time);
  s->vm.yield = 1;
  return 1;
}

// Moves running effects from state 1 to state 2 and lets their updates finish them over the given
// time. Effects already stopping are left alone, so a second call does not restart a fade.
int AdvCmd_effect_stop(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvEffectState& fx = ctx->effects;
  AdvScreenFxState& st = ctx->fx.screen;
  const int32_t flags = args[0];
  int32_t time = args[1];
  if (AnySkip(s)) {
    ADV_TRACE(s, "effect_stop skip");
    // Time 0 makes the shake and the falls end on their next update.
    time = 0;
  } else {
    ADV_TRACE(s, "effect_stop %d, %d", flags, time);
  }
  const uint32_t now = Now();
  if (flags & 0x1) {
    if (fx.flags & 0x2u) {
      AdvScriptPointPop(s);
      fx.flags &= ~0x2u;
    }
    if (st.shake.state == 1) {
      st.shake.state = 2;
      st.shake.start = now;
      // The start and curDuration are replaced together, so the shake fades from its full
      // amplitude over the new time. The original duration field is kept.
      st.shake.curDuration = time;
      if (fx.flags & 0x1u) {
        // The script gets its point back now, not when the fade ends. Clearing the flag stops
        // ShakeEnd from popping it again.
        AdvScriptPointPop(s);
        fx.flags &= ~0x1u;
      }
    }
  }
  for (AdvFallState* f : {flags & 0x4 ? &st.snow : nullptr, flags & 0x8 ? &st.sakura : nullptr}) {
    if (f && f->state == 1) {
      f->state = 2;
      f->stopStart = now;
      f->stopDuration = static_cast<uint32_t>(time);
    }
  }
  if ((flags & 0x10) && fx.rasterState == 1) {
    fx.rasterState = 2;
    // The priority is worked out again from the layer stored by AdvCmd_raster, since the stop call
    // needs one as well.
    int32_t priority = AdvLayerPriority(ctx, st.raster.layer);
    gKiv.KivSetFxEffect(&priority, KIV_FX_SCREEN | KIV_FX_RASTER, 2, static_cast<uint32_t>(time), nullptr);
  }
  return 1;
}

void AdvScreenEffectRelease(AdvContext* ctx) {
  AdvHookNote("AdvScreenEffectRelease");
  AdvEffectState& fx = ctx->effects;
  if (fx.running & 0x4u) ReleaseFall(ctx, ctx->fx.screen.snow, kAdvSnowFlakes);
  if (fx.running & 0x8u) ReleaseFall(ctx, ctx->fx.screen.sakura, kAdvSakuraPetals);
  if ((fx.running & 0x2u) && fx.timedSprite) gKiv.KivSpriteRelease(ActiveList(ctx), fx.timedSprite);
  if (fx.running & 0x10u) {
    int32_t priority = 0;
    gKiv.KivReleaseFxEffect(&priority, KIV_FX_SCREEN);
  }
  if ((fx.flags & 0x3u) && !AdvVmSkipping(&ctx->script)) AdvScriptPointPop(&ctx->script);
  // The clearing comes last because the releases above depend on the running bits and sprite
  // handles it wipes.
  std::memset(&fx, 0, sizeof fx);
  std::memset(&ctx->fx.screen, 0, sizeof ctx->fx.screen);
}

// The running effects (state 1) and their arguments in save order.
bool AdvScreenEffectBlockCapture(AdvContext* ctx, AdvSaveWriter& w) {
  // A null context still writes the word of bits, so the restore can read the block as one with no
  // effects.
  if (!ctx) {
    w.s32(0);
    return w.ok();
  }
  const AdvScreenFxState& fx = ctx->fx.screen;
  const int32_t rasterState = ctx->effects.rasterState;
  // Effects that are fading out are not saved, and neither is the flash, whose bit 0x2 is never
  // set here.
  int32_t bits = 0;
  if (fx.shake.state == 1) bits |= 0x1;
  if (fx.snow.state == 1) bits |= 0x4;
  if (fx.sakura.state == 1) bits |= 0x8;
  if (rasterState == 1) bits |= 0x10;
  w.s32(bits);
  if (bits & 0x1) {
    w.s32(fx.shake.mode);
    w.s32(fx.shake.amplitude);
    w.s32(fx.shake.duration);
    w.s32(fx.shake.targets);
  }
  for (const AdvFallState* f : {bits & 0x4 ? &fx.snow : nullptr, bits & 0x8 ? &fx.sakura : nullptr}) {
    if (!f) continue;
    // The count is written before the sway, the reverse of the command's arguments; the restore
    // swaps them back.
    w.s32(f->file);
    w.s32(f->mode);
    w.s32(f->count);
    w.s32(f->sway);
  }
  if (bits & 0x10) {
    w.s32(fx.raster.layer);
    w.s32(fx.raster.percentX);
    w.s32(fx.raster.percentY);
    w.s32(fx.raster.time);
  }
  return w.ok();
}

// Reads the whole block first; only a complete one restarts its effects (each command run again
// with the saved arguments in the order of its arguments).
bool AdvScreenEffectBlockRestore(AdvContext* ctx, AdvSaveReader& r) {
  const int32_t bits = r.s32();
  int32_t v[4][4] = {};
  // This order must match the order of writing. Bits 0x5, for example, are followed by four words
  // for the shake and then four for snow.
  static constexpr int32_t kBits[4] = {0x1, 0x4, 0x8, 0x10};
  for (int e = 0; e < 4; e++)
    if (bits & kBits[e])
      for (int32_t& x : v[e]) x = r.s32();
  // 0x1D is the sum of the four known bits, so a block with any other bit is refused before an
  // effect starts.
  if (!r.ok() || (bits & ~0x1D) != 0) {
    if (ctx) AdvLogError(&ctx->script, "load error : screen effects");
    return false;
  }
  // Without a context the block is still read in full, which leaves the reader at the data that
  // follows.
  if (!ctx) return true;
  AdvScript* s = &ctx->script;
  if (bits & 0x1) AdvCmd_shake(ctx, AdvArgs(s, {v[0][0], v[0][1], v[0][2], v[0][3]}));
  // The last two values are swapped because the block holds count then sway, while the command
  // takes sway then count.
  if (bits & 0x4) AdvCmd_snow(ctx, AdvArgs(s, {v[1][0], v[1][1], v[1][3], v[1][2]}));
  if (bits & 0x8) AdvCmd_sakura(ctx, AdvArgs(s, {v[2][0], v[2][1], v[2][3], v[2][2]}));
  if (bits & 0x10) AdvCmd_raster(ctx, AdvArgs(s, {v[3][0], v[3][1], v[3][2], v[3][3]}));
  return true;
}
