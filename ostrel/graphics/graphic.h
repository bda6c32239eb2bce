// The graphic pool: every picture the engine shows is one AdvGraphic, a record that owns one
// platform sprite and keeps each visual property as additive channels (what the script set, what
// actions and animations add this frame, what finished actions and animation operations left).
// Once a frame the sums of every live graphic are pushed into its sprite.
//
// The pool (2,192 records: 16 system, 128 layer and 16 x 128 button graphics), the live list and
// the graphic.dat presets are process-wide: the pool is never reset as a whole (each owner
// releases its graphics), the presets last from the engine start to its end.
//
// Threads: everything runs on the game thread inside the task pass (render lock held), or on the
// work thread in worker mode inside the render lock. The pool and the live list have no lock of
// their own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kiv.h"
#include "ostrel/engine/save_io.h"

struct AdvContext;

// The script-set channels (152 bytes in the save state, written field by field).
struct AdvGraphicBase {
  int32_t pos[3];        // script position
  int32_t off[3];        // offset position (sp_set_offset, sp_set_child)
  int32_t rot[3];        // script rotation (rotate-resolution units)
  int32_t rot2[3];       // second rotation
  int32_t rectFlag;      // nonzero: the source rectangle is managed here
  int32_t rect[4];       // left, top, right, bottom
  float scale[2];        // script scale (1.0 = 100 %)
  float scale2[2];       // second scale
  uint32_t colour;       // ARGB
  int16_t delta[4];      // colour deltas A, R, G, B
  int32_t aspect;        // aspect type for KivSpriteConvertAspectPosition
  float fpos[3];         // float script position
  float foff[3];         // float offset position
  float frot[3];         // float script rotation
  float frot2[3];        // float second rotation
  int32_t reserved;
};
static_assert(sizeof(AdvGraphicBase) == 152);

// The per-frame channels, zeroed at the start of every frame.
struct AdvGraphicFrame {
  int32_t actPos[3], animPos[3];
  int32_t shake[2];
  int32_t actRot[3], animRot[3];
  int32_t rect[4];
  float actScale[2], animScale[2];
  int16_t actCol[4], animCol[4];  // A, R, G, B
  float actFPos[3], animFPos[3];
  float actFRot[3], animFRot[3];
};
static_assert(sizeof(AdvGraphicFrame) == 152);

// What finished actions or animation operations left.
struct AdvGraphicDelta {
  int32_t pos[3];
  int32_t rot[3];
  int32_t rect[4];
  float scale[2];
  int16_t col[4];  // A, R, G, B
  float fpos[3];
  float frot[3];
};
static_assert(sizeof(AdvGraphicDelta) == 80);

// A graphic.dat record, copied whole into the graphic it was applied to (132 bytes).
struct AdvGraphicPreset {
  char alias[32];        // upper case, zero padded
  uint32_t flags;        // 0 = not applied
  char picture[32];      // loaded in place of the alias
  char anim[32];         // animation name (flag 0x4000)
  int32_t depth;         // priority +134 per step
  int32_t renderMode;    // blend mode = value + 1 (flag 0x2000)
  int32_t moveX, moveY;  // flags 0x20000, 0x40000
  int32_t scale;         // percent (flag 0x100000)
  uint32_t colour;       // ARGB (flag 0x80000)
  int32_t centreX, centreY;  // flags 0x8000, 0x10000
};
static_assert(sizeof(AdvGraphicPreset) == 132);

enum : uint32_t {
  kAdvPresetRenderMode = 0x2000u,
  kAdvPresetAnim = 0x4000u,
  kAdvPresetCentreX = 0x8000u,
  kAdvPresetCentreY = 0x10000u,
  kAdvPresetMoveX = 0x20000u,
  kAdvPresetMoveY = 0x40000u,
  kAdvPresetColour = 0x80000u,
  kAdvPresetScale = 0x100000u,
};

struct AdvGraphic {
  KivSprite* hSprite;    // first field: layer effects hand the graphic over as its sprite handle
  int32_t lFileNo;       // File.dat index, or 0x10000000 | n for string variable n (szFileName)
  uint32_t dwAnimeNo;    // animation slot 1-128, 0 none
  int32_t lIndex;        // own pool index
  AdvGraphicBase base;
  AdvGraphicFrame frame;
  AdvGraphicDelta finished;
  AdvGraphicDelta anim;
  AdvGraphicPreset tPreset;
  AdvGraphic* lpPrev;
  AdvGraphic* lpNext;
  char szFileName[32];
};

// Channel arithmetic wraps in 32 bits (script values and saved channels may be anything).
inline int32_t AdvWrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
inline int32_t AdvAddWrap(int32_t a, int64_t b) { return AdvWrap(int64_t(a) + b); }
// A float truncated toward zero, saturated; not-a-number gives INT32_MIN.
int32_t AdvTruncSat(float f);

// Kinds of graphics and the pool.
enum AdvGraphicKind : int { kAdvGraphicSystem = 0, kAdvGraphicLayer = 1, kAdvGraphicButton = 2 };
inline constexpr int kAdvGraphicPoolSize = 2192;  // 144 + 16 x 128

// base(kind) + n.
int AdvGraphicIndex(int kind, int n);
// The record at a pool index, or null outside the pool.
AdvGraphic* AdvGraphicAt(int index);
// 0x02000000 + (g << 20) + n; -1 when g > 15 or n > 127.
int32_t AdvButtonImageNo(uint32_t g, uint32_t n);
// Pool index of an image number, or -1 ("fail original image no : 0x%08X" for an unknown form;
// a number outside its kind's range is refused too).
int AdvImageNoToIndex(uint32_t imageNo);

// Zeroes the record of (kind, n), sets its index, scale 1.0, colour 0xFFFFFFFF and links it at
// the head of the live list. The record must not be live.
AdvGraphic* AdvGraphicAlloc(int kind, int n);
// Frees the animation slot, releases the sprite (now / at the next run), unlinks and zeroes.
void AdvGraphicRelease(AdvGraphic* g);
void AdvGraphicReleaseDeferred(AdvGraphic* g);
void AdvGraphicUnlink(AdvGraphic* g);
// The live list's newest record (null when empty); records follow through lpNext.
AdvGraphic* AdvGraphicFirst();
// Live records (walks the list).
int AdvGraphicLiveCountForTests();

// Summed properties.
int32_t AdvGraphicSumX(const AdvGraphic* g, bool shake);
int32_t AdvGraphicSumY(const AdvGraphic* g, bool shake);
int32_t AdvGraphicSumZ(const AdvGraphic* g);
uint32_t AdvGraphicSumColour(const AdvGraphic* g);
float AdvGraphicSumScaleX(const AdvGraphic* g);
float AdvGraphicSumScaleY(const AdvGraphic* g);

// Pushes the summed properties of one / every live graphic into the sprite. The aspect flag and
// the Direct3D flag choose the position conversion and the rotation form.
void AdvGraphicApply(AdvGraphic* g);
void AdvGraphicApplyAll(AdvContext* ctx);
// Folds the finished-action block of every live graphic into its base (z is dropped).
void AdvGraphicCommitDeltas();
// Zeroes the per-frame block of every live graphic.
void AdvGraphicClearAnimDeltas();
// Makes a child graphic follow its parent (a null parent or child does nothing). A button child
// link keeps its own base colour (keepColour).
void AdvGraphicComposeInfo(AdvGraphic* child, const AdvGraphic* parent, bool keepColour = false);
// Script + offset + action per-frame + finished action (no animation, no shake).
void AdvGraphicGetPos(const AdvGraphic* g, int32_t* x, int32_t* y);

// Settings the push reads (engine start; tests).
void AdvGraphicSetDirect3D(int on);
void AdvGraphicSetAspectFlag(int on);

// A sprite from a picture name (32 bytes, maybe unterminated): "#AARRGGBB" colour fills of
// width x height, else the loaders by extension (.wqd first); information-only sprites while
// skipping. Null with a logged line when nothing loads.
KivSprite* AdvSpriteCreateFromName(const char* name, int32_t width, int32_t height, int32_t priority,
                                   bool skipping);
// The same, leaving the render lock around the load when called on the work thread.
KivSprite* AdvSpriteCreateFromNameOnWorker(const char* name, int32_t width, int32_t height, int32_t priority,
                                           bool skipping);

// graphic.dat: uses the file image (bytes 16 on already unscrambled; the caller keeps it alive
// until AdvGraphicPresetUse(nullptr, 0)). An image shorter than the 2,056-byte index means no
// presets; an index entry whose records lie outside the file finds nothing (logged).
void AdvGraphicPresetUse(const uint8_t* data, size_t size);
// Looks up the 32-byte name; fills *out (zero when not found). 1 found, 0 not.
int AdvGraphicPresetFind(const char name[32], AdvGraphicPreset* out);
// Copies the preset into the graphic and applies the flags in mask (nothing for flags 0).
void AdvGraphicApplyPreset(AdvGraphic* g, const AdvGraphicPreset* preset, uint32_t mask);
// Takes a new sprite's rotation, scale and colour into the base record; the preset's scale and
// colour win when its flags carry them.
void AdvGraphicTakeInfo(AdvGraphicBase* base, const KivSpriteInfo& info, const AdvGraphicPreset& preset);

// Clears the pool and the live list without touching sprites (tests).
void AdvGraphicPoolResetForTests();

// Animation slots (anim_script.cpp): load a script for g ("%s.ani"), free a slot by number, start it.
int AdvAnimLoad(const char* name, AdvGraphic* g);
void AdvAnimSlotFree(uint32_t slot);
void AdvAnimStart(uint32_t slot);

// A sprite info (372 bytes) and a graphic's script channels (152 bytes), field by field, as the
// save-state blocks of layers, buttons and the message window hold them.
void AdvSavePutSpriteInfo(AdvSaveWriter& w, const KivSpriteInfo& i);
void AdvSaveGetSpriteInfo(AdvSaveReader& r, KivSpriteInfo& i);
void AdvSavePutGraphicBase(AdvSaveWriter& w, const AdvGraphicBase& b);
void AdvSaveGetGraphicBase(AdvSaveReader& r, AdvGraphicBase& b);
