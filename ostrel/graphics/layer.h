// The 128 layer slots: each binds a layer number to at most one graphic (pool index 16 + n) and
// holds its flags, cross-fade transition, shake, child slots, text records; the face table; the
// per-frame layer update; the slot positions of sp_set; the asynchronous picture load of sp_load.
//
// Threads: the game thread inside the task pass (render lock held), or the work thread in worker
// mode inside the render lock. The sp_load job alone runs on the work thread without the lock: it
// only decodes the picture and hands the sprite over (AdvLayerLoadPost); every write to the
// graphic and the slot happens on the game thread when the result is adopted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ostrel/engine/context.h"
#include "ostrel/graphics/graphic.h"
#include "ostrel/graphics/layer_types.h"

// One text drawn on a layer by sp_text, redrawn in order after a load.
struct AdvLayerText {
  int32_t kind;          // 1 for sp_text
  int32_t fontType;
  int32_t fontEffect;
  int32_t fontSize;
  int32_t textColour;
  int32_t edgeColour;
  int32_t x;
  int32_t y;
  std::string text;      // at most 260 bytes are saved
};
inline constexpr size_t kAdvLayerTextMax = 260;

// The pixel options of set_filter, by option number 0-13 (KivSpriteSetOption values).
inline constexpr int32_t kAdvFilterOptions[14] = {0,     1,     2,     3,     4,     0x105, 0x205,
                                                  0x305, 0x405, 0x505, 0x605, 0x705, 0x805, -1};

// The slot of layer n (0-127), or null.
AdvLayer* AdvLayerAt(AdvContext* ctx, int32_t n);
// The sprite of the graphic of layer n, or null (a number outside 0-127 names nothing).
KivSprite* AdvLayerSprite(AdvContext* ctx, int32_t n);
// The text records of layer n (process-wide table of 128 vectors).
std::vector<AdvLayerText>& AdvLayerTexts(int n);
void AdvLayerTextClear(int n);

// Clears all 128 slots at once and fills the face table with -1.
void AdvLayerClearAll(AdvContext* ctx);
// Immediate clear: graphic released now, transition handle released, texts cleared, slot zeroed.
void AdvLayerClear(AdvContext* ctx, int n);
// Normal release: the picture leaves at the next run. Returns 1.
int AdvLayerRelease(AdvContext* ctx, int n);
// The per-frame update: adopts finished loads, shakes, transition ends, children of 0-63.
void AdvLayerUpdate(AdvContext* ctx);

// 1 when a face entry names layer n.
int AdvLayerIsFaceForTests(const AdvContext* ctx, int32_t n);
// Shows or hides every face layer (and a pending transition's outgoing sprite).
void AdvFaceShowAll(AdvContext* ctx, int show);
// Zeroes the slot's name words; for a string-variable argument copies at most 31 bytes there.
void AdvChildOpSetName(AdvContext* ctx, AdvLayerChildOp* slot, uint32_t file);

// The positions of sp_set: slot across (21 or 9 slots) and vertical type (0, 1, 2).
void AdvLayerSlotPos(KivSprite* sprite, int32_t slot, int32_t type, int32_t* x, int32_t* y);
void AdvLayerSlotPosF(KivSprite* sprite, int32_t slot, int32_t type, float* x, float* y);

// Creates the transition handle when the slot has none. 1 when there is one.
int AdvLayerTransitionHandle(AdvLayer* l);
// Cancels a pending transition. 0 when the cancel failed (the caller stops).
int AdvLayerTransitionCancel(AdvContext* ctx, int n);

// Child-slot operations: replays slot k of layer n (the restored layer's sprite is the
// destination). Returns the operation's result.
int AdvChildOpRun(AdvContext* ctx, int n, const AdvLayerChildOp& op);
void AdvChildOpReplayAll(AdvContext* ctx, int n);
// The pixel kinds (blurs, channel copies, alpha clean-ups, the stretch link, the sprite mask,
// the target render list, fills, the waveform warp) run by AdvChildOpRunPixel, which makes its
// own skip test.
bool AdvChildOpIsPixel(int kind);
int AdvChildOpRunPixel(AdvContext* ctx, int n, const AdvLayerChildOp& op);
// The render-list step of layer n: the sources of its kind-17 slots are brought up to date, the
// target render list is drawn and copied into the layer's sprite. 0 when the draw failed or the
// layer holds no sprite.
int AdvChildRenderListRun(AdvContext* ctx, int n);

// set_layer_stretch_link: records the stretch of layer src into layer dst (slot 0 of dst, both
// numbers 0-127) and, unless skipping, runs it now. Nothing when either layer holds no graphic.
void AdvLayerStretchLink(AdvContext* ctx, int32_t dst, int32_t src, int32_t mode);

// Redraws the text records of layer n into its sprite.
void AdvLayerTextRedraw(AdvContext* ctx, int n);

// The sprite priority of layer n: base - n + 4999.
int32_t AdvLayerPriority(const AdvContext* ctx, int32_t n);

// ---- sp_load --------------------------------------------------------------------------------

struct AdvLayerLoadRequest {
  int32_t layer;
  int32_t file;          // the script's file argument, stored in lFileNo when adopted
  char name[32];         // the picture's name (a preset's picture name already substituted)
  int32_t width, height, priority;
  bool skipping;
  AdvGraphicPreset preset;
};
// Starts the load: the slot's graphic exists with lFileNo 0 and flag 0x800000; the job runs now
// (sync) or on the work thread.
void AdvLayerLoadStart(AdvContext* ctx, const AdvLayerLoadRequest& req, bool sync);
// Adopts a finished load of layer n, waiting at most `waitMs` for it. Returns the ms waited.
uint32_t AdvLayerLoadAdopt(AdvContext* ctx, int n, uint32_t waitMs);
// Drops the running load of layer n: its sprite, when it comes, is released by the job.
void AdvLayerLoadDrop(int n);
// Waits until no load job is running (tests and shut-down). Returns false on time-out.
bool AdvLayerLoadIdle(uint32_t waitMs);

// The save-state block of the face table and layers 0-63 (ostrel/engine/save_io.h).
bool AdvLayerBlockCapture(AdvContext* ctx, AdvSaveWriter& w);
bool AdvLayerBlockRestore(AdvContext* ctx, AdvSaveReader& r);
