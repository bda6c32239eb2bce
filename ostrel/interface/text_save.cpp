// The message window's block of the save state. Written field by field; read into a copy that
// is applied only when the whole block was read, so a short or damaged block changes nothing.
// The load leaves the window initialised, hidden and without a message: the resumed text
// command draws its message again.
#include <cstring>
#include <vector>

#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/script.h"
#include "ostrel/engine/vm.h"
#include "ostrel/interface/text_window.h"
#include "ostrel/save/save_blocks.h"

namespace {

constexpr size_t kSpriteInfoBytes = 372;

// The base picture and icon records of the last loaded block (empty: none).
std::vector<uint8_t> gPictures;

AdvContext* Context() {
  AdvTaskData* td = AdvGetTaskData();
  return td ? &td->context : nullptr;
}

bool LoadError(const char* what) {
  AdvContext* ctx = Context();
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

}  // namespace

void AdvTextPicturesClear() { gPictures.clear(); }

bool AdvTextStateSave(AdvSaveWriter& w) {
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
  AdvSavePutGraphicBase(w, t.textBase);
  AdvSavePutGraphicBase(w, t.nameBase);
  if (t.kind == 1) AdvSavePutGraphicBase(w, t.pageBase);
  // Base picture and icons: the records a loaded state brought, as they were; else none.
  if (gPictures.empty()) {
    w.s32(0);
    for (int icon = 0; icon < 3; icon++) w.s32(0);
  } else {
    w.put(gPictures.data(), gPictures.size());
  }
  PutString(w, t.name, sizeof t.name);
  PutString(w, t.text, sizeof t.text);
  PutString(w, t.voice, sizeof t.voice);
  w.s32(set.readColouring);
  w.u32(set.readColour);
  w.u32(set.readEdge);
  return w.ok();
}

bool AdvTextStateLoad(AdvSaveReader& r) {
  AdvContext* ctx = Context();
  const int32_t initialised = r.s32();
  if (!r.ok()) return LoadError("short");
  if (initialised == 0) {
    gPictures.clear();
    if (ctx) AdvTextReset(ctx);
    return true;
  }
  if (initialised != 1) return LoadError("flag");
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
  AdvSaveGetGraphicBase(r, t.textBase);
  AdvSaveGetGraphicBase(r, t.nameBase);
  if (t.kind == 1) AdvSaveGetGraphicBase(r, t.pageBase);
  if (!r.ok()) return LoadError("short");
  if (t.kind < 0 || t.kind > 2) return LoadError("kind");
  // Base picture and icons: the window shows none of its own yet; their records are kept.
  const size_t picturesAt = r.pos();
  if (r.s32() != 0) r.skip(kSpriteInfoBytes + 152);
  for (int icon = 0; icon < 3; icon++)
    if (r.s32() != 0) r.skip(kSpriteInfoBytes + 152 + 4);
  if (!r.ok()) return LoadError("short");
  std::vector<uint8_t> pictures(r.data() + picturesAt, r.data() + r.pos());
  const bool none = pictures.size() == 16;
  GetString(r, t.name, sizeof t.name);
  GetString(r, t.text, sizeof t.text);
  GetString(r, t.voice, sizeof t.voice);
  const int32_t readColouring = r.s32();
  const uint32_t readColour = r.u32();
  const uint32_t readEdge = r.u32();
  if (!r.ok()) return LoadError("short");
  if (t.fontSize <= 0 || t.fontSize > 1024 || t.boxWidth <= 0 || t.boxWidth > 8192 || t.boxHeight <= 0 ||
      t.boxHeight > 8192 || t.rubyHeight < 0 || t.rubyHeight > 1024)
    return LoadError("sizes");
  if (!ctx) return LoadError("no engine");
  AdvTextWindowState& w = AdvTextWindowOf();
  w.kind = t.kind;
  if (!AdvTextInit(ctx, t.fontSize, t.textX, t.textY, t.boxWidth, t.boxHeight, t.nameX, t.nameY, t.rubyHeight))
    return LoadError("window");
  const uint32_t colour[2] = {w.colour[0], w.colour[1]};
  const uint32_t base[2] = {w.baseColour[0], w.baseColour[1]};
  KivSprite* textSprite = w.textSprite;
  KivSprite* nameSprite = w.nameSprite;
  w = t;
  w.textSprite = textSprite;
  w.nameSprite = nameSprite;
  w.colour[0] = colour[0];
  w.colour[1] = colour[1];
  w.baseColour[0] = base[0];
  w.baseColour[1] = base[1];
  w.boxWidth = t.boxWidth;
  gPictures = none ? std::vector<uint8_t>{} : std::move(pictures);
  AdvTextWindowSettings& set = AdvTextSettingsOf();
  set.readColouring = readColouring != 0 ? 1 : 0;
  set.readColour = readColour;
  set.readEdge = readEdge;
  if (textSprite) gKiv.KivSpriteSetPos(textSprite, float(t.textBase.pos[0]), float(t.textBase.pos[1]), 0.0f);
  if (nameSprite) gKiv.KivSpriteSetPos(nameSprite, float(t.nameBase.pos[0]), float(t.nameBase.pos[1]), 0.0f);
  std::memcpy(ctx->textWindow.voice, w.voice, sizeof w.voice);
  ctx->textWindow.visible = 0;
  AdvScriptOf(ctx)->window.mode = 0;
  return true;
}
