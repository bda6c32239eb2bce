// The pixel burst, the emitters and the hole wind on hand-made pictures: which pixels become
// particles, how they move and fade per update, when the engines end, what a cleared layer or a
// freed hole wind leaves, and the range errors.
#include <cmath>
#include <cstring>
#include <vector>

#include "kiv/graphics/render_internal.h"
#include "ostrel/graphics/particles.h"
#include "tests/ostrel/graphics/layer_fixture.h"

namespace {

int RenderCount(KivRenderList* list) {
  int n = 0;
  for (KivRenderNode* p = list->head.next; p; p = p->next) n++;
  return n;
}

struct Particles : LayerTest {
  int base = 0;  // render nodes before the test's pictures
  void SetUp() override {
    LayerTest::SetUp();
    base = RenderCount(list);
    AdvParticlesFree();
    AdvParticleSeed(123456u, 5489u);
    Load(".file #00000000\n");
  }
  void TearDown() override {
    AdvParticlesFree();
    LayerTest::TearDown();
  }
  // A w x h picture on layer n, every pixel transparent black.
  KivSprite* Picture(int n, int w, int h) {
    EXPECT_EQ(Cmd("sp_create", {n, File("#00000000"), 0, 0, w, h}), 1);
    KivSprite* sp = Sprite(n);
    EXPECT_NE(sp, nullptr);
    Fill(sp, 0);
    return sp;
  }
  void Fill(KivSprite* sp, uint32_t v) {
    int32_t w = 0, h = 0;
    uint32_t* p = KivSpriteLock(sp, &w, &h);
    for (int i = 0; i < w * h; i++) p[i] = v;
    KivSpriteUnlock(sp);
  }
  void Put(KivSprite* sp, int x, int y, uint32_t v) {
    int32_t w = 0, h = 0;
    uint32_t* p = KivSpriteLock(sp, &w, &h);
    ASSERT_TRUE(p && x < w && y < h);
    p[y * w + x] = v;
    KivSpriteUnlock(sp);
  }
  std::vector<uint32_t> Pixels(KivSprite* sp) {
    int32_t w = 0, h = 0;
    uint32_t* p = KivSpriteLock(sp, &w, &h);
    std::vector<uint32_t> v(p, p + w * h);
    KivSpriteUnlock(sp);
    return v;
  }
  int Burst(int L, int x, int y, int w, int h, int duration, int life, int vAccel, int hSpread, int vSpread,
            int hAccel) {
    return Cmd("sp_particle_init", {L, x, y, w, h, duration, life, vAccel, hSpread, vSpread, hAccel, 0});
  }
  int32_t Query(const char* name, std::initializer_list<int64_t> args = {}) {
    EXPECT_EQ(Cmd(name, args), 1);
    return Result();
  }
  const std::vector<AdvBurstParticle>& BurstParticles() { return AdvParticleBurstGet().particles; }
};

// ---- burst ---------------------------------------------------------------------------------

TEST_F(Particles, BurstTakesPixelsFromAlpha16AndRaisesLowAlphaTo64) {
  KivSprite* sp = Picture(1, 5, 2);
  Put(sp, 0, 0, 0x0F112233u);  // alpha 15: no particle
  Put(sp, 1, 0, 0x10112233u);  // alpha 16: alpha 64
  Put(sp, 2, 0, 0x3F445566u);  // alpha 63: alpha 64
  Put(sp, 3, 0, 0x40778899u);  // alpha 64 kept
  Put(sp, 4, 1, 0xFFABCDEFu);  // outside the rectangle (row 1 not taken)
  ASSERT_EQ(Burst(1, 0, 0, 5, 1, 1000, 1000, 0, 0, 0, 0), 1);
  const auto& q = BurstParticles();
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q[0].colour, 0x40112233u);
  EXPECT_EQ(q[1].colour, 0x40445566u);
  EXPECT_EQ(q[2].colour, 0x40778899u);
  for (const auto& p : q) {
    // Spreads of 0 are 1: no velocity. A life fraction of 1.0: the whole duration, no delay.
    EXPECT_EQ(p.vx, 0.0f);
    EXPECT_EQ(p.vy, 0.0f);
    EXPECT_EQ(p.life, 1000);
    EXPECT_EQ(p.delay, 0u);
    EXPECT_EQ(p.state, 0);
    EXPECT_EQ(p.y, 0.0f);
  }
  EXPECT_EQ(q[0].x, 1.0f);
  EXPECT_TRUE(Logged("sp_particle_init  ") && Logged(" ms / 3 nums"));
}

TEST_F(Particles, BurstDrawsTheFormulasOfTheRandomStep) {
  KivSprite* sp = Picture(1, 4, 4);
  Fill(sp, 0xFF808080u);
  ASSERT_EQ(Burst(1, 1, 1, 2, 2, 2048, 500, 0, 7, 2, 0), 1);
  const auto& q = BurstParticles();
  ASSERT_EQ(q.size(), 4u);
  uint32_t seed = 123456u;
  for (const auto& p : q) {
    const uint32_t r1 = seed * 1664525u + 1013904223u;
    const uint32_t r2 = r1 * 1664525u + 1013904223u;
    const uint32_t r3 = r2 * 1664525u + 1013904223u;  // m = 1024
    const uint32_t r4 = r3 * 1664525u + 1013904223u;
    seed = r4;
    EXPECT_EQ(p.vx, static_cast<float>((static_cast<float>(int(r1 % 7u)) - 3) * 0.002));
    // A spread of 2 gives -0.002 or 0.
    EXPECT_TRUE(p.vy == -0.002f || p.vy == 0.0f) << p.vy;
    const uint32_t life = 1024 + r3 % 1024u;
    uint32_t delay = 2 * (r4 & 0x3FFu);
    if (life + delay > 2048) delay = 2048 - life;
    EXPECT_EQ(p.life, life);
    EXPECT_EQ(p.delay, delay);
    EXPECT_LE(p.life + p.delay, 2048u);
  }
  // The seed goes on where it stood: a second burst draws other values.
  ASSERT_EQ(Burst(1, 1, 1, 2, 2, 2048, 500, 0, 7, 2, 0), 1);
  const uint32_t r1 = seed * 1664525u + 1013904223u;
  EXPECT_EQ(BurstParticles()[0].vx, static_cast<float>((static_cast<float>(int(r1 % 7u)) - 3) * 0.002));
}

// A life fraction above 1 makes lives longer than the duration: the delay does not wrap
// round to four billion (the burst would never end), it is 0. A zero duration ends at once.
TEST_F(Particles, BurstLivesLongerThanTheDurationStillEnd) {
  KivSprite* sp = Picture(1, 8, 8);
  Fill(sp, 0xFFFFFFFFu);
  ASSERT_EQ(Burst(1, 0, 0, 8, 8, 1000, 2000, 0, -3, 0x7FFFFFFF, 0), 1);
  // (A negative spread is taken as unsigned: the particles fly off at once.)
  for (const auto& p : BurstParticles()) EXPECT_LE(p.delay, 1000u);
  ASSERT_EQ(Cmd("sp_particle_update", {70000}), 1);
  EXPECT_EQ(Query("sp_particle_is_end"), 1);
  ASSERT_EQ(Burst(1, 0, 0, 8, 8, 0, 500, 0, 0, 0, 0), 1);
  ASSERT_EQ(Cmd("sp_particle_update", {0}), 1);
  EXPECT_EQ(Query("sp_particle_is_end"), 1);
}

TEST_F(Particles, BurstMovesOneStepPerUpdateFadesAndEnds) {
  KivSprite* sp = Picture(1, 32, 32);
  Put(sp, 4, 4, 0xFF112233u);
  // Vertical acceleration 1.0 per update, horizontal 2.0 (x 0.05 per update).
  ASSERT_EQ(Burst(1, 0, 0, 32, 32, 1000, 1000, 1000, 0, 0, 2000), 1);
  ASSERT_EQ(BurstParticles().size(), 1u);
  EXPECT_EQ(Query("sp_particle_is_end"), 0);
  ASSERT_EQ(Cmd("sp_particle_update", {0}), 1);
  const AdvBurstParticle& p = BurstParticles()[0];
  EXPECT_FLOAT_EQ(p.x, 4.1f);
  EXPECT_FLOAT_EQ(p.y, 5.0f);
  EXPECT_EQ(p.state, 1);
  EXPECT_EQ(p.fade, 255);
  EXPECT_EQ(Pixel(sp, 4, 5), 0xFF112233u);
  ASSERT_EQ(Cmd("sp_particle_update", {10}), 1);  // one step, whatever the time
  EXPECT_FLOAT_EQ(p.x, 4.3f);
  EXPECT_FLOAT_EQ(p.y, 7.0f);
  EXPECT_EQ(Pixel(sp, 4, 7), 0xFF112233u);
  EXPECT_EQ(Pixel(sp, 4, 5), 0xFF112233u);  // nothing clears the earlier place
  // Under 100 ms of life left the fade follows the rest: 50 ms of 255 -> 127.
  ASSERT_EQ(Cmd("sp_particle_update", {950}), 1);
  EXPECT_EQ(p.fade, 127);
  EXPECT_EQ(p.state, 1);
  EXPECT_EQ(Query("sp_particle_is_end"), 0);
  ASSERT_EQ(Cmd("sp_particle_update", {1000}), 1);
  EXPECT_EQ(Query("sp_particle_is_end"), 1);
  // After the end nothing changes, not even with an earlier time.
  const auto before = Pixels(sp);
  const AdvBurstParticle copy = p;
  ASSERT_EQ(Cmd("sp_particle_update", {0}), 1);
  EXPECT_EQ(Pixels(sp), before);
  EXPECT_EQ(std::memcmp(&copy, &p, sizeof copy), 0);
  EXPECT_EQ(Query("sp_particle_is_end"), 1);
}

TEST_F(Particles, BurstParticlesLeavingThePictureAreGone) {
  KivSprite* sp = Picture(1, 8, 8);
  Put(sp, 0, 7, 0xFFFFFFFFu);
  ASSERT_EQ(Burst(1, 0, 0, 8, 8, 5000, 1000, 1000, 0, 0, 0), 1);
  ASSERT_EQ(Cmd("sp_particle_update", {0}), 1);  // y 8: below the picture
  EXPECT_EQ(BurstParticles()[0].state, 0);
  EXPECT_EQ(Query("sp_particle_is_end"), 1);
}

TEST_F(Particles, BurstBeforeEveryDelayDrawsAllAtTheirPlaces) {
  KivSprite* sp = Picture(1, 16, 16);
  Fill(sp, 0xFF00FF00u);
  ASSERT_EQ(Burst(1, 4, 4, 4, 4, 60000, 0, 0, 0, 0, 0), 1);
  const auto& q = BurstParticles();
  ASSERT_EQ(q.size(), 16u);
  uint32_t least = ~0u;
  for (const auto& p : q) least = std::min(least, p.delay);
  ASSERT_GT(least, 0u);
  Fill(sp, 0);
  ASSERT_EQ(Cmd("sp_particle_update", {static_cast<int64_t>(least - 1)}), 1);
  EXPECT_EQ(Query("sp_particle_is_end"), 0);
  for (const auto& p : q) EXPECT_EQ(p.state, 2);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++)
      EXPECT_EQ(Pixel(sp, x, y), x >= 4 && x < 8 && y >= 4 && y < 8 ? 0xFF00FF00u : 0u) << x << "," << y;
}

TEST_F(Particles, BurstRefusesBadLayersAndRectanglesAndKeepsTheOldBurst) {
  KivSprite* sp = Picture(1, 8, 8);
  Fill(sp, 0xFFFFFFFFu);
  ASSERT_EQ(Burst(1, 0, 0, 8, 8, 1000, 1000, 0, 0, 0, 0), 1);
  ASSERT_EQ(BurstParticles().size(), 64u);
  struct Row {
    int L, x, y, w, h;
    const char* log;
  } rows[] = {
      {128, 0, 0, 1, 1, "範囲外"},
      {-2, 0, 0, 1, 1, "範囲外"},
      {-1, 0, 0, 1, 1, "*** ERROR sp_particle_init NOT layer -1"},
      {2, 0, 0, 1, 1, "*** ERROR sp_particle_init NOT layer 2"},
      {1, -1, 0, 2, 2, "*** ERROR sp_particle_init over rect (-1, 0, 2, 2)"},
      {1, 8, 0, 0, 1, "over rect (8, 0, 0, 1)"},
      {1, 0, 0, 9, 1, "over rect (0, 0, 9, 1)"},
      {1, 0, 4, 1, 5, "over rect (0, 4, 1, 5)"},
      {1, 4, 4, -5, 1, "over rect (4, 4, -5, 1)"},
      {1, 0x7FFFFFF0, 0, 0x7FFFFFF0, 1, "over rect"},
  };
  for (const Row& r : rows) {
    lines.clear();
    EXPECT_EQ(Burst(r.L, r.x, r.y, r.w, r.h, 1000, 1000, 0, 0, 0, 0), 0) << r.log;
    EXPECT_TRUE(Logged(r.log)) << r.log;
    EXPECT_EQ(BurstParticles().size(), 64u);
  }
  // A backwards rectangle inside the picture builds nothing.
  EXPECT_EQ(Burst(1, 4, 4, -2, 2, 1000, 1000, 0, 0, 0, 0), 1);
  EXPECT_EQ(BurstParticles().size(), 0u);
}

TEST_F(Particles, BurstOnAClearedLayerDrawsNothingAndStillEnds) {
  const int before = base;
  KivSprite* sp = Picture(3, 8, 8);
  Fill(sp, 0xFFFFFFFFu);
  ASSERT_EQ(Burst(3, 0, 0, 8, 8, 1000, 1000, 0, 0, 0, 0), 1);
  AdvLayerClear(ctx, 3);
  AdvDisplayQueueRun(ctx);
  EXPECT_EQ(RenderCount(list), before);
  ASSERT_EQ(Cmd("sp_particle_update", {0}), 1);
  EXPECT_EQ(Query("sp_particle_is_end"), 0);
  ASSERT_EQ(Cmd("sp_particle_update", {1000}), 1);
  EXPECT_EQ(Query("sp_particle_is_end"), 1);
  // A new picture on the layer is not the burst's.
  KivSprite* other = Picture(3, 8, 8);
  ASSERT_EQ(Burst(3, 0, 0, 8, 8, 1000, 1000, 0, 0, 0, 0), 0 + 1);
  AdvLayerClearAll(ctx);
  AdvDisplayQueueRun(ctx);
  (void)other;
  ASSERT_EQ(Cmd("sp_particle_update", {0}), 1);
  EXPECT_EQ(RenderCount(list), before);
}

// ---- emitters ------------------------------------------------------------------------------

struct Emitters : Particles {
  KivSprite* target = nullptr;
  void Build(int emission, int end) {
    // Target on layer 1: two opaque pixels, (1,1) and (2,1), one transparent, (3,1).
    target = Picture(1, 400, 4);
    Put(target, 1, 1, 0xFF102030u);
    Put(target, 2, 1, 0xC0405060u);
    Put(target, 3, 1, 0x0F405060u);
    // Emission map on layer 2: blue 255 at (1,1), blue 0 at (2,1).
    KivSprite* em = Picture(2, 400, 4);
    Put(em, 1, 1, 0xFF0000FFu);
    Put(em, 2, 1, 0xFF000000u);
    // Force map on layer 3: blue 255 (q = +1), green 0 (g = -1).
    KivSprite* fm = Picture(3, 400, 4);
    Fill(fm, 0xFF0000FFu);
    ASSERT_EQ(Cmd("sp_particle_target_init", {0, 1, 0, 0, 5, 4}), 1);
    ASSERT_EQ(Cmd("sp_particle_emit_init", {0, 2}), 1);
    ASSERT_EQ(Cmd("sp_particle_force_init", {0, 3}), 1);
    ASSERT_EQ(Cmd("sp_particle_emit_set", {0, emission, end, 0, 0}), 1);
  }
  const AdvParticleEmitter& E() { return *AdvEmitterSlotAtForTests(0); }
  void Update(int t) { ASSERT_EQ(Cmd("sp_particle_emit_update", {0, 0, t}), 1); }
};

TEST_F(Emitters, BuildTakesTheOpaquePixelsOfTheRectangle) {
  Build(1000, 2000);
  ASSERT_EQ(E().particles.size(), 2u);
  const AdvEmitterParticle& a = E().particles[0];
  EXPECT_EQ(a.originX, 1.0f);
  EXPECT_EQ(a.originY, 1.0f);
  EXPECT_EQ(a.red, 0x10);
  EXPECT_EQ(a.green, 0x20);
  EXPECT_EQ(a.blue, 0x30);
  EXPECT_EQ(a.alpha, 0xFF);
  EXPECT_EQ(E().particles[1].alpha, 0xC0);
  EXPECT_EQ(E().emissionTime, 1.0f);
  EXPECT_EQ(E().endTime, 2.0f);
  EXPECT_EQ(E().span, 1.0f);
  EXPECT_EQ(E().emission.width, 400);
  EXPECT_EQ(E().emission.height, 4);
}

TEST_F(Emitters, ParticlesLeaveInEmissionOrderFadeAndComeBack) {
  Build(1000, 2000);
  const AdvEmitterParticle& a = E().particles[0];  // blue 255
  const AdvEmitterParticle& b = E().particles[1];  // blue 0
  Update(0);
  EXPECT_EQ(a.started, 1);
  EXPECT_EQ(b.started, 0);
  // Force blue 255 pushes right by (1 + U(-0.2, 0.2)) x 200; green 0 up by as much.
  EXPECT_GE(a.dispX, 160.0f);
  EXPECT_LE(a.dispX, 240.0f);
  EXPECT_GE(a.dispY, -240.0f);
  EXPECT_LE(a.dispY, -160.0f);
  EXPECT_GE(a.dispZ, -40.0f);
  EXPECT_LE(a.dispZ, 40.0f);
  EXPECT_FLOAT_EQ(a.targetX, a.originX + a.dispX);
  // The duration is U(0, 0.8) x 2 s + 0.4 s.
  EXPECT_GE(a.duration, 0.4f);
  EXPECT_LE(a.duration, 2.0f);
  EXPECT_EQ(a.x, a.originX);
  EXPECT_EQ(Query("sp_particle_emit_is_end", {0}), 0);
  Update(999);
  EXPECT_EQ(b.started, 0);
  const float half = a.duration * 0.5f;
  Update(static_cast<int>(half * 1000.0f));
  const float T = static_cast<float>(static_cast<uint32_t>(half * 1000.0f) * 0.001);
  EXPECT_FLOAT_EQ(a.x, a.originX + a.dispX * std::clamp(T / a.duration, 0.0f, 1.0f));
  EXPECT_EQ(a.y, a.originY);  // only x moves
  Update(1000);
  EXPECT_EQ(b.started, 1);
  EXPECT_EQ(b.startTime, 1.0f);
  // The last 0.1 s of its flight a particle fades out.
  const float end = a.duration;
  if (end < 1.9f) {
    Update(static_cast<int>((end - 0.05f) * 1000.0f));
    EXPECT_LT(a.curAlpha, 0xFF);
    EXPECT_GT(a.curAlpha, 0);
    Update(static_cast<int>((end + 0.01f) * 1000.0f));
    EXPECT_EQ(a.curAlpha, 0);
  }
  Update(2000);
  EXPECT_EQ(Query("sp_particle_emit_is_end", {0}), 1);
  EXPECT_FLOAT_EQ(a.x, a.targetX);
  EXPECT_EQ(a.curAlpha, 0);
  Update(2500);  // half way back
  EXPECT_FLOAT_EQ(a.x, a.targetX + (a.originX - a.targetX) * 0.5f);
  EXPECT_EQ(a.curAlpha, 127);
  EXPECT_EQ(b.curAlpha, 96);
  Update(3000);
  EXPECT_FLOAT_EQ(a.x, a.originX);
  EXPECT_EQ(a.curAlpha, 255);
  EXPECT_EQ(b.curAlpha, 0xC0);
  EXPECT_EQ(Pixel(target, static_cast<int>(a.x), 1), 0xFF102030u);
  EXPECT_EQ(Pixel(target, static_cast<int>(b.x), 1), 0xC0405060u);
  // Start again: the slot is no longer at its end.
  ASSERT_EQ(Cmd("sp_particle_emit_start", {0}), 1);
  EXPECT_EQ(E().lastTime, 0.0f);
  EXPECT_EQ(Query("sp_particle_emit_is_end", {0}), 0);
}

TEST_F(Emitters, DrawWritesTheCurrentAlphaAtTheCurrentPlace) {
  Build(1000, 2000);
  Update(0);
  const AdvEmitterParticle& a = E().particles[0];
  const int x = static_cast<int>(a.x), y = static_cast<int>(a.y);
  EXPECT_EQ(Pixel(target, x, y), uint32_t(a.curAlpha) << 24 | 0x102030u);
  Update(1000);
  const int x2 = static_cast<int>(a.x);
  if (a.curAlpha) {
    EXPECT_EQ(Pixel(target, x2, 1), uint32_t(a.curAlpha) << 24 | 0x102030u);
  }
  // Off the picture: nothing written, nothing out of bounds.
  Update(1900);
  Update(2000);
}

TEST_F(Emitters, ResetForgetsTheSlotAndMissingSlotsAreEnded) {
  Build(1000, 2000);
  EXPECT_EQ(Query("sp_particle_emit_is_end", {1}), 1);
  EXPECT_EQ(Query("sp_particle_emit_is_end", {-1}), 1);
  // Commands on a slot that does not exist do nothing and return 1.
  EXPECT_EQ(Cmd("sp_particle_emit_set", {1, 0, 0, 0, 0}), 1);
  EXPECT_EQ(Cmd("sp_particle_emit_update", {1, 0, 5}), 1);
  EXPECT_EQ(Cmd("sp_particle_emit_reset", {1}), 1);
  EXPECT_EQ(Cmd("sp_particle_emit_start", {1}), 1);
  EXPECT_EQ(E().particles.size(), 2u);
  ASSERT_EQ(Cmd("sp_particle_emit_reset", {0}), 1);
  EXPECT_EQ(E().target, nullptr);
  EXPECT_TRUE(E().particles.empty());
  EXPECT_TRUE(E().emission.pixels.empty());
  EXPECT_TRUE(E().force.pixels.empty());
  const auto before = Pixels(target);
  Update(100);
  ASSERT_EQ(Cmd("sp_particle_emit_set", {0, 1000, 2000, 0, 0}), 1);
  EXPECT_TRUE(E().particles.empty());
  EXPECT_EQ(Pixels(target), before);
}

TEST_F(Emitters, LayerErrors) {
  Picture(1, 4, 4);
  struct Row {
    const char* cmd;
    std::initializer_list<int64_t> args;
    const char* log;
  } rows[] = {
      {"sp_particle_target_init", {0, 128, 0, 0, 1, 1}, "範囲外"},
      {"sp_particle_target_init", {0, -1, 0, 0, 1, 1}, "*** ERROR sp_particle_target_init NOT layer -1"},
      {"sp_particle_target_init", {0, 5, 0, 0, 1, 1}, "*** ERROR sp_particle_target_init NOT layer 5"},
      {"sp_particle_target_init", {1, 1, 0, 0, 1, 1}, "*** ERROR sp_particle_target_init NOT layer 1"},
      {"sp_particle_emit_init", {0, -7}, "範囲外"},
      {"sp_particle_emit_init", {0, 5}, "*** ERROR sp_particle_emit_init NOT layer 5"},
      {"sp_particle_emit_init", {3, 1}, "*** ERROR sp_particle_emit_init NOT layer 1"},
      {"sp_particle_force_init", {0, 200}, "範囲外"},
      {"sp_particle_force_init", {0, 5}, "*** ERROR sp_particle_force_init NOT layer 5"},
      {"sp_particle_force_init", {0x80000000LL, 1}, "*** ERROR sp_particle_force_init NOT layer 1"},
  };
  for (const Row& r : rows) {
    lines.clear();
    EXPECT_EQ(Cmd(r.cmd, r.args), 0) << r.log;
    EXPECT_TRUE(Logged(r.log)) << r.log;
  }
  EXPECT_EQ(E().target, nullptr);
}

TEST_F(Emitters, ARectangleReachingOutOfTheTargetIsClipped) {
  target = Picture(1, 8, 8);
  Fill(target, 0xFFFFFFFFu);
  ASSERT_EQ(Cmd("sp_particle_target_init", {0, 1, -0x40000000LL, -4, 0x7FFFFFFF, 0x7FFFFFFF}), 1);
  ASSERT_EQ(Cmd("sp_particle_emit_set", {0, 0, 0, 0, 0}), 1);
  EXPECT_EQ(E().particles.size(), 64u);
  // Without maps every pixel reads as zero; zero times start and end at once.
  Update(0);
  Update(1);
  for (const auto& q : E().particles) EXPECT_EQ(q.started, 1);
}

TEST_F(Emitters, AClearedTargetIsNotDrawnInto) {
  Build(1000, 2000);
  const int before = RenderCount(list);
  AdvLayerClearAll(ctx);
  AdvDisplayQueueRun(ctx);
  EXPECT_LT(RenderCount(list), before);
  Update(500);
  Update(2500);
  EXPECT_EQ(Query("sp_particle_emit_is_end", {0}), 1);
  EXPECT_EQ(RenderCount(list), base);
}

// ---- hole wind -----------------------------------------------------------------------------

struct HoleWind : Particles {
  KivSprite* sp = nullptr;
  // 64 x 64, opaque grey except a transparent column x = 30 keeping colour bytes.
  void Make() {
    sp = Picture(1, 64, 64);
    Fill(sp, 0xFF808080u);
    for (int y = 0; y < 64; y++) Put(sp, 30, y, 0x00123456u);
  }
  void Update(int t) { ASSERT_EQ(Cmd("sp_hole_wind_update", {t}), 1); }
  const AdvHoleWindState& H() { return AdvHoleWindGet(); }
};

TEST_F(HoleWind, HoleGrowsOverTheDurationAndKeepsTransparentPixels) {
  Make();
  ASSERT_EQ(Cmd("sp_hole_wind_init", {1, 32, 32, 20, 0, 1000}), 1);
  EXPECT_EQ(H().duration, 1.0f);
  EXPECT_EQ(H().active, 1);
  Update(500);  // radius 10
  EXPECT_FLOAT_EQ(H().radius, 10.0f);
  EXPECT_TRUE(H().particles.empty());  // strength below 0.2: no rim particles
  EXPECT_EQ(Query("sp_hole_wind_is_end"), 0);
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++) {
      const int dx = x - 32, dy = y - 32;
      const uint32_t v = Pixel(sp, x, y);
      if (x == 30)
        EXPECT_EQ(v, 0x00123456u) << x << "," << y;
      else if (dx * dx + dy * dy <= 100)
        EXPECT_EQ(v, 0x00808080u) << x << "," << y;
      else
        EXPECT_EQ(v, 0xFF808080u) << x << "," << y;
    }
  Update(1000);
  EXPECT_FLOAT_EQ(H().radius, 20.0f);
  EXPECT_EQ(H().active, 0);
  EXPECT_EQ(Query("sp_hole_wind_is_end"), 1);
  EXPECT_EQ(Pixel(sp, 32 + 20, 32), 0x00808080u);
  EXPECT_EQ(Pixel(sp, 32 + 20, 33), 0xFF808080u);
  EXPECT_EQ(Pixel(sp, 30, 32), 0x00123456u);
}

TEST_F(HoleWind, RimPixelsLeaveAsGlowingParticlesAndFade) {
  Make();
  ASSERT_EQ(Cmd("sp_hole_wind_init", {1, 32, 32, 20, 10, 1000}), 1);
  Update(100);  // radius 2, 50 rim points tried
  const auto& q = H().particles;
  ASSERT_GT(q.size(), 0u);
  EXPECT_LE(q.size(), 50u);
  EXPECT_EQ(q[0].serial, 0);
  EXPECT_EQ(H().serial, static_cast<int32_t>(q.size()));
  for (const auto& p : q) {
    EXPECT_EQ(p.lifeTotal, 1.0f);
    EXPECT_FLOAT_EQ(p.lifeLeft, 0.9f);
    const float v = std::sqrt(p.vx * p.vx + p.vy * p.vy);
    EXPECT_LE(v, 10.0f + 3.1f);
    EXPECT_LT(std::hypot(p.x - 32.0f, p.y - 32.0f), 2.0f + 10.0f * 0.1f + 0.01f);
    if (p.x >= 0 && p.y >= 0 && p.x < 64 && p.y < 64) {
      EXPECT_EQ(Pixel(sp, int(p.x), int(p.y)), 0xE5FFC896u);  // alpha trunc(0.9 x 255)
    }
  }
  // The first rim point (k = 1): sqrt(hash(2)) x r from the centre at hash(1) x 2 pi.
  const float h2 = AdvSineHash(2);
  const float angle = AdvSineHash(1) * 6.2831855f;
  const float x1 = std::cos(angle) * std::sqrt(h2) * 2.0f + 32.0f;
  if (h2 >= 0.0f && static_cast<int>(x1) != 30) {
    const float v = 10.0f * 0.5f * AdvSineHash(3) + 10.0f * 0.5f;
    EXPECT_NEAR(q[0].x, x1 + std::cos(angle) * v * 0.1f, 1e-4f);
  }
  // A particle lives for the duration.
  Update(500);
  for (const auto& p : q) EXPECT_GT(p.lifeLeft, 0.0f);
  Update(3000);
  EXPECT_TRUE(q.empty());
}

TEST_F(HoleWind, FreeAndUpdatesWithoutACopyDoNothing) {
  Make();
  const auto before = Pixels(sp);
  Update(100);  // before any set-up
  EXPECT_EQ(Pixels(sp), before);
  ASSERT_EQ(Cmd("sp_hole_wind_init", {1, 32, 32, 20, 10, 1000}), 1);
  Update(100);
  ASSERT_EQ(Cmd("sp_hole_wind_free", {}), 1);
  EXPECT_EQ(H().copy, nullptr);
  EXPECT_TRUE(H().particles.empty());
  EXPECT_EQ(H().serial, 0);
  const auto after = Pixels(sp);
  Update(500);
  EXPECT_EQ(Pixels(sp), after);
}

TEST_F(HoleWind, ErrorsAndAClearedLayer) {
  Make();
  lines.clear();
  EXPECT_EQ(Cmd("sp_hole_wind_init", {128, 0, 0, 1, 1, 1}), 0);
  EXPECT_TRUE(Logged("範囲外"));
  EXPECT_EQ(Cmd("sp_hole_wind_init", {4, 0, 0, 1, 1, 1}), 0);
  EXPECT_TRUE(Logged("*** ERROR sp_hole_wind_init NOT layer 4"));
  EXPECT_EQ(H().copy, nullptr);
  // Hostile centre, radius and strength stay inside the picture and the caps.
  ASSERT_EQ(Cmd("sp_hole_wind_init", {1, -0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 1}), 1);
  Update(1);
  Update(2);
  EXPECT_LE(H().particles.size(), kAdvHoleWindParticleMax);
  ASSERT_EQ(Cmd("sp_hole_wind_init", {1, 32, 32, 0x7FFFFFFF, 1000, 0}), 1);
  Update(5);  // a zero duration opens the whole disc at once
  EXPECT_EQ(H().active, 0);
  EXPECT_EQ(Pixel(sp, 0, 0) >> 24, 0u);
  // Once the layer is cleared the wind draws nothing but its time still runs.
  ASSERT_EQ(Cmd("sp_hole_wind_init", {1, 32, 32, 20, 10, 1000}), 1);
  const int before = RenderCount(list);
  AdvLayerClearAll(ctx);
  AdvDisplayQueueRun(ctx);
  EXPECT_LT(RenderCount(list), before);
  Update(1000);
  EXPECT_EQ(Query("sp_hole_wind_is_end"), 1);
  EXPECT_EQ(RenderCount(list), base);
}

TEST(ParticleNumerics, ValueNoiseAndSineHash) {
  // h(0) = 1 - (-771171059 & 0x7FFFFFFF) / 2^30.
  const float h0 = 1.0f - static_cast<float>(1376312589u) / 1073741824.0f;
  EXPECT_FLOAT_EQ(AdvValueNoise(0.0f), h0);
  const uint32_t m = (1u << 13) ^ 1u;
  const float h1 = 1.0f - static_cast<float>((m * (m * m * 15731u + 789221u) - 771171059u) & 0x7FFFFFFFu) / 1073741824.0f;
  EXPECT_FLOAT_EQ(AdvValueNoise(1.0f), h1);
  EXPECT_FLOAT_EQ(AdvValueNoise(0.5f), 0.5f * h0 + 0.5f * h1);
  // The hash keeps the sign of the sine and stays inside (-1, 1).
  for (int n = -100; n < 100; n++) {
    const float v = AdvSineHash(n);
    EXPECT_LT(std::fabs(v), 1.0f);
  }
  EXPECT_EQ(AdvSineHash(0), 0.0f);
  (void)AdvValueNoise(1e30f);  // far from zero: no overflow in the integer steps
  (void)AdvValueNoise(-1e30f);
}

TEST_F(Particles, NopPopsNothing) {
  AdvStackPush(s, 42);
  EXPECT_EQ(Cmd("sp_particle_nop", {}), 1);
  EXPECT_EQ(AdvStackPop(s), 42);
}

}  // namespace
