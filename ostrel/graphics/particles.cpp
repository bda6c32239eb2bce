// The pixel burst and the emitters of the graph group (sp_particle_*); the hole wind is in
// hole_wind.cpp.
#include "ostrel/engine/handlers.h"
#include "ostrel/graphics/particles.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>

#include "ostrel/graphics/graph_internal.h"
#include "ostrel/graphics/particles_internal.h"

using namespace advgraph;

namespace advparticles {

// Returns a remembered sprite only while its layer still holds that same pointer. The comparison
// never dereferences it, so a sprite released since then is dropped instead of used.
KivSprite* Held(AdvContext* ctx, int32_t layer, KivSprite* sprite) {
  if (!ctx || !sprite || layer < 0 || layer >= kAdvLayerCount) return nullptr;
  const AdvGraphic* g = ctx->layers[layer].lpImage;
  return g && g->hSprite == sprite ? sprite : nullptr;
}

// Looks up whatever the layer shows now, with no remembered pointer to compare. Unlike Held it
// does not test ctx, which must not be null.
KivSprite* LayerSprite(AdvContext* ctx, int32_t layer) {
  if (layer < 0 || layer >= kAdvLayerCount) return nullptr;
  const AdvGraphic* g = ctx->layers[layer].lpImage;
  return g ? g->hSprite : nullptr;
}

// The limits lie just inside the int64 range, about 9.22e18. The negated test also catches NaN,
// and everything outside gives 0 instead of an undefined conversion.
int64_t TruncSat64(double v) {
  if (!(v > -9.2e18 && v < 9.2e18)) return 0;
  return static_cast<int64_t>(v);
}

}  // namespace advparticles

using namespace advparticles;

namespace {

// The burst, the emitters and their generators stay outside the engine context: they own vectors,
// which the zero-filled context cannot hold. AdvParticlesFree empties them when the layers go.
AdvParticleBurstState gBurst{nullptr, -1, 0, 0, 0, 0, 0, 0, 0, 0.0f, 0.0f, 1, 1, 0.0f, 0, {}};
// State of the burst's random sequence. Each build continues from where the last one stopped, so
// two bursts differ unless AdvParticleSeed sets it again.
uint32_t gSeed = 123456u;

// Made on first use with a fixed number of slots and never resized, so pointers from Slot stay
// valid.
std::vector<AdvParticleEmitter>& Emitters() {
  static std::vector<AdvParticleEmitter> slots(kAdvEmitterSlots);
  return slots;
}

// The emitter generator, seeded on first use from the library's random source.
struct EmitterRandom {
  std::mt19937 mt;
  bool seeded = false;
};
EmitterRandom gMt;

float Canonical() {
  if (!gMt.seeded) {
    // Two 15-bit draws are joined into a 30-bit seed: a high part of 1 and a low part of 2 give
    // 32770.
    const uint32_t seed = (static_cast<uint32_t>(gKiv.KivRandom()) & 0x7FFFu) << 15 |
                          (static_cast<uint32_t>(gKiv.KivRandom()) & 0x7FFFu);
    gMt.mt.seed(seed);
    gMt.seeded = true;
  }
  return std::generate_canonical<float, std::numeric_limits<float>::digits>(gMt.mt);
}

// The duration factor's range and the jitter range.
constexpr float kEmitterRanges[4] = {0.0f, 0.8f, -0.2f, 0.2f};

float Uniform(float a, float b) { return Canonical() * (b - a) + a; }

// The unsigned cast turns a negative number into a huge one, so one comparison rejects both ends.
AdvParticleEmitter* Slot(int32_t n) {
  auto& v = Emitters();
  return static_cast<uint32_t>(n) < v.size() ? &v[static_cast<uint32_t>(n)] : nullptr;
}

// NaN gives 0.
float Clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// ---- burst ---------------------------------------------------------------------------------

// a mod d for a fixed d without a division per pixel (exact for every 32-bit a and d >= 1).
struct FastMod {
  // Holds 2^64 / d rounded up. Multiplying by a and keeping the low 64 bits leaves the fraction of
  // a / d, and that times d is the remainder: for 27 mod 10 the fraction 0.7 gives 7. With d = 1,
  // m wraps to 0 and the result is 0, as it must be. A divisor of 0 is treated as 1.
  uint64_t m;
  uint32_t d;
  explicit FastMod(uint32_t divisor) : m(~uint64_t(0) / (divisor ? divisor : 1) + 1), d(divisor ? divisor : 1) {}
  uint32_t operator()(uint32_t a) const {
    const uint64_t low = m * a;
    return static_cast<uint32_t>((static_cast<unsigned __int128>(low) * d) >> 64);
  }
};

// Makes one particle for each pixel in the rectangle with alpha 16 or more. If the lock fails the
// list stays empty, and the next update then finds nothing live and marks the burst finished.
void BurstBuild(KivSprite* sprite) {
  AdvParticleBurstState& b = gBurst;
  b.particles.clear();
  // clear() keeps the capacity, so later bursts reuse this memory.
  if (b.particles.capacity() < 30000) b.particles.reserve(30000);
  b.finished = 0;
  int32_t pw = 0, ph = 0;
  const uint32_t* p = gKiv.KivSpriteLock(sprite, &pw, &ph);
  if (!p) return;
  // The rectangle lies inside the image; the locked rows are never shorter.
  const int32_t x1 = std::min(b.x1, pw), y1 = std::min(b.y1, ph);
  const float D = static_cast<float>(b.duration);
  // The random part of a lifetime. With duration 2000 and fraction 0.25, m is 1500, so a life is
  // 500 plus 0 to 1499.
  const int64_t m = TruncSat64((1.0f - b.lifeFraction) * D);
  const FastMod hs(static_cast<uint32_t>(b.hSpread)), vs(static_cast<uint32_t>(b.vSpread));
  const FastMod mm(static_cast<uint32_t>(m));
  // Room for every particle at once: the opaque pixels counted first.
  size_t count = 0;
  for (int32_t y = b.y0; y < y1; y++) {
    const uint32_t* row = p + static_cast<size_t>(y) * static_cast<size_t>(pw);
    for (int32_t x = b.x0; x < x1; x++) count += (row[x] >> 24) >= 16;
  }
  if (count > b.particles.capacity()) b.particles.reserve(count);
  // The seed runs in a local and is stored back after the loops, ready for the next burst.
  uint32_t seed = gSeed;
  for (int32_t y = b.y0; y < y1; y++) {
    const uint32_t* row = p + static_cast<size_t>(y) * static_cast<size_t>(pw);
    for (int32_t x = b.x0; x < x1; x++) {
      uint32_t colour = row[x];
      const uint32_t alpha = colour >> 24;
      if (alpha < 16) continue;
      // Faint pixels are lifted to alpha 64: 0x20FF8040 becomes 0x40FF8040.
      if (alpha < 64) colour = (colour & 0xFFFFFFu) | 0x40000000u;
      AdvBurstParticle q;
      const uint32_t r1 = AdvParticleBurstRandom(seed);
      // Centres the remainder on zero: a spread of 1000 gives -500 to 499, and so -1.0 to 0.998
      // pixels per update.
      q.vx = static_cast<float>(static_cast<float>(int64_t(hs(r1)) - (b.hSpread >> 1)) * 0.002);
      const uint32_t r2 = AdvParticleBurstRandom(r1);
      q.vy = static_cast<float>(static_cast<float>(int64_t(vs(r2)) - (b.vSpread >> 1)) * 0.002);
      uint32_t r3 = r2, o = 0;
      // With no random part the draw is left out, so a particle uses three random numbers instead
      // of four. Changing this changes every later particle for the same seed.
      if (static_cast<uint32_t>(m) != 0) {
        r3 = AdvParticleBurstRandom(r2);
        o = mm(r3);
      }
      const uint16_t life = static_cast<uint16_t>(TruncSat64(D * b.lifeFraction + static_cast<float>(o)));
      const uint32_t r4 = AdvParticleBurstRandom(r3);
      seed = r4;
      // The delay is whole multiples of duration / 1024, so a duration below 1024 gives no delay
      // at all.
      uint32_t delay = (b.duration >> 10) * (r4 & 0x3FFu);
      // Keeps delay plus life within the duration: with duration 2048 and life 1500, a delay of
      // 1000 is cut to 548.
      if (uint64_t(life) + delay > b.duration) delay = life <= b.duration ? b.duration - life : 0;
      q.x = static_cast<float>(x);
      q.y = static_cast<float>(y);
      q.colour = colour;
      q.life = life;
      q.fade = 0;
      q.state = 0;
      q.delay = delay;
      b.particles.push_back(q);
    }
  }
  gSeed = seed;
  gKiv.KivSpriteUnlock(sprite);
}

// ---- emitters ------------------------------------------------------------------------------

// The map pixel under an origin point (column = trunc(width x (x / width)), clamped); a zero
// pixel when the map is empty.
uint32_t MapPixel(const AdvParticleMap& m, float x, float y) {
  // An absent map reads as black. For emission that means a start only when the emission time is
  // over, for force a push towards -200 on both axes before jitter.
  if (m.width <= 0 || m.height <= 0 || m.pixels.empty()) return 0;
  const float W = static_cast<float>(m.width), H = static_cast<float>(m.height);
  // The map is read one to one, not stretched to the target: origin x 700 on a map 640 wide takes
  // column 639.
  const int32_t c = std::clamp(AdvTruncSat(W * (x / W)), 0, m.width - 1);
  const int32_t r = std::clamp(AdvTruncSat(H * (y / H)), 0, m.height - 1);
  return m.pixels[static_cast<size_t>(r) * static_cast<size_t>(m.width) + static_cast<size_t>(c)];
}

// Needs the target and rectangle from sp_particle_target_init, because without a held sprite it
// leaves the emitter empty. The maps are not used here; EmitterUpdate reads them. Times come in
// milliseconds and are kept in seconds.
void EmitterBuild(AdvContext* ctx, AdvParticleEmitter& e, int32_t emission, int32_t end) {
  e.emissionTime = static_cast<float>(emission * 0.001);
  e.endTime = static_cast<float>(end * 0.001);
  e.span = e.endTime - e.emissionTime;
  std::vector<AdvEmitterParticle>().swap(e.particles);
  e.lastTime = 0;
  KivSprite* sp = Held(ctx, e.layer, e.target);
  if (!sp) return;
  // Reserves by the target's size but never beyond the particle cap; negative sizes count as 0.
  const uint64_t want = uint64_t(std::max(e.targetWidth, 0)) * uint64_t(std::max(e.targetHeight, 0));
  e.particles.reserve(static_cast<size_t>(std::min<uint64_t>(want, kAdvParticleMax)));
  int32_t pw = 0, ph = 0;
  const uint32_t* p = gKiv.KivSpriteLock(sp, &pw, &ph);
  if (!p) return;
  // Rows are the locked rows (on this library the image width is the row length).
  const int64_t W = std::min(e.targetWidth, pw), H = std::min(e.targetHeight, ph);
  // Clips the rectangle to the target in 64 bits. With e.x = -10 and e.w = 50 the columns start at
  // j = 10, which is pixel 0.
  const int64_t i0 = std::max<int64_t>(0, -int64_t(e.y)), i1 = std::min<int64_t>(e.h, H - e.y);
  const int64_t j0 = std::max<int64_t>(0, -int64_t(e.x)), j1 = std::min<int64_t>(e.w, W - e.x);
  bool full = false;
  for (int64_t i = i0; i < i1 && !full; i++) {
    const int64_t py = e.y + i;
    for (int64_t j = j0; j < j1; j++) {
      const int64_t px = e.x + j;
      const uint32_t c = p[py * pw + px];
      if ((c >> 24) < 16) continue;
      // Reaching the cap ends both loops and keeps the particles collected so far.
      if (e.particles.size() >= kAdvParticleMax) {
        full = true;
        break;
      }
      AdvEmitterParticle q{};
      q.originX = q.x = static_cast<float>(px);
      q.originY = q.y = static_cast<float>(py);
      q.red = static_cast<uint8_t>(c >> 16);
      q.green = static_cast<uint8_t>(c >> 8);
      q.blue = static_cast<uint8_t>(c);
      q.curAlpha = q.alpha = static_cast<uint8_t>(c >> 24);
      e.particles.push_back(q);
    }
  }
  gKiv.KivSpriteUnlock(sp);
}

// Steps every particle to T and draws the ones with alpha into the target in the same pass (the
// step never reads the target, so this is the step followed by the draw).
void EmitterUpdate(AdvContext* ctx, AdvParticleEmitter& e, float T, bool done) {
  KivSprite* sp = Held(ctx, e.layer, e.target);
  int32_t pw = 0, ph = 0;
  uint32_t* p = sp ? gKiv.KivSpriteLock(sp, &pw, &ph) : nullptr;
  // Without a locked target both limits are 0, so no particle passes the draw test and the
  // stepping still goes on.
  const float W = p ? static_cast<float>(std::min(e.targetWidth, pw)) : 0.0f;
  const float H = p ? static_cast<float>(std::min(e.targetHeight, ph)) : 0.0f;
  const size_t pitch = static_cast<size_t>(pw);
  const float k1 = 1.0f, k2 = 1.0f, k3 = 1.0f;
  const float o = e.emissionTime > 0.0f ? Clamp01(T / e.emissionTime) : 1.0f;
  // Before the end the threshold falls from 255 to 0 and bright map pixels start first: a quarter
  // of the way in it is 191.25. Once done the test turns round, and at o = 1 each remaining
  // particle starts.
  const float threshold = (done ? o : 1.0f - o) * 255.0f;
  // Progress of the return flight, which lasts as long as the span. With emission 1 s and end 3 s,
  // T = 4 gives 0.5.
  const float back = e.span > 0.0f ? Clamp01((T - e.endTime) / e.span) : 1.0f;
  for (AdvEmitterParticle& q : e.particles) {
    if (!q.started) {
      // Only the blue channel of the emission map counts.
      const float b = static_cast<float>(MapPixel(e.emission, q.originX, q.originY) & 0xFFu);
      if (done ? threshold >= b : b >= threshold) {
        q.started = 1;
        q.startTime = T;
        const uint32_t f = MapPixel(e.force, q.originX, q.originY);
        // Blue steers x and green steers y, each mapped from 0..255 to -1..1. A blue of 255 with
        // jitter 0.1 moves the target by about 220 pixels. The random draws run x, y, z, duration,
        // and their order fixes the result for a seed.
        const float fq = static_cast<float>(f & 0xFFu) / 255.0f * 2.0f - 1.0f;
        const float fg = static_cast<float>(f >> 8 & 0xFFu) / 255.0f * 2.0f - 1.0f;
        q.dispX = (fq + Uniform(kEmitterRanges[2], kEmitterRanges[3])) * 200.0f * k1;
        q.targetX = q.originX + q.dispX;
        q.dispY = (fg + Uniform(kEmitterRanges[2], kEmitterRanges[3])) * 200.0f * k2;
        q.targetY = q.originY + q.dispY;
        q.dispZ = Uniform(kEmitterRanges[2], kEmitterRanges[3]) * 200.0f * k3;
        q.targetZ = q.originZ + q.dispZ;
        const float left = e.endTime - T;
        // Gives 20 to 100 percent of the time left, so a particle arrives by endTime: 2 s left and
        // a draw of 0.4 make 1.2 s.
        q.duration = Uniform(kEmitterRanges[0], kEmitterRanges[1]) * left + left * 0.2f;
      }
    }
    if (!q.started) {
      // Stays as built: at its origin with its own alpha.
    } else if (!done) {
      const float el = T - q.startTime;
      const float f = q.duration > 0.0f ? Clamp01(el / q.duration) : 1.0f;
      q.x = q.originX + (q.targetX - q.originX) * f;
      q.curAlpha = q.alpha;
      // Fades over the last 0.1 s of the flight: with duration 1.2, an elapsed time of 1.15 leaves
      // about half the alpha.
      if (el > q.duration - 0.1f)
        q.curAlpha = static_cast<uint8_t>(static_cast<float>(q.alpha) * Clamp01((q.duration - el) / 0.1f));
    } else {
      // Flies back from the target while the alpha rises again: origin 100, target 300 and back
      // 0.25 give x = 250.
      q.x = q.targetX + (q.originX - q.targetX) * back;
      q.curAlpha = static_cast<uint8_t>(static_cast<float>(q.alpha) * back);
    }
    // Only x moves; y and z stay at the origin's.
    if (!q.curAlpha) continue;
    const float half = q.z * 0.5f;
    const float fx = q.x + half, fy = q.y + half;
    // Positions just below zero are accepted because the cast truncates towards zero, so -0.5
    // lands in column 0.
    if (!(fx > -1.0f && fx < W && fy > -1.0f && fy < H)) continue;
    p[static_cast<size_t>(static_cast<int32_t>(fy)) * pitch + static_cast<size_t>(static_cast<int32_t>(fx))] =
        uint32_t(q.curAlpha) << 24 | uint32_t(q.red) << 16 | uint32_t(q.green) << 8 | q.blue;
  }
  if (p) gKiv.KivSpriteUnlock(sp);
}

// Copies the layer's pixels into a map. False when the layer has no pixels or they are too many.
bool MapFrom(AdvContext* ctx, int32_t L, AdvParticleMap& m) {
  KivSprite* sp = LayerSprite(ctx, L);
  if (!sp) return false;
  int32_t pw = 0, ph = 0;
  const uint32_t* p = gKiv.KivSpriteLock(sp, &pw, &ph);
  if (!p) return false;
  const uint64_t n = uint64_t(std::max(pw, 0)) * uint64_t(std::max(ph, 0));
  // An oversized layer is refused before the copy, and the sprite is unlocked on this way out too.
  if (n > kAdvParticleMapMaxPixels) {
    gKiv.KivSpriteUnlock(sp);
    return false;
  }
  m.width = pw;
  m.height = ph;
  // The map owns a copy, so the source layer may change or be cleared afterwards.
  m.pixels.assign(p, p + n);
  gKiv.KivSpriteUnlock(sp);
  return true;
}

}  // namespace

const AdvParticleBurstState& AdvParticleBurstGet() { return gBurst; }

const AdvParticleEmitter* AdvEmitterSlotAtForTests(uint32_t n) {
  auto& v = Emitters();
  return n < v.size() ? &v[n] : nullptr;
}

// Marking the emitter generator as seeded stops Canonical from seeding it again from the library,
// which makes both effects repeatable.
void AdvParticleSeed(uint32_t burstSeed, uint32_t emitterSeed) {
  gSeed = burstSeed;
  gMt.mt.seed(emitterSeed);
  gMt.seeded = true;
}

// Steps every particle and draws the ones still waiting or flying in the same pass: when none is
// left (the burst finishes) nothing was drawn, as if the draw came after the step.
void AdvParticleBurstUpdate(AdvContext* ctx, uint32_t t) {
  AdvParticleBurstState& b = gBurst;
  if (b.finished) return;
  const float W = static_cast<float>(b.width), H = static_cast<float>(b.height);
  // Added to the speed once per call, not per millisecond. The path therefore depends on how often
  // the update runs, while delay and life depend on t.
  const float ax = static_cast<float>(b.hAccel * 0.05), ay = b.vAccel;
  KivSprite* sp = Held(ctx, b.layer, b.sprite);
  int32_t pw = 0, ph = 0;
  uint32_t* p = sp ? gKiv.KivSpriteLock(sp, &pw, &ph) : nullptr;
  // With no target the limits are 0, so nothing is drawn and the burst still runs to its end.
  const float LW = p ? static_cast<float>(std::min(b.width, pw)) : 0.0f;
  const float LH = p ? static_cast<float>(std::min(b.height, ph)) : 0.0f;
  const size_t pitch = static_cast<size_t>(pw);
  bool live = false;
  for (AdvBurstParticle& q : b.particles) {
    if (t < q.delay) {
      q.state = 2;
    } else {
      const uint32_t e = t - q.delay;
      q.state = 0;
      // A particle past its life is left out of the live test. The subtraction above cannot wrap,
      // since t is at least the delay here.
      if (e >= q.life) continue;
      const float vx = q.vx + ax, vy = q.vy + ay;
      const float x = q.x + vx, y = q.y + vy;
      q.vx = vx;
      q.vy = vy;
      q.x = x;
      q.y = y;
      // A particle off the image does not keep the burst alive, but its new position is already
      // stored and the next update moves it on.
      if (!(x >= 0.0f && x < W && y >= 0.0f && y < H)) continue;
      const uint32_t rem = q.life - e;
      const uint32_t alpha = q.colour >> 24;
      // Falls over the last 100 ms: alpha 200 with 50 left gives 100. A result that truncates to 0
      // ends the particle early.
      const uint8_t fade = static_cast<uint8_t>(rem >= 100 ? alpha : static_cast<uint32_t>(rem * 0.01 * alpha));
      q.fade = fade;
      if (!fade) continue;
      q.state = 1;
    }
    live = true;
    // Waiting particles draw at their start place (an earlier time may find one moved away).
    if (q.x >= 0.0f && q.x < LW && q.y >= 0.0f && q.y < LH)
      p[static_cast<size_t>(static_cast<int32_t>(q.y)) * pitch + static_cast<size_t>(static_cast<int32_t>(q.x))] =
          q.colour;
  }
  b.finished = live ? 0 : 1;
  if (sp && p) gKiv.KivSpriteUnlock(sp);
}

// The swap with an empty vector gives the memory back, which clear() would not. The slots
// themselves stay and only return to their defaults; both random generators keep their state.
void AdvParticlesFree() {
  gBurst.sprite = nullptr;
  gBurst.layer = -1;
  std::vector<AdvBurstParticle>().swap(gBurst.particles);
  for (AdvParticleEmitter& e : Emitters()) e = AdvParticleEmitter{};
  AdvHoleWindRelease();
}

// ---- commands ------------------------------------------------------------------------------


int AdvCmd_sp_particle_init(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  const int32_t x = args[1];
  const int32_t y = args[2];
  const int32_t w = args[3];
  const int32_t h = args[4];
  const int32_t duration = args[5];
  const int32_t lifeFraction = args[6];
  const int32_t vAccel = args[7];
  const int32_t hSpread = args[8];
  const int32_t vSpread = args[9];
  const int32_t hAccel = args[10];
  args[11];
  if (!args.LayerOrAll(0)) return 0;
  KivSprite* sp = LayerSprite(ctx, L);
  KivSpriteInfo info{};
  if (!sp || !gKiv.KivSpriteGetInfo(sp, &info)) {
    AdvLogError(s, "*** ERROR sp_particle_init NOT layer %d", L);
    return 0;
  }
  const int64_t W = info.imageWidth, H = info.imageHeight;
  // Summed in 64 bits, so a large x plus w cannot overflow. A negative w can still pass as an
  // empty rectangle: x = 10 and w = -5 end at 5 and give no particles.
  const int64_t x1 = int64_t(x) + w, y1 = int64_t(y) + h;
  const bool inside = x >= 0 && x < W && x1 >= 0 && x1 <= W && y >= 0 && y < H && y1 >= 0 && y1 <= H;
  // One particle per pixel at most: a rectangle of more pixels than the cap is refused.
  if (!inside || std::max<int64_t>(x1 - x, 0) * std::max<int64_t>(y1 - y, 0) > int64_t(kAdvParticleMax)) {
    AdvLogError(s, "*** ERROR sp_particle_init over rect (%d, %d, %d, %d)", x, y, w, h);
    return 0;
  }
  // Nothing is stored before the checks have passed, so a refused call leaves the running burst as
  // it was.
  AdvParticleBurstState& b = gBurst;
  b.sprite = sp;
  b.layer = L;
  b.x0 = x;
  b.y0 = y;
  b.x1 = static_cast<int32_t>(x1);
  b.y1 = static_cast<int32_t>(y1);
  b.width = info.imageWidth;
  b.height = info.imageHeight;
  b.duration = static_cast<uint32_t>(duration);
  // The script passes thousandths: 250 becomes 0.25.
  b.lifeFraction = static_cast<float>(lifeFraction) / 1000.0f;
  b.vAccel = static_cast<float>(vAccel) / 1000.0f;
  b.hAccel = static_cast<float>(hAccel) / 1000.0f;
  // A spread of 0 becomes 1, whose remainder is always 0, so the particle gets no starting speed
  // on that axis.
  b.hSpread = hSpread ? hSpread : 1;
  b.vSpread = vSpread ? vSpread : 1;
  const auto t0 = std::chrono::steady_clock::now();
  BurstBuild(sp);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  AdvTrace(s, 0, "sp_particle_init  %d ms / %d nums", static_cast<int>(ms.count()),
           static_cast<int>(b.particles.size()));
  return 1;
}

int AdvCmd_sp_particle_update(AdvContext* ctx, const AdvArgs& args) {
  const uint32_t t = static_cast<uint32_t>(args[0]);
  AdvParticleBurstUpdate(ctx, t);
  return 1;
}

int AdvCmd_sp_particle_is_end(AdvContext* ctx, const AdvArgs&) {
  return AdvResult(AdvScriptOf(ctx), gBurst.finished);
}

int AdvCmd_sp_particle_nop(AdvContext*, const AdvArgs&) { return 1; }

int AdvCmd_sp_particle_target_init(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t n = args[0];
  const int32_t L = args[1];
  const int32_t x = args[2];
  const int32_t y = args[3];
  const int32_t w = args[4];
  const int32_t h = args[5];
  if (!args.LayerOrAll(1)) return 0;
  AdvParticleEmitter* e = Slot(n);
  KivSprite* sp = LayerSprite(ctx, L);
  KivSpriteInfo info{};
  if (!e || !sp || !gKiv.KivSpriteGetInfo(sp, &info)) {
    AdvLogError(s, "*** ERROR sp_particle_target_init NOT layer %d", L);
    return 0;
  }
  // Only records the target. sp_particle_emit_set must follow to build the particles from it.
  e->target = sp;
  e->layer = L;
  e->x = x;
  e->y = y;
  e->w = w;
  e->h = h;
  e->targetWidth = info.imageWidth;
  e->targetHeight = info.imageHeight;
  return 1;
}

namespace {

int MapCommand(AdvContext* ctx, const AdvArgs& args, bool force, const char* name) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t n = args[0];
  const int32_t L = args[1];
  if (!args.LayerOrAll(1)) return 0;
  AdvParticleEmitter* e = Slot(n);
  AdvParticleMap m;
  // The copy goes into a local map first, so a failure leaves the emitter's previous map in place.
  if (!e || !MapFrom(ctx, L, m)) {
    AdvLogError(s, "*** ERROR %s NOT layer %d", name, L);
    return 0;
  }
  (force ? e->force : e->emission) = std::move(m);
  return 1;
}

}  // namespace

int AdvCmd_sp_particle_emit_init(AdvContext* ctx, const AdvArgs& args) {
  return MapCommand(ctx, args, false, "sp_particle_emit_init");
}

int AdvCmd_sp_particle_force_init(AdvContext* ctx, const AdvArgs& args) {
  return MapCommand(ctx, args, true, "sp_particle_force_init");
}

int AdvCmd_sp_particle_emit_set(AdvContext* ctx, const AdvArgs& args) {
  const int32_t n = args[0];
  const int32_t emission = args[1];
  const int32_t end = args[2];
  args[3];
  args[4];
  // An unknown slot is passed over and the command still succeeds, unlike the target and map
  // commands, which return 0.
  if (AdvParticleEmitter* e = Slot(n)) EmitterBuild(ctx, *e, emission, end);
  return 1;
}

int AdvCmd_sp_particle_emit_update(AdvContext* ctx, const AdvArgs& args) {
  const int32_t n = args[0];
  args[1];
  const uint32_t t = static_cast<uint32_t>(args[2]);
  AdvParticleEmitter* e = Slot(n);
  if (!e) return 1;
  const float T = static_cast<float>(t * 0.001);
  EmitterUpdate(ctx, *e, T, T >= e->endTime);
  // Remembered for sp_particle_emit_is_end, which compares it with endTime.
  e->lastTime = T;
  return 1;
}

int AdvCmd_sp_particle_emit_is_end(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const AdvParticleEmitter* e = Slot(args[0]);
  // An unknown slot reports the end, so a script polling it does not wait forever. For a real slot
  // the answer turns to 1 where the return flight begins.
  AdvSetResult(s, !e || e->lastTime >= e->endTime ? 1 : 0);
  return 1;
}

// Drops the target, both maps and the particles but leaves the times, so the end test still
// answers from the last run.
int AdvCmd_sp_particle_emit_reset(AdvContext*, const AdvArgs& args) {
  if (AdvParticleEmitter* e = Slot(args[0])) {
    e->target = nullptr;
    e->layer = -1;
    e->emission = AdvParticleMap{};
    e->force = AdvParticleMap{};
    std::vector<AdvEmitterParticle>().swap(e->particles);
  }
  return 1;
}

int AdvCmd_sp_particle_emit_start(AdvContext*, const AdvArgs& args) {
  // Rewinds only the clock used by the end test; the particles keep their state until
  // sp_particle_emit_set rebuilds them.
  if (AdvParticleEmitter* e = Slot(args[0])) e->lastTime = 0;
  return 1;
}
