// The message window's voice link on the sound layer's recording fake: the message's voice
// plays in slot 0 (or is only recorded when its speaker's volume is off), voice cut, the absent
// optional voice set, auto mode held by a voice, the asynchronous voice load.
#include <gtest/gtest.h>

#include "ostrel/engine/boot.h"
#include "ostrel/interface/history.h"
#include "ostrel/interface/text_window.h"
#include "ostrel/sound/voice_worker.h"
#include "tests/ostrel/sound/sound_fixture.h"

namespace {

struct TextVoiceTest : SoundTest {
  void SetUp() override {
    SoundTest::SetUp();
    AdvTextReset(ctx);
    AdvTextSettingsOf() = AdvTextWindowSettings{};
    ctx->save.lock = 1;  // no state capture before the texts
    td->system.textSpeed = 50;
    td->system.autoSpeed = 50;
    st->voiceDefault = AdvSoundNameEntry{1, 1, 100, {}};
    fake.files = {"VO_A001.wav", "VO_TORUVEDANI0001.wav"};
  }
  void TearDown() override {
    AdvSetWaitCallback(nullptr);
    AdvTextReset(ctx);
    AdvTextSettingsOf() = AdvTextWindowSettings{};
    SoundTest::TearDown();
  }
  // Runs one frame of the script and the message's wait step.
  void Step() {
    Frame();
    AdvTextWaitStep(ctx);
  }
  int Plays() {
    int n = 0;
    for (const std::string& l : fake.Snapshot())
      if (l.rfind("Play ", 0) == 0) n++;
    return n;
  }
  static constexpr const char* kInit = ".file VO_A001\n.file VO_TORUVEDANI0001\ntext_init 24, 0, 0, 400, 120, 0, 0, 0\n";
};

TEST_F(TextVoiceTest, TheMessagesVoicePlaysOrIsOnlyRecordedWhenItsVolumeIsOff) {
  struct Case {
    int32_t volume;
    const char* voice;
    bool plays;
    bool recorded;
  } cases[] = {
      {100, "file:VO_A001", true, true},
      {0, "file:VO_A001", false, true},              // per-name volume 0: recorded, not played
      {100, "file:VO_TORUVEDANI0001", false, false},  // the optional set is not installed
      {100, "none", false, false},
  };
  for (const Case& c : cases) {
    st->voiceDefault.volume = c.volume;
    fake.Take();
    Load(std::string(kInit) + "text " + c.voice + ", none, \"声\", 0\nend");
    Frame();
    const AdvTextWindowState& w = AdvTextWindowOf();
    AdvVoiceReleaseAll(st);
    EXPECT_EQ(Plays() == 1, c.plays) << c.voice << " " << c.volume;
    EXPECT_EQ(std::string(w.voice) == "VO_A001", c.recorded) << c.voice;
    EXPECT_EQ((w.messageFlags & 2u) != 0, c.recorded) << c.voice;
    EXPECT_EQ(std::string(ctx->textWindow.voice) == "VO_A001", c.recorded);
  }
}

TEST_F(TextVoiceTest, VoiceCutStopsTheVoiceOnAVoicelessMessageAndAtTheMessagesEnd) {
  for (int cut : {0, 1}) {
    Load(std::string(kInit) + "enable_voice_cut " + std::to_string(cut) +
         "\ntext file:VO_A001, none, \"一\", 0\ntext none, none, \"二\", 0\nend");
    Step();
    ASSERT_TRUE(AdvVoiceIsPlaying(st));
    ASSERT_EQ(s->window.mode, 0x10002) << "nothing drawn: the wait begins at once";
    input.keyPush = 0x800000u;
    Step();
    input.keyPush = 0;
    EXPECT_EQ(s->window.mode, 0) << std::hex << s->window.mode;
    EXPECT_EQ(AdvVoiceIsPlaying(st) != 0, cut == 0) << "the message's end, voice cut " << cut;
    if (cut == 1) {  // a voice again, for the voiceless message to stop
      AdvVoiceStart(ctx, 0, "VO_A001", 0, 0, 0);
      cut = 2;
    }
    Step();  // the voiceless message
    EXPECT_EQ(AdvVoiceIsPlaying(st) != 0, cut == 0) << "the voiceless message, voice cut " << cut;
  }
}

TEST_F(TextVoiceTest, AutoModeWaitsForAnAudibleVoiceNotForTheAutoTime) {
  for (int32_t volume : {100, 0}) {
    st->voiceDefault.volume = volume;
    Load(std::string(kInit) + "auto_set 1\ntext_a file:VO_A001, none, \"声\"\nend");
    Step();  // shown at once; the click wait begins
    ASSERT_EQ(uint32_t(s->window.mode) & 0xFu, 2u);
    const int32_t autoWait = AdvTextWindowOf().waitLength;
    fake.now += uint32_t(autoWait) + 100;
    Step();
    if (volume == 0) {
      EXPECT_EQ(s->window.mode, 0) << "no voice: the auto time ends it";
      continue;
    }
    EXPECT_NE(s->window.mode, 0) << "the voice still plays";
    EXPECT_EQ(AdvTextVoicePlaying(ctx), 0) << "and it can be heard";
    for (auto& [h, c] : fake.ch) c.playing = false;  // the voice ends
    Step();
    EXPECT_EQ(s->window.mode, 0);
  }
}

TEST_F(TextVoiceTest, AnInaudibleVoiceCountsAsPlayingButDoesNotHoldAutoMode) {
  Load(std::string(kInit) + "auto_set 1\ntext_a file:VO_A001, none, \"声\"\nend");
  Step();
  ASSERT_TRUE(AdvVoiceIsPlaying(st));
  st->volume[kAdvVolVoice] = 0;
  EXPECT_EQ(AdvTextVoicePlaying(ctx), 1);
  fake.now += uint32_t(AdvTextWindowOf().waitLength) + 16;
  Step();
  EXPECT_EQ(s->window.mode, 0);
}

TEST_F(TextVoiceTest, TheAsynchronousVoiceShowsTheMessageWhenItsLoadIsDone) {
  fake.threadedWork = true;
  fake.loadDelayMs = 20;
  Load(std::string(kInit) + "text_set_async_voice 1 -> r1\ntext file:VO_A001, none, \"声\", 0\nmov u[r0], #1\nend");
  Frame();
  EXPECT_EQ(R(1), 0);
  EXPECT_TRUE(AdvHasWaitCallback());
  EXPECT_EQ(s->window.mode, 0) << "nothing shown while the voice loads";
  EXPECT_EQ(ctx->textWindow.visible, 0);
  fake.Join();
  AdvCallWaitCallback(ctx);
  EXPECT_FALSE(AdvHasWaitCallback());
  EXPECT_EQ(s->window.mode, 0x10001);
  EXPECT_EQ(ctx->textWindow.visible, 1);
  EXPECT_TRUE(AdvVoiceIsPlaying(st));
  EXPECT_STREQ(AdvTextWindowOf().voice, "VO_A001");
  EXPECT_EQ(s->vm.pointCount, 1) << "the script waits at the message";
  EXPECT_EQ(s->user[0], 0);
  // The backlog has the message with its voice, as on the direct path.
  ASSERT_EQ(ctx->history.count, 1);
  AdvHistoryEntryView e{};
  ASSERT_TRUE(AdvHistoryEntryGet(ctx, 0, &e));
  EXPECT_EQ(std::string(e.text), SJIS("声"));
  EXPECT_STREQ(e.voice, "VO_A001");
}

// Holding the skip key passes the message at once: the voice is not loaded or played, but the
// window and the backlog keep its name, as in skip mode.
TEST_F(TextVoiceTest, TheAsynchronousPathRecordsTheVoiceWhileTheSkipKeyIsHeld) {
  fake.threadedWork = true;
  input.keyOn = 0x8u;  // Ctrl
  Load(std::string(kInit) + "text_set_async_voice 1 -> r1\ntext file:VO_A001, none, \"声\", 0\nend");
  Frame();
  input.keyOn = 0;
  EXPECT_FALSE(AdvHasWaitCallback()) << "no load job while skipping";
  EXPECT_EQ(s->window.mode, 0x10001);
  EXPECT_FALSE(AdvVoiceIsPlaying(st));
  EXPECT_STREQ(AdvTextWindowOf().voice, "VO_A001");
  EXPECT_NE(AdvTextWindowOf().messageFlags & 2u, 0u);
  AdvHistoryEntryView e{};
  ASSERT_TRUE(AdvHistoryEntryGet(ctx, 0, &e));
  EXPECT_STREQ(e.voice, "VO_A001");
}

TEST_F(TextVoiceTest, TextVoicePlayReplaysTheMessagesVoice) {
  st->voiceDefault.volume = 0;
  Load(std::string(kInit) + "text file:VO_A001, none, \"声\", 0\nend");
  Frame();
  ASSERT_FALSE(AdvVoiceIsPlaying(st));
  Load("text_voice_play 1\nend");
  Frame();
  EXPECT_TRUE(AdvVoiceIsPlaying(st));
  EXPECT_TRUE(fake.Logged("Play 30000000 1"));
}

}  // namespace
