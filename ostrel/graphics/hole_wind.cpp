// The hole wind (sp_hole_wind_*): a transparent disc grows in a layer's picture from a centre to a
// maximum radius; pixels on its rim leave as glowing particles that drift under value noise and
// fade.
#include <algorithm>
#include <cmath>
#include <new>

#include "ostrel/engine/handlers.h"
#include "ostrel/graphics/graph_internal.h"
#include "ostrel/graphics/particles.h"
#include "ostrel/graphics/particles_internal.h"

using namespace advgraph;
using namespace advparticles;

namespace {

// Outside the engine context like the particles (it owns a vector and a pixel copy);
// AdvHoleWindRelease empties it.
AdvHoleWindState gHole{{}, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.0f, nullptr, nullptr, -1, 0, 0, 0};

// Integer hash for the value noise: the same n gives the same value from -1 to 1. The unsigned
// arithmetic wraps by definition, and the mask keeps 31 bits, so v = 0 gives 1.0 and v =
// 0x40000000 gives 0.0.
float NoiseHash(int32_t n) {
  const uint32_t u = static_cast<uint32_t>(n);
  const uint32_t m = (u << 13) ^ u;
  const uint32_t v = (m * (m * m * 15731u + 789221u) - 771171059u) & 0x7FFFFFFFu;
  return 1.0f - static_cast<float>(v) / 1073741824.0f;
}

// The lower limit is -1, not 0, because At truncates toward zero: x = -0.5 still lands in column
// 0. Not-a-number fails every comparison, so such a point counts as outside.
bool Inside(float x, float y, int32_t w, int32_t h) {
  return x > -1.0f && x < static_cast<float>(w) && y > -1.0f && y < static_cast<float>(h);
}

// Call this only after Inside has accepted the point; there is no range check here.
size_t At(float x, float y, int32_t w) {
  return static_cast<size_t>(static_cast<int32_t>(y)) * static_cast<size_t>(w) +
         static_cast<size_t>(static_cast<int32_t>(x));
}

// The disc of radius r: pixels that were not transparent at the start lose their alpha.
void Hole(AdvHoleWindState& st, uint32_t* p, float r) {
  const int32_t w = st.pitch, h = st.height;
  const int64_t r2 = TruncSat64(static_cast<double>(r * r));
  // A radius of -1 or less becomes n = -1, which leaves both loops empty. The bounds below are
  // clipped to the picture, so a huge radius or a centre outside costs no extra passes.
  const int64_t n = std::clamp<int64_t>(TruncSat64(r), -1, int64_t(1) << 31);
  const int64_t cx = AdvTruncSat(st.centreX), cy = AdvTruncSat(st.centreY);
  const int64_t dy0 = std::max(-n, -cy), dy1 = std::min(n, int64_t(h) - 1 - cy);
  const int64_t dx0 = std::max(-n, -cx), dx1 = std::min(n, int64_t(w) - 1 - cx);
  for (int64_t dy = dy0; dy <= dy1; dy++) {
    const size_t row = static_cast<size_t>(cy + dy) * static_cast<size_t>(w);
    const int64_t left = r2 - dy * dy;
    for (int64_t dx = dx0; dx <= dx1; dx++) {
      // For r = 5, r2 is 25: the offset (3, 4) gives 9 <= 25 - 16 and is cut, while (4, 4) gives
      // 16 > 9 and stays.
      if (dx * dx > left) continue;
      const size_t i = row + static_cast<size_t>(cx + dx);
      if (st.copy[i] >> 24) p[i] &= 0x00FFFFFFu;
    }
  }
}

// Rim points that were opaque enough at the start become particles.
void Rim(AdvHoleWindState& st, float r) {
  const int64_t K = std::clamp<int64_t>(TruncSat64(st.strength * 5.0f), 0, kAdvHoleWindRimMax);
  for (int64_t k = 1; k <= K; k++) {
    // The square root spreads the points evenly over the disc's area. The hash depends on k alone,
    // so a given k keeps its angle and its share of the radius in every update. A negative hash
    // makes rr not a number, and Inside then refuses the point.
    const float rr = std::sqrt(AdvSineHash(static_cast<int32_t>(k + 1))) * r;
    const float angle = AdvSineHash(static_cast<int32_t>(k)) * 6.2831855f;
    const float c = std::cos(angle), sn = std::sin(angle);
    const float x = c * rr + st.centreX, y = sn * rr + st.centreY;
    if (!Inside(x, y, st.pitch, st.height) || (st.copy[At(x, y, st.pitch)] >> 24) < 16) continue;
    if (st.particles.size() >= kAdvHoleWindParticleMax) return;
    AdvHoleWindParticle q;
    q.serial = st.serial;
    st.serial = static_cast<int32_t>(static_cast<uint32_t>(st.serial) + 1u);
    q.x = x;
    q.y = y;
    q.z = 0.0f;
    // The hash lies between -1 and 1, so the speed lies between 0 and strength: strength 10 and
    // hash 0.5 give 7.5. The direction is the ray from the centre through the point.
    const float v = st.strength * 0.5f * AdvSineHash(static_cast<int32_t>(static_cast<uint32_t>(q.serial) + 3u)) +
                    st.strength * 0.5f;
    q.vx = c * v;
    q.vy = sn * v;
    q.vz = 0.0f;
    q.lifeLeft = q.lifeTotal = st.duration;
    st.particles.push_back(q);
  }
}

}  // namespace

// A repeatable pseudo-random fraction. fmod keeps the sign of its first argument, so the result
// lies strictly between -1 and 1, not between 0 and 1.
float AdvSineHash(int32_t n) {
  const float a = static_cast<float>(n) * 12.9898f;
  const float sn = static_cast<float>(std::sin(static_cast<double>(a)));
  const float b = sn * 43758.547f;
  return static_cast<float>(std::fmod(static_cast<double>(b), 1.0));
}

float AdvValueNoise(float x) {
  const int32_t i = AdvTruncSat(std::floor(x));
  const float f = x - static_cast<float>(i);
  // The smooth weight is flat at both ends, so neighbouring cells join without a kink. For x = 2.5
  // it is 0.5, and the result is the mean of the hashes of 2 and 3.
  const float s = f * f * (3.0f - 2.0f * f);
  return (1.0f - s) * NoiseHash(i) + s * NoiseHash(static_cast<int32_t>(static_cast<uint32_t>(i) + 1u));
}

const AdvHoleWindState& AdvHoleWindGet() { return gHole; }

// Swapping with an empty vector gives the memory back, which clear() need not do. The total time
// and duration stay, so sp_hole_wind_is_end goes on answering for the last run.
void AdvHoleWindRelease() {
  gHole.copy.reset();
  std::vector<AdvHoleWindParticle>().swap(gHole.particles);
  gHole.serial = 0;
  gHole.sprite = nullptr;
  gHole.layer = -1;
}

void AdvHoleWindUpdate(AdvContext* ctx, float dt, float T) {
  AdvHoleWindState& st = gHole;
  if (!st.copy) return;
  KivSprite* sp = Held(ctx, st.layer, st.sprite);
  if (!sp) return;
  int32_t w = 0, h = 0;
  uint32_t* p = gKiv.KivSpriteLock(sp, &w, &h);
  if (!p) return;
  if (w != st.pitch || h != st.height) {  // not the pixels the copy was taken from
    gKiv.KivSpriteUnlock(sp);
    return;
  }
  if (st.active) {
    st.elapsed += dt;
    // The radius grows linearly: 0.5 s into a 2 s run gives a quarter of the maximum. A duration
    // of zero or less jumps to the full radius, and the last step is still drawn before growth
    // stops.
    const float f = st.duration > 0.0f ? std::min(1.0f, st.elapsed / st.duration) : 1.0f;
    st.radius = st.maxRadius * f;
    Hole(st, p, st.radius);
    Rim(st, st.radius);
    if (!(f < 1.0f)) st.active = 0;
  }
  for (AdvHoleWindParticle& q : st.particles) {
    q.x += q.vx * dt;
    q.y += q.vy * dt;
    q.z += q.vz * dt;
    q.lifeLeft -= dt;
  }
  // The dead go before painting, so the division by lifeTotal below never sees the zero of a run
  // with duration 0.
  std::erase_if(st.particles, [](const AdvHoleWindParticle& q) { return !(q.lifeLeft > 0.0f); });
  for (AdvHoleWindParticle& q : st.particles) {
    // The noise changes the velocity after the move, so it takes effect in the next update. The
    // offsets 10 and 20 keep the axes from sampling the same stretch of noise, and T shifts the
    // field with time.
    q.vx += 30.0f * AdvValueNoise(0.02f * q.y + T) * dt;
    q.vy += 6.0f * AdvValueNoise(0.02f * q.x + T + 10.0f) * dt;
    q.vz += 30.0f * AdvValueNoise(0.02f * q.z + T + 20.0f) * dt;
  }
  for (const AdvHoleWindParticle& q : st.particles) {
    if (!Inside(q.x, q.y, w, h)) continue;
    // Opacity follows the remaining life: half left gives 127. The pixel is replaced, not blended,
    // and z plays no part in where it is painted.
    const uint32_t a = static_cast<uint32_t>(AdvTruncSat(q.lifeLeft / q.lifeTotal * 255.0f)) & 0xFFu;
    p[At(q.x, q.y, w)] = a << 24 | 0xFFC896u;
  }
  gKiv.KivSpriteUnlock(sp);
}

// ---- commands ------------------------------------------------------------------------------


int AdvCmd_sp_hole_wind_init(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t L = args[0];
  const int32_t cx = args[1];
  const int32_t cy = args[2];
  const int32_t rmax = args[3];
  const int32_t strength = args[4];
  const int32_t duration = args[5];
  if (!args.LayerOrAll(0)) return 0;
  KivSprite* sp = LayerSprite(ctx, L);
  int32_t w = 0, h = 0;
  uint32_t* p = sp ? gKiv.KivSpriteLock(sp, &w, &h) : nullptr;
  if (!p) {
    AdvLogError(s, "*** ERROR sp_hole_wind_init NOT layer %d", L);
    return 0;
  }
  AdvHoleWindState& st = gHole;
  std::vector<AdvHoleWindParticle>().swap(st.particles);
  st.serial = 0;
  st.sprite = sp;
  st.layer = L;
  st.pitch = w;
  st.height = h;
  st.totalTime = 0.0f;
  st.copy.reset();
  // Negative sizes count as zero, and the product is formed in 64 bits so that it cannot overflow
  // before the limit is tested. On failure the copy stays null, which turns later updates into
  // no-ops.
  const uint64_t n = uint64_t(std::max(w, 0)) * uint64_t(std::max(h, 0));
  if (n > kAdvParticleMapMaxPixels || !(st.copy.reset(new (std::nothrow) uint32_t[n]), st.copy)) {
    gKiv.KivSpriteUnlock(sp);
    AdvLogError(s, "*** ERROR sp_hole_wind_init NOT enoutgh Memory");
    return 0;
  }
  std::copy(p, p + n, st.copy.get());
  st.radius = 0.0f;
  st.elapsed = 0.0f;
  st.active = 1;
  st.centreX = static_cast<float>(cx);
  st.centreY = static_cast<float>(cy);
  st.maxRadius = static_cast<float>(rmax);
  st.strength = static_cast<float>(strength);
  st.duration = static_cast<float>(duration) / 1000.0f;
  gKiv.KivSpriteUnlock(sp);
  // The first sp_hole_wind_update therefore takes its whole argument as its time step.
  st.lastTime = 0;
  return 1;
}

// Without a pixel copy (before the first set-up, after sp_hole_wind_free) nothing happens.
int AdvCmd_sp_hole_wind_update(AdvContext* ctx, const AdvArgs& args) {
  const uint32_t t = static_cast<uint32_t>(args[0]);
  AdvHoleWindState& st = gHole;
  if (!st.copy) return 1;
  // The unsigned difference survives a wrap of the millisecond counter. Going from 1000 to 1016
  // gives 0.016 s.
  const float dt = static_cast<float>((t - st.lastTime) * 0.001);
  AdvHoleWindUpdate(ctx, dt, st.totalTime);
  st.lastTime = t;
  st.totalTime += dt;
  return 1;
}

int AdvCmd_sp_hole_wind_is_end(AdvContext* ctx, const AdvArgs&) {
  // This compares time with the growth duration only. Particles born late live for a full duration
  // of their own and may still be flying.
  return AdvResult(AdvScriptOf(ctx), gHole.totalTime >= gHole.duration ? 1 : 0);
}

int AdvCmd_sp_hole_wind_free(AdvContext*, const AdvArgs&) {
  AdvHoleWindRelease();
  return 1;
}
