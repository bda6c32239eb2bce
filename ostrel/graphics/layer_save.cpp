// The layers' block of the save state: the face table and layers 0-63, written field by field.
//
// The restore reads the whole block into a staging record first and refuses it as a whole (a
// logged "load error") when it is short or damaged; only a block read through is applied.
#include <cstring>
#include <string>
#include <vector>

#include "ostrel/engine/boot.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/script.h"
#include "ostrel/engine/vm.h"
#include "ostrel/graphics/layer.h"

namespace {

// The layer loops in both directions run to this count, and an empty layer still writes a marker,
// so changing it moves everything that follows in the block.
constexpr int kSavedLayers = 64;

// Writes the fields in a fixed order with no tags or lengths. GetInfo must read the same fields
// with the same widths in the same order, or every later value in the block shifts.
void PutInfo(AdvSaveWriter& w, const KivSpriteInfo& i) {
  w.s32(i.visible);
  w.u32(i.colour);
  w.f32(i.posX);
  w.f32(i.posY);
  w.f32(i.posZ);
  w.s32(i.offsetX);
  w.s32(i.offsetY);
  w.s32(i.imageWidth);
  w.s32(i.imageHeight);
  w.s32(i.cellWidth);
  w.s32(i.cellHeight);
  w.s32(i.centreX);
  w.s32(i.centreY);
  w.s32(i.priority);
  w.f32(i.scaleX);
  w.f32(i.scaleY);
  w.f32(i.rotX);
  w.f32(i.rotY);
  w.f32(i.rotZ);
  w.s32(i.blend);
  w.s32(i.layer);
  w.put(i.name, sizeof i.name);
  w.s32(i.textureWidth);
  w.s32(i.textureHeight);
  w.s32(i.addressMode);
  w.f32(i.shearX);
  w.f32(i.shearY);
  w.u32(i.perspective);
  w.f32(i.rotResolution);
}

void GetInfo(AdvSaveReader& r, KivSpriteInfo& i) {
  i.visible = r.s32();
  i.colour = r.u32();
  i.posX = r.f32();
  i.posY = r.f32();
  i.posZ = r.f32();
  i.offsetX = r.s32();
  i.offsetY = r.s32();
  i.imageWidth = r.s32();
  i.imageHeight = r.s32();
  i.cellWidth = r.s32();
  i.cellHeight = r.s32();
  i.centreX = r.s32();
  i.centreY = r.s32();
  i.priority = r.s32();
  i.scaleX = r.f32();
  i.scaleY = r.f32();
  i.rotX = r.f32();
  i.rotY = r.f32();
  i.rotZ = r.f32();
  i.blend = r.s32();
  i.layer = r.s32();
  r.get(i.name, sizeof i.name);
  // The name bytes come from the save as they are, so the last one is forced to zero to keep the
  // name a terminated string.
  i.name[sizeof i.name - 1] = 0;
  i.textureWidth = r.s32();
  i.textureHeight = r.s32();
  i.addressMode = r.s32();
  i.shearX = r.f32();
  i.shearY = r.f32();
  i.perspective = r.u32();
  i.rotResolution = r.f32();
}

// The array lengths come from AdvGraphicBase itself, so resizing a member there changes the saved
// layout. GetBase walks the same members in the same order, with delta as 16-bit values.
void PutBase(AdvSaveWriter& w, const AdvGraphicBase& b) {
  for (int32_t v : b.pos) w.s32(v);
  for (int32_t v : b.off) w.s32(v);
  for (int32_t v : b.rot) w.s32(v);
  for (int32_t v : b.rot2) w.s32(v);
  w.s32(b.rectFlag);
  for (int32_t v : b.rect) w.s32(v);
  for (float v : b.scale) w.f32(v);
  for (float v : b.scale2) w.f32(v);
  w.u32(b.colour);
  for (int16_t v : b.delta) w.s16(v);
  w.s32(b.aspect);
  for (float v : b.fpos) w.f32(v);
  for (float v : b.foff) w.f32(v);
  for (float v : b.frot) w.f32(v);
  for (float v : b.frot2) w.f32(v);
  w.s32(b.reserved);
}

void GetBase(AdvSaveReader& r, AdvGraphicBase& b) {
  for (int32_t& v : b.pos) v = r.s32();
  for (int32_t& v : b.off) v = r.s32();
  for (int32_t& v : b.rot) v = r.s32();
  for (int32_t& v : b.rot2) v = r.s32();
  b.rectFlag = r.s32();
  for (int32_t& v : b.rect) v = r.s32();
  for (float& v : b.scale) v = r.f32();
  for (float& v : b.scale2) v = r.f32();
  b.colour = r.u32();
  for (int16_t& v : b.delta) v = r.s16();
  b.aspect = r.s32();
  for (float& v : b.fpos) v = r.f32();
  for (float& v : b.foff) v = r.f32();
  for (float& v : b.frot) v = r.f32();
  for (float& v : b.frot2) v = r.f32();
  b.reserved = r.s32();
}

// The three names go out as 32 raw bytes each, whatever their string length, which gives a preset
// a constant size in the block.
void PutPreset(AdvSaveWriter& w, const AdvGraphicPreset& p) {
  w.put(p.alias, 32);
  w.u32(p.flags);
  w.put(p.picture, 32);
  w.put(p.anim, 32);
  w.s32(p.depth);
  w.s32(p.renderMode);
  w.s32(p.moveX);
  w.s32(p.moveY);
  w.s32(p.scale);
  w.u32(p.colour);
  w.s32(p.centreX);
  w.s32(p.centreY);
}

void GetPreset(AdvSaveReader& r, AdvGraphicPreset& p) {
  r.get(p.alias, 32);
  p.flags = r.u32();
  r.get(p.picture, 32);
  r.get(p.anim, 32);
  p.depth = r.s32();
  p.renderMode = r.s32();
  p.moveX = r.s32();
  p.moveY = r.s32();
  p.scale = r.s32();
  p.colour = r.u32();
  p.centreX = r.s32();
  p.centreY = r.s32();
}

// One layer as the block holds it.
struct SavedLayer {
  // The slot index, taken from the read loop's counter, because the block holds no layer numbers.
  int32_t layer = 0;
  // The saved lFileNo. It is never 0 here, since a 0 marker means an empty layer and gets no
  // record.
  int32_t marker = 0;
  KivSpriteInfo info{};
  AdvGraphicBase base{};
  AdvGraphicPreset preset{};
  uint32_t animeNo = 0;
  uint32_t flags = 0;
  int32_t userValue = 0;
  // Mode, amplitude, duration and start, in the order they are written.
  int32_t shake[4] = {};
  int32_t movieLoop = 0;
  AdvLayerChildOp child[8] = {};
  std::vector<AdvLayerText> texts;
  // Filled only when the marker has the ADV_ARG_STRING_VARIABLE bit, otherwise left zeroed.
  char fileName[32] = {};
};

// Returns false so that a failing read can log and leave in one statement.
bool LoadError(AdvScript* s, const char* what) {
  AdvLogError(s, "load error : layers (%s)", what);
  return false;
}

}  // namespace

void AdvSavePutSpriteInfo(AdvSaveWriter& w, const KivSpriteInfo& i) { PutInfo(w, i); }
void AdvSaveGetSpriteInfo(AdvSaveReader& r, KivSpriteInfo& i) { GetInfo(r, i); }
void AdvSavePutGraphicBase(AdvSaveWriter& w, const AdvGraphicBase& b) { PutBase(w, b); }
void AdvSaveGetGraphicBase(AdvSaveReader& r, AdvGraphicBase& b) { GetBase(r, b); }

bool AdvLayerBlockCapture(AdvContext* ctx, AdvSaveWriter& w) {
  if (!ctx) return false;
  AdvScript* s = AdvScriptOf(ctx);
  for (const AdvFaceSlot& f : ctx->faces) {
    w.s32(f.layer);
    w.s32(f.depth);
    w.s32(f.anchorX);
    w.s32(f.anchorY);
  }
  for (int n = 0; n < kSavedLayers; n++) {
    const AdvLayer& l = ctx->layers[n];
    const AdvGraphic* g = l.lpImage;
    // A layer with a pending release (state 1) is saved as empty, as are one without a graphic and
    // one with file number 0. The single zero word keeps the reader's layer count in step.
    if (!g || l.transitionState == 1 || g->lFileNo == 0) {
      w.s32(0);
      continue;
    }
    // The file number doubles as the "layer present" marker, which works because 0 was sorted out
    // above.
    w.s32(g->lFileNo);
    KivSpriteInfo info{};
    gKiv.KivSpriteGetInfo(g->hSprite, &info);
    PutInfo(w, info);
    PutBase(w, g->base);
    PutPreset(w, g->tPreset);
    w.u32(g->dwAnimeNo);
    w.u32(l.flags);
    w.s32(l.userValue);
    w.s32(l.shakeMode);
    w.s32(l.shakeAmplitude);
    w.s32(l.shakeDuration);
    // Written unsigned but read back through the signed shake array. The restore casts it back, so
    // the same 32 bits return.
    w.u32(l.shakeStart);
    w.s32(l.movieLoop);
    for (const AdvLayerChildOp& c : l.child) {
      for (int32_t v : c.w) w.s32(v);
    }
    const std::vector<AdvLayerText>& texts = AdvLayerTexts(n);
    // The count precedes the records. Each record is eight words plus a length word, 9 x 4 = 36
    // bytes before its text, which is the minimum size the restore checks against.
    w.u32(static_cast<uint32_t>(texts.size()));
    for (size_t k = 0; k < texts.size(); k++) {
      const AdvLayerText& t = texts[k];
      for (int32_t v : {t.kind, t.fontType, t.fontEffect, t.fontSize, t.textColour, t.edgeColour, t.x, t.y}) w.s32(v);
      size_t len = t.text.size();
      // An overlong text is written with length 0 rather than left out, so the count already
      // written stays true. The restore then drops the empty record.
      if (len > kAdvLayerTextMax) {
        AdvLogError(s, "error write layerEx over string count=%d", static_cast<int>(k));
        len = 0;
      }
      w.u32(static_cast<uint32_t>(len));
      w.put(t.text.data(), len);
    }
    if (static_cast<uint32_t>(g->lFileNo) & ADV_ARG_STRING_VARIABLE) w.put(g->szFileName, 32);
  }
  // Tested once after the last write, so the result speaks for the whole block and not for single
  // layers.
  if (!w.ok()) AdvLogError(s, "save buffer over");
  return w.ok();
}

// With a null ctx the block is still read through and checked, which moves the reader past it, and
// nothing is applied.
bool AdvLayerBlockRestore(AdvContext* ctx, AdvSaveReader& r) {
  AdvScript* s = ctx ? AdvScriptOf(ctx) : nullptr;
  // 1. Read the whole block (all, without a context).
  AdvFaceSlot faces[kAdvFaceCount];
  for (AdvFaceSlot& f : faces) {
    f.layer = r.s32();
    f.depth = r.s32();
    f.anchorX = r.s32();
    f.anchorY = r.s32();
  }
  std::vector<SavedLayer> saved;
  // The r.ok() test stops the loop as soon as the data runs out, and the check after the loop then
  // refuses the block.
  for (int n = 0; n < kSavedLayers && r.ok(); n++) {
    const int32_t marker = r.s32();
    if (marker == 0) continue;
    SavedLayer& v = saved.emplace_back();
    v.layer = n;
    v.marker = marker;
    GetInfo(r, v.info);
    GetBase(r, v.base);
    GetPreset(r, v.preset);
    v.animeNo = r.u32();
    v.flags = r.u32();
    v.userValue = r.s32();
    for (int32_t& x : v.shake) x = r.s32();
    v.movieLoop = r.s32();
    for (AdvLayerChildOp& c : v.child) {
      for (int32_t& x : c.w) x = r.s32();
    }
    // The count is untrusted until checked, and the product below is taken in 64 bits: 119304648 x
    // 36 is 4294967328, which would wrap to 32 in 32 bits and pass.
    const uint32_t count = r.u32();
    // Each record takes at least 36 bytes: a count beyond the rest of the block is damage.
    if (!r.fits(uint64_t(count) * 36)) return LoadError(s, "text records");
    for (uint32_t k = 0; k < count; k++) {
      AdvLayerText t;
      t.kind = r.s32();
      t.fontType = r.s32();
      t.fontEffect = r.s32();
      t.fontSize = r.s32();
      t.textColour = r.s32();
      t.edgeColour = r.s32();
      t.x = r.s32();
      t.y = r.s32();
      const uint32_t len = r.u32();
      // The capture never writes a length above this limit, so a larger one means damage and the
      // whole block is refused.
      if (len > kAdvLayerTextMax) {
        AdvLogError(s, "error layerEx over string count=%d", static_cast<int>(k));
        return LoadError(s, "text length");
      }
      std::string_view text = r.view(len);
      t.text.assign(text.data(), text.size());
      // An empty text is dropped only after its fields and length have been read, which keeps the
      // reader aligned for the next record.
      if (len != 0) v.texts.push_back(std::move(t));
    }
    if (static_cast<uint32_t>(marker) & ADV_ARG_STRING_VARIABLE) r.get(v.fileName, 32);
  }
  if (!r.ok()) return LoadError(s, "short block");
  if (!ctx) return true;

  // 2. Apply it to the reset slots.
  std::memcpy(ctx->faces, faces, sizeof faces);
  const bool skipping = AdvVmSkipping(s);
  // Taken once, so all endless shakes restart from the same moment.
  const uint32_t now = gKiv.KivtimeGetTime();
  for (SavedLayer& v : saved) {
    const int n = v.layer;
    AdvLayer* l = &ctx->layers[n];
    if (l->lpImage) AdvLayerClear(ctx, n);
    AdvGraphic* g = AdvGraphicAlloc(kAdvGraphicLayer, n);
    g->base = v.base;
    g->tPreset = v.preset;
    if (v.animeNo > 128) {
      // fileName is 32 raw bytes that may lack a terminator, hence the %.32s limit. The error is
      // only logged: the layer comes back, without its animation.
      AdvLogError(s, "*** ERROR load layer=%d dwAnimeNo=%d / lFileNo=%d / szFileName=%.32s", n,
                  static_cast<int>(v.animeNo), v.marker, v.fileName);
    }
    // The saved animation number names a slot of the saved game; the preset loads it afresh.
    const bool hadAnimation = v.animeNo != 0 && v.animeNo <= 128;
    // Starts at 0 so that the range test after AdvGraphicApplyPreset sees only a number set by
    // that call.
    g->dwAnimeNo = 0;
    // The loading flag is masked out because an asynchronous load that was running at save time
    // does not continue after a restore.
    l->flags = v.flags & ~kAdvLayerLoading;
    l->userValue = v.userValue;
    l->shakeMode = v.shake[0];
    l->shakeAmplitude = v.shake[1];
    // Keeps the rule that a shaking layer's amplitude is at least 1: a saved 0 or -3 becomes 1.
    if ((l->flags & kAdvLayerShake) && l->shakeAmplitude < 1) l->shakeAmplitude = 1;
    l->shakeDuration = v.shake[2];
    l->shakeStart = static_cast<uint32_t>(v.shake[3]);
    l->movieLoop = v.movieLoop;
    std::memcpy(l->child, v.child, sizeof l->child);
    if (!AdvLayerTexts(n).empty()) AdvLogError(s, "error AdvGraphicLoad: prev VecTagTextPtr");
    for (AdvLayerText& t : v.texts) AdvLayerTexts(n).push_back(std::move(t));

    char name[32];
    if (static_cast<uint32_t>(v.marker) & ADV_ARG_STRING_VARIABLE) {
      std::memcpy(name, v.fileName, 32);
    } else {
      AdvGetArgFileName(s, name, static_cast<uint32_t>(v.marker), 1);
    }
    AdvGraphicPreset preset{};
    // Three outcomes: a preset found by name supplies the picture name, a failed search falls back
    // to the saved preset if that has flags, and otherwise the preset stays empty and the name is
    // used as it is.
    if (AdvGraphicPresetFind(name, &preset)) {
      // A saved animation preset keeps its animation even when graphic.dat has the name.
      if ((v.preset.flags & kAdvPresetAnim) && !(preset.flags & kAdvPresetAnim)) {
        preset.flags |= kAdvPresetAnim;
        std::memcpy(preset.anim, v.preset.anim, 32);
      }
      std::memcpy(name, preset.picture, 32);
    } else if (v.preset.flags != 0) {
      preset = v.preset;
    }
    KivSprite* sprite = AdvSpriteCreateFromNameOnWorker(name, v.info.imageWidth, v.info.imageHeight,
                                                        v.info.priority, skipping);
    // The sprite is created from the picture first, then the saved info puts back its position,
    // scale, colour and the rest.
    if (sprite) gKiv.KivSpriteSetInfo(sprite, &v.info);
    g->hSprite = sprite;
    // Keeping the marker as the file number lets the next capture save this layer again, since 0
    // would count as empty.
    g->lFileNo = v.marker;
    if (static_cast<uint32_t>(v.marker) & ADV_ARG_STRING_VARIABLE) std::memcpy(g->szFileName, v.fileName, 32);
    // From here on the slot counts as occupied for the later steps and for a capture.
    l->lpImage = g;
    // An endless shake (-1) has no end time to honour, so it simply begins again now.
    if ((l->flags & kAdvLayerShake) && l->shakeDuration == -1) l->shakeStart = now;
    if (l->flags & kAdvLayerMovie) gKiv.KivMSpritePlay(sprite, l->movieLoop);
    if (hadAnimation) {
      // Applying the animation part may give the graphic a new number. Only 1 to 128 is started: 0
      // means none, and anything higher is logged.
      AdvGraphicApplyPreset(g, &preset, kAdvPresetRenderMode | kAdvPresetAnim);
      if (g->dwAnimeNo > 128) {
        AdvLogError(s, "*** ERROR AdvAnimStart %d (1-128)", static_cast<int>(g->dwAnimeNo));
      } else if (g->dwAnimeNo != 0) {
        AdvAnimStart(g->dwAnimeNo);
      }
    } else {
      AdvGraphicApplyPreset(g, &preset, kAdvPresetRenderMode);
    }
  }
  // 3. Pixel work after every layer is back, so that an operation reading a higher layer finds it.
  for (const SavedLayer& v : saved) {
    const int n = v.layer;
    AdvLayer* l = &ctx->layers[n];
    // Recorded child operations are replayed before the texts are redrawn, so the text goes on
    // after them.
    if (l->flags & kAdvLayerChildren) AdvChildOpReplayAll(ctx, n);
    AdvLayerTextRedraw(ctx, n);
    if (!skipping && l->lpImage) {
      // Bits 1-13 are those of kAdvLayerOptionBits, and the bit number is the table index: flag
      // 0x8 selects kAdvFilterOptions[3].
      for (int i = 1; i <= 13; i++) {
        if (l->flags & (1u << i)) gKiv.KivSpriteSetOption(l->lpImage->hSprite, kAdvFilterOptions[i]);
      }
    }
  }
  // Comes last because the face entries refer to layers by number, and those must be back first.
  AdvFaceShowAll(ctx, 0);
  return true;
}
