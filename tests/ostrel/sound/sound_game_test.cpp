// Fixture games run by the built program headless under the manual clock, their sound written by
// the WAV sink: music volumes and a user fade, a voice set's two lines, a panned effect, ducking
// while a voice plays, and the spectrum analyser's bands read back from system.dat.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "kiv/runtime/sound_support/sound_fixtures.h"
#include "ostrel/engine/script_asm.h"
#include "ostrel/sound/mix_file.h"
#include "support/support.h"
#include "tests/ostrel/engine/program_run.h"
#include "tests/ostrel/game_folder.h"

namespace {

using soundfix::ToneAmplitude;

namespace fs = std::filesystem;

constexpr size_t kFrame = 735;  // samples per game frame at 60 frames a second

// Holds one throwaway game folder per test. Wave and Script must fill it before Play starts the
// program, and SystemWord and the save files are worth reading only after Play has returned, since
// the program writes them while it runs.
struct SoundGame : ::testing::Test {
  kivtest::TempDir dir;
  fs::path game;

  void SetUp() override {
    game = dir.path() / "game";
    fs::create_directories(game / "data");
    fs::create_symlink(fs::path(KIV_BIN_DIR) / "Ostrel", game / "Ostrel");
    fs::create_directory_symlink(fs::path(KIV_BIN_DIR) / "dll", game / "dll");
    kivtest::WriteFileText(game / "data" / "archive.dat", "data");
    kivtest::WriteFileText(game / "Ostrel.version",
                           "CompanyName=Acme Soft\nProductName=SoundGame\nOriginalFilename=Ostrel\nComments=\n");
  }
  void Script(const std::string& source) {
    AdvAsmImage img;
    std::string err;
    // File.dat index 0 reads as "no file": a first name takes it.
    ASSERT_TRUE(AdvAssemble(".file 0PAD\n" + source, AdvAsmOptions{}, &img, &err)) << err;
    ASSERT_TRUE(AdvAsmWriteFolder(img, game.string(), &err)) << err;
  }
  // The samples are interleaved, so channels must equal the count that the tone was generated
  // with; the default of 2 fits the stereo tones.
  void Wave(const std::string& name, const std::vector<int16_t>& samples, int channels = 2) {
    soundfix::WavOptions o;
    o.channels = channels;
    kivtest::WriteFileBytes(game / name, soundfix::Wav(samples, o));
  }
  // Runs the game to its script's end; the sound output's samples.
  std::vector<int16_t> Play() {
    std::string out = (dir.path() / "out.wav").string();
    // The frame limit ends a script that never finishes: 2000 frames at 60 a second are about 33
    // s, while the longest script here waits 3 s.
    ostreltest::Outcome r =
        ostreltest::RunProgram(game / "Ostrel", dir.path(), {{"KIV_MAX_FRAMES", "2000"}, {"KIV_AUDIO", "wav:" + out}});
    // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns the samples.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return soundfix::WavSamples(kivtest::ReadFileBytes(out));
  }
  // Scripts hand results to the test by storing them in s[k], which is read back here from the
  // saved file.
  int32_t SystemWord(int k) { return ostreltest::SystemWord(game, k); }
};

TEST_F(SoundGame, Bgm_volumes_and_a_user_fade_as_rms) {
  Wave("TONE440.wav", soundfix::Tone(2, 44100, 44100 * 4, 440.0, 16384.0));
  Script(".file TONE440\n"
         "set_master_volume 100\nbgm_set_volume 100\n"
         "bgm_play 0, file:TONE440, 1, 0, 0, 0, 0\n"
         "wait 1000, 0\n"
         "bgm_set_volume_users 0, 20, 1000\n"
         "wait 2000, 0\nend\n");
  std::vector<int16_t> s = Play();
  ASSERT_GT(s.size() / 2, 44100u * 3);
  // A sine of amplitude 16384 is half of full scale, so its rms is 0.5 / sqrt(2) = 0.354 at volume
  // 100. Halfway through the fade from 100 to 20 the volume is 60, giving 0.354 * 0.6 = 0.212, and
  // at the end 0.354 * 0.2 = 0.0707.
  struct Point {
    double at, rms;
  } points[] = {{0.5, 0.354}, {1.5, 0.212}, {2.5, 0.0707}};
  for (const Point& p : points) {
    size_t from = size_t(p.at * 44100);
    // A window of 4410 frames holds 44 whole periods of 440 Hz, so the phase at which it starts
    // does not change the rms.
    double rms = soundfix::Rms(s, from, from + 4410, 0) / 32768.0;
    EXPECT_NEAR(rms, p.rms, p.rms * 0.02) << "at " << p.at << " s";
  }
}

TEST_F(SoundGame, Voice_set_lines_start_in_the_same_frame) {
  Wave("A01.wav", soundfix::Tone(1, 44100, 44100, 440.0, 12000.0), 1);
  Wave("A02.wav", soundfix::Tone(1, 44100, 44100, 660.0, 12000.0), 1);
  // Three records of 32 bytes each: two names and one left empty. The lower-case "a01" must still
  // find A01.wav.
  std::vector<uint8_t> mix(96, 0);
  std::memcpy(&mix[0], "a01", 3);
  std::memcpy(&mix[32], "A02", 3);
  kivtest::WriteFileBytes(game / "VOSET.mix", mix);
  Script(".file VOSET\nwait 200, 0\nvoice_play -1, file:VOSET, 0, 0 -> r1\nwait 1500, 0\nend\n");
  std::vector<int16_t> s = Play();
  size_t frames = s.size() / 2;
  ASSERT_GT(frames, 44100u);
  // Gives the index of the first game frame in which the tone is heard, or size_t(-1) if it never
  // is.
  auto onset = [&](double hz) {
    for (size_t f = 0; f + kFrame <= frames; f += kFrame)
      if (ToneAmplitude(s, f, f + kFrame, hz) > 200.0) return f / kFrame;
    return size_t(-1);
  };
  size_t a = onset(440.0), b = onset(660.0);
  // Without this check two missing voices would both give size_t(-1) and pass as starting
  // together.
  ASSERT_NE(a, size_t(-1));
  EXPECT_EQ(a, b);
  // Both lines sound at their full level a little later.
  size_t mid = (a + 10) * kFrame;
  // 4410 frames hold 44 periods of 440 Hz and 66 of 660 Hz, all whole, so neither tone adds to the
  // other's reading.
  EXPECT_GT(ToneAmplitude(s, mid, mid + 4410, 440.0), 1000.0);
  EXPECT_GT(ToneAmplitude(s, mid, mid + 4410, 660.0), 1000.0);
}

TEST_F(SoundGame, SeChannel_effect_panned_full_left) {
  Wave("CLICK.wav", soundfix::Tone(2, 44100, 44100, 1000.0, 20000.0));
  // se_set_pan only leaves a pending position, with 0 the left end; the effect takes it because
  // its flags, 32, have bit 5 set.
  Script(".file CLICK\nvoice_autopan_initialize 100\nse_set_pan 0\nse_play_ex 0, file:CLICK, 32, 0, 0\n"
         "wait 800, 0\nend\n");
  std::vector<int16_t> s = Play();
  size_t from = 44100 / 4, to = from + 8820;
  double left = soundfix::Rms(s, from, to, 0), right = soundfix::Rms(s, from, to, 1);
  // Silence on both sides would satisfy the comparison below, so the left side must be heard
  // first.
  ASSERT_GT(left, 1000.0);
  // -90 dB is a factor of about 0.00003: a left rms of 10000 allows the right side only 0.32, less
  // than one sample step.
  EXPECT_LE(right, left * std::pow(10.0, -90.0 / 20.0));
}

TEST_F(SoundGame, Bgm_ducked_while_a_voice_plays) {
  // Whole periods of both tones fit a 700-sample window: the two read apart exactly.
  Wave("M441.wav", soundfix::Tone(2, 44100, 44100 * 4, 441.0, 16000.0));
  Wave("VO630.wav", soundfix::Tone(1, 44100, 22050, 630.0, 8000.0), 1);
  // Music plays alone for 500 ms first, which gives the undimmed level to compare with. The voice
  // lasts half a second, so the 1500 ms wait also records the music coming back.
  Script(".file M441\n.file VO630\nset_master_volume 100\nbgm_set_volume 100\nvoice_set_volume 100\n"
         "bgm_play 0, file:M441, 1, 0, 0, 0, 0\nwait 500, 0\n"
         "bgm_set_auto_volume 1, 50\nmute_bgm_auto_volume 0\n"
         "voice_play 0, file:VO630, 0, 0\nwait 1500, 0\nend\n");
  std::vector<int16_t> s = Play();
  size_t frames = s.size() / 2;
  ASSERT_GT(frames, 44100u * 2);
  std::vector<double> music, voice;
  for (size_t f = 0; f + kFrame <= frames; f += kFrame) {
    // One reading per game frame: the step stays 735 while the window is 700, which holds 7
    // periods of 441 Hz and 10 of 630 Hz.
    music.push_back(ToneAmplitude(s, f, f + 700, 441.0));
    voice.push_back(ToneAmplitude(s, f, f + 700, 630.0));
  }
  size_t vStart = 0, vEnd = 0;
  while (vStart < voice.size() && voice[vStart] < 500) ++vStart;
  vEnd = vStart;
  while (vEnd < voice.size() && voice[vEnd] > 500) ++vEnd;
  // Also fails when no voice was found, because vStart and then vEnd both stop at the size.
  ASSERT_LT(vEnd, voice.size());
  // Readings are taken five frames away from the voice's edges, so a frame holding both levels is
  // not measured.
  double full = music[vStart - 5];
  EXPECT_NEAR(full, 16000.0, 16000.0 * 0.02);
  EXPECT_NEAR(music[vStart + 5], full / 2, full * 0.02);  // ducked to half
  EXPECT_NEAR(music[vEnd - 5], full / 2, full * 0.02);
  // Back within a frame of the voice's end.
  EXPECT_NEAR(music[vEnd + 1], full, full * 0.02);
}

TEST_F(SoundGame, Spectrum_bands_of_a_looping_tone) {
  Wave("T1K.wav", soundfix::Tone(2, 44100, 44100, 1000.0, 32767.0));
  Wave("T1KQ.wav", soundfix::Tone(2, 44100, 44100, 1000.0, 3277.0));
  // Each band goes to the s word of its own number. Words 100 and 40 keep the two extra readings
  // of band 17, before any format is set and for the quieter tone, clear of words 0 to 31.
  std::string src = ".file T1K\n.file T1KQ\n"
                    "se_play_ex 0, file:T1K, 1, 0, 0\nse_play_ex 1, file:T1KQ, 1, 0, 0\nwait 300, 0\n"
                    "sound_ch_to_kiv_ch_ex 4, 0 -> r1\nsound_ch_to_kiv_ch_ex 4, 1 -> r2\n"
                    "spectrum_create 0, 0\nspectrum_analyze r1\nspectrum_get_band 17, 0 -> r3\n"
                    "ldi r250, 100\nmov s[r250], r3\n"
                    "spectrum_set_format r1\nspectrum_analyze r1\n";
  for (int b = 0; b < 31; ++b)
    src += "spectrum_get_band " + std::to_string(b) + ", 0 -> r3\nldi r250, " + std::to_string(b) +
           "\nmov s[r250], r3\n";
  src += "spectrum_get_band 31, 0 -> r3\nldi r250, 31\nmov s[r250], r3\n"
         "spectrum_set_format r2\nspectrum_analyze r2\nspectrum_get_band 17, 0 -> r3\n"
         "ldi r250, 40\nmov s[r250], r3\nend\n";
  Script(src);
  Play();
  EXPECT_EQ(SystemWord(100), 0);  // nothing analysed before the format was set
  for (int b = 0; b < 31; ++b) {
    if (b == 17) EXPECT_NEAR(SystemWord(b), 86, 1);
    else EXPECT_EQ(SystemWord(b), 0) << "band " << b;
  }
  EXPECT_EQ(SystemWord(31), 0);
  // The second tone has a tenth of the first one's amplitude, 20 dB less, and reads 24 where the
  // first reads 86.
  EXPECT_NEAR(SystemWord(40), 24, 1);
}

TEST_F(SoundGame, SeChannel_own_frequency_changes_the_pitch) {
  // A 441 Hz tone played at half its rate sounds at 220.5 Hz.
  Wave("T441.wav", soundfix::Tone(2, 44100, 44100, 441.0, 12000.0));
  // The -1 asks for no volume of its own, so only the frequency, 22050, differs from a plain
  // looped effect.
  Script(".file T441\nse_play_ch_ex 0, file:T441, 1, 0, 0, -1, 22050\nwait 600, 0\nend\n");
  std::vector<int16_t> s = Play();
  size_t from = 44100 / 4;
  // 8000 frames hold 40 periods of 220.5 Hz and 80 of 441 Hz, so the lower tone adds nothing to
  // the reading at 441 Hz.
  EXPECT_GT(ToneAmplitude(s, from, from + 8000, 220.5), 1000.0);
  EXPECT_LT(ToneAmplitude(s, from, from + 8000, 441.0), 100.0);
}

TEST_F(SoundGame, SoundLoad_ogg_before_wav) {
  // The same name as Ogg (440 Hz) and WAV (660 Hz): the Ogg file plays.
  kivtest::WriteFileBytes(game / "TWIN.ogg", soundfix::Ogg(soundfix::Tone(2, 44100, 44100, 441.0, 12000.0), 2, 44100));
  Wave("TWIN.wav", soundfix::Tone(2, 44100, 44100, 630.0, 12000.0));
  Script(".file TWIN\nse_play_ex 0, file:TWIN, 0, 0, 0\nwait 600, 0\nend\n");
  std::vector<int16_t> s = Play();
  size_t from = 44100 / 4;
  // The tones written are 441 and 630 Hz; 7000 frames hold 70 and 100 whole periods of them.
  EXPECT_GT(ToneAmplitude(s, from, from + 7000, 441.0), 1000.0);
  EXPECT_LT(ToneAmplitude(s, from, from + 7000, 630.0), 50.0);
}

TEST_F(SoundGame, SoundSettings_system_dat_block_after_changes) {
  Script(".file VO_A\n.file VO_D\n"
         "set_master_volume 30\nbgm_set_volume 40\nset_bgv_volume 20\nvoice_set_volume 60\n"
         "se_set_volume 70, 0\nse_set_volume 10, 2\nset_system_voice_volume 90\nbgm_mute 1\nse_mute 1, 1\n"
         "bgm_set_auto_volume 1, 40\nmute_bgm_auto_volume 0\nvoice_info_enable 1\n"
         "set_voice_info 2, file:VO_A, 55, 1\nset_voice_info -1, file:VO_D, 45, 0\n"
         "voice_autopan_initialize 10\nvoice_autopan_enable 1\nend\n");
  Play();
  std::vector<uint8_t> sys = kivtest::ReadFileBytes(game / "save" / "system.dat");
  ASSERT_GE(sys.size(), 818u + 2952u);
  std::vector<uint8_t> block(sys.begin() + 818, sys.begin() + 818 + 2952);
  std::vector<uint8_t> want(2952, 0);
  auto put = [&](size_t off, int32_t v) { std::memcpy(&want[off], &v, 4); };
  // Volumes are stored in hundredths, so 30 becomes 3000; effect kind 1 is never set and keeps its
  // default of 5000. Muting stores 0 in the enable word and leaves the volume alone, as for music
  // (word 9) and effect kind 1 (word 13).
  int32_t head[] = {3000, 4000, 2000, 6000, 7000, 5000, 1000, 9000,  // volumes
                    1, 0, 1, 1, 1, 0, 1, 1,                          // enables
                    1, 40, 1, 0, 1};                                 // ducking, cut, per-name
  for (size_t i = 0; i < std::size(head); ++i) put(4 * i, head[i]);
  auto entry = [&](size_t off, int32_t set, int32_t en, int32_t vol, const char* name) {
    put(off, set);
    put(off + 4, en);
    put(off + 8, vol);
    std::memcpy(&want[off + 12], name, std::strlen(name));
  };
  // The 21 head words take 84 bytes. The 64 name entries of 44 bytes follow, three words and a
  // 32-byte name each, and end at 84 + 64 * 44 = 2900, where the default entry set through index
  // -1 stands.
  entry(84 + 2 * 44, 1, 1, 55, "VO_A");
  entry(2900, 1, 0, 45, "VO_D");
  put(2944, 1);
  // The auto-pan range is stored as a hundred times the script's 10.
  put(2948, 1000);
  // Comparing word by word lets a failure name the offset of the setting that differs.
  for (size_t i = 0; i < want.size(); i += 4)
    EXPECT_EQ(std::memcmp(&block[i], &want[i], 4), 0) << "offset " << i;
}

// A backlog jump loads the snapshot's music but does not start it: the tone that played when the
// snapshot was taken is silent after history_load (a save's load fades it back in instead).
TEST_F(SoundGame, Bgm_after_a_backlog_load_stays_silent) {
  Wave("M441.wav", soundfix::Tone(2, 44100, 44100 * 4, 441.0, 16000.0));
  // On the first pass t[r0+0] is zero, so the script jumps to first, sets it to 1, waits 500 ms
  // and loads the snapshot named by s[511]. The script then resumes after set_history_point; t
  // keeps its 1 across the load, so this pass waits 1500 ms and ends.
  Script(".file M441\nset_master_volume 100\nbgm_set_volume 100\n"
         "history_enable_jump_button 1, 0, 0\n"
         "bgm_play 0, file:M441, 1, 0, 0, 0, 0\n"
         "set_history_point\n"
         "mov r1, t[r0+0]\njz @first, r1\nwait 1500, 0\nend\n"
         "first:\nmov t[r0+0], #1\nwait 500, 0\n"
         "ldi r5, 511\nmov r6, s[r5]\nhistory_load r6 -> r7\nwait_frame\nend\n");
  std::vector<int16_t> s = Play();
  // The first pass lasts only about 0.5 s, so a length above 1.9 s shows that the load went back
  // and the second wait ran.
  ASSERT_GT(s.size() / 2, size_t(44100 * 19 / 10));
  EXPECT_GT(ToneAmplitude(s, 44100 / 10, 44100 * 4 / 10, 441.0), 8000.0);  // before the jump
  EXPECT_LT(ToneAmplitude(s, 44100 * 12 / 10, 44100 * 19 / 10, 441.0), 100.0);
}

}  // namespace
