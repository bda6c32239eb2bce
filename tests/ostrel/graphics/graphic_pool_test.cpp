// The graphic pool: image numbers, channel sums and their push into sprites, the finished-action
// fold, sprites from names, graphic.dat presets.
#include <cstring>
#include <vector>

#include "tests/ostrel/graphics/layer_fixture.h"
#include "tests/support/support.h"

namespace {

using GraphicPool = LayerTest;

// The pool is one array split by kind: 16 records for numbers starting 0x01, then 128 plain ones,
// then buttons in 16 groups of 128. So 5 gives 16 + 5 = 21, and 0x02310007 gives 144 + 3 * 128 + 7
// = 535: the group is the 3, and the 1 in the nibble below it does not change the index. Numbers
// past the end of their own range give -1 instead of running into the next kind's records.
TEST_F(GraphicPool, ImageNumbersNameTheirPoolRecords) {
  struct Row {
    uint32_t imageNo;
    int index;
  } rows[] = {
      {5, 21},          {127, 143},         {128, -1},           {0x01000003, 3},  {0x01000010, -1},
      {0x02310007, 535}, {0x02F0007F, 2191}, {0x02F00080, -1},   {0x03000000, -1}, {0xFFFFFFFF, -1},
  };
  for (const Row& r : rows) EXPECT_EQ(AdvImageNoToIndex(r.imageNo), r.index) << std::hex << r.imageNo;
  EXPECT_TRUE(Logged("fail original image no : 0x03000000"));
  EXPECT_EQ(AdvButtonImageNo(16, 0), -1);
  EXPECT_EQ(AdvButtonImageNo(0, 128), -1);
  EXPECT_EQ(AdvButtonImageNo(15, 127), 0x02F0007F);
  // The last button of the last group is a record of the pool.
  EXPECT_NE(AdvGraphicAt(AdvImageNoToIndex(0x02F0007F)), nullptr);
  // The pool size is one past the last index, so it must give null and not a record.
  EXPECT_EQ(AdvGraphicAt(kAdvGraphicPoolSize), nullptr);
}

// Releasing b tests unlinking from the middle of the list, and releasing c tests moving the head.
// The index still follows the kind and number, whatever the list order: layer 1 is 16 + 1 = 17.
TEST_F(GraphicPool, AllocLinksNewestFirstAndReleaseUnlinks) {
  AdvGraphic* a = AdvGraphicAlloc(kAdvGraphicLayer, 1);
  AdvGraphic* b = AdvGraphicAlloc(kAdvGraphicSystem, 2);
  AdvGraphic* c = AdvGraphicAlloc(kAdvGraphicButton, 130);
  EXPECT_EQ(AdvGraphicFirst(), c);
  EXPECT_EQ(c->lpNext, b);
  EXPECT_EQ(b->lpNext, a);
  EXPECT_EQ(a->lIndex, 17);
  EXPECT_EQ(c->lIndex, 144 + 130);
  EXPECT_EQ(a->base.colour, 0xFFFFFFFFu);
  EXPECT_EQ(a->base.scale[0], 1.0f);
  AdvGraphicRelease(b);
  EXPECT_EQ(c->lpNext, a);
  AdvGraphicRelease(c);  // the head record
  EXPECT_EQ(AdvGraphicFirst(), a);
  EXPECT_EQ(AdvGraphicLiveCountForTests(), 1);
  AdvGraphicRelease(a);
  EXPECT_EQ(AdvGraphicLiveCountForTests(), 0);
  AdvGraphicRelease(nullptr);
}

// The x inputs are 10 and 1 to 6, which add up to 31, so leaving out any one channel changes the
// result. Scales are added too, not multiplied: 1.5 + 0.5 = 2.
TEST_F(GraphicPool, PushSumsTheChannelsAndClampsColours) {
  AdvGraphic* g = AdvGraphicAlloc(kAdvGraphicLayer, 0);
  g->hSprite = KivSpriteCreate(list, 8, 8, 0);
  g->base.pos[0] = 10;
  g->base.off[0] = 1;
  g->frame.actPos[0] = 2;
  g->frame.animPos[0] = 3;
  g->frame.shake[0] = 4;
  g->finished.pos[0] = 5;
  g->anim.pos[0] = 6;
  g->base.pos[2] = 7;
  g->frame.shake[1] = 100;  // no shake on z
  g->base.scale[0] = 1.5f;
  g->frame.actScale[0] = 0.5f;
  g->base.colour = 0xC8FF0010;
  // Colour channels are indexed alpha, red, green, blue, and each is clamped by itself, so an
  // overflow never carries into its neighbour.
  g->base.delta[0] = 100;   // alpha 200 + 100 -> 255
  g->frame.actCol[3] = -40;  // blue 16 - 40 -> 0
  g->base.rot[2] = 30;
  g->base.rot2[2] = 5;
  AdvGraphicApplyAll(ctx);
  KivSpriteInfo i = Info(g->hSprite);
  EXPECT_EQ(i.posX, 31.0f);
  EXPECT_EQ(i.posY, 100.0f);
  EXPECT_EQ(i.posZ, 7.0f);
  EXPECT_EQ(i.scaleX, 2.0f);
  EXPECT_EQ(i.colour, 0xFFFF0000u);
  EXPECT_EQ(i.rotZ, 35.0f);
  // An opaque graphic with an alpha delta of -255 is transparent.
  g->base.colour = 0xFFFFFFFF;
  g->base.delta[0] = -255;
  // Clears the per-frame blue change set above, so that only the alpha delta acts on the white.
  g->frame = AdvGraphicFrame{};
  AdvGraphicApply(g);
  EXPECT_EQ(Info(g->hSprite).colour, 0x00FFFFFFu);
}

TEST_F(GraphicPool, RectangleIsPushedOnlyWithItsFlagAndRotationFollowsTheBackEnd) {
  AdvGraphic* g = AdvGraphicAlloc(kAdvGraphicLayer, 0);
  g->hSprite = KivSpriteCreate(list, 16, 16, 0);
  KivRect r{2, 2, 6, 6};
  KivSpriteSetRect(g->hSprite, &r);
  g->base.rect[2] = 9;  // ignored without the flag
  AdvGraphicApply(g);
  KivRect got{};
  KivSpriteGetRect(g->hSprite, &got);
  EXPECT_EQ(got.right, 6);
  g->base.rectFlag = 1;
  g->base.rect[0] = 1;
  g->base.rect[1] = 1;
  g->base.rect[3] = 8;
  // Rectangle edges are summed like the other channels: right becomes 9 + 1 = 10, with the 9 that
  // was ignored before the flag was set.
  g->frame.rect[2] = 1;
  AdvGraphicApply(g);
  KivSpriteGetRect(g->hSprite, &got);
  EXPECT_EQ(got.left, 1);
  EXPECT_EQ(got.right, 10);
  EXPECT_EQ(got.bottom, 8);
  // The integer channels for the software back end, the float ones for the hardware one.
  g->base.rot[2] = 10;
  g->base.frot[2] = 2.5f;
  AdvGraphicApply(g);
  EXPECT_EQ(Info(g->hSprite).rotZ, 10.0f);
  AdvGraphicSetDirect3D(1);
  AdvGraphicApply(g);
  EXPECT_EQ(Info(g->hSprite).rotZ, 2.5f);
  // The back-end choice is not held in the graphic, so it is put back by hand for whatever runs
  // next.
  AdvGraphicSetDirect3D(0);
}

// The fold adds finished offsets to the base and clamps colours: 0x80808080 with +200 alpha and
// -200 red becomes 0xFF008080. Both z offsets, integer and float, are dropped, yet they are
// cleared with the rest, so a later fold cannot add anything twice.
TEST_F(GraphicPool, FinishedActionsFoldIntoTheBaseButZIsLost) {
  AdvGraphic* g = AdvGraphicAlloc(kAdvGraphicLayer, 0);
  g->base.colour = 0x80808080;
  g->base.rectFlag = 1;
  g->finished.pos[0] = 3;
  g->finished.pos[1] = 4;
  g->finished.pos[2] = 5;
  g->finished.fpos[2] = 5.0f;
  g->finished.rot[1] = 6;
  g->finished.scale[0] = 0.25f;
  g->finished.col[0] = 200;   // 128 + 200 -> 255
  g->finished.col[1] = -200;  // -> 0
  g->finished.rect[3] = 7;
  AdvGraphicCommitDeltas();
  EXPECT_EQ(g->base.pos[0], 3);
  EXPECT_EQ(g->base.pos[1], 4);
  EXPECT_EQ(g->base.pos[2], 0);
  EXPECT_EQ(g->base.fpos[2], 0.0f);
  EXPECT_EQ(g->base.rot[1], 6);
  EXPECT_EQ(g->base.scale[0], 1.25f);
  EXPECT_EQ(g->base.colour, 0xFF008080u);
  EXPECT_EQ(g->base.rect[3], 7);
  AdvGraphicDelta zero{};
  EXPECT_EQ(std::memcmp(&g->finished, &zero, sizeof zero), 0);
}

TEST_F(GraphicPool, ChildFollowsParentAndANullParentDoesNothing) {
  AdvGraphic* p = AdvGraphicAlloc(kAdvGraphicLayer, 0);
  AdvGraphic* c = AdvGraphicAlloc(kAdvGraphicLayer, 1);
  p->hSprite = KivSpriteCreate(list, 100, 100, 0);
  c->hSprite = KivSpriteCreate(list, 20, 20, 0);
  p->base.pos[0] = 200;
  p->base.pos[1] = 100;
  p->base.colour = 0x80FF0000;
  c->base.off[0] = 10;
  AdvGraphicComposeInfo(c, nullptr);
  EXPECT_EQ(c->base.pos[0], 0);
  AdvGraphicComposeInfo(c, p);
  EXPECT_EQ(c->base.colour, 0x80FF0000u);
  // Scale 1: the child sits at the parent's position plus its own offset.
  EXPECT_EQ(AdvGraphicSumX(c, false), 210);
  EXPECT_EQ(AdvGraphicSumY(c, false), 100);
  // Scale 2 about the parent's centre (250, 150): the child's centre moves twice as far from it.
  p->base.scale[0] = p->base.scale[1] = 2.0f;
  c->base.colour = 0xFF00FF00;
  AdvGraphicComposeInfo(c, p, true);  // a button child keeps its colour
  EXPECT_EQ(c->base.colour, 0xFF00FF00u);
  // Centres are compared, hence the + 10, half the child's width of 20. The child's centre was at
  // 220, 30 left of the parent's 250; doubled, that is 60, so it lands on 190 and the child's x is
  // 180.
  EXPECT_EQ(AdvGraphicSumX(c, false) + 10, 250 - 2 * (250 - (210 + 10)));
  EXPECT_EQ(c->base.scale[0], 2.0f);
}

TEST_F(GraphicPool, SpritesFromNames) {
  char name[32] = {};
  std::strcpy(name, "#FF000000");
  KivSprite* black = AdvSpriteCreateFromName(name, 4, 3, 10, false);
  ASSERT_NE(black, nullptr);
  // Pixel 3, 2 is the last one of a 4 x 3 sprite, so the fill has to reach the far corner.
  EXPECT_EQ(Pixel(black, 3, 2), 0xFF000000u);
  EXPECT_EQ(Info(black).priority, 10);
  KivSprite* info = AdvSpriteCreateFromName(name, 4, 3, 10, true);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(Info(info).imageWidth, 4);
  EXPECT_EQ(KivSpriteLock(info, nullptr, nullptr), nullptr);  // information only
  KivSpriteRelease(list, black);
  KivSpriteRelease(list, info);
  std::memset(name, 0, sizeof name);
  std::strcpy(name, "NOSUCHPICTURE");
  EXPECT_EQ(AdvSpriteCreateFromName(name, 4, 3, 10, false), nullptr);
  EXPECT_TRUE(Logged("sprite load error [NOSUCHPICTURE]"));
}

// A graphic.dat image with the records given, indexed by their first bytes.
std::vector<uint8_t> PresetFile(const std::vector<AdvGraphicPreset>& recs) {
  // Records of 132 bytes start at 2056. The index entry of first byte b is at 16 + b * 8: a 16-bit
  // record count, then at + 4 the 32-bit offset of the first record, relative to 2056.
  std::vector<uint8_t> f(2056 + recs.size() * 132, 0);
  std::vector<int> seen(256, 0);
  for (size_t k = 0; k < recs.size(); k++) {
    const uint8_t b = uint8_t(recs[k].alias[0]);
    uint8_t* e = &f[16 + b * 8];
    // Only the first record's offset is stored, so records sharing a first byte must be adjacent
    // in recs. BA, BG01, C gives 'B' count 2 at offset 0 and 'C' count 1 at offset 264.
    if (seen[b]++ == 0) {
      const uint32_t off = uint32_t(k * 132);
      std::memcpy(e + 4, &off, 4);
    }
    const uint16_t count = uint16_t(seen[b]);
    std::memcpy(e, &count, 2);
    std::memcpy(&f[2056 + k * 132], &recs[k], 132);
  }
  return f;
}

AdvGraphicPreset Preset(const char* alias, uint32_t flags, const char* picture) {
  AdvGraphicPreset p{};
  // strncpy fills the rest with zeros, but a text of 32 or more characters would be left without a
  // terminator.
  std::strncpy(p.alias, alias, 32);
  p.flags = flags;
  std::strncpy(p.picture, picture, 32);
  return p;
}

// BA shares its first byte with BG01, so the search must go past the first record of the entry.
// BG0 is only a prefix and must fail, and a failed search also clears the flags left in out by the
// earlier hit.
TEST_F(GraphicPool, PresetsAreFoundByTheirWholeAlias) {
  AdvGraphicPreset bg = Preset("BG01", 0x1A0000, "#FFFF0000");
  bg.depth = 1;
  bg.moveX = 10;
  bg.scale = 50;
  bg.colour = 0x80FFFFFF;
  std::vector<uint8_t> file = PresetFile({Preset("BA", 0x2000, "X"), bg, Preset("C", 0, "Y")});
  AdvGraphicPresetUse(file.data(), file.size());
  char name[32] = {};
  AdvGraphicPreset out{};
  std::strcpy(name, "BG01");
  ASSERT_EQ(AdvGraphicPresetFind(name, &out), 1);  // the second record of 'B'
  EXPECT_EQ(out.flags, 0x1A0000u);
  EXPECT_EQ(out.scale, 50);
  EXPECT_EQ(out.colour, 0x80FFFFFFu);
  std::strcpy(name, "BG0");
  EXPECT_EQ(AdvGraphicPresetFind(name, &out), 0);
  EXPECT_EQ(out.flags, 0u);
  name[0] = char(0xC0);  // a lead byte never matches
  EXPECT_EQ(AdvGraphicPresetFind(name, &out), 0);
  // An entry whose records lie past the end of the file finds nothing.
  std::vector<uint8_t> bad = file;
  // Keeps the index and one record, so 'B' still counts two while BG01, at 132 from the record
  // start, is cut off.
  bad.resize(2056 + 132);
  AdvGraphicPresetUse(bad.data(), bad.size());
  std::memset(name, 0, sizeof name);
  std::strcpy(name, "BG01");
  EXPECT_EQ(AdvGraphicPresetFind(name, &out), 0);
  EXPECT_TRUE(Logged("lies outside the file"));
  // Shorter than the index: no presets at all.
  AdvGraphicPresetUse(file.data(), 100);
  EXPECT_EQ(AdvGraphicPresetFind(name, &out), 0);
  // Leaves no presets in use once the local buffers are gone.
  AdvGraphicPresetUse(nullptr, 0);
}

// With flags 0 not even the alias is copied to the graphic. With 0x2000 the preset is kept and its
// render mode 3 reaches the sprite as blend 4, so the two numberings differ.
TEST_F(GraphicPool, PresetWithoutFlagsIsIgnoredEntirely) {
  AdvGraphic* g = AdvGraphicAlloc(kAdvGraphicLayer, 0);
  AdvGraphicPreset p = Preset("A", 0, "B");
  AdvGraphicApplyPreset(g, &p, 0xFFFFFFFF);
  EXPECT_EQ(g->tPreset.alias[0], 0);
  p.flags = 0x2000;
  p.renderMode = 3;
  g->hSprite = KivSpriteCreate(list, 2, 2, 0);
  AdvGraphicApplyPreset(g, &p, 0xFFFFFFFF);
  EXPECT_EQ(g->tPreset.alias[0], 'A');
  EXPECT_EQ(Info(g->hSprite).blend, 4);
}

}  // namespace
