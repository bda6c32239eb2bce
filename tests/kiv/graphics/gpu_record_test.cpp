// The hardware back end's arithmetic, checked exactly: pure functions and a
// back end running on the recording device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

#include "kiv.h"
#include "kiv/graphics/gpu_backend.h"
#include "kiv/graphics/gpu_frame.h"
#include "tests/kiv/graphics/gpu_fixtures.h"
#include "kiv/graphics/pixel_kernels.h"
#include "platform/sysinfo.h"
#include "tests/support/support.h"

using plat::GfxBlendOp;
using plat::GfxFactor;
using plat::GfxProgram;
using plat::GfxStage;

namespace {

// The expected rectangle holds edges, not a size: right and bottom are left plus width and top
// plus height.
struct AspectCase {
  bool windowed;
  int32_t winW, winH, mw, mh, w, h, mode;
  KivRect want;
};

TEST(GpuMath, AspectRectangles) {
  // Take the mode 1 row on a 1920 x 1200 monitor: 1280 x 720 scales by 1.5 to 1920 x 1080, leaving
  // bars of (1200 - 1080) / 2 = 60. Mode 3 there scales by 1200 / 720 to a width of 2133, so left
  // is (1920 - 2133) / 2 = -106.5, taken down to -107, and right is -107 + 2133 = 2026. Mode 2
  // keeps the size and centres it, with negative edges when the monitor is smaller.
  const AspectCase cases[] = {
      {true, 1600, 900, 1920, 1080, 1280, 720, 3, {0, 0, 1600, 900}},
      {false, 0, 0, 1920, 1080, 1280, 720, 0, {0, 0, 1920, 1080}},
      {false, 0, 0, 1920, 1080, 1280, 720, 2, {320, 180, 1600, 900}},
      {false, 0, 0, 1920, 1200, 1280, 720, 1, {0, 60, 1920, 1140}},
      {false, 0, 0, 1920, 1200, 1280, 720, 3, {-107, 0, 2026, 1200}},
      {false, 0, 0, 1024, 768, 1280, 720, 2, {-128, 24, 1152, 744}},
      {false, 0, 0, 1280, 1024, 800, 600, 1, {0, 32, 1280, 992}},
      {false, 0, 0, 1280, 1024, 800, 600, 3, {-43, 0, 1322, 1024}},
  };
  for (const auto& c : cases) {
    // The sevens match none of the expected edges, so a call that returns true without writing the
    // rectangle still fails.
    KivRect r{7, 7, 7, 7};
    EXPECT_TRUE(KivD3DAspectRect(c.windowed, c.winW, c.winH, c.mw, c.mh, c.w, c.h, c.mode, &r)) << c.mode;
    EXPECT_EQ(r.left, c.want.left) << c.mode << " " << c.mw;
    EXPECT_EQ(r.top, c.want.top) << c.mode << " " << c.mw;
    EXPECT_EQ(r.right, c.want.right) << c.mode << " " << c.mw;
    EXPECT_EQ(r.bottom, c.want.bottom) << c.mode << " " << c.mw;
  }
  // Mode 4 is refused, and the caller's rectangle must come through unwritten, so a bad mode
  // cannot wipe out a layout already in use.
  KivRect keep{1, 2, 3, 4};
  EXPECT_FALSE(KivD3DAspectRect(false, 0, 0, 1920, 1080, 1280, 720, 4, &keep));
  EXPECT_EQ(keep.left, 1);
  EXPECT_EQ(keep.bottom, 4);
}

TEST(GpuMath, TargetSizes) {
  // The scene side is the larger of width and height, rounded up to a power of two on request: 600
  // x 800 gives 800, and 1000 gives 1024. The temporary side climbs in steps, and a side equal to
  // a step takes the next one: 1000 stays at 1024 but 1024 goes to 2048.
  struct {
    int32_t w, h;
    bool pow2;
    int32_t scene, temp;
  } const cases[] = {{1280, 720, false, 1280, 2048}, {1280, 720, true, 2048, 2048}, {800, 600, false, 800, 1024},
                     {640, 480, false, 640, 1024},   {1920, 1080, false, 1920, 2560}, {2560, 1440, false, 2560, 3840},
                     {1024, 768, false, 1024, 2048}, {600, 800, false, 800, 1024},   {1000, 10, true, 1024, 1024}};
  for (const auto& c : cases) {
    EXPECT_EQ(KivD3DSceneTargetSide(c.w, c.h, c.pow2), c.scene) << c.w << "x" << c.h;
    EXPECT_EQ(KivD3DTempTargetSide(c.w, c.h), c.temp) << c.w << "x" << c.h;
  }
}

TEST(GpuMath, PresentQuadAndSamplerFilter) {
  plat::GfxTVertex q[4];
  // The square 1280 target holds the 720 logical rows centred, so they start at (1280 - 720) / 2 =
  // 280 and end at 1000. The corners run clockwise from the top left, as a fan needs; the sprite
  // quads further down use strip order, where corner 2 is the bottom left.
  KivD3DPresentQuad(KivRect{320, 180, 1600, 900}, 1280, 1280, 1280, 720, q);
  // Screen positions are pretransformed, so each edge is moved back half a pixel to line texel
  // centres up with pixel centres: 320 becomes 319.5.
  EXPECT_EQ(q[0].x, 319.5f);
  EXPECT_EQ(q[0].y, 179.5f);
  EXPECT_EQ(q[2].x, 1599.5f);
  EXPECT_EQ(q[2].y, 899.5f);
  EXPECT_EQ(q[1].x, 1599.5f);
  EXPECT_EQ(q[3].y, 899.5f);
  EXPECT_EQ(q[0].u, 0.0f);
  EXPECT_EQ(q[0].v, 280.0f / 1280.0f);
  EXPECT_EQ(q[2].u, 1.0f);
  EXPECT_FLOAT_EQ(q[2].v, 1000.0f / 1280.0f);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(q[i].rhw, 1.0f);
    EXPECT_EQ(q[i].colour, 0xFFFFFFFFu);
  }
  // Equal sizes give 1 even with a 2 in the fifth argument. Once the sizes differ, that argument
  // decides, and when it is 0 the last argument's 2 comes through.
  EXPECT_EQ(KivD3DPresentSamplerFilter(1280, 720, 1280, 720, 2, 0), 1);
  EXPECT_EQ(KivD3DPresentSamplerFilter(1600, 900, 1280, 720, 2, 0), 2);
  EXPECT_EQ(KivD3DPresentSamplerFilter(1600, 900, 1280, 720, 1, 0), 0);
  EXPECT_EQ(KivD3DPresentSamplerFilter(1600, 900, 1280, 720, 0, 2), 2);
}


// Corners of the quad through world, view and projection, divided by w.
void Project(const KivSpriteDrawParams& p0, bool perspective, int32_t sw, int32_t sh, int32_t w, int32_t h,
             float out[4][2]) {
  // The geometry call writes the half-pixel shift back into the parameters it is given, so it
  // works on a copy and the caller's record stays as it was.
  KivSpriteDrawParams p = p0;
  p.perspective = perspective ? 1 : 0;
  plat::GfxVertex q[4];
  KivMatrix world;
  // The source rectangle's right and bottom are passed as the allocated texture size, since these
  // checks look at positions and not at texture coordinates.
  KivD3DSpriteGeometry(&p, sw, sh, w, h, p.src.right, p.src.bottom, q, &world);
  // World stands on the left of the product, so it is applied to a vertex before view and
  // projection; swapping the two would rotate and move the sprite in the wrong space.
  const KivMatrix wvp = KivMatMultiply(world, KivD3DViewProjection(perspective));
  for (int i = 0; i < 4; ++i) {
    float c[4];
    KivMatApplyForTests(wvp, q[i].x, q[i].y, q[i].z, c);
    // In the orthographic case w is 1 and the division changes nothing; in perspective it is what
    // gives the final screen position.
    out[i][0] = c[0] / c[3];
    out[i][1] = c[1] / c[3];
  }
}

TEST(GpuMath, SpriteCoversTheLogicalScreen) {
  // A 1280 x 720 cell at (0, 0) in a 1280 x 1280 target: x -1..1 and
  // y 0.5625..-0.5625, then moved half a pixel left and up.
  for (bool persp : {false, true}) {
    float c[4][2];
    Project(GpuSpriteParams(0, 0, 1280, 720), persp, 1280, 1280, 1280, 720, c);
    // The target's 1280 pixels span 2 units, from -1 to 1, so half a pixel is 1 / 1280. Left is
    // the negative x direction and up the positive y direction, hence the signs below.
    const float px = 1.0f / 1280.0f;
    EXPECT_NEAR(c[0][0], -1.0f - px, 1e-5) << persp;
    EXPECT_NEAR(c[0][1], 0.5625f + px, 1e-5) << persp;
    EXPECT_NEAR(c[3][0], 1.0f - px, 1e-5) << persp;
    EXPECT_NEAR(c[3][1], -0.5625f + px, 1e-5) << persp;
  }
  // Here the texture is allocated wider than the cell, 8 texels against 4, so u must be divided by
  // the allocated size and v, with 4 of 4, reaches 1.
  KivSpriteDrawParams p = GpuSpriteParams(10, 20, 4, 4);
  plat::GfxVertex q[4];
  KivMatrix world;
  KivD3DSpriteGeometry(&p, 64, 64, 64, 48, 8, 4, q, &world);
  // The shift is visible in the caller's record: 10 becomes 9.5 and 20 becomes 19.5.
  EXPECT_EQ(p.x, 9.5f);
  EXPECT_EQ(p.y, 19.5f);
  EXPECT_EQ(q[0].u, 0.0f);
  EXPECT_EQ(q[3].u, 0.5f);  // 4 of 8 allocated texels
  EXPECT_EQ(q[3].v, 1.0f);
}

TEST(GpuMath, RotationResolutionAndDirection) {
  // A quarter turn: 128 of 512, 90 of 360; any other resolution means 512.
  struct {
    float value, res;
  } const turns[] = {{128, 512}, {90, 360}, {128, 100}, {128, 0}};
  for (const auto& t : turns) {
    KivSpriteDrawParams p = GpuSpriteParams(30, 30, 4, 2);
    p.rotZ = t.value;
    p.rotResolution = t.res;
    float c[4][2];
    Project(p, false, 64, 64, 64, 64, c);
    // The top-right corner (+x, +y from the centre) turns counter-clockwise
    // (y up) to the top-left side: (-y, +x).
    const float cx = (c[0][0] + c[3][0]) / 2, cy = (c[0][1] + c[3][1]) / 2;
    // Measuring from the middle of two opposite corners takes out the position and the half-pixel
    // shift. The 4 x 2 sprite has half sizes 2 and 1, and a pixel is 2 / 64 wide, so the corner at
    // (4 / 64, 2 / 64) turns to (-2 / 64, 4 / 64).
    EXPECT_NEAR(c[1][0] - cx, -2.0f / 64, 1e-5) << t.res;
    EXPECT_NEAR(c[1][1] - cy, 4.0f / 64, 1e-5) << t.res;
  }
}

TEST(GpuMath, ShearAndCentreOffset) {
  KivSpriteDrawParams p = GpuSpriteParams(0, 0, 64, 64);
  p.shearX = 64;  // an eighth of a turn: tan = 1
  float c[4][2];
  // The 64 pixel sprite fills the 64 pixel target, so its height is 2 units. With a tangent of 1
  // the top edge therefore ends up 2 units to the right of the bottom edge.
  Project(p, false, 64, 64, 64, 64, c);
  // Top corners move right by the height, bottom corners left.
  EXPECT_NEAR(c[0][0] - c[2][0], 2.0f, 1e-5);
  KivSpriteDrawParams q = GpuSpriteParams(0, 0, 64, 64);
  // The left edge without an offset lies at -1 - 1 / 64, including the half-pixel shift. An offset
  // of 8 moves it by 8 / 64, which is 4 pixels at 2 / 64 each, so centreX counts half as much as a
  // position does.
  q.centreX = 8;
  float d[4][2];
  Project(q, false, 64, 64, 64, 64, d);
  EXPECT_NEAR(d[0][0] - (-1.0f - 1.0f / 64), 8.0f / 64, 1e-5);
}

TEST(GpuMath, BlendTable) {
  // Modes outside the table, here 0 and -3, and mode 12 fall back to the ordinary alpha blend of
  // mode 1. Modes 3 and 5 share one state, and mode 11 is the single row that turns blending off
  // and takes the texture's colour without modulation.
  struct {
    int32_t mode;
    bool enable;
    GfxBlendOp op;
    GfxFactor src, dst;
    GfxStage stage;
  } const rows[] = {
      {1, true, GfxBlendOp::Add, GfxFactor::SrcAlpha, GfxFactor::InvSrcAlpha, GfxStage::Modulate},
      {2, true, GfxBlendOp::Add, GfxFactor::SrcAlpha, GfxFactor::One, GfxStage::Modulate},
      {3, true, GfxBlendOp::Add, GfxFactor::Zero, GfxFactor::SrcColour, GfxStage::Modulate},
      {4, true, GfxBlendOp::Add, GfxFactor::Zero, GfxFactor::DestColour, GfxStage::Modulate},
      {5, true, GfxBlendOp::Add, GfxFactor::Zero, GfxFactor::SrcColour, GfxStage::Modulate},
      {6, true, GfxBlendOp::Add, GfxFactor::InvDestColour, GfxFactor::One, GfxStage::Modulate},
      {7, true, GfxBlendOp::Min, GfxFactor::One, GfxFactor::One, GfxStage::Modulate},
      {8, true, GfxBlendOp::Max, GfxFactor::One, GfxFactor::One, GfxStage::Modulate},
      {9, true, GfxBlendOp::Add, GfxFactor::One, GfxFactor::One, GfxStage::Modulate},
      {10, true, GfxBlendOp::RevSubtract, GfxFactor::One, GfxFactor::One, GfxStage::Modulate},
      {11, false, GfxBlendOp::Add, GfxFactor::SrcAlpha, GfxFactor::InvSrcAlpha, GfxStage::SelectTexture},
      {12, true, GfxBlendOp::Add, GfxFactor::SrcAlpha, GfxFactor::InvSrcAlpha, GfxStage::Modulate},
      {0, true, GfxBlendOp::Add, GfxFactor::SrcAlpha, GfxFactor::InvSrcAlpha, GfxStage::Modulate},
      {-3, true, GfxBlendOp::Add, GfxFactor::SrcAlpha, GfxFactor::InvSrcAlpha, GfxStage::Modulate},
  };
  for (const auto& r : rows) {
    GfxStage st;
    plat::GfxBlend b = KivD3DBlendState(r.mode, &st);
    EXPECT_EQ(b.enable, r.enable) << r.mode;
    EXPECT_EQ(b.op, r.op) << r.mode;
    EXPECT_EQ(b.src, r.src) << r.mode;
    EXPECT_EQ(b.dst, r.dst) << r.mode;
    EXPECT_EQ(st, r.stage) << r.mode;
  }
}

TEST(GpuMath, DistortionGrid) {
  // Both grid sizes in this test fit side / 16 + 2 vertices a row: 1280 gives 82 and 4096 gives
  // 258. There is one cell fewer than vertices in each direction, with two triangles, or six
  // indices, per cell.
  KivFxGrid g;
  ASSERT_TRUE(KivFxGridInit(&g, 1280, 1280));
  ASSERT_EQ(g.columns, 82);
  ASSERT_EQ(g.rows, 82);
  ASSERT_EQ(g.vertices.size(), 82u * 82u);
  ASSERT_EQ(g.indices.size(), 81u * 81u * 6u);
  // For a cell whose top-left vertex is k, the two triangles are k + 1, k + 83, k + 82 and k + 1,
  // k + 82, k. The first cell has k = 0.
  const uint32_t first[6] = {1, 83, 82, 1, 82, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(g.indices[i], first[i]);
  // Cell (row 2, column 5): k = 2 * 82 + 5.
  const size_t cell = (2 * 81 + 5) * 6;
  // Indices are stored by cell, 81 to a row, but vertices by 82 to a row, so the two offsets
  // differ. Here k is 169, giving k + 1 = 170 and k + 83 = 252.
  EXPECT_EQ(g.indices[cell], 170u);
  EXPECT_EQ(g.indices[cell + 1], 252u);
  EXPECT_EQ(g.vertices[0].x, -1.0f);
  EXPECT_EQ(g.vertices[0].y, 1.0f);
  EXPECT_EQ(g.vertices[81].x, 1.0f);
  // Vertex 82 is the first one of the second row. Texture coordinates carry a bias of 0.005 of a
  // cell, so even column 0 is slightly above zero.
  EXPECT_FLOAT_EQ(g.vertices[82].u, 0.005f / 81);
  EXPECT_FLOAT_EQ(g.vertices[82].v, 1.005f / 81);

  KivFxGridBuild(&g, 0.25f, 0.5f, -2.0f);
  // The start phase is 511 * 0.25 = 127.75 cut to 127, and both steps are the integer division 511
  // / 82 = 6. A change to float division would pick other table entries.
  const int32_t s = static_cast<int32_t>(511 * 0.25f), f = 511 / 82, gg = 511 / 82;
  for (int32_t i : {0, 3, 81})
    for (int32_t j : {0, 7, 81}) {
      const plat::GfxVertex& v = g.vertices[static_cast<size_t>(i) * 82 + j];
      // The x shift depends on the row alone, so a whole row slides together. For row 81 the index
      // is 127 + 82 * 6 = 619, which wraps to 107 in the 512 entry cycle.
      EXPECT_FLOAT_EQ(v.x, 2.0f * j / 81 - 1 + 0.1f * 0.5f * KivSineTable[(s + (i + 1) * f) % 512]) << i << j;
      // The y phase counts through the vertices in storage order, so it changes along a row too.
      // Row 3, column 7 gives 127 + 254 * 6 = 1651, which wraps to 115.
      EXPECT_FLOAT_EQ(v.y, 1 - 2.0f * i / 81 + 0.1f * -2.0f * KivSineTable[(s + (i * 82 + j + 1) * gg) % 512]);
    }

  // A 4096-wide target has more than 65536 vertices: indices stay exact.
  KivFxGrid big;
  ASSERT_TRUE(KivFxGridInit(&big, 4096, 4096));
  EXPECT_EQ(big.vertices.size(), 258u * 258u);
  EXPECT_EQ(big.indices.back(), 256u * 258u + 256u);  // k of the last cell
  // The highest index must name the last vertex, 258 * 258 - 1 = 66563. Sixteen-bit indices would
  // wrap it to 1027 and tie the bottom of the grid to its top.
  uint32_t top = 0;
  for (uint32_t v : big.indices) top = v > top ? v : top;
  EXPECT_EQ(top, 258u * 258u - 1);
}

// ---- the back end on the recording device ----

struct Back {
  KivD3DDevice* d = nullptr;
  // The recorder is handed to the back end but kept here as well, because the tests read its draws
  // and log through this pointer.
  plat::GfxDevice* rec = nullptr;
  // Flag value 4 asks for the shader effects and 0 leaves them out. The logical screen is 1280 x
  // 720 either way; with windowed false the back buffer takes the monitor's 1920 x 1200.
  explicit Back(uint32_t flags, bool windowed = true) {
    KivD3DCreateParams p;
    p.windowW = 1280;
    p.windowH = 720;
    p.screenW = 1280;
    p.screenH = 720;
    p.presentFlags = flags;
    p.windowed = windowed;
    p.monitor = KivRect{0, 0, 1920, 1200};
    p.aspectMode = 3;
    rec = plat::GfxCreateRecorder();
    d = KivD3DDeviceCreateOn(p, rec);
  }
  ~Back() { KivD3DRelease(d); }
  const std::vector<plat::GfxRecordedDraw>& draws() { return plat::GfxRecorderDraws(rec); }
  const std::vector<std::string>& log() { return plat::GfxRecorderLog(rec); }
};

// This compares whole lines and ignores their position, which suits checks where the order does
// not matter. Where it does, the tests index the log or compare all of it.
bool Has(const std::vector<std::string>& log, const std::string& line) {
  for (const auto& l : log)
    if (l == line) return true;
  return false;
}

TEST(GpuBackEnd, CreationTargetsAndComposition) {
  Back b(0, false);
  ASSERT_NE(b.d, nullptr);
  EXPECT_EQ(b.d->sceneW, 1280);
  EXPECT_EQ(b.d->tempSide, 2048);
  EXPECT_TRUE(Has(b.log(), "backbuffer 1920x1200"));
  // Handles are given out in order from 1, and 0 means the back buffer. The scene is target 1, the
  // temporary target 2 and the two effect targets 3 and 4; the scene is the one made opaque.
  EXPECT_TRUE(Has(b.log(), "create 1 1280x1280 target opaque"));
  EXPECT_TRUE(Has(b.log(), "create 2 2048x2048 target"));
  EXPECT_TRUE(Has(b.log(), "create 3 1280x1280 target"));
  EXPECT_TRUE(Has(b.log(), "create 4 1280x1280 target"));
  EXPECT_EQ(b.d->displayRect.left, -107);
  EXPECT_EQ(b.d->presentQuad[0].x, -107.5f);
  EXPECT_EQ(b.d->presentQuad[0].v, 280.0f / 1280);

  // The log is emptied after creation so that the comparison below covers exactly one frame.
  plat::GfxRecorderClear(b.rec);
  ASSERT_EQ(KivD3DFrameBegin(b.d), 1);
  ASSERT_EQ(KivD3DFrameEnd(b.d), 1);
  // A frame opens on the scene target, then ends by switching to the back buffer, clearing it and
  // drawing the scene over it as one fan. The second clear blackens what the fan leaves uncovered
  // in modes that have bars.
  const std::vector<std::string> want = {"target 1", "clear FF000000", "target 0", "clear FF000000",
                                         "fan tex 1 blend add srcalpha invsrcalpha modulate linear clamp fixed",
                                         "present 0x0"};
  EXPECT_EQ(b.log(), want);
  // Read-back refuses a buffer smaller than the logical screen.
  std::vector<uint32_t> px(1280 * 720);
  // One column too few is enough for a refusal. The accepted read starts at row 280 of the scene,
  // since the logical rows sit centred in the square target.
  EXPECT_EQ(GetBackBuffer(b.d, px.data(), 1279, 720), 0);
  EXPECT_EQ(GetBackBuffer(b.d, px.data(), 1280, 720), 1);
  EXPECT_TRUE(Has(b.log(), "readback 1 0,280 1280x720"));
}

TEST(GpuBackEnd, SpriteStatesAreRestored) {
  Back b(0);
  KivTexture* t = KivTextureCreate(16, 8, "t");
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(KivD3DFrameBegin(b.d), 1);
  // Beginning the frame logs its own target and clear lines; clearing after it makes the sprite's
  // texture creation entry 0.
  plat::GfxRecorderClear(b.rec);
  KivSpriteDrawParams p = GpuSpriteParams(3, 4, 16, 8);
  // The first draw uses unusual states, no blending and wrapped addressing, so that the later
  // draws show whether anything leaks from it.
  p.blend = 11;
  p.addressMode = 1;
  EXPECT_EQ(KivD3DSpriteDraw(b.d, t, &p), 1);
  // A draw changes the record it is given, 3 becoming 2.5, so each of the three draws starts from
  // a new one.
  EXPECT_EQ(p.x, 2.5f);
  KivSpriteDrawParams p1 = GpuSpriteParams(3, 4, 16, 8);
  p1.scaleX = 2.0f;
  EXPECT_EQ(KivD3DSpriteDraw(b.d, t, &p1), 1);
  KivSpriteDrawParams p12 = GpuSpriteParams(3, 4, 16, 8);
  p12.blend = 12;
  EXPECT_EQ(KivD3DSpriteDraw(b.d, t, &p12), 1);
  // A null texture is reported as 0 and adds nothing, which the count of three draws confirms.
  EXPECT_EQ(KivD3DSpriteDraw(b.d, nullptr, &p12), 0);
  ASSERT_EQ(b.draws().size(), 3u);
  const auto& log = b.log();
  // The texture is uploaded once, before its first draw.
  EXPECT_EQ(log[0], "create 5 16x8");
  EXPECT_EQ(log[1], "upload 5 pitch 16");
  // Unscaled sprites sample with point filtering; the second draw, scaled by 2 in x, switches to
  // linear, and the third is back to point. Clamping and blending also return after the first
  // draw.
  EXPECT_EQ(log[2], "strip tex 5 blend off select point wrap fixed");
  EXPECT_EQ(log[3], "strip tex 5 blend add srcalpha invsrcalpha modulate linear clamp fixed");
  EXPECT_EQ(log[4], "strip tex 5 blend add srcalpha invsrcalpha modulate point clamp fixed");
  EXPECT_EQ(log.size(), 5u);
  // A change of the pixels uploads again.
  KivTextureTouch(t);
  KivSpriteDrawParams p2 = GpuSpriteParams(0, 0, 16, 8);
  KivD3DSpriteDraw(b.d, t, &p2);
  // There is an upload but no create line: the device texture keeps its handle and receives new
  // contents.
  EXPECT_EQ(b.log()[5], "upload 5 pitch 16");
  KivTextureRelease(t);
}

TEST(GpuBackEnd, EffectsAndTheirFallbacks) {
  // The order of the three values depends on the effect. The raster effect reads them as offset,
  // undulate_x and undulate_y; the radial one as level, offset_x and offset_y.
  const float params[3] = {0.5f, 0.25f, 0.75f};
  {
    Back b(0);  // effects not wanted: raster through the grid, radial blur nothing
    KivTexture* t = KivTextureCreate(8, 8, "t");
    KivD3DFrameBegin(b.d);
    plat::GfxRecorderClear(b.rec);
    KivSpriteDrawParams p = GpuSpriteParams(0, 0, 8, 8);
    p.fxKind = 1;
    p.fxParams = params;
    EXPECT_EQ(KivD3DSpriteDraw(b.d, t, &p), 1);
    const auto& log = b.log();
    ASSERT_GE(log.size(), 7u);
    // The first two entries are the texture's creation and upload. Without shaders the sprite is
    // drawn by itself into effect target 3 on a transparent ground, and that target is then drawn
    // onto the scene through the bent grid.
    EXPECT_EQ(log[2], "target 3");
    EXPECT_EQ(log[3], "clear 00000000");
    EXPECT_EQ(log[4].substr(0, 10), "strip tex ");
    EXPECT_EQ(log[5], "target 1");
    // The counts are 82 * 82 = 6724 vertices and 81 * 81 * 6 = 39366 indices.
    EXPECT_EQ(log[6].substr(0, 24), "grid 6724 39366 tex 3 bl");
    const auto& grid = b.draws().back();
    const KivMatrix id = KivMatIdentity();
    // Grid vertices are already in the -1 to 1 range, so a sprite or camera transform here would
    // be applied twice. The reference into the draw list must not be used after the recorder is
    // cleared below.
    EXPECT_EQ(std::memcmp(&grid.wvp, &id, sizeof id), 0);
    plat::GfxRecorderClear(b.rec);
    p = GpuSpriteParams(0, 0, 8, 8);
    p.fxKind = 2;
    p.fxParams = params;
    // The radial blur has no fallback: the call still returns 1, so the caller sees success, but
    // nothing is drawn.
    EXPECT_EQ(KivD3DSpriteDraw(b.d, t, &p), 1);
    EXPECT_TRUE(b.draws().empty());
    KivTextureRelease(t);
  }
  {
    Back b(4);  // effects wanted
    KivTexture* t = KivTextureCreate(8, 8, "t");
    KivD3DFrameBegin(b.d);
    plat::GfxRecorderClear(b.rec);
    KivSpriteDrawParams p = GpuSpriteParams(0, 0, 8, 8);
    p.fxKind = 1;
    p.fxParams = params;
    KivD3DSpriteDraw(b.d, t, &p);
    p = GpuSpriteParams(0, 0, 8, 8);
    p.fxKind = 2;
    p.fxParams = params;
    KivD3DSpriteDraw(b.d, t, &p);
    const auto& log = b.log();
    // Creation, upload and two strips: with shaders each effect runs in the sprite's own draw,
    // with no trip through an effect target.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[2], "strip tex 5 blend add srcalpha invsrcalpha modulate point clamp raster offset=0.5 "
                      "undulate_x=0.25 undulate_y=0.75 grid_columns=82 grid_rows=82");
    EXPECT_EQ(log[3], "strip tex 5 blend add srcalpha invsrcalpha modulate point clamp radial g_TextureWidth=8 "
                      "g_TextureHeight=8 offset_x=0.25 offset_y=0.75 level=0.5");
    // The whole scene: into effect target 0, then back over the scene.
    plat::GfxRecorderClear(b.rec);
    KivFxEffectDraw(b.d, 2, params);
    ASSERT_EQ(b.draws().size(), 2u);
    // A target cannot be sampled while it is being drawn to, so the scene is copied through target
    // 3 and comes back from there.
    EXPECT_EQ(b.draws()[0].target, 3u);
    EXPECT_EQ(b.draws()[0].tex, 1u);
    EXPECT_EQ(b.draws()[1].target, 1u);
    EXPECT_EQ(b.draws()[1].tex, 3u);
    const auto& q = b.draws()[0].v;
    // Positions are not shifted here; the half texel goes into the texture coordinates instead.
    // The left edge starts at 0.5 / 1280 and the span is 1279.5, which brings the right edge to
    // exactly 1. The top is row 280 plus the same half.
    EXPECT_EQ(q[0].x, -1.0f);
    EXPECT_EQ(q[0].y, 0.5625f);
    EXPECT_EQ(q[0].u, 0.5f / 1280);
    EXPECT_EQ(q[0].v, 280.5f / 1280);
    EXPECT_EQ(q[3].u, (0.5f + 1279.5f) / 1280);
    KivTextureRelease(t);
  }
}

TEST(GpuBackEnd, ResetRebuildsTargetsAndKeepsTextures) {
  Back b(0);
  KivTexture* t = KivTextureCreate(8, 8, "t");
  KivD3DFrameBegin(b.d);
  KivSpriteDrawParams p = GpuSpriteParams(0, 0, 8, 8);
  KivD3DSpriteDraw(b.d, t, &p);
  // A failed reset leaves the device lost: no scene begins until it recovers.
  b.d->failResets = 1;
  EXPECT_EQ(Kiv3DDeviceReset(b.d), 2);
  EXPECT_EQ(KivD3DTestCooperativeLevelForTests(b.d), 4);
  EXPECT_EQ(KivD3DFrameBegin(b.d), 0);
  // One failed reset uses up the count, so it is set again. With failKind 2 the same call returns
  // 5 instead of 2.
  b.d->failResets = 1;
  b.d->failKind = 2;
  EXPECT_EQ(Kiv3DDeviceReset(b.d), 5);
  // A size and aspect change posted from another thread is done at the next frame.
  plat::GfxRecorderClear(b.rec);
  // The request is just stored; the next frame begin carries it out, and in doing so also brings
  // the lost device back.
  KivD3DRequestReset(b.d, 1920, 1200, false, 1, KivRect{0, 0, 1920, 1200});
  EXPECT_EQ(KivD3DFrameBegin(b.d), 1);
  EXPECT_EQ(KivD3DTestCooperativeLevelForTests(b.d), 0);
  // Mode 1 fits 1920 x 1080 into 1200 rows, so the picture starts at 60 and the present quad, half
  // a pixel back, at 59.5.
  EXPECT_EQ(b.d->displayRect.top, 60);
  EXPECT_EQ(b.d->presentQuad[0].y, 59.5f);
  EXPECT_TRUE(Has(b.log(), "backbuffer 1920x1200"));
  // Handles are not reused: 5 belongs to the sprite texture, so the new scene gets 6. Its side
  // stays 1280 because the logical screen did not change with the back buffer.
  EXPECT_TRUE(Has(b.log(), "create 6 1280x1280 target opaque"));
  // The texture's device copy survived: drawing it uploads nothing.
  plat::GfxRecorderClear(b.rec);
  p = GpuSpriteParams(0, 0, 8, 8);
  KivD3DSpriteDraw(b.d, t, &p);
  ASSERT_EQ(b.log().size(), 1u);
  EXPECT_EQ(b.log()[0].substr(0, 11), "strip tex 5");
  // A target that cannot be made fails the reset.
  plat::GfxRecorderFailCreate(b.rec, 2);
  // The result is 2, as for the forced failure above, and the device then counts as unusable.
  EXPECT_EQ(Kiv3DDeviceReset(b.d), 2);
  EXPECT_EQ(KivD3DWaitUsableForTests(b.d), 0);
  KivTextureRelease(t);
}

TEST(GpuBackEnd, TextureSizeLimits) {
  Back b(0);
  EXPECT_EQ(KivD3DTextureSpriteCreate(b.d, 8193, 4), nullptr);
  // The width limit is inclusive: 8192 is accepted and 8193 gives null.
  KivTexture* t = KivD3DTextureSpriteCreate(b.d, 8192, 1);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->slot->name, "&Texture");
  KivTextureRelease(t);
  // With the flag set, each side is rounded up separately, 5 to 8 and 3 to 4. The sizes handed
  // back are the allocated ones, which texture coordinates must be divided by.
  b.d->pow2 = true;
  KivTexture* p = KivTextureCreate(5, 3, "p");
  int32_t w = 0, h = 0;
  EXPECT_NE(KivD3DTextureUse(b.d, p, &w, &h), 0u);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 4);
  KivTextureRelease(p);
}

}  // namespace

namespace {

// Both arguments are ignored, and each call makes a new recorder, so a device started later has an
// empty log and handles from 1.
plat::GfxDevice* RecorderFactory(void*, bool) { return plat::GfxCreateRecorder(); }
plat::GfxDevice* NoDevice(void*, bool) { return nullptr; }

TEST(GpuFrame, DeviceMadeOnFirstUseAndSpriteRecordsDrawn) {
  KivSystemParameters sp{};
  sp.windowWidth = 1280;
  sp.windowHeight = 720;
  sp.virtualWidth = 1280;
  sp.virtualHeight = 720;
  sp.systemFlags = KIV_SYSFLAG_3D | KIV_SYSFLAG_RENDER_MODE0 | KIV_SYSFLAG_FX | KIV_SYSFLAG_FILTER1_3;
  sp.waitMode = 1;
  const KivD3DCreateParams cp = KivGpuParamsFrom(sp);
  // The value 7 contains the 4 that asks for effects in the Back helper above.
  EXPECT_EQ(cp.presentFlags, 7u);
  EXPECT_EQ(cp.presentFilter, 3);
  EXPECT_EQ(cp.spriteFilter, 2);

  // A start that fails leaves the software back end in charge.
  KivGpuSetFactoryForTests(NoDevice);
  KivGpuPrepare(cp, nullptr);
  // Preparing only keeps the parameters; asking for the active back end is what calls the factory.
  // The failure flag is therefore read after this call.
  EXPECT_EQ(KivGpuActive(), nullptr);
  EXPECT_TRUE(KivGpuFailedForTests());
  KivGpuRelease();

  KivGpuSetFactoryForTests(RecorderFactory);
  KivGpuPrepare(cp, nullptr);
  // The script's power-of-two flag reaches a back end made later and the
  // running one, for the texture copies it makes from then on.
  KivGpuSetPow(true);
  KivD3DDevice* d = KivGpuActive();
  ASSERT_NE(d, nullptr);
  // A second request must return the same device and not start another.
  EXPECT_EQ(KivGpuActive(), d);
  EXPECT_TRUE(d->pow2);
  KivSprite* s = KivSpriteNewRecord(10);
  ASSERT_NE(s, nullptr);
  KivTexture* t = KivTextureCreate(32, 16, "s");
  KivSpriteAttachTexture(s, t, 16, 16);
  s->posX = 100.25f;
  s->posY = 50;
  s->offsetX = 3;
  s->offsetY = -2;
  s->centreX = -8;
  s->rotZ = 64;
  s->blend = 9;
  s->addressMode = 1;
  // The rectangle picks the right-hand 16 x 16 cell of the 32 x 16 texture.
  s->rect = KivRect{16, 0, 32, 16};
  KivSpriteDrawParams p;
  const float work[3] = {0.1f, 0.2f, 0.3f};
  KivGpuSpriteParams(s, 2, work, &p);
  // Offsets are added to the position, 100.25 + 3 and 50 - 2. The half-pixel shift is not in yet;
  // it is applied when the sprite is drawn.
  EXPECT_EQ(p.x, 103.25f);
  EXPECT_EQ(p.y, 48.0f);
  EXPECT_EQ(p.centreX, -8);
  EXPECT_EQ(p.fxParams, work);
  EXPECT_EQ(p.src.left, 16);
  // With effect kind 0 the work values are dropped even though the caller passed them.
  KivGpuSpriteParams(s, 0, work, &p);
  EXPECT_EQ(p.fxParams, nullptr);

  ASSERT_EQ(KivD3DFrameBegin(d), 1);
  plat::GfxRecorderClear(d->dev);
  EXPECT_EQ(KivGpuSpriteDraw(d, s, 0, nullptr), 1);
  ASSERT_EQ(plat::GfxRecorderDraws(d->dev).size(), 1u);
  const auto& draw = plat::GfxRecorderDraws(d->dev)[0];
  // The cell runs from 16 / 32 to 32 / 32. The sides are already powers of two, so the flag set
  // earlier does not change these numbers.
  EXPECT_EQ(draw.v[0].u, 0.5f);
  EXPECT_EQ(draw.v[1].u, 1.0f);
  EXPECT_EQ(plat::GfxRecorderLog(d->dev).back(), "strip tex 5 blend add one one modulate point wrap fixed");
  KivTextureRelease(t);
  // The sprite still points at the texture just released, so the pointer is cleared before the
  // sprite is used again. A sprite without a texture draws nothing and returns 0.
  s->texture = nullptr;
  EXPECT_EQ(KivGpuSpriteDraw(d, s, 0, nullptr), 0);
  {
    KivTexture* odd = KivTextureCreate(20, 12, "odd");
    int32_t aw = 0, ah = 0;
    EXPECT_NE(KivD3DTextureUse(d, odd, &aw, &ah), 0u);
    EXPECT_EQ(aw, 32);
    EXPECT_EQ(ah, 16);
    // Turning the flag off also affects a texture that already has a device copy: the next use
    // reports 20 x 12 where it reported 32 x 16.
    KivGpuSetPow(false);
    EXPECT_FALSE(d->pow2);
    EXPECT_NE(KivD3DTextureUse(d, odd, &aw, &ah), 0u);
    EXPECT_EQ(aw, 20);
    EXPECT_EQ(ah, 12);
    KivTextureRelease(odd);
  }
  KivSpriteFreeRecord(s);
  KivGpuRelease();
  // The factory is still set, yet after a release no new device starts until the back end is
  // prepared again.
  EXPECT_EQ(KivGpuActive(), nullptr);
}

}  // namespace

namespace {

// A recording device that notes the threads it was made and deleted on.
struct ThreadNotes {
  // A default thread id equals no running thread, so it doubles as the mark for "did not happen
  // yet".
  std::thread::id made, deleted;
  int deletes = 0;
};
// The notes live outside the device because the test reads them after the device has been deleted.
ThreadNotes g_notes;

// Calls go on to an inner recorder, so the library sees a working device. Renderer() is not
// forwarded and gives the base class's answer.
class NotingDevice final : public plat::GfxDevice {
 public:
  NotingDevice() : rec_(plat::GfxCreateRecorder()) { g_notes.made = std::this_thread::get_id(); }
  // This body runs before rec_ is destroyed, so the notes are taken on the thread that deletes the
  // wrapper.
  ~NotingDevice() override {
    g_notes.deleted = std::this_thread::get_id();
    ++g_notes.deletes;
  }
  const char* Name() const override { return rec_->Name(); }
  int32_t MaxTextureSize() const override { return rec_->MaxTextureSize(); }
  // Handles come straight from the inner recorder, so they can be passed back to it unchanged in
  // later calls.
  plat::GfxTex CreateTexture(int32_t w, int32_t h, bool target, bool opaque) override {
    return rec_->CreateTexture(w, h, target, opaque);
  }
  void ReleaseTexture(plat::GfxTex t) override { rec_->ReleaseTexture(t); }
  bool Upload(plat::GfxTex t, const uint32_t* px, int32_t pitch) override { return rec_->Upload(t, px, pitch); }
  bool ResizeBackBuffer(int32_t w, int32_t h) override { return rec_->ResizeBackBuffer(w, h); }
  bool SetTarget(plat::GfxTex t) override { return rec_->SetTarget(t); }
  void Clear(uint32_t argb) override { rec_->Clear(argb); }
  bool ReadBack(plat::GfxTex t, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* dst, int32_t pitch) override {
    return rec_->ReadBack(t, x, y, w, h, dst, pitch);
  }
  void DrawStrip(const plat::GfxVertex v[4], const plat::GfxMatrix& wvp, plat::GfxTex tex,
                 const plat::GfxState& s) override {
    rec_->DrawStrip(v, wvp, tex, s);
  }
  void DrawPretransformed(const plat::GfxTVertex v[4], plat::GfxTex tex, const plat::GfxState& s) override {
    rec_->DrawPretransformed(v, tex, s);
  }
  void DrawGrid(const plat::GfxVertex* v, int32_t vertexCount, const uint32_t* idx, int32_t indexCount,
                const plat::GfxMatrix& wvp, plat::GfxTex tex, const plat::GfxState& s) override {
    rec_->DrawGrid(v, vertexCount, idx, indexCount, wvp, tex, s);
  }
  bool HasProgram(plat::GfxProgram p) const override { return rec_->HasProgram(p); }
  bool Present(int32_t srcW, int32_t srcH) override { return rec_->Present(srcW, srcH); }
  void Finish() override { rec_->Finish(); }

 private:
  std::unique_ptr<plat::GfxDevice> rec_;
};

plat::GfxDevice* NotingFactory(void*, bool) { return new NotingDevice; }

KivRenderList* g_runList = nullptr;
// Returns 1 only when the list was both made and activated; either failure gives 0.
int StartWithList() {
  g_runList = KivRenderInit();
  return g_runList && KivRenderSetActive(g_runList) ? 1 : 0;
}
void EndWithList(void*) {
  // The list is deactivated before it is freed, so the library is not left with an active pointer
  // to freed memory.
  KivRenderSetActive(nullptr);
  KivRenderUninit(g_runList);
  g_runList = nullptr;
}

// A GL device can only free its context and objects on the thread that made
// it: the game thread releases the device as it ends, before shut-down.
TEST(GpuFrame, GameThreadReleasesTheDeviceAsItEnds) {
  kivtest::ScopedEnv host("KIV_HOST", "headless");
  kivtest::ScopedEnv audio("KIV_AUDIO", "null");
  kivtest::ScopedEnv clock("KIV_CLOCK", "manual");
  // Forcing the renderer selects the hardware back end even without a window, and the limit of
  // three frames lets KivRun return by itself.
  kivtest::ScopedEnv renderer("KIV_RENDERER", "gl");
  kivtest::ScopedEnv frames("KIV_MAX_FRAMES", "3");
  g_notes = ThreadNotes{};
  KivGpuSetFactoryForTests(NotingFactory);
  KivSystemParameters p;
  KivDefaultCreate(&p);
  p.systemFlags |= KIV_SYSFLAG_3D;
  p.startFunction = StartWithList;
  p.endFunction = EndWithList;
  ASSERT_EQ(KivInit(&p), 1);
  EXPECT_EQ(KivRun(), 0);
  // The count is read before KivUninit, which shows that the device went as the game thread ended
  // and not at shut-down.
  EXPECT_EQ(g_notes.deletes, 1);
  // If no device had been made, both ids would be default and the comparison of deleted with made
  // would pass for nothing.
  EXPECT_NE(g_notes.made, std::thread::id{});
  EXPECT_NE(g_notes.made, std::this_thread::get_id());
  EXPECT_EQ(g_notes.deleted, g_notes.made);
  EXPECT_EQ(KivUninit(), 1);
  // Shut-down must not delete the device a second time.
  EXPECT_EQ(g_notes.deletes, 1);
  KivGpuSetFactoryForTests(nullptr);
}

TEST(GpuFrame, WhichBackEndStarts) {
  // Only the address is used, as a window handle that is not null.
  int window = 0;
  // Without a graphics device OpenGL would draw on the processor: the software back end draws.
  const bool device = plat::sysinfo::GraphicsDevicePresent();
  // A forced renderer outranks everything: "gl" wins without the hardware flag, without a window
  // and with a dump path. Unset, the hardware flag, a window, no dump and a graphics device must
  // all come together.
  struct {
    const char* renderer;
    const char* dump;
    bool hardware;
    void* window;
    bool want;
  } const cases[] = {
      {nullptr, nullptr, true, &window, device}, {nullptr, nullptr, false, &window, false},
      {nullptr, nullptr, true, nullptr, false},  {nullptr, "/tmp/x", true, &window, false},
      {"soft", nullptr, true, &window, false},   {"gl", nullptr, false, nullptr, true},
      {"gl", "/tmp/x", false, nullptr, true},
  };
  for (const auto& c : cases) {
    kivtest::ScopedEnv r("KIV_RENDERER", c.renderer);
    kivtest::ScopedEnv d("KIV_DUMP", c.dump);
    EXPECT_EQ(KivGpuWanted(c.hardware, c.window), c.want) << (c.renderer ? c.renderer : "-") << " "
                                                            << (c.dump ? c.dump : "-") << " " << c.hardware;
  }
}

TEST(GpuFrame, ProcessorRasterisersAreNamed) {
  // Mentions of LLVM or Mesa are not enough to mean drawing on the processor: the AMD and Intel
  // names contain them and must give false. A missing or empty name also counts as hardware.
  const struct {
    const char* renderer;
    bool software;
  } cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true}, {"softpipe", true}, {"Mesa DRI swrast", true},
      {"Software Rasterizer", true}, {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)", false}, {"", false}, {nullptr, false},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::GfxIsSoftwareRenderer(c.renderer), c.software) << c.renderer;
}

// Mesa's headless context draws on the processor (llvmpipe): asked for the
// hardware back end, the library keeps its own software one, which is faster
// there; KIV_RENDERER=gl still gets OpenGL.
plat::GfxDevice* HeadlessGlFactory(void*, bool) { return plat::GfxCreateHeadlessGl(); }

TEST(GpuFrame, ProcessorOpenGlGivesWayToTheSoftwareBackEndUnlessForced) {
  // llvmpipe reads this variable for its number of worker threads, which keeps the test from
  // taking up every core.
  kivtest::ScopedEnv threads("LP_NUM_THREADS", "2");
  KivSystemParameters sp{};
  sp.virtualWidth = 64;
  sp.virtualHeight = 48;
  const KivD3DCreateParams cp = KivGpuParamsFrom(sp);
  KivGpuSetFactoryForTests(HeadlessGlFactory);
  {
    kivtest::ScopedEnv r("KIV_RENDERER", nullptr);
    KivGpuPrepare(cp, nullptr);
    EXPECT_EQ(KivGpuActive(), nullptr);
    EXPECT_FALSE(KivGpuFailedForTests());  // declined, not failed
    KivGpuRelease();
  }
  {
    kivtest::ScopedEnv r("KIV_RENDERER", "gl");
    KivGpuPrepare(cp, nullptr);
    KivD3DDevice* d = KivGpuActive();
    ASSERT_NE(d, nullptr);
    // This also backs the first block: the context the factory makes really does draw on the
    // processor, so it was declined for that reason.
    EXPECT_TRUE(plat::GfxIsSoftwareRenderer(d->dev->Renderer())) << d->dev->Renderer();
    KivGpuRelease();
  }
  KivGpuSetFactoryForTests(nullptr);
}

}  // namespace

namespace {

TEST(GpuBackEnd, IdleDeviceCopiesAreDropped) {
  Back b(0);
  KivTexture* kept = KivTextureCreate(4, 4, "kept");
  KivTexture* idle = KivTextureCreate(4, 4, "idle");
  auto Draw = [&](KivTexture* t) {
    KivSpriteDrawParams p = GpuSpriteParams(0, 0, 4, 4);
    KivD3DSpriteDraw(b.d, t, &p);
  };
  KivD3DFrameBegin(b.d);
  Draw(kept);
  Draw(idle);
  EXPECT_EQ(b.d->copies.size(), 2u);
  // The kept texture is drawn in each pass, which renews its last use, while the idle one goes
  // unused until it is past the limit by a margin of 60 frames.
  for (uint32_t f = 0; f < kKivD3DCopyIdleFrames + 60; ++f) {
    KivD3DFrameBegin(b.d);
    Draw(kept);
  }
  EXPECT_EQ(b.d->copies.size(), 1u);
  // Targets take handles 1 to 4, the kept texture 5 and the idle one 6.
  EXPECT_TRUE(Has(b.log(), "release 6"));
  // Drawn again, it is uploaded again from its pixels.
  plat::GfxRecorderClear(b.rec);
  Draw(idle);
  // The texture object outlived its device copy, so drawing it makes a new copy under a new
  // handle.
  EXPECT_EQ(b.log()[0], "create 7 4x4");
  EXPECT_EQ(b.log()[1], "upload 7 pitch 4");
  KivTextureRelease(kept);
  KivTextureRelease(idle);
}

}  // namespace

namespace {

TEST(GpuMath, PerspectiveTiltShrinksTheFarSide) {
  // A tilt about y: with perspective the side turned away (z > 0, further from
  // the camera at z = -5) comes out shorter; orthographic keeps both sides.
  for (bool persp : {false, true}) {
    KivSpriteDrawParams p = GpuSpriteParams(16, 16, 32, 32);
    p.rotY = 64;  // an eighth of a turn
    p.perspective = persp ? 1 : 0;
    plat::GfxVertex q[4];
    KivMatrix world;
    KivD3DSpriteGeometry(&p, 64, 64, 64, 64, 32, 32, q, &world);
    const KivMatrix wvp = KivMatMultiply(world, KivD3DViewProjection(persp));
    // The vectors are kept undivided here because the checks need w and depth, which Project
    // discards.
    float left[4], right[4], leftB[4], rightB[4];
    KivMatApplyForTests(wvp, q[0].x, q[0].y, q[0].z, left);
    KivMatApplyForTests(wvp, q[1].x, q[1].y, q[1].z, right);
    KivMatApplyForTests(wvp, q[2].x, q[2].y, q[2].z, leftB);
    KivMatApplyForTests(wvp, q[3].x, q[3].y, q[3].z, rightB);
    // Corners 0 and 2 form the left edge and 1 and 3 the right, so these are the edge heights
    // after division by w.
    const float hl = left[1] / left[3] - leftB[1] / leftB[3], hr = right[1] / right[3] - rightB[1] / rightB[3];
    if (persp) {
      // Unequal w is what makes the two edges differ in length; if both were the same, the tilt
      // would not show.
      EXPECT_NE(left[3], right[3]);
      // Left-handed y rotation by +45 degrees moves +x toward -z (nearer).
      EXPECT_GT(hr, hl);
    } else {
      EXPECT_EQ(left[3], 1.0f);
      EXPECT_NEAR(hl, hr, 1e-6);
    }
    for (const float* c : {left, right, leftB, rightB}) {
      EXPECT_GE(c[2] / c[3], 0.0f);  // inside the 0..1 depth range
      EXPECT_LE(c[2] / c[3], 1.0f);
    }
  }
}

}  // namespace
