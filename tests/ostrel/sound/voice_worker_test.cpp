// The voice-loading worker: the job runs on a thread of its own with a loader slowed on purpose;
// the frames go on meanwhile, the voice upkeep keeps away from the slots, and the collector starts
// the loaded slots in the frame it sees the job done.
#include "sound_fixture.h"

#include "ostrel/sound/voice_worker.h"

namespace {

struct VoiceLoadWorkerTest : SoundTest {
  // Posts a job for `name` and runs frames (polling first, as the message window's wait does)
  // until it is collected. Returns the frames that ran while the job was out; *playsBefore
  // counts the voice starts seen before the collecting frame, *releasesWhileBusy the voice
  // releases made while it was out.
  int PostAndRun(const char* name, int* playsBefore, int* releasesWhileBusy, Lines* collected) {
    char field[32] = {};
    std::memcpy(field, name, std::strlen(name));
    fake.Take();
    EXPECT_EQ(AdvVoiceLoadPost(ctx, field), 1);
    EXPECT_TRUE(AdvVoiceLoadBusy());
    int frames = 0;
    *playsBefore = *releasesWhileBusy = 0;
    for (int guard = 0; guard < 20000; ++guard) {
      if (AdvVoiceLoadPoll(ctx)) {
        *collected = fake.Take();
        break;
      }
      Frame();
      ++frames;
      for (const std::string& l : fake.Take()) {
        if (l.rfind("Play 3", 0) == 0) ++*playsBefore;
        if (l.rfind("Release 3", 0) == 0) ++*releasesWhileBusy;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(AdvVoiceLoadBusy());
    return frames;
  }
};

TEST_F(VoiceLoadWorkerTest, VoiceLoadWorker_frames_run_while_a_slow_set_loads) {
  fake.files = {"A01.wav", "A02.wav", "A03.wav"};
  WriteFile("VOSET.mix", MixRecords({"A01", "A02", "A03"}));
  fake.threadedWork = true;
  fake.loadDelayMs = 50;
  Load("end");
  int plays = 0, releases = 0;
  Lines collected;
  int frames = PostAndRun("VOSET", &plays, &releases, &collected);
  EXPECT_GE(frames, 2);
  EXPECT_EQ(plays, 0);
  EXPECT_EQ(releases, 0);  // the loaded slots do not play yet, and nothing released them
  Lines starts;
  for (const std::string& l : collected)
    if (l.rfind("Play ", 0) == 0) starts.push_back(l);
  EXPECT_EQ(starts, (Lines{"Play 30000000 0", "Play 30000001 0", "Play 30000002 0"}));
  // The job leaves the slots' names empty: a speaker key set later does not find them.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(st->voice[i].name[0], 0) << i;
}

TEST_F(VoiceLoadWorkerTest, VoiceLoadWorker_a_missing_single_file_starts_nothing) {
  fake.threadedWork = true;
  fake.loadDelayMs = 5;
  Load("end");
  int plays = 0, releases = 0;
  Lines collected;
  PostAndRun("VO_MISSING", &plays, &releases, &collected);
  EXPECT_EQ(AdvVoiceLoadWorkerGet()->GetResult(), 0);
  for (const std::string& l : collected) EXPECT_NE(l.rfind("Play", 0), 0u) << l;
}

TEST_F(VoiceLoadWorkerTest, VoiceLoadWorker_nothing_posted_while_skipping_or_for_the_absent_set) {
  fake.files = {"VO1.wav"};
  Load("end");
  char absent[32] = "VO_TORUVEDANI0001";
  EXPECT_EQ(AdvVoiceLoadPost(ctx, absent), 0);
  EXPECT_FALSE(AdvVoiceLoadBusy());
  s->skip.skipMode = 1;
  char vo[32] = "VO1";
  EXPECT_EQ(AdvVoiceLoadPost(ctx, vo), 0);
  EXPECT_FALSE(AdvVoiceLoadBusy());
  s->skip.skipMode = 0;
  // In the calling thread the job is done at once and the poll collects it.
  EXPECT_EQ(AdvVoiceLoadPost(ctx, vo), 1);
  EXPECT_EQ(AdvVoiceLoadPoll(ctx), 1);
  EXPECT_TRUE(fake.Logged("Play 30000000 0"));
}

}  // namespace
