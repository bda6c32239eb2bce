// The message window's block of the save state. Written field by field; read into a copy that
// is applied only when the whole block was read, so a short or damaged block changes nothing.
// The load recreates the sprites, the base picture and the icons, draws the last name and text
// at once and leaves the window initialised, hidden and without a message: the resumed text
// command shows its message again.
#include <cstring>
#include <vector>

#include "ostrel/engine/boot.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/script.h"
#include "ostrel/engine/vm.h"
#include "ostrel/interface/buttons.h"
#include "ostrel/interface/text_window.h"

namespace {

constexpr size_t kSpriteInfoBytes = 372;

// A picture record of the block: file number (0 = none), sprite info, script channels and, for
// the icons, the animation interval.
struct PictureRecord {
  int32_t file = 0;
  KivSpriteInfo info{};
  AdvGraphicBase base{};
  int32_t interval = 0;
};

void PutPicture(AdvSaveWriter& w, const AdvGraphic* g, const KivSpriteInfo& kept, const int32_t* interval) {
  if (!g || g->lFileNo == 0) {
    w.s32(0);
    return;
  }
  w.s32(g->lFileNo);
  KivSpriteInfo info = kept;
  if (g->hSprite) gKiv.KivSpriteGetInfo(g->hSprite, &info);
  AdvSavePutSpriteInfo(w, info);
  AdvSavePutGraphicBase(w, g->base);
  if (interval) w.s32(*interval);
}

void GetPicture(AdvSaveReader& r, PictureRecord& p, bool icon) {
  p.file = r.s32();
  if (p.file == 0) return;
  AdvSaveGetSpriteInfo(r, p.info);
  AdvSaveGetGraphicBase(r, p.base);
  if (icon) p.interval = r.s32();
}

// Recreates a saved picture as system graphic `index`, hidden. A picture whose sprite cannot be
// made keeps its record (it is written back as it was read).
AdvGraphic* MakePicture(AdvContext* ctx, int index, PictureRecord& p) {
  AdvGraphic* g = AdvGraphicAlloc(kAdvGraphicSystem, index);
  if (!g) return nullptr;
  char name[32];
  AdvGraphicPreset preset;
  g->hSprite = AdvTextPictureSprite(ctx, uint32_t(p.file), p.info.priority, name, &preset);
  if (g->hSprite) gKiv.KivSpriteSetInfo(g->hSprite, &p.info);
  g->base = p.base;
  if (uint32_t(p.file) & ADV_ARG_STRING_VARIABLE) std::memcpy(g->szFileName, name, sizeof g->szFileName);
  AdvGraphicApplyPreset(g, &preset, 0x6000u);
  if (g->hSprite) gKiv.KivSpriteViewCtrl(g->hSprite, 0);
  g->lFileNo = p.file;
  return g;
}

bool LoadError(AdvContext* ctx, const char* what) {
  AdvLogError(ctx ? AdvScriptOf(ctx) : nullptr, "load error : message window (%s)", what);
  return false;
}

void PutString(AdvSaveWriter& w, const char* s, size_t n) {
  const size_t len = strnlen(s, n);
  w.put(s, len);
  w.zeros(n - len);
}

void GetString(AdvSaveReader& r, char* s, size_t n) {
  r.get(s, n);
  s[n - 1] = 0;
}

// The script channels of a window graphic (zero without one).
AdvGraphicBase GraphicBase(const AdvGraphic* g) { return g ? g->base : AdvGraphicBase{}; }

// A restored graphic takes its saved channels. A block with neither scale nor colour was written
// when only the positions of these pictures were kept: it gives the positions alone.
void TakeBase(AdvGraphic* g, const AdvGraphicBase& b) {
  if (!g) return;
  if (b.scale[0] == 0.0f && b.scale[1] == 0.0f && b.colour == 0) {
    AdvTextGraphicMove(g, b.pos[0], b.pos[1]);
    return;
  }
  g->base = b;
  AdvGraphicApply(g);
}

}  // namespace

bool AdvTextBlockCapture(AdvContext*, AdvSaveWriter& w) {
  const AdvTextWindowState& t = AdvTextWindowOf();
  const AdvTextWindowSettings& set = AdvTextSettingsOf();
  w.s32(t.initialised);
  if (!t.initialised) return w.ok();
  w.s32(t.kind);
  w.s32(t.iconPlacement);
  for (int32_t v : {t.fontSize, t.rubyHeight, t.textX, t.textY, t.boxWidth, t.boxHeight, t.nameX, t.nameY}) w.s32(v);
  w.u16(t.boundGroup);
  w.zeros(2);
  for (int32_t v : {t.pageX, t.pageY, t.pageThird, t.pageBottom, t.pageHasName, t.pageTextX, t.pageCursor,
                    t.iconAnchorX, t.iconAnchorY})
    w.s32(v);
  PutString(w, t.pageText, sizeof t.pageText);
  AdvSavePutGraphicBase(w, GraphicBase(t.textGraphic));
  AdvSavePutGraphicBase(w, GraphicBase(t.nameGraphic));
  if (t.kind == 1) AdvSavePutGraphicBase(w, GraphicBase(t.pageGraphic));
  PutPicture(w, t.base, t.baseInfo, nullptr);
  for (int i = 0; i < 3; i++) {
    int32_t interval = t.iconInterval[i];
    if (t.iconAnim[i] && gKiv.KivAnimationGetTime(t.iconAnim[i]) >= 0) interval = gKiv.KivAnimationGetTime(t.iconAnim[i]);
    PutPicture(w, t.icon[i], t.iconInfo[i], &interval);
  }
  PutString(w, t.name, sizeof t.name);
  PutString(w, t.text, sizeof t.text);
  PutString(w, t.voice, sizeof t.voice);
  w.s32(set.readColouring);
  w.u32(set.readColour);
  w.u32(set.readEdge);
  return w.ok();
}

bool AdvTextBlockRestore(AdvContext* ctx, AdvSaveReader& r) {
  const int32_t initialised = r.s32();
  if (!r.ok()) return LoadError(ctx, "short");
  if (initialised == 0) {
    if (ctx) AdvTextReset(ctx);
    return true;
  }
  if (initialised != 1) return LoadError(ctx, "flag");
  static AdvTextWindowState t;
  t = AdvTextWindowState{};
  t.initialised = 1;
  t.kind = r.s32();
  t.iconPlacement = r.s32();
  int32_t* head[] = {&t.fontSize, &t.rubyHeight, &t.textX, &t.textY, &t.boxWidth, &t.boxHeight, &t.nameX, &t.nameY};
  for (int32_t* v : head) *v = r.s32();
  t.boundGroup = r.u16();
  r.skip(2);
  int32_t* page[] = {&t.pageX,      &t.pageY,      &t.pageThird,   &t.pageBottom, &t.pageHasName,
                     &t.pageTextX,  &t.pageCursor, &t.iconAnchorX, &t.iconAnchorY};
  for (int32_t* v : page) *v = r.s32();
  GetString(r, t.pageText, sizeof t.pageText);
  AdvGraphicBase textBase{}, nameBase{}, pageBase{};
  AdvSaveGetGraphicBase(r, textBase);
  AdvSaveGetGraphicBase(r, nameBase);
  if (t.kind == 1) AdvSaveGetGraphicBase(r, pageBase);
  if (!r.ok()) return LoadError(ctx, "short");
  if (t.kind < 0 || t.kind > 2) return LoadError(ctx, "kind");
  static PictureRecord basePic, icons[3];
  basePic = PictureRecord{};
  GetPicture(r, basePic, false);
  for (PictureRecord& p : icons) {
    p = PictureRecord{};
    GetPicture(r, p, true);
  }
  if (!r.ok()) return LoadError(ctx, "short");
  GetString(r, t.name, sizeof t.name);
  GetString(r, t.text, sizeof t.text);
  GetString(r, t.voice, sizeof t.voice);
  const int32_t readColouring = r.s32();
  const uint32_t readColour = r.u32();
  const uint32_t readEdge = r.u32();
  if (!r.ok()) return LoadError(ctx, "short");
  if (t.fontSize <= 0 || t.fontSize > 1024 || t.boxWidth <= 0 || t.boxWidth > 8192 || t.boxHeight <= 0 ||
      t.boxHeight > 8192 || t.rubyHeight < 0 || t.rubyHeight > 1024)
    return LoadError(ctx, "sizes");
  if (!ctx) return LoadError(ctx, "no engine");
  AdvTextWindowState& w = AdvTextWindowOf();
  AdvTextReset(ctx);
  w.kind = t.kind;
  if (!AdvTextInit(ctx, t.fontSize, t.textX, t.textY, t.boxWidth, t.boxHeight, t.nameX, t.nameY, t.rubyHeight))
    return LoadError(ctx, "window");
  const uint32_t colour[2] = {w.colour[0], w.colour[1]};
  const uint32_t base[2] = {w.baseColour[0], w.baseColour[1]};
  AdvGraphic* text = w.textGraphic;
  AdvGraphic* name = w.nameGraphic;
  w = t;
  w.textGraphic = text;
  w.nameGraphic = name;
  TakeBase(w.textGraphic, textBase);
  TakeBase(w.nameGraphic, nameBase);
  w.colour[0] = colour[0];
  w.colour[1] = colour[1];
  w.baseColour[0] = base[0];
  w.baseColour[1] = base[1];
  w.boxWidth = t.boxWidth;
  if (t.kind == 1) TakeBase(w.pageGraphic = AdvTextPageCreate(t.pageX, t.pageY), pageBase);
  if (basePic.file != 0) {
    AdvTaskData* td = AdvGetTaskData();
    if (td && td->system.basePicture != -1 && td->system.basePicture != 0) basePic.file = td->system.basePicture;
    if (td && td->system.windowAlpha != -1) {
      // The sprite's colour and the graphic's own (pushed into the sprite every frame).
      const uint32_t alpha = uint32_t(td->system.windowAlpha & 0xFF) << 24;
      basePic.info.colour = (basePic.info.colour & 0xFFFFFFu) | alpha;
      basePic.base.colour = (basePic.base.colour & 0xFFFFFFu) | alpha;
    }
    w.base = MakePicture(ctx, 0, basePic);
    w.baseInfo = basePic.info;
  }
  for (int i = 0; i < 3; i++) {
    if (icons[i].file == 0) continue;
    w.icon[i] = MakePicture(ctx, i + 1, icons[i]);
    w.iconInfo[i] = icons[i].info;
    w.iconInterval[i] = icons[i].interval;
    if (w.icon[i] && w.icon[i]->hSprite) w.iconAnim[i] = gKiv.KivAnimation(w.icon[i]->hSprite, 1, icons[i].interval);
  }
  w.currentIcon = 0;
  AdvTextWindowSettings& set = AdvTextSettingsOf();
  set.readColouring = readColouring != 0 ? 1 : 0;
  set.readColour = readColour;
  set.readEdge = readEdge;
  AdvTextPlaceSprites();
  if (w.boundGroup < kAdvButtonGroups) AdvButtonShow(ctx, w.boundGroup, -1, 0);
  ctx->textWindow.boundGroup = w.boundGroup;
  std::memcpy(ctx->textWindow.voice, w.voice, sizeof w.voice);
  AdvTextDrawLoaded(ctx);
  ctx->textWindow.visible = 0;
  AdvScriptOf(ctx)->window.mode = 0;
  return true;
}

// ---- the window's font colours ----------------------------------------------------------------

namespace {
constexpr uint32_t kColourTag = 0x31435754u;  // "TWC1"
}  // namespace

bool AdvTextColourBlockCapture(AdvContext*, AdvSaveWriter& w) {
  const AdvTextWindowState& t = AdvTextWindowOf();
  uint32_t colour[2] = {t.baseColour[0], t.baseColour[1]};
  if (!t.initialised) gKiv.KivFontGetColor(&colour[0], &colour[1]);
  w.u32(kColourTag);
  w.u32(colour[0]);
  w.u32(colour[1]);
  return w.ok();
}

bool AdvTextColourBlockRestore(AdvContext* ctx, AdvSaveReader& r) {
  // No block (an older file), or bytes that are not one (left for the report of what follows
  // the state).
  if (r.remaining() < 4) return true;
  const size_t at = r.pos();
  if (r.u32() != kColourTag) return r.seek(at);
  uint32_t colour[2];
  colour[0] = r.u32();
  colour[1] = r.u32();
  if (!r.ok()) return LoadError(ctx, "colours");
  gKiv.KivFontSetColor(colour[0], colour[1]);
  AdvTextWindowState& w = AdvTextWindowOf();
  if (!ctx || !w.initialised || (w.baseColour[0] == colour[0] && w.baseColour[1] == colour[1])) return true;
  // The window block drew the last name and text with the colours the platform font had: they
  // are drawn again with the saved ones.
  w.baseColour[0] = w.colour[0] = colour[0];
  w.baseColour[1] = w.colour[1] = colour[1];
  const uint32_t paint = AdvTextSettingsOf().paintColour;
  if (w.name[0] && AdvTextSprite(w.nameGraphic)) gKiv.KivSpritePaint(AdvTextSprite(w.nameGraphic), nullptr, paint);
  if (w.text[0] && AdvTextSprite(w.textGraphic)) gKiv.KivSpritePaint(AdvTextSprite(w.textGraphic), nullptr, paint);
  AdvTextDrawLoaded(ctx);
  return true;
}
