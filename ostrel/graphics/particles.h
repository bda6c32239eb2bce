// Pixel particles of the graph group (codes 0x3006D-0x3007C): the burst, the emitters and the
// hole wind. Each breaks a layer sprite's picture into single pixels and draws them back into the
// same sprite whenever the script calls its update command with a time; nothing runs by itself.
//
// The state lives here, outside the engine context: it is neither saved nor cleared by a game
// reset. The engines remember the layer they draw into and the sprite it held; an update whose
// layer no longer holds that sprite (cleared, released, reloaded) draws nothing.
// Game thread (or the work thread in worker mode, with the render lock held).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct KivSprite;
struct AdvContext;

// At most this many burst or emitter particles (2048 x 2048 opaque pixels); a burst rectangle
// with more pixels is refused, an emitter stops taking particles there.
inline constexpr uint32_t kAdvParticleMax = 2048u * 2048u;
// The largest picture the emitter maps and the hole wind copy (pixels).
inline constexpr uint64_t kAdvParticleMapMaxPixels = 4096ull * 4096ull;
// Hole wind: rim points tried per update (a strength of 819), and particles alive at once.
inline constexpr uint32_t kAdvHoleWindRimMax = 4096u;
inline constexpr uint32_t kAdvHoleWindParticleMax = 1u << 18;
// The emitter vector holds this many slots.
inline constexpr uint32_t kAdvEmitterSlots = 1u;

struct AdvBurstParticle {
  float x, y;    // pixel position
  float vx, vy;  // pixels per update
  uint32_t colour;
  uint16_t life;  // milliseconds
  uint8_t fade;
  uint8_t state;   // 0 gone, 1 visible, 2 waiting
  uint32_t delay;  // milliseconds after the start
};
static_assert(sizeof(AdvBurstParticle) == 28);

struct AdvParticleBurstState {
  KivSprite* sprite;
  int32_t layer;
  int32_t x0, y0, x1, y1;
  int32_t width, height;  // image size
  uint32_t duration;      // milliseconds
  float vAccel;
  float lifeFraction;
  int32_t hSpread, vSpread;
  float hAccel;
  uint8_t finished;
  std::vector<AdvBurstParticle> particles;
};

struct AdvEmitterParticle {
  float originX, originY, originZ;
  float x, y, z;
  float targetX, targetY, targetZ;
  float dispX, dispY, dispZ;
  uint8_t red, green, blue;
  uint8_t curAlpha, alpha;
  uint8_t started;
  float startTime;  // seconds
  float duration;   // seconds
};

// A copy of a sprite's pixels (blue, green, red, alpha).
struct AdvParticleMap {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

struct AdvParticleEmitter {
  AdvParticleMap emission;
  AdvParticleMap force;
  std::vector<AdvEmitterParticle> particles;
  KivSprite* target = nullptr;
  int32_t layer = -1;
  int32_t targetWidth = 0, targetHeight = 0;
  int32_t x = 0, y = 0, w = 0, h = 0;
  float emissionTime = 0, endTime = 0, span = 0;  // seconds
  float lastTime = 0;
};

struct AdvHoleWindParticle {
  int32_t serial;
  float x, y, z;
  float vx, vy, vz;  // pixels per second
  float lifeLeft, lifeTotal;
};

struct AdvHoleWindState {
  std::vector<AdvHoleWindParticle> particles;
  int32_t serial;
  float centreX, centreY, radius, maxRadius, strength, duration, elapsed;
  uint8_t active;
  float totalTime;
  std::unique_ptr<uint32_t[]> copy;  // the pixels as they were at the start
  KivSprite* sprite;
  int32_t layer;
  int32_t pitch, height;
  uint32_t lastTime;
};

const AdvParticleBurstState& AdvParticleBurstGet();
// The emitter slot n, or null when it does not exist.
const AdvParticleEmitter* AdvEmitterSlotAtForTests(uint32_t n);
const AdvHoleWindState& AdvHoleWindGet();

// The burst's random seed (123456 at start-up) and a fixed seed for the emitter generator, which
// otherwise seeds itself once from the library's random source (KIV_SEED makes it repeat).
void AdvParticleSeed(uint32_t burstSeed, uint32_t emitterSeed);
// Frees every engine's arrays and forgets their sprites (program end, tests).
void AdvParticlesFree();

// The random step of the burst: s x 1664525 + 1013904223.
inline uint32_t AdvParticleBurstRandom(uint32_t s) { return s * 1664525u + 1013904223u; }
// fmod(sin(n x 12.9898) x 43758.547, 1) with the hole wind's single/double steps.
float AdvSineHash(int32_t n);
// Smooth value noise over the integers.
float AdvValueNoise(float x);
// The burst's per-update step and draw (t: milliseconds since the start).
void AdvParticleBurstUpdate(AdvContext* ctx, uint32_t t);
// The hole wind's step over dt seconds, T being the total time before it.
void AdvHoleWindUpdate(AdvContext* ctx, float dt, float T);
