// The records of the graphics that live in the engine context: the layer slot, its child slots,
// the face table, and the records of the screen effects and of the layer fx. Plain, trivially constructible blocks (the context is zero-filled by
// the platform); the text records of a layer live outside the context (layer.h).
#pragma once

#include <cstdint>

struct AdvGraphic;
struct KivSprite;
struct KivTransition;

// One child slot: a link to a child layer (bit 0x10000000 of word 0) and/or a recorded pixel
// operation (the other bits of word 0 give its kind). 80 bytes, saved word by word.
struct AdvLayerChildOp {
  int32_t w[20];  // 0 kind word, 1 child layer or first argument, 2-9 arguments,
                  // 10-17 a 32-byte name, 18 argument (kind 22), 19 not used
};
static_assert(sizeof(AdvLayerChildOp) == 80);

inline constexpr int32_t kAdvChildLink = 0x10000000;

// One face entry: the layer that shows the face (-1 = free), its depth offset (-134 x depth) and
// the anchor point (-1 = the picture's own position).
struct AdvFaceSlot {
  int32_t layer;
  int32_t depth;
  int32_t anchorX;
  int32_t anchorY;
};
static_assert(sizeof(AdvFaceSlot) == 16);

// Flags of a layer.
enum : uint32_t {
  kAdvLayerOptionBits = 0x3FFEu,     // bits 1-13: pixel options applied by set_filter
  kAdvLayerChildren = 0x40000u,      // the layer has used child slots
  kAdvLayerShake = 0x200000u,        // the layer shakes
  kAdvLayerMovie = 0x400000u,        // the layer holds a movie sprite
  kAdvLayerLoading = 0x800000u,      // an asynchronous sp_load runs for the layer
  kAdvLayerLocked = 0x1000000u,      // sp_lock: the screen shake leaves the layer in place
};

struct AdvLayer {
  AdvGraphic* lpImage;          // the layer's graphic (pool index 16 + n); null = empty
  void* fx;                     // the layer's fx record (layer effects), or null
  int32_t userValue;
  uint32_t flags;
  int32_t transitionState;      // 0 none, 1 release pending, 2 cross-fade pending
  int32_t runWait;              // 1 while the transition waits for the next run
  KivTransition* transition;    // created on first use and kept
  KivSprite* incoming;
  KivSprite* outgoing;
  int32_t transitionKind;       // 0 or 1
  int32_t transitionTime;       // ms
  int32_t shakeMode;            // 0 vertical, 1 horizontal, 2 both
  int32_t shakeAmplitude;       // pixels, never 0
  int32_t shakeDuration;        // ms, -1 endless
  uint32_t shakeStart;
  int32_t movieLoop;
  AdvLayerChildOp child[8];
};

inline constexpr int kAdvLayerCount = 128;
// The scene layers: the layers 0-63 that the screen shake moves and a scene keeps.
inline constexpr int kAdvSceneLayers = 64;
inline constexpr int kAdvFaceCount = 8;

// ---- screen effects (ostrel/graphics/screen_fx.h) ------------------------------------------

inline constexpr int kAdvSnowFlakes = 255;
inline constexpr int kAdvSakuraPetals = 127;

struct AdvFallFlake {
  KivSprite* sprite;
  int32_t startX, startY, targetX, endY;
  uint32_t startTime;
  int32_t duration;
  int32_t phase;
  uint32_t cellTime, cellInterval;  // petals only
  int16_t cellIndex;
};

struct AdvFallState {
  AdvFallFlake flakes[kAdvSnowFlakes];
  int32_t state;  // 0 idle, 1 running, 2 stopping
  uint32_t stopStart, stopDuration;
  int32_t file, mode, count, sway;  // the arguments in save order
};

struct AdvShakeState {
  int32_t state;  // 0 idle, 1 running, 2 stopping
  uint32_t start;
  int32_t curDuration;
  int32_t mode, amplitude, duration, targets;
};

struct AdvRasterArgs {
  int32_t layer, percentX, percentY, time;
};

// The screen effects' own records (what the frame touches lives in AdvContext::effects).
struct AdvScreenFxState {
  AdvShakeState shake;
  AdvFallState snow;
  AdvFallState sakura;
  AdvRasterArgs raster;
};

// ---- layer fx records ---------------------------------------------------------------------

inline constexpr int kAdvFxRecords = 8;

struct AdvFxRecord {
  int32_t layer;
  int32_t state;  // 0 free, 1 running, 2 fading out
  int32_t type;   // 0 raster, 1 radial blur
  int32_t params[3];
  uint32_t serial;  // list order: the newest record has the largest serial
};

// The screen effects' records and the layer fx records. The game reset clears them (the screen
// effects' release and the release of every fx record).
struct AdvFxState {
  AdvScreenFxState screen;
  AdvFxRecord records[kAdvFxRecords];
  uint32_t serial;  // the serial of the newest record
};
