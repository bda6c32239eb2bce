// Group 0x0B on the script machine with recording fakes of the library's
// movie exports: the extension order of movie_play, the movie skip switch,
// the volume bookkeeping, and the layer commands on empty or bad layers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ostrel/engine/boot.h"
#include "ostrel/engine/context.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/graphics/graphic.h"
#include "ostrel/sound/sound_state.h"
#include "tests/ostrel/engine/vm_fixture.h"

namespace {

std::vector<std::string> g_played;
int g_playResult = 0;
std::vector<std::pair<int, int>> g_volumes;  // (volume, type)
int g_volumeType = -1;

int FakePlay(const char* name, int skipKeys) {
  g_played.push_back(std::string(name) + "/" + std::to_string(skipKeys));
  return g_playResult && std::string(name).find(".mpg") != std::string::npos ? 1 : 0;
}
int FakeSetVolume(int v, int type) {
  g_volumes.emplace_back(v, type);
  return 1;
}
int FakeVolumeType(int t) {
  g_volumeType = t;
  return 0;
}

// The layer commands read the layer slots: the script machine works on an engine context of its own.
struct MovieContext {
  std::unique_ptr<AdvTaskData> td{new AdvTaskData()};
  explicit MovieContext(VmFixture& f) { AdvVmAttach(f.s.get(), &td->context, &f.host); }
};

KivSprite* const kMovie = reinterpret_cast<KivSprite*>(uintptr_t(0x5150));
std::vector<std::string> g_loads;
std::vector<int> g_calls;  // loop start, loop end, play loop

struct MovieCommands : ::testing::Test {
  void SetUp() override {
    AdvGraphicPoolResetForTests();
    g_loads.clear();
    g_calls.clear();
    AdvKivUnbind();
    gKiv.KivVideoPlay = FakePlay;
    gKiv.KivSoundSetVolume = FakeSetVolume;
    gKiv.KivSetVideoVolumeType = FakeVolumeType;
    g_played.clear();
    g_volumes.clear();
    g_playResult = 1;
    AdvBootReset();
  }
  void TearDown() override {
    AdvKivUnbind();
    AdvBootReset();
    AdvGraphicPoolResetForTests();
  }
  bool ErrorLogged(VmFixture& f, const std::string& text) {
    for (const auto& l : f.lines)
      if (l.first == 0 && l.second.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(MovieCommands, MoviePlayTriesWmvThenMpgAndIgnoresTheScriptsExtension) {
  VmFixture f;
  MovieContext c(f);
  ASSERT_TRUE(f.Load(".file OP.MPG\nmovie_play file:OP.MPG, #0x10001\nmov r10, #1\nend"));
  f.Frames(3);
  EXPECT_EQ(f.R(10), 1);
  EXPECT_EQ(g_played, (std::vector<std::string>{"OP.wmv/1", "OP.mpg/1"}));
  EXPECT_TRUE(g_volumes.empty());  // music not dimmed: its volume is left alone
  // Neither starts: logged, and the script goes on.
  g_played.clear();
  g_playResult = 0;
  VmFixture g;
  MovieContext d(g);
  ASSERT_TRUE(g.Load(".file OP.MPG\nmovie_play file:OP.MPG, #0\nmov r10, #1\nend"));
  g.Frames(3);
  EXPECT_EQ(g.R(10), 1);
  EXPECT_EQ(g_played.size(), 2u);
  EXPECT_TRUE(ErrorLogged(g, "error movie_play [OP]"));
}

TEST_F(MovieCommands, MovieSkipSwitchPlaysNothing) {
  AdvBoot().movieSkip = 1;
  VmFixture f;
  MovieContext c(f);
  ASSERT_TRUE(f.Load(".file OP.MPG\nmovie_play file:OP.MPG, #0\nmov r10, #1\nend"));
  f.Frames(3);
  EXPECT_EQ(f.R(10), 1);
  EXPECT_TRUE(g_played.empty());
}

TEST_F(MovieCommands, VolumeIsStoredTimesOneHundredAndMuteKeepsIt) {
  VmFixture f;
  MovieContext c(f);
  ASSERT_TRUE(f.Load("movie_set_volume #50\nmovie_get_volume -> r10\nmovie_mute #1\nmovie_get_volume -> r11\n"
                     "movie_set_volume #30\nmovie_mute #0\nmovie_set_volume_type #3\nend"));
  f.Frames(3);
  EXPECT_EQ(f.s->system[507], 3000);
  EXPECT_EQ(f.R(10), 50);
  EXPECT_EQ(f.R(11), 50);
  EXPECT_EQ(g_volumes, (std::vector<std::pair<int, int>>{{5000, 0}, {0, 0}, {0, 0}, {3000, 0}}));
  EXPECT_EQ(f.s->system[508], 0);
  EXPECT_EQ(g_volumeType, 3);
}

TEST_F(MovieCommands, LayerCommandsOnBadAndEmptyLayers) {
  VmFixture f;
  MovieContext c(f);
  ASSERT_TRUE(f.Load("msp_get_state #200 -> r10\nmsp_get_state #5 -> r11\nmsp_set_volume #-1, #50 -> r12\n"
                     "msp_set_volume #5, #150 -> r13\nmsp_play #5, #1\nmsp_stop #300\nmsp_lock #5\nmsp_unlock #-3\n"
                     "msp_wait #5\nmov r14, #1\nend"));
  f.Frames(4);
  EXPECT_EQ(f.R(10), -1);
  EXPECT_EQ(f.R(11), -1);
  EXPECT_EQ(f.R(12), -1);
  EXPECT_EQ(f.R(13), -1);
  EXPECT_EQ(f.R(14), 1);  // msp_wait on an empty layer goes on
  EXPECT_TRUE(ErrorLogged(f, "error: msp_get_state 200"));
  EXPECT_TRUE(ErrorLogged(f, "error: msp_get_state 5 / no image"));
  EXPECT_TRUE(ErrorLogged(f, "error: msp_set_volume -1"));
  EXPECT_TRUE(ErrorLogged(f, "error: msp_set_volume 5 / no image"));
  // msp_lock and msp_unlock: a layer in range is traced, one outside 0-127 leaves no trace.
  EXPECT_TRUE(f.Logged("msp_lock 5"));
  EXPECT_FALSE(f.Logged("msp_unlock"));
}

TEST_F(MovieCommands, MspSetLoadsTheMovieIntoTheLayerAndPlaysItBetweenItsLoopPoints) {
  gKiv.KivMSpriteLoad = [](KivRenderList*, const char* path, int32_t) {
    g_loads.push_back(path);
    return std::string(path) == "OP.mpg" ? kMovie : nullptr;
  };
  gKiv.KivMSpriteCheck = [](KivSprite* sp) { return sp == kMovie ? 1 : 0; };
  gKiv.KivMSpriteSetLoopPoint = [](KivSprite*, int32_t start, int32_t end) {
    g_calls.push_back(start);
    g_calls.push_back(end);
    return 1;
  };
  gKiv.KivMSpritePlay = [](KivSprite*, int32_t loop) {
    g_calls.push_back(loop);
    return 1;
  };
  VmFixture f;
  MovieContext c(f);
  ASSERT_TRUE(f.Load(".file OP\n.file NONE\n"
                     "msp_set file:OP, #3, #10, #20, #0, #1, #100, #900 -> r10\n"
                     "msp_set file:NONE, #4, #0, #0, #0, #0, #0, #0 -> r11\n"
                     "msp_cls #4\nend"));
  f.Frames(3);
  EXPECT_EQ(f.R(10), 1);
  EXPECT_EQ(f.R(11), 0);  // nothing loaded: no graphic in the layer, and the command failed
  EXPECT_EQ(f.CountLogged("内部エラー code = [0x000B0001]"), 1);
  EXPECT_EQ(g_calls, (std::vector<int>{100, 900, 1}));
  const AdvLayer& l = c.td->context.layers[3];
  ASSERT_NE(l.lpImage, nullptr);
  EXPECT_EQ(l.lpImage->hSprite, kMovie);
  EXPECT_NE(l.flags & kAdvLayerMovie, 0u);
  EXPECT_EQ(l.movieLoop, 1);
  EXPECT_EQ(c.td->context.layers[4].lpImage, nullptr);
  // Names go through the loader table: a movie sprite for ".mpg" only.
  EXPECT_EQ(g_loads, (std::vector<std::string>{"OP.mpg", "NONE.mpg"}));
}

// A wait left early (skipping goes on at once) leaves nothing behind: the next msp_wait pops
// its own layer and waits for its own movie, not for the one before.
TEST_F(MovieCommands, AWaitLeftWhileSkippingLeavesNothingForTheNextOne) {
  static KivSprite* const kEnding = reinterpret_cast<KivSprite*>(uintptr_t(0x5160));
  static std::vector<KivSprite*> looped;
  looped.clear();
  gKiv.KivMSpriteLoad = [](KivRenderList*, const char* path, int32_t) {
    return std::string(path) == "OP.mpg" ? kMovie : std::string(path) == "ED.mpg" ? kEnding : nullptr;
  };
  gKiv.KivMSpriteCheck = [](KivSprite* sp) { return sp == kMovie || sp == kEnding ? 1 : 0; };
  gKiv.KivMSpriteSetLoopPoint = [](KivSprite*, int32_t, int32_t) { return 1; };
  gKiv.KivMSpritePlay = [](KivSprite*, int32_t) { return 1; };
  gKiv.KivMSpriteSetLoop = [](KivSprite* sp, int32_t) {
    looped.push_back(sp);
    return 1;
  };
  gKiv.KivMSpriteGetState = [](KivSprite*) { return 0u; };
  VmFixture f;
  MovieContext c(f);
  ASSERT_TRUE(f.Load(".file OP\n.file ED\n"
                     "msp_set file:OP, #3, #0, #0, #0, #1, #0, #0\n"
                     "msp_set file:ED, #4, #0, #0, #0, #1, #0, #0\n"
                     "mov r14, #1\nwait_frame\n"
                     "msp_wait #3\nmsp_wait #4\nmov r15, #1\nend"));
  f.Frames(1);
  ASSERT_EQ(f.R(14), 1);
  f.s->skip.sceneSkip = 1;
  f.Frames(3);
  EXPECT_EQ(f.R(15), 1);
  EXPECT_EQ(f.s->stack.count, 0);
  EXPECT_EQ(looped, (std::vector<KivSprite*>{kMovie, kEnding}));
  EXPECT_EQ(c.td->context.waits.movie, nullptr);
}

TEST_F(MovieCommands, MoviePlayBringsDimmedMusicBackFirst) {
  VmFixture f;
  MovieContext c(f);
  AdvSoundState& st = c.td->context.sound;
  st.duckingOn = 1;
  st.volume[kAdvVolMusic] = 8000;
  st.enable[kAdvVolMusic] = 1;
  ASSERT_TRUE(f.Load(".file OP\nmovie_play file:OP, #0\nend"));
  f.Frames(2);
  ASSERT_FALSE(g_volumes.empty());
  EXPECT_EQ(g_volumes.front(), (std::pair<int, int>{8000, 3}));
}

}  // namespace
