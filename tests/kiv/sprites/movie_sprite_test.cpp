// Movie sprites on the software back end under the manual clock: the texture
// shows the frame due at the frame time, loops from the loop point, keeps the
// last frame at the end; volumes, information-only sprites and bad movies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kiv.h"
#include "kiv/graphics/movie_internal.h"
#include "kiv/graphics/render_internal.h"
#include "kiv/graphics/soft_internal.h"
#include "kiv/graphics/sprite_internal.h"
#include "kiv/runtime/file_internal.h"
#include "kiv/runtime/time_internal.h"
#include "platform/clock.h"
#include "platform/movie_encode.h"
#include "support/support.h"

namespace {

bool Near(uint32_t a, uint32_t b, int tol) {
  for (int s = 0; s < 24; s += 8)
    if (std::abs(static_cast<int>((a >> s) & 255) - static_cast<int>((b >> s) & 255)) > tol) return false;
  return true;
}

class KivMSprite : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::ClockSetManual(true, 1000);
    KivSystemPathSetBase(dir_.str().c_str());
    dev_ = KivSoftDeviceCreate(320, 240);
    list_ = KivRenderInit();
    KivRenderSetActive(list_);
    now_ = 5000;
    KivTimeSetFrameStamp(now_);
  }
  void TearDown() override {
    KivRenderSetActive(nullptr);
    KivRenderUninit(list_);
    KivSoftDeviceRelease(dev_);
    KivSystemPathSetBase("");
    plat::ClockSetManual(false);
  }
  void Make(const char* name, int frames, bool audio) {
    plat::movie::EncodeParams params;
    params.frames = frames;
    params.audio = audio;
    std::string err;
    ASSERT_TRUE(plat::movie::EncodeMovie(params, (dir_.path() / name).string(), &err)) << err;
  }
  // Moves the frame time on by ms and draws a frame.
  void Advance(uint32_t ms) {
    now_ += ms;
    KivTimeSetFrameStamp(now_);
    KivRenderFrame();
  }
  static uint32_t Centre(KivSprite* s) {
    KivTexture* t = s->texture;
    return KivTexturePixels(t)[static_cast<size_t>(t->height / 2) * t->slot->width + t->width / 2] & 0xFFFFFF;
  }
  static uint32_t Step(int second) { return plat::movie::EncodeStepColour(second * 25, 25); }

  kivtest::TempDir dir_;
  KivSoftDevice* dev_ = nullptr;
  KivRenderList* list_ = nullptr;
  uint32_t now_ = 0;
};

TEST_F(KivMSprite, PlaysFollowsTheClockAndKeepsTheLastFrameAtTheEnd) {
  Make("m.mpg", 75, true);
  KivSprite* s = KivMSpriteLoad(list_, "m.mpg", 10);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(KivMSpriteGetState(s), 0u);
  EXPECT_EQ(KivMSpriteCheck(s), 1);
  EXPECT_EQ(KivMSpriteIsLoop(s), 0);
  KivSpriteInfo info;
  ASSERT_EQ(KivSpriteGetInfo(s, &info), 1);
  EXPECT_EQ(info.visible, 0);
  EXPECT_EQ(info.imageWidth, 160);
  EXPECT_EQ(info.imageHeight, 120);
  EXPECT_EQ(info.colour, 0xFFFFFFFFu);
  KivSpriteViewCtrl(s, 1);
  EXPECT_EQ(KivMSpritePlay(s, 0), 1);
  EXPECT_EQ(KivMSpriteGetState(s), 1u);
  Advance(0);
  EXPECT_TRUE(Near(Centre(s), Step(0), 8)) << std::hex << Centre(s);
  Advance(1500);
  EXPECT_TRUE(Near(Centre(s), Step(1), 8)) << std::hex << Centre(s);
  // Stopped, the picture stays; played again, it goes on from there.
  EXPECT_EQ(KivMSpriteStop(s), 1);
  EXPECT_EQ(KivMSpriteGetState(s), 2u);
  Advance(3000);
  EXPECT_TRUE(Near(Centre(s), Step(1), 8));
  EXPECT_EQ(KivMSpritePlay(s, 0), 1);
  Advance(16);
  Advance(800);
  EXPECT_TRUE(Near(Centre(s), Step(2), 8)) << std::hex << Centre(s);
  for (int i = 0; i < 100 && KivMSpriteGetState(s) == 1u; ++i) Advance(50);
  EXPECT_EQ(KivMSpriteGetState(s), 6u);
  EXPECT_TRUE(Near(Centre(s), Step(2), 8)) << std::hex << Centre(s);  // the last frame (2.96 s)
  Advance(1000);
  EXPECT_TRUE(Near(Centre(s), Step(2), 8));
  EXPECT_EQ(KivSpriteRelease(list_, s), 1);
}

TEST_F(KivMSprite, LoopsFromTheLoopPointToTheEndEachTime) {
  Make("m.mpg", 100, false);  // 4 s: red, green, blue, white
  KivSprite* s = KivMSpriteLoad(list_, "m.mpg", 0);
  ASSERT_NE(s, nullptr);
  KivSpriteViewCtrl(s, 1);
  EXPECT_EQ(KivMSpriteSetLoopPoint(s, 2000, 0), 1);
  EXPECT_EQ(KivMSpritePlay(s, 1), 1);
  // Through the first pass: 0-4 s.
  for (int t = 0; t < 3900; t += 100) Advance(100);
  EXPECT_TRUE(Near(Centre(s), Step(3), 8)) << std::hex << Centre(s);
  // Each later pass shows seconds 2 and 3 only, never 0 or 1.
  int blue = 0, white = 0;
  for (int t = 0; t < 6000; t += 100) {
    Advance(100);
    ASSERT_EQ(KivMSpriteGetState(s), 1u);
    const uint32_t c = Centre(s);
    ASSERT_FALSE(Near(c, Step(0), 8) || Near(c, Step(1), 8)) << t << " " << std::hex << c;
    if (Near(c, Step(2), 8)) ++blue;
    if (Near(c, Step(3), 8)) ++white;
  }
  EXPECT_GT(blue, 20);
  EXPECT_GT(white, 20);
  // A loop end before the movie's end ends the passes there.
  EXPECT_EQ(KivMSpriteSetLoopPoint(s, 0, 1500), 1);
  for (int t = 0; t < 2500; t += 100) Advance(100);
  int late = 0;
  for (int t = 0; t < 4000; t += 100) {
    Advance(100);
    const uint32_t c = Centre(s);
    if (Near(c, Step(2), 8) || Near(c, Step(3), 8)) ++late;
  }
  EXPECT_EQ(late, 0);
  KivSpriteRelease(list_, s);
}

TEST_F(KivMSprite, VolumesInfoSpritesAndBadMovies) {
  Make("quiet.mpg", 10, false);
  Make("tone.mpg", 10, true);
  KivSoundSetPrimaryVolume(10000);
  KivSoundSetVolume(10000, 4);
  KivSprite* q = KivMSpriteLoad(list_, "quiet.mpg", 0);
  KivSprite* t = KivMSpriteLoad(list_, "tone.mpg", 0);
  ASSERT_NE(q, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(KivMSpriteSetVolume(q, 50), 0);
  EXPECT_EQ(KivMSpriteSetVolumeEx(q, 50), 0);
  EXPECT_EQ(KivMSpriteSetVolume(t, 50), 1);
  EXPECT_EQ(KivMovieSpriteVolumeDb(t), -602);
  EXPECT_EQ(KivMSpriteSetVolume(t, 0), 1);
  EXPECT_EQ(KivMovieSpriteVolumeDb(t), -10000);
  EXPECT_EQ(KivMSpriteSetVolumeEx(t, 100), 1);
  EXPECT_EQ(KivMovieSpriteVolumeDb(t), 0);
  EXPECT_EQ(KivMSpriteLock(t), 1);
  EXPECT_EQ(KivMSpriteUnlock(t), 1);
  EXPECT_EQ(KivMSpritePause(t), 1);
  // A plain sprite has no movie.
  KivSprite* plain = KivSpriteCreate(list_, 4, 4, 0);
  EXPECT_EQ(KivMSpriteCheck(plain), 0);
  EXPECT_EQ(KivMSpriteGetState(plain), 0u);
  EXPECT_EQ(KivMSpriteSetLoop(plain, 1), 0);
  EXPECT_EQ(KivMSpriteSetVolume(plain, 50), 0);
  // Null handles.
  KivSetLastError(0);
  EXPECT_EQ(KivMSpritePlay(nullptr, 0), 0);
  EXPECT_EQ(KivGetLastError(), KIV_ERROR_INVALID_HANDLE);
  EXPECT_EQ(KivMSpriteLoad(nullptr, "tone.mpg", 0), nullptr);
  // Information only.
  KivSprite* info = KivMSpriteInfoCreate("tone.mpg", 1, 1, 0);
  ASSERT_NE(info, nullptr);
  KivSpriteInfo si;
  KivSpriteGetInfo(info, &si);
  EXPECT_EQ(si.imageWidth, 160);
  EXPECT_EQ(si.imageHeight, 120);
  EXPECT_EQ(KivMSpriteCheck(info), 0);
  KivSpriteRelease(nullptr, info);
  KivSprite* sized = KivMSpriteInfoCreate(nullptr, 64, 48, 0);
  ASSERT_NE(sized, nullptr);
  KivSpriteGetInfo(sized, &si);
  EXPECT_EQ(si.imageWidth, 64);
  KivSpriteRelease(nullptr, sized);
  // Missing, foreign and truncated movies: no sprite, and the list goes on.
  auto bytes = kivtest::ReadFileBytes(dir_.path() / "tone.mpg");
  kivtest::WriteFileBytes(dir_.path() / "cut.mpg", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 30));
  kivtest::WriteFileBytes(dir_.path() / "junk.mpg", std::vector<uint8_t>(3000, 0x11));
  for (const char* bad : {"missing.mpg", "cut.mpg", "junk.mpg", ""}) {
    EXPECT_EQ(KivMSpriteLoad(list_, bad, 0), nullptr) << bad;
    EXPECT_EQ(KivMSpriteInfoCreate(bad, 1, 1, 0), nullptr) << bad;
  }
  Advance(16);
  KivSpriteRelease(list_, plain);
  KivSpriteRelease(list_, q);
  KivSpriteRelease(list_, t);
}

// A movie sprite is a sprite of the list like a picture: the front-most hit finds it, and a list
// freed under it leaves it without a node, so that its release later frees nothing twice.
TEST_F(KivMSprite, MovieSpritesAreSpritesOfTheList) {
  Make("clip.mpg", 5, false);
  KivSprite* back = KivSpriteCreate(list_, 200, 200, 20);
  KivSprite* movie = KivMSpriteLoad(list_, "clip.mpg", 10);
  ASSERT_NE(back, nullptr);
  ASSERT_NE(movie, nullptr);
  KivSpriteViewCtrl(back, 1);
  KivSpriteViewCtrl(movie, 1);
  KivSpriteSetPos(movie, 20, 20, 0);
  EXPECT_EQ(KivSpriteGetForeground(30, 30, 0), movie);  // in front of the picture
  EXPECT_EQ(KivSpriteGetForeground(10, 10, 0), back);
  KivRenderSetActive(nullptr);
  KivRenderUninit(list_);
  list_ = KivRenderInit();
  KivRenderSetActive(list_);
  EXPECT_EQ(back->node, nullptr);
  EXPECT_EQ(movie->node, nullptr);
  KivSpriteRelease(nullptr, movie);
  KivSpriteRelease(nullptr, back);
}

}  // namespace
