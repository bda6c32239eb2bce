// The message window's pictures and page: the base picture behind the text and its alpha, the
// three click-wait icons (normal, skip, auto) with their cell animations and placement, the bound
// button group, and the novel page that collects the messages of a page one below the other.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ostrel/engine/handlers.h"
#include "ostrel/engine/boot.h"
#include "ostrel/engine/hooks.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/script.h"
#include "ostrel/engine/toolbox.h"
#include "ostrel/engine/vm.h"
#include "ostrel/interface/buttons.h"
#include "ostrel/interface/text_window.h"
#include "ostrel/save/save_state.h"
#include "ostrel/sound/sound.h"

namespace {

// Counts as "use the picture's own position" just when x and y both hold it; with one of the two
// set, AdvTextPictureLoad takes both as plain coordinates.
constexpr uint32_t kOwnPosition = 0x0FFFFFFF;
// The base picture takes this priority and the icons count down from it: icon 0 gets 4870, icon 1
// gets 4869 and icon 2 gets 4868.
constexpr int32_t kBasePriority = 4871;


void View(const AdvGraphic* g, int show) {
  if (KivSprite* sp = AdvTextSprite(g)) gKiv.KivSpriteViewCtrl(sp, show);
}

// Takes the pointer by reference so that the owner's slot is cleared together with the release; a
// second call on the same slot finds null and returns.
void ReleaseGraphic(AdvGraphic*& g, bool deferred) {
  if (!g) return;
  if (deferred) AdvGraphicReleaseDeferred(g);
  else AdvGraphicRelease(g);
  g = nullptr;
}

void ReleaseIcon(int n, bool deferred) {
  AdvTextWindowState& w = AdvTextWindowOf();
  // The animation was created on the icon's sprite, so it goes before the graphic that holds that
  // sprite. n is not checked here and must be 0 to 2.
  if (w.iconAnim[n]) gKiv.KivAnimationRelease(w.iconAnim[n]);
  w.iconAnim[n] = nullptr;
  ReleaseGraphic(w.icon[n], deferred);
  w.iconInfo[n] = KivSpriteInfo{};
  w.iconInterval[n] = 0;
}

void ReleasePage(bool deferred) {
  AdvTextWindowState& w = AdvTextWindowOf();
  ReleaseGraphic(w.pageGraphic, deferred);
}

// Forgets the collected text and cursors but keeps pageX, pageY and pageBottom. The page sprite's
// pixels stay as they are until a later AdvTextDrawPage.
void ClearPage(AdvTextWindowState& w) {
  w.pageHasName = 0;
  w.pageTextX = 0;
  w.pageCursor = 0;
  w.iconAnchorX = 0;
  w.iconAnchorY = 0;
  std::memset(w.pageText, 0, sizeof w.pageText);
}

// Appends to the page text; false (nothing appended) when it does not fit.
bool PageAppend(AdvTextWindowState& w, const char* text) {
  const size_t used = strnlen(w.pageText, sizeof w.pageText);
  const size_t add = std::strlen(text);
  // The sum must stay below the buffer size because the terminator needs a byte too: in a 16-byte
  // buffer with 10 bytes used, 5 more fit and 6 are refused.
  if (used + add >= sizeof w.pageText) return false;
  std::memcpy(w.pageText + used, text, add + 1);
  return true;
}

int32_t RubyExtra() { return AdvTextLayoutOf().noRubySpacing ? -2 : 1; }
int32_t IconRubyExtra() { return AdvTextLayoutOf().noRubySpacing ? 0 : 4; }
int32_t EffectExtra() { return gKiv.KivFontGetEffect() == 3 ? 2 : 0; }

}  // namespace

// ---- pictures ----------------------------------------------------------------------------------

KivSprite* AdvTextPictureSprite(AdvContext* ctx, uint32_t file, int32_t priority, char name[32],
                                AdvGraphicPreset* preset) {
  AdvScript* s = AdvScriptOf(ctx);
  std::memset(name, 0, 32);
  AdvGetArgFileName(s, name, file, 1);
  *preset = AdvGraphicPreset{};
  // The name is copied before the preset lookup, so a preset swaps the picture that gets loaded
  // while the caller still receives the name the script gave.
  char load[32];
  std::memcpy(load, name, sizeof load);
  if (AdvGraphicPresetFind(name, preset)) std::memcpy(load, preset->picture, sizeof load);
  return AdvSpriteCreateFromNameOnWorker(load, AdvBoot().screenWidth, AdvBoot().screenHeight, priority,
                                         AdvVmSkipping(s));
}

// Takes the graphic slot first and releases it again when the sprite cannot be made, so a null
// result leaves the caller nothing to clean up. On success the caller must store the graphic, as
// it is later released through that slot.
AdvGraphic* AdvTextPictureLoad(AdvContext* ctx, int index, uint32_t file, int32_t priority, int32_t x, int32_t y) {
  AdvGraphic* g = AdvGraphicAlloc(kAdvGraphicSystem, index);
  if (!g) return nullptr;
  char name[32];
  AdvGraphicPreset preset;
  KivSprite* sp = AdvTextPictureSprite(ctx, file, priority, name, &preset);
  if (!sp) {
    AdvGraphicRelease(g);
    return nullptr;
  }
  g->hSprite = sp;
  KivSpriteInfo info{};
  gKiv.KivSpriteGetInfo(sp, &info);
  AdvGraphicBase& b = g->base;
  if (uint32_t(x) == kOwnPosition && uint32_t(y) == kOwnPosition) {
    b.pos[0] = AdvTruncSat(info.posX);
    b.pos[1] = AdvTruncSat(info.posY);
    b.fpos[0] = info.posX;
    b.fpos[1] = info.posY;
  } else {
    b.pos[0] = x;
    b.pos[1] = y;
    b.fpos[0] = float(x);
    b.fpos[1] = float(y);
  }
  // The preset's move is added to whichever position was chosen, and to both the integer and the
  // float form so that they stay in step: x 100 with moveX -20 gives 80 in pos and fpos.
  b.pos[0] = AdvAddWrap(b.pos[0], preset.moveX);
  b.pos[1] = AdvAddWrap(b.pos[1], preset.moveY);
  b.fpos[0] += float(preset.moveX);
  b.fpos[1] += float(preset.moveY);
  AdvGraphicTakeInfo(&b, info, preset);
  // The file number alone does not tell the name when it came from a string variable, so the
  // resolved name is kept with the graphic in that case.
  if (file & ADV_ARG_STRING_VARIABLE) std::memcpy(g->szFileName, name, sizeof g->szFileName);
  AdvGraphicApplyPreset(g, &preset, 0xFFFFFFFFu);
  g->lFileNo = int32_t(file);
  AdvGraphicApply(g);
  return g;
}

// Empties the slots of the base, the icons and the page. The text and name graphics are not
// touched, nor is the collected page text.
void AdvTextPicturesRelease(bool deferred) {
  AdvTextWindowState& w = AdvTextWindowOf();
  ReleaseGraphic(w.base, deferred);
  w.baseInfo = KivSpriteInfo{};
  for (int i = 0; i < 3; i++) ReleaseIcon(i, deferred);
  ReleasePage(deferred);
}

void AdvTextPicturesShow(AdvContext* ctx, int show) {
  AdvTextWindowState& w = AdvTextWindowOf();
  View(w.base, show);
  View(w.pageGraphic, show);
  const int n = std::clamp(w.currentIcon, 0, 2);
  // Hiding takes the icon away whatever the mode, while showing brings it back just when bit 0x2
  // of the window mode is set.
  if (!show) View(w.icon[n], 0);
  else if (uint32_t(AdvScriptOf(ctx)->window.mode) & 0x2u) View(w.icon[n], 1);
}

void AdvTextIconShow(AdvContext*, bool restart) {
  AdvTextWindowState& w = AdvTextWindowOf();
  const int n = std::clamp(w.currentIcon, 0, 2);
  // The animation is reset before the icon becomes visible, so that it does not appear in the
  // middle of an old cycle.
  if (restart && w.iconAnim[n]) gKiv.KivAnimationReset(w.iconAnim[n]);
  View(w.icon[n], 1);
}

void AdvTextIconHide(AdvContext*) {
  AdvTextWindowState& w = AdvTextWindowOf();
  const int n = std::clamp(w.currentIcon, 0, 2);
  // Icon 1 is left on screen here; it is hidden by AdvTextSelectIcon on a switch or by
  // AdvTextPicturesShow with show 0.
  if (n != 1) View(w.icon[n], 0);
}

// Switches icons only if the current one has a picture; otherwise currentIcon keeps its value. The
// old icon is hidden first, and the new one appears only while the window is visible and not
// external. Icon 0 also needs mode bit 0x2, and icons 1 and 2 need a kind other than 1. The voice
// hook at the end runs even when no switch took place.
void AdvTextSelectIcon(AdvContext* ctx, int n) {
  AdvTextWindowState& w = AdvTextWindowOf();
  AdvScript* s = AdvScriptOf(ctx);
  if (n >= 0 && n <= 2 && w.icon[std::clamp(w.currentIcon, 0, 2)]) {
    View(w.icon[std::clamp(w.currentIcon, 0, 2)], 0);
    w.currentIcon = n;
    if (w.icon[n] && ctx->textWindow.visible) {
      if (w.external) {
        if (AdvTraceOn(s)) AdvTrace(s, 16, "bExternal = 1 : %s", w.text);
      } else if ((n == 0 && (uint32_t(s->window.mode) & 0x2u)) || ((n == 1 || n == 2) && w.kind != 1)) {
        View(w.icon[n], 1);
      }
    }
  }
  AdvVoiceHookEnd(ctx);
}

// Computes one offset and gives it to the icons on top of their own position. With iconPlacement
// other than 1 the offset is 0, 0, so they stay where they were loaded. While skipping, the old
// offsets are kept.
void AdvTextPlaceIcon(AdvContext* ctx) {
  AdvScript* s = AdvScriptOf(ctx);
  if (AdvVmSkipping(s)) return;
  AdvTextWindowState& w = AdvTextWindowOf();
  const AdvTextLayoutSettings& L = AdvTextLayoutOf();
  int32_t x = 0, y = 0;
  if (w.iconPlacement == 1) {
    const int32_t extra = w.rubyHeight + IconRubyExtra();
    if (w.kind == 1) {
      // In kind 1 the message's end is taken from the anchor that AdvTextNovelAppend stored, so
      // that function has to run before the icon is placed.
      x = w.iconAnchorX + L.widthOffset;
      y = w.iconAnchorY + extra;
    } else {
      x = w.textX + w.endX + L.widthOffset;
      y = w.textY + w.endY + extra;
      // A text end beyond the box sends the icon to the start of the next line, if the box has
      // room for one. With fontSize 24, extra 14, endY 60 and boxHeight 120, 24 + 14 + 60 = 98
      // fits, so y grows by 38; with boxHeight 90 it stays on the same line height.
      if (w.endX > w.boxWidth) {
        x = w.textX;
        if (w.boxHeight >= w.fontSize + extra + w.endY) y += w.fontSize + extra;
      }
    }
  }
  for (AdvGraphic* g : w.icon) {
    if (!g) break;
    g->base.off[0] = x;
    g->base.off[1] = y;
    g->base.foff[0] = float(x);
    g->base.foff[1] = float(y);
    AdvGraphicApply(g);
  }
}

void AdvTextUpdateButtons(AdvContext* ctx) {
  AdvTextWindowState& w = AdvTextWindowOf();
  AdvButtonGroup* grp = AdvButtonGroupAt(ctx, w.boundGroup);
  if (!grp || !grp->initialised) return;
  const int g = w.boundGroup;
  // N is true for a kind 0 message that has a name and flag bit 0 set; it decides whether the name
  // button is shown.
  const bool N = w.kind == 0 && w.name[0] && (w.messageFlags & 1u);
  const int V = (w.messageFlags & 2u) ? 1 : 0;
  const bool H = w.voice[0] != 0;
  auto voiced = [&](int32_t b) {
    if (b < 0) return;
    // V 0 sets state 0 with a last argument of 3, and V 1 sets state 1 with 0. A message without a
    // voice resets the button instead.
    if (H) AdvButtonSetState(ctx, g, b, V, (1 - V) * 3);
    else AdvButtonResetState(ctx, g, b);
  };
  if (grp->nameButton >= 0) AdvButtonShow(ctx, g, grp->nameButton, N ? 1 : 0);
  const int32_t word = AdvScriptOf(ctx)->system[510];
  // With a nonzero word the voice and rec buttons are updated whether or not the message has a
  // name, and bit 2 brings in the second voice button. With 0 they are hidden unless N holds.
  if (word != 0) {
    if (N && grp->nameButton >= 0) AdvButtonSetState(ctx, g, grp->nameButton, H ? 1 : 0, 0);
    if (word & 2) voiced(grp->voice2Button);
    voiced(grp->voiceButton);
    voiced(grp->recButton);
  } else {
    for (int32_t b : {grp->voiceButton, grp->recButton}) {
      if (b < 0) continue;
      if (N) voiced(b);
      else AdvButtonShow(ctx, g, b, 0);
    }
  }
}

AdvGraphic* AdvTextPageCreate(int32_t x, int32_t y) {
  // A screen size that is not positive falls back to 1280 by 720; AdvTextDrawPage uses the same
  // 720, so page sprite and layout height agree.
  const int32_t sw = AdvBoot().screenWidth > 0 ? AdvBoot().screenWidth : 1280;
  const int32_t sh = AdvBoot().screenHeight > 0 ? AdvBoot().screenHeight : 720;
  return AdvTextGraphicCreate(6, sw, sh, x, y);
}

void AdvTextPlaceSprites() {
  AdvTextWindowState& w = AdvTextWindowOf();
  AdvGraphicApply(w.textGraphic);
  AdvGraphicApply(w.nameGraphic);
  AdvGraphicApply(w.pageGraphic);
}

// ---- the novel page ------------------------------------------------------------------------

int32_t AdvTextNovelLineStep() {
  const AdvTextWindowState& w = AdvTextWindowOf();
  return w.fontSize + w.rubyHeight + AdvTextLayoutOf().lineInterval + EffectExtra() + RubyExtra();
}

// Draws the whole collected text again and returns the y where it ended, relative to the page.
// Without a page sprite or when drawing fails it returns 0, which callers cannot tell from a page
// that ends at 0.
int32_t AdvTextDrawPage(AdvContext* ctx) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvTextWindowState& w = AdvTextWindowOf();
  const AdvTextWindowSettings& set = AdvTextSettingsOf();
  int32_t endX = 0, endY = 0;
  KivSprite* page = AdvTextSprite(w.pageGraphic);
  if (!page) return 0;
  if (!AdvVmSkipping(s)) gKiv.KivSpritePaint(page, nullptr, set.paintColour);
  AdvTextDrawArgs a;
  a.endX = &endX;
  a.endY = &endY;
  a.boxWidth = w.boxWidth;
  a.boxHeight = AdvBoot().screenHeight > 0 ? AdvBoot().screenHeight : 720;
  a.fontSize = w.fontSize;
  a.rubyHeight = w.rubyHeight;
  a.colour = set.readColouring ? set.readColour : w.colour[0];
  a.edge = set.readColouring ? set.readEdge : w.colour[1];
  if (!AdvTextDrawSprite(s, page, w.pageText, a, nullptr)) return 0;
  // The page may have been drawn in the read colours, so the font is set to the window's own pair
  // before anything else is drawn.
  gKiv.KivFontSetColor(w.colour[0], w.colour[1]);
  return endY;
}

// Places the current message below the earlier ones. The page sprite receives the earlier
// messages, while the new one stays in the text and name graphics, moved into place; its text is
// appended for the next redraw.
void AdvTextNovelAppend(AdvContext* ctx) {
  AdvTextWindowState& w = AdvTextWindowOf();
  const AdvTextLayoutSettings& L = AdvTextLayoutOf();
  KivRect r{};
  if (KivSprite* sp = AdvTextSprite(w.textGraphic)) gKiv.KivSpriteGetRect(sp, &r);
  const int32_t h = r.bottom - r.top;
  const bool named = w.nameId != 0x0FFFFFFF;
  // What this message adds to the page text: a page that cannot take it starts anew.
  const size_t adds = (named ? strnlen(w.name, sizeof w.name) + 8 : 4) + strnlen(w.text, sizeof w.text) + 11;
  // A page starts anew when the message would pass pageBottom or overflow the buffer. The 8 counts
  // two "<br>", the 4 a single one, and the 11 "<br>" plus "<reset>", so once this check passes
  // none of the appends below is refused.
  if (uint32_t(w.pageCursor + h + w.fontSize + w.pageY + L.lineInterval) > uint32_t(w.pageBottom) ||
      strnlen(w.pageText, sizeof w.pageText) + adds >= sizeof w.pageText)
    ClearPage(w);
  // The page must be drawn before the new message is appended; otherwise the message would show
  // twice, on the page and in its own graphic.
  int32_t y0 = w.pageY + AdvTextDrawPage(ctx);
  const int32_t S = AdvTextNovelLineStep();
  int32_t y1 = y0;
  if (named) {
    w.pageHasName = 1;
    if (w.pageText[0]) {
      PageAppend(w, "<br>");
      y0 += S;
    }
    if (w.rubyHeight != 0) y0 += w.rubyHeight + RubyExtra();
    AdvTextGraphicMove(w.nameGraphic, w.pageX, y0);
    PageAppend(w, w.name);
    PageAppend(w, "<br>");
    // The ruby space was already added above the name, so this step leaves it out. With fontSize
    // 24, rubyHeight 10, interval 6 and a line step of 41, y0 100 on a page with text becomes 152
    // for the name and 182 for the message.
    y1 = y0 + w.fontSize + L.lineInterval + EffectExtra();
  } else if (w.pageHasName) {
    // One blank line sets a message without a name apart from the named one before it. Clearing
    // the flag lets further nameless messages follow without a gap.
    w.pageHasName = 0;
    PageAppend(w, "<br>");
    y1 = y0 + S;
  }
  AdvTextGraphicMove(w.textGraphic, w.pageX, y1);
  PageAppend(w, w.text);
  PageAppend(w, "<br>");
  PageAppend(w, "<reset>");
  w.iconAnchorX = w.pageX + w.endX;
  w.iconAnchorY = y1 + w.endY;
  w.pageTextX = w.pageX;
  w.pageCursor = y1 + h;
  AdvTextPlaceSprites();
}

// ---- commands --------------------------------------------------------------------------------

int AdvCmd_text_set_icon(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t n = args[0];
  const uint32_t file = uint32_t(args[1]);
  const int32_t x = args[2];
  const int32_t y = args[3];
  AdvTextWindowState& w = AdvTextWindowOf();
  if (!w.initialised) return AdvTextRefuse(s, "text_set_icon");
  if (n < 0 || n > 2) {
    AdvLogError(s, "text_set_icon : icon %d", n);
    return 1;
  }
  char name[32] = {};
  AdvGetArgFileName(s, name, file, 0);
  ADV_TRACE(s, "text_set_icon %d, %.32s, %d, %d", n, name, x, y);
  KivTask* anim = w.iconAnim[n];
  // The slot is emptied first so that ReleaseIcon below does not release the same animation a
  // second time.
  w.iconAnim[n] = nullptr;
  if (anim) {
    gKiv.KivAnimationRelease(anim);
    if (s->skip.sceneSkip) gKiv.KivTaskReProcess(anim);
  }
  ReleaseIcon(n, true);
  // Graphic index 0 belongs to the base, so icon n uses n + 1. The old icon is gone by now, and a
  // failed load leaves the slot empty.
  AdvGraphic* g = AdvTextPictureLoad(ctx, n + 1, file, kBasePriority - (n + 1), x, y);
  if (!g) return 0;
  w.icon[n] = g;
  // A new icon starts hidden; AdvTextIconShow or AdvTextSelectIcon brings it up.
  View(g, 0);
  w.iconAnim[n] = gKiv.KivAnimation(g->hSprite, 1, 100);
  w.iconInterval[n] = 100;
  AdvTextPlaceIcon(ctx);
  return 1;
}

int AdvCmd_text_set_icon_animation_time(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t n = args[0];
  const int32_t ms = args[1];
  if (n > 2) return 1;
  AdvTextWindowState& w = AdvTextWindowOf();
  if (!w.initialised) return AdvTextRefuse(s, "text_set_icon_animation_time");
  if (n < 0) return 1;
  if (w.iconAnim[n]) gKiv.KivAnimationSetTime(w.iconAnim[n], ms);
  // Kept even without an animation, but text_set_icon puts it back to 100, so a script must set
  // the time after the picture.
  w.iconInterval[n] = ms;
  ADV_TRACE(s, "text_set_icon_animation_time %d, %d", n, ms);
  return 1;
}

int AdvCmd_text_set_icon_mode(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t mode = args[0];
  if (mode != 0 && mode != 1) {
    AdvLogError(s, "text_set_icon_mode : %d", mode);
    return 1;
  }
  // Stored without moving anything; the icons follow at the next AdvTextPlaceIcon.
  AdvTextWindowOf().iconPlacement = mode;
  ADV_TRACE(s, "text_set_icon_mode %d", mode);
  return 1;
}

int AdvCmd_text_set_base(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const uint32_t file = uint32_t(args[0]);
  const int32_t x = args[1];
  const int32_t y = args[2];
  const int32_t remember = args[3];
  AdvTextWindowState& w = AdvTextWindowOf();
  if (!w.initialised) return AdvTextRefuse(s, "text_set_base");
  char name[32] = {};
  AdvGetArgFileName(s, name, file, 0);
  ADV_TRACE(s, "text_set_base %.32s, %d, %d, %d", name, x, y, remember);
  // The old base is released before the new one is loaded, so a failed load returns 0 and leaves
  // the window without a base.
  ReleaseGraphic(w.base, false);
  w.baseInfo = KivSpriteInfo{};
  AdvGraphic* g = AdvTextPictureLoad(ctx, 0, file, kBasePriority, x, y);
  if (!g) return 0;
  w.base = g;
  View(g, ctx->textWindow.visible);
  if (remember == 1) {
    if (AdvSystemData* sys = AdvTextSystem()) sys->basePicture = int32_t(file);
  }
  if (g->dwAnimeNo) AdvAnimStart(g->dwAnimeNo);
  return 1;
}

int AdvCmd_text_window_set_alpha(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t alpha = args[0];
  const int32_t remember = args[1];
  AdvTextWindowState& w = AdvTextWindowOf();
  if (!w.initialised) return AdvTextRefuse(s, "text_window_set_alpha");
  if (alpha < 0 || alpha > 255) {
    AdvLogError(s, "text_window_set_alpha : alpha %d", alpha);
    return 0;
  }
  // The wish to remember is honoured even when no base picture is loaded.
  if (remember) {
    if (AdvSystemData* sys = AdvTextSystem()) sys->windowAlpha = alpha;
  }
  if (w.base) {
    // Replaces the top byte and keeps the colour: 0xFFFFFFFF with alpha 128 becomes 0x80FFFFFF.
    w.base->base.colour = (w.base->base.colour & 0xFFFFFFu) | uint32_t(alpha) << 24;
    w.base->base.delta[0] = 0;
    AdvGraphicApply(w.base);
    ADV_TRACE(s, "text_window_set_alpha %d, %d", alpha, remember);
  } else if (AdvTraceOn(s)) {
    AdvTrace(s, 0, "text_window_set_alpha %d, %d", alpha, remember);
  }
  return 1;
}

int AdvCmd_text_set_rect(AdvContext* ctx, const AdvArgs& a) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvTextWindowState& w = AdvTextWindowOf();
  if (!w.initialised) return AdvTextRefuse(s, "text_set_rect");
  if (a[0] < 0 || a[0] > 3) {
    AdvLogError(s, "text_set_rect : invalid param");
    return 0;
  }
  // Parameter 0 means the base and 1 to 3 mean icons 0 to 2.
  KivSprite* sp = AdvTextSprite(a[0] == 0 ? w.base : w.icon[a[0] - 1]);
  if (!sp) {
    AdvLogError(s, "text_set_rect : no picture %d", a[0]);
    return 0;
  }
  KivRect r{0, 0, a[1], a[2]};
  gKiv.KivSpriteSetRect(sp, &r);
  gKiv.KivSpriteSetOffsetRect(sp, a[3], a[4]);
  return 1;
}

int AdvCmd_text_set_btn(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t g = args[0];
  AdvTextWindowState& w = AdvTextWindowOf();
  if (!w.initialised) return AdvTextRefuse(s, "text_set_btn");
  if (g != -1 && g != 0xFFFF && (g < 0 || g >= kAdvButtonGroups)) {
    AdvLogError(s, "text_set_btn : group %d", g);
    return 0;
  }
  // Both -1 and 0xFFFF end up as 0xFFFF in this 16-bit field, the value for no group. The copy in
  // ctx has to be kept equal.
  w.boundGroup = uint16_t(g);
  ctx->textWindow.boundGroup = w.boundGroup;
  if (AdvButtonGroup* grp = AdvButtonGroupAt(ctx, g)) grp->locked = 0;
  ADV_TRACE(s, "text_set_btn %d", g);
  return 1;
}

int AdvCmd_text_init_ex(AdvContext* ctx, const AdvArgs& a) {
  AdvScript* s = AdvScriptOf(ctx);
  // The sizes are checked together before a field is written, so a refused call changes nothing. A
  // ruby height of 0 is allowed.
  if (a[0] <= 0 || a[0] > 1024 || a[1] <= 0 || a[1] > 8192 || a[2] <= 0 || a[2] > 8192 || a[3] < 0 || a[3] > 1024) {
    AdvLogError(s, "text_init_ex : bad size %d, %d, %d, %d", a[0], a[1], a[2], a[3]);
    return 0;
  }
  AdvTextWindowState& w = AdvTextWindowOf();
  w.fontSize = a[0];
  // Rounded up to a multiple of 4: 601 becomes 604 and 600 stays.
  w.boxWidth = (a[1] + 3) & ~3;
  w.boxHeight = a[2];
  w.rubyHeight = a[3];
  gKiv.KivFontSetFontSize(a[0]);
  ADV_TRACE(s, "text_init_ex %d, %d, %d, %d", a[0], a[1], a[2], a[3]);
  return 1;
}

int AdvCmd_text_set_external(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvTextWindowState& w = AdvTextWindowOf();
  const int32_t old = w.external;
  w.external = args[0];
  // The script gets the previous value back, so it can restore it later.
  return AdvResult(s, old);
}

int AdvCmd_text_buffer_clear(AdvContext* ctx, const AdvArgs&) {
  AdvTextWindowState& w = AdvTextWindowOf();
  std::memset(w.text, 0, sizeof w.text);
  std::memset(ctx->save.text, 0, sizeof ctx->save.text);
  return 1;
}

int AdvCmd_set_text_mode(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t kind = args[0];
  if (kind < 0 || kind > 2) {
    AdvLogError(s, "set_text_mode : %d", kind);
    return 1;
  }
  AdvTextWindowState& w = AdvTextWindowOf();
  w.kind = kind;
  // The old page graphic goes even when kind 1 is chosen again. The collected text is kept in that
  // case and cleared for the other kinds.
  ReleasePage(false);
  if (kind != 1) {
    ClearPage(w);
    // AdvTextNovelAppend had moved these two to places on the page, so they return to the window's
    // own positions.
    AdvTextGraphicMove(w.textGraphic, w.textX, w.textY);
    AdvTextGraphicMove(w.nameGraphic, w.nameX, w.nameY);
  } else {
    w.pageGraphic = AdvTextPageCreate(w.pageX, w.pageY);
    if (!w.pageGraphic) return 0;
    View(w.pageGraphic, ctx->textWindow.visible);
  }
  ADV_TRACE(s, "set_text_mode %d", kind);
  return 1;
}

int AdvCmd_text_init_visualnovelmode(AdvContext* ctx, const AdvArgs& a) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvTextWindowState& w = AdvTextWindowOf();
  // Stores the page's geometry without moving an existing page graphic, which took its position
  // when set_text_mode created it.
  ClearPage(w);
  w.pageX = a[0];
  w.pageY = a[1];
  w.pageThird = a[2];
  w.pageBottom = a[3];
  ADV_TRACE(s, "text_init_visualnovelmode %d, %d, %d, %d", a[0], a[1], a[2], a[3]);
  return 1;
}

int AdvCmd_text_vn_br(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  // The break shows at the next AdvTextDrawPage, as nothing is redrawn here. A full page is
  // logged, and the command still returns 1.
  if (!PageAppend(AdvTextWindowOf(), "<br>")) AdvLogError(s, "text_vn_br : page text full");
  ADV_TRACE(s, "text_vn_br");
  return 1;
}
