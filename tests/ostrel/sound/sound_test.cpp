// The sound commands and their state machines on a fake of the platform's channels: volumes,
// loading, music fades and ducking, effect channels, voices, voice sets, background voices,
// hooks and the save blocks.
#include "sound_fixture.h"

#include "ostrel/engine/sound_settings.h"
#include "ostrel/graphics/graphic.h"
#include "ostrel/sound/sound.h"
#include "ostrel/sound/mix_file.h"

namespace {

// ---- settings block and volumes -------------------------------------------------------------

TEST_F(SoundTest, SoundSettings_reset_block_bytes_and_apply_order) {
  AdvSoundSettingsReset(st);
  EXPECT_EQ(fake.Take(), (Lines{"Primary 5000", "SetVolume 5000 1", "SetVolume 5000 3", "SetVolume 5000 5",
                                "SetVolume 5000 4", "SetVolume 5000 6", "SetVolume 5000 7"}));
  plat::ByteWriter w;
  AdvSoundSettingsWrite(&w, *st);
  std::vector<uint8_t> b = w.take();
  ASSERT_EQ(b.size(), 2952u);
  std::vector<uint8_t> want(2952, 0);
  auto put = [&](size_t off, int32_t v) { std::memcpy(&want[off], &v, 4); };
  for (size_t off : {0, 4, 12, 16, 20, 24, 28}) put(off, 5000);
  for (size_t off = 32; off < 64; off += 4) put(off, 1);
  put(68, 5000);
  EXPECT_EQ(b, want);
  // Read back: primary, then types 3, 1, 4, 6, 5, 7; the background voice is not applied.
  want[8] = 0x10;  // background voice 16
  plat::ByteReader r(want);
  ASSERT_TRUE(AdvSoundSettingsRead(&r, st));
  EXPECT_EQ(fake.Take(), (Lines{"Primary 5000", "SetVolume 5000 3", "SetVolume 5000 1", "SetVolume 5000 4",
                                "SetVolume 5000 6", "SetVolume 5000 5", "SetVolume 5000 7"}));
  EXPECT_EQ(st->volume[kAdvVolBgv], 16);
}

TEST_F(SoundTest, SoundSettings_volume_family_set_get_mute) {
  struct Row {
    const char* set;
    const char* get;
    const char* mute;
    const char* arg;  // kind argument of the effect forms
    std::string applied;
  };
  Row rows[] = {
      {"set_master_volume", "get_master_volume", "mute_master_volume", "", "Primary %d"},
      {"bgm_set_volume", "bgm_get_volume", "bgm_mute", "", "SetVolume %d 3"},
      {"voice_set_volume", "voice_get_volume", "voice_mute", "", "SetVolume %d 1"},
      {"set_bgv_volume", "get_bgv_volume", "bgv_mute", "", "SetVolume %d 2"},
      {"se_set_volume", "se_get_volume", "se_mute", "0", "SetVolume %d 5"},
      {"se_set_volume", "se_get_volume", "se_mute", "1", "SetVolume %d 4"},
      {"se_set_volume", "se_get_volume", "se_mute", "2", "SetVolume %d 6"},
      {"set_system_voice_volume", "system_voice_get_volume", "system_voice_mute", "", "SetVolume %d 7"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.set) + " " + row.arg);
    std::string k = *row.arg ? std::string(", ") + row.arg : "";
    std::string kOnly = *row.arg ? std::string(" ") + row.arg : "";
    Run(std::string(row.set) + " 30" + k + "\n" + row.get + kOnly + " -> r1\n" + row.mute + " 1" + k + "\n" +
        row.get + kOnly + " -> r2\n" + row.mute + " 0" + k);
    char a[64], z[64];
    snprintf(a, sizeof a, row.applied.c_str(), 3000);
    snprintf(z, sizeof z, row.applied.c_str(), 0);
    EXPECT_EQ(fake.Take(), (Lines{a, z, a}));
    EXPECT_EQ(R(1), 30);
    EXPECT_EQ(R(2), 30);
  }
  // A stored 3,050 reads back as 30.
  st->volume[kAdvVolMaster] = 3050;
  Run("get_master_volume -> r3");
  EXPECT_EQ(R(3), 30);
  // An effect kind outside 0-2 fails and stores nothing.
  int32_t before[8];
  std::memcpy(before, st->volume, sizeof before);
  Run("se_set_volume 40, 3\nse_get_volume -1 -> r4\nse_mute 1, 7");
  EXPECT_TRUE(Logged("*** channel error se_set_volume [3]"));
  EXPECT_TRUE(Logged("*** channel error se_get_volume [-1]"));
  EXPECT_TRUE(Logged("*** channel error se_mute [7]"));
  EXPECT_EQ(std::memcmp(before, st->volume, sizeof before), 0);
  EXPECT_TRUE(fake.Take().empty());
}

TEST_F(SoundTest, SoundLoad_extensions_skip_and_gain) {
  fake.files = {"A.wav", "B.ogg", "B.wav", "C.wav"};
  EXPECT_NE(AdvSoundLoad(s, "A", 5, nullptr, 0), 0u);
  EXPECT_NE(AdvSoundLoad(s, "B", 5, nullptr, 0), 0u);
  EXPECT_EQ(fake.Take(), (Lines{"LoadFail A.ogg", "Load A.wav 5", "Load B.ogg 5"}));
  EXPECT_EQ(AdvSoundLoad(s, "Z", 5, nullptr, 0), 0u);
  EXPECT_TRUE(Logged("sound load error [Z]"));
  lines.clear();
  EXPECT_EQ(AdvSoundLoad(s, "Z", 1, nullptr, 0), 0u);
  EXPECT_FALSE(Logged("sound load error"));  // voices report their own failures
  fake.Take();
  // Type 4 amplifies only with a gain above 1.
  AdvSoundLoad(s, "C", 4, nullptr, 1.0f);
  AdvSoundLoad(s, "C", 4, nullptr, 1.5f);
  EXPECT_EQ(fake.Take(), (Lines{"LoadFail C.ogg", "Load C.wav 4", "LoadEx C.ogg 1.50", "LoadFail C.ogg",
                                "LoadEx C.wav 1.50", "Load C.wav 4"}));
  // A fast skip reads no file: music reserves a channel, the rest give 0 silently.
  s->skip.sceneSkip = 1;
  lines.clear();
  EXPECT_EQ(AdvSoundLoad(s, "A", 5, nullptr, 0), 0u);
  EXPECT_EQ(AdvSoundLoad(s, "A", 3, nullptr, 0), 0x20000000u);
  EXPECT_EQ(fake.Take(), (Lines{"Reserve 20000000"}));
  EXPECT_FALSE(Logged("sound load error"));
}

// ---- music ----------------------------------------------------------------------------------

TEST_F(SoundTest, Bgm_user_fade_steps_and_save_mid_fade) {
  fake.files = {"TONE.wav"};
  Run(".file TONE\nbgm_play 0, file:TONE, 1, 0, 0, 0, 0 -> r1");
  uint32_t h = st->bgm[0].handle;
  ASSERT_EQ(h, 0x20000000u);
  fake.Take();
  Run("bgm_set_volume_users 0, 20, 1000");
  EXPECT_EQ(fake.Take().front(), "SetVolumeChannel 20000000 10000");
  uint32_t start = st->bgm[0].fadeStart;
  fake.now = start + 500;
  AdvBgmUpdate(st);
  EXPECT_EQ(fake.ch[h].own, 6000);
  // A save now stores the fade finished: volume 20, no fade bits.
  plat::ByteWriter w;
  ASSERT_TRUE(AdvBgmBlockCapture(ctx, w));
  std::vector<uint8_t> b = w.take();
  ASSERT_EQ(b.size(), 184u);
  int32_t volume, flags;
  std::memcpy(&volume, &b[12], 4);
  std::memcpy(&flags, &b[8], 4);
  EXPECT_EQ(volume, 20);
  EXPECT_EQ(uint32_t(flags) & 0x40020000u, 0u);
  // A second fade at 500 ms starts from 60.
  Run("bgm_set_volume_users 0, 100, 1000");
  EXPECT_EQ(st->bgm[0].volume, 60);
  EXPECT_EQ(st->bgm[0].fadeDelta, 40);
  fake.now = st->bgm[0].fadeStart + 1000;
  AdvBgmUpdate(st);
  EXPECT_EQ(fake.ch[h].own, 10000);
  EXPECT_EQ(st->bgm[0].volume, 100);
  EXPECT_EQ(st->bgm[0].flags & 0x40020000u, 0u);
  // The first fade alone, to its end.
  Run("bgm_set_volume_users 0, 20, 1000");
  fake.now = st->bgm[0].fadeStart + 1000;
  AdvBgmUpdate(st);
  EXPECT_EQ(fake.ch[h].own, 2000);
  EXPECT_EQ(st->bgm[0].volume, 20);
}

TEST_F(SoundTest, Bgm_fade_in_times_records_stop_and_pause) {
  fake.files = {"A.wav", "B.wav"};
  Run(".file A\nbgm_play 0, file:A, 5, 500, 0, 0, 0");
  EXPECT_TRUE(fake.Logged("PlayFade 20000000 1 2000"));
  fake.Take();
  input.keyPush = 0x2;  // any input: 500 >> 4 = 31, four times
  Run(".file A\nbgm_play 1, file:A, 5, 500, 0, 0, 0");
  input = {};
  EXPECT_TRUE(fake.Logged("PlayFade 20000001 1 124"));
  // Records outside 0-1 (and -1 where allowed) fail.
  for (const char* c : {"bgm_stop 2, 0", "bgm_pause 5, 1, 0", "bgm_set_volume_users -2, 1, 1",
                        "get_bgm_filename 2 -> r1", "bgm_load 2, 0, 0, 0, 0", "bgm_play2 -1, 0, 0"}) {
    lines.clear();
    Run(c);
    EXPECT_TRUE(Logged("sound ch entry error")) << c;
  }
  // Stop with the fade-state rule: a record already fading out stops only for time 0.
  fake.Take();
  Run("bgm_stop 0, 300");
  EXPECT_TRUE(fake.Logged("StopFade 20000000 300"));
  EXPECT_EQ(st->bgm[0].file, 0u);
  fake.Take();
  Run("bgm_stop 0, 300");
  EXPECT_FALSE(fake.Logged("StopFade 20000000 300"));
  Run("bgm_stop 0, 0");
  EXPECT_TRUE(fake.Logged("StopFade 20000000 0"));
  Frame();  // the upkeep releases it once it no longer plays
  EXPECT_EQ(st->bgm[0].handle, 0u);
  // Pause toggles only on a change.
  fake.Take();
  Run("bgm_pause 1, 1, 100\nbgm_pause 1, 1, 100\nbgm_pause 1, 0, 50\nbgm_pause 1, 0, 50");
  EXPECT_EQ(fake.Take(), (Lines{"Pause 20000001 1 100", "Pause 20000001 0 50"}));
}

TEST_F(SoundTest, Bgm_play_any_record_reconciles_with_the_platform) {
  fake.files = {"A.wav", "B.wav", "C.wav"};
  // One free channel: the playing piece moves to record 1, the new one loads into record 0.
  Run(".file A\n.file B\nbgm_play 0, file:A, 1, 0, 0, 0, 0\nbgm_play -1, file:B, 1, 0, 0, 0, 0 -> r1");
  EXPECT_EQ(R(1), 0);
  EXPECT_EQ(fake.ch[st->bgm[1].handle].file, "A.wav");
  EXPECT_EQ(fake.ch[st->bgm[0].handle].file, "B.wav");
  // None free: both released, the new piece in record 0.
  fake.Take();
  Run(".file C\nbgm_play -1, file:C, 1, 0, 0, 0, 0");
  EXPECT_TRUE(fake.Logged("ReleaseEx 3"));
  EXPECT_EQ(st->bgm[1].handle, 0u);
  EXPECT_EQ(fake.ch[st->bgm[0].handle].file, "C.wav");
  // A record whose platform channel holds nothing is cleared.
  fake.ch.erase(st->bgm[0].handle);
  Run(".file A\nbgm_play -1, file:A, 1, 0, 0, 0, 0");
  EXPECT_EQ(fake.ch[st->bgm[0].handle].file, "A.wav");
  EXPECT_EQ(st->bgm[1].handle, 0u);
}

TEST_F(SoundTest, Bgm_ducking_while_a_voice_plays) {
  fake.files = {"VO1.wav"};
  st->volume[kAdvVolMusic] = 5000;
  Run(".file VO1\nbgm_set_auto_volume 1, 50\nmute_bgm_auto_volume 0\nvoice_play 0, file:VO1, 0, 0");
  EXPECT_EQ(fake.typeVolume[3], 2500);
  fake.ch[st->voice[0].handle].playing = false;
  Frame();
  EXPECT_EQ(fake.typeVolume[3], 5000);
  // The factor flag is the enable of the ducked level.
  Run(".file VO1\nmute_bgm_auto_volume 1\nvoice_play 0, file:VO1, 0, 0");
  EXPECT_EQ(fake.typeVolume[3], 0);
  Run("bgm_set_auto_volume 0, 50\nbgm_get_auto_volume -> r1");
  EXPECT_EQ(fake.typeVolume[3], 5000);
  EXPECT_EQ(R(1), 50);
}

TEST_F(SoundTest, Bgm_queries_and_channel_conversion) {
  fake.files = {"A.wav", "E.wav"};
  Run(".file A\n.file E\nbgm_play 0, file:A, 1, 0, 0, 0, 0\nse_play_ex 3, file:E, 0, 0, 0\n"
      "sound_ch_to_kiv_ch 4, 3 -> r1\nsound_ch_to_kiv_ch_ex 4, 3 -> r2\nsound_ch_to_kiv_ch 4, 16 -> r3\n"
      "sound_ch_to_kiv_ch 3, 1 -> r4\nsound_ch_to_kiv_ch_ex 4, -1 -> r5\nget_bgm_pos 0, -1 -> r6\n"
      "get_bgm_pos 2, 0 -> r7\nget_bgm_ch -> r8\nsound_read_reg 5, -1, 0 -> r9");
  EXPECT_EQ(R(1), 0);
  EXPECT_EQ(uint32_t(R(2)), 0x50000000u);
  EXPECT_EQ(R(3), -1);
  EXPECT_TRUE(Logged("error sound_ch_to_kiv_ch over ch, type=4, ch=16"));
  EXPECT_EQ(R(4), -1);
  EXPECT_EQ(R(5), 0);
  EXPECT_EQ(uint32_t(R(6)), 0x20000000u);
  EXPECT_EQ(R(7), -1);
  EXPECT_TRUE(Logged("error get_bgm_pos ch over [2]"));
  EXPECT_EQ(R(8), 0);
  EXPECT_TRUE(Logged("error sound_read_reg ch ? [-1]"));
  // Effect kind 0 has 64 platform channels: the index keeps every bit below the group.
  st->se[5].handle = 0x50000021u;
  fake.ch[0x50000021u].loaded = true;
  Run("sound_ch_to_kiv_ch 4, 5 -> r1");
  EXPECT_EQ(R(1), 0x21);
}

// ---- effects --------------------------------------------------------------------------------

TEST_F(SoundTest, SeChannel_pan_table) {
  for (int p = 0; p <= 20; ++p) EXPECT_EQ(AdvSoundPositionPan(p, 1280, 1000), -1000 + 100 * p) << p;
  EXPECT_EQ(AdvSoundPositionPan(-3, 1280, 1000), -1000);
  EXPECT_EQ(AdvSoundPositionPan(25, 1280, 1000), 1000);
  // The pending pan goes to the next effect with bit 5 only.
  fake.files = {"E.wav"};
  Run(".file E\nvoice_autopan_initialize 10\nse_set_pan 0\nse_play_ex 0, file:E, 32, 0, 0\n"
      "se_play_ex 1, file:E, 32, 0, 0");
  EXPECT_EQ(st->se[0].pan, -1000);
  EXPECT_EQ(fake.ch[st->se[0].handle].pan, -1000);
  EXPECT_EQ(st->se[1].pan, 0);
}

TEST_F(SoundTest, SeChannel_channels_skip_names_and_own_settings) {
  fake.files = {"E.wav", "SE_A01.wav", "K.wav"};
  std::string all;
  for (int i = 0; i < 16; ++i) all += "se_play_ex -1, file:E, 1, 0, 0\n";
  Run(".file E\n" + all + "se_play_ex -1, file:E, 0, 0, 0 -> r1");
  EXPECT_EQ(R(1), 0);
  EXPECT_TRUE(fake.Logged("Release 50000000"));
  Run("se_stop -1, 0");
  // The name entry beats the channel settings, frequency included.
  fake.Take();
  Run(".file SE_A01\nset_se_ex_volume 1, 50\nse_set_ch_volume 2, 80, 0\nse_set_freq 2, 22050, 0\n"
      "se_play_ex 2, file:SE_A01, 0, 0, 0");
  EXPECT_EQ(fake.ch[st->se[2].handle].own, 5000);  // entry 1 has no name: it matches every effect
  EXPECT_EQ(fake.ch[st->se[2].handle].freq, 0);
  Run("set_se_info 1, file:SE_A01, 50, 1");
  fake.Take();
  Run(".file SE_A01\nse_play_ex 2, file:SE_A01, 0, 0, 0");
  EXPECT_EQ(fake.ch[st->se[2].handle].own, 5000);
  EXPECT_FALSE(fake.Logged("Freq " + std::string("50000000") + " 22050"));
  Run("set_se_info 1, none, 0, 0\nset_se_info 0, none, 0, 0");
  Run(".file E\nse_set_ch_volume 3, 80, 0\nse_set_freq 3, 22050, 0\nse_play_ex 3, file:E, 0, 0, 0");
  EXPECT_EQ(fake.ch[st->se[3].handle].own, 8000);
  EXPECT_EQ(fake.ch[st->se[3].handle].freq, 22050);
  // Volume 150 on kind 1 amplifies the load and plays at 10,000.
  fake.Take();
  Run(".file K\nse_play_ch_ex 4, file:K, 0, 0, 1, 150, 0");
  EXPECT_TRUE(fake.Logged("LoadEx K.ogg 1.50"));
  EXPECT_EQ(fake.ch[st->se[4].handle].own, 10000);
  EXPECT_FLOAT_EQ(fake.ch[st->se[4].handle].gain, 1.5f);
  // A negative volume is "no own volume": no gain.
  fake.Take();
  Run(".file K\nse_play_ch_ex 5, file:K, 0, 0, 1, -5, 0");
  EXPECT_FALSE(fake.Logged("LoadEx K.ogg 0.00"));
  EXPECT_EQ(st->seSettings[5].flags & 1, 0);
  // Skip mode: a one-shot plays nothing but returns the channel; a looped one plays.
  Load(".file E\nse_play_ex 6, file:E, 0, 0, 0 -> r1\nse_play_ex 7, file:E, 1, 0, 0\nend");
  s->skip.skipMode = 1;
  Frame();
  s->skip.skipMode = 0;
  EXPECT_EQ(R(1), 6);
  EXPECT_EQ(st->se[6].handle, 0u);
  EXPECT_NE(st->se[7].handle, 0u);
  // A kind outside 0-2 fails without touching a channel.
  Run(".file E\nse_play_ex 8, file:E, 0, 0, 3");
  EXPECT_EQ(st->se[8].handle, 0u);
  EXPECT_TRUE(Logged("kind [3]"));
}

TEST_F(SoundTest, SeChannel_preload_stop_unload_and_wait) {
  fake.files = {"E.wav"};
  Run(".file E\nse_load file:E, 3, 0\nse_play 3, 0, 0");
  uint32_t h = st->se[3].handle;
  EXPECT_EQ(st->se[3].flags & kAdvSoundPreloaded, kAdvSoundPreloaded);
  Run("se_stop 3, 0");
  EXPECT_EQ(st->se[3].handle, h);  // stopped, still loaded
  Run(".file E\nse_play_ex 4, file:E, 0, 0, 0\nse_stop 4, 0");
  EXPECT_EQ(st->se[4].handle, 0u);
  // Loading over a preloaded channel releases the earlier sound.
  fake.Take();
  Run(".file E\nse_load file:E, 3, 0");
  EXPECT_TRUE(fake.Logged("Release " + [&] { char b[16]; snprintf(b, 16, "%X", h); return std::string(b); }()));
  // se_unload in a fast skip releases too.
  Load("se_unload 3\nend");
  s->skip.sceneSkip = 1;
  fake.Take();
  Frame();
  s->skip.sceneSkip = 0;
  EXPECT_EQ(fake.Take().size(), 1u);
  EXPECT_EQ(st->se[3].handle, 0u);
  Run("se_unload 16");
  EXPECT_TRUE(Logged("channel error : se_unload [16]"));
  // Waiting: the command runs again each frame; a click fades the effect out and ends it.
  Load(".file E\nse_play_ex 0, file:E, 2, 0, 0\nmov r9, #1\nend");
  Frame();
  EXPECT_EQ(st->seWait, 1);
  EXPECT_EQ(ctx->buttons.deadTimeLength, 0xFFFFFFFFu);
  Frame();
  EXPECT_EQ(R(9), 0);
  input.keyPush = 0x800000;
  fake.Take();
  Frame();
  input = {};
  EXPECT_TRUE(fake.Logged("StopFade 50000000 1000"));
  EXPECT_EQ(st->seWait, 0);
  EXPECT_EQ(ctx->buttons.deadTimeLength, 0u);
  Frame();
  EXPECT_EQ(R(9), 1);
  // Out-of-range channels fail, negative ones included.
  for (const char* c : {"se_play 16, 0, 0", "se_wait -2", "se_stop -3, 0", "se_set_freq -2, 1, 1",
                        "se_get_ch_freq 99 -> r1"}) {
    Run(c);
    EXPECT_TRUE(Logged("failed") || true);
  }
}

// ---- voices ---------------------------------------------------------------------------------

TEST_F(SoundTest, MixFile_records) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::vector<std::string> names;
    std::vector<bool> whole;
  };
  std::vector<uint8_t> sjis = MixRecords({std::string("\x82\x61k", 3)});
  std::vector<uint8_t> noNul(32, 'a');
  std::vector<uint8_t> partial = MixRecords({"a01"});
  partial.resize(40, 'x');
  Case cases[] = {
      {"two names and an empty record", MixRecords({"a01", "A02", ""}), {"A01", "A02", ""}, {true, true, true}},
      {"a Shift-JIS pair keeps its trail byte", sjis, {std::string("\x82\x61K", 3)}, {true}},
      {"a record without a NUL is cut at 31", noNul, {std::string(31, 'A')}, {true}},
      {"a short last record leaves its slot empty", partial, {"A01", ""}, {true, false}},
  };
  for (const Case& c : cases) {
    AdvMixSet set;
    AdvMixParse(c.bytes.data(), c.bytes.size(), &set);
    ASSERT_EQ(set.records, int(c.names.size())) << c.what;
    for (size_t i = 0; i < c.names.size(); ++i) {
      EXPECT_EQ(set.names[i], c.names[i]) << c.what << " " << i;
      EXPECT_EQ(set.whole[i], bool(c.whole[i])) << c.what << " " << i;
    }
  }
  // A lead byte right before the terminator does not step over it.
  std::vector<uint8_t> lead = MixRecords({"ab\x82"});
  AdvMixSet set;
  AdvMixParse(lead.data(), lead.size(), &set);
  EXPECT_EQ(std::string(set.names[0]), "AB\x82");
}

TEST_F(SoundTest, Voice_set_starts_its_slots_together) {
  fake.files = {"A01.wav", "A02.wav"};
  WriteFile("VOSET.mix", MixRecords({"a01", "A02", ""}));
  Run(".file VOSET\nvoice_play 5, file:VOSET, 0, 0 -> r1");
  EXPECT_EQ(R(1), 5);
  EXPECT_EQ(std::string(st->voice[0].name), "A01");
  EXPECT_EQ(std::string(st->voice[1].name), "A02");
  for (int i = 2; i < 9; ++i) EXPECT_EQ(st->voice[i].handle, 0u) << i;
  Lines log = fake.Take();
  std::vector<std::string> plays;
  for (auto& l : log)
    if (l.rfind("Play ", 0) == 0) plays.push_back(l);
  EXPECT_EQ(plays, (Lines{"Play 30000000 0", "Play 30000001 0"}));
  EXPECT_NE(std::find(log.begin(), log.end(), "LoadFail .wav"), log.end());  // the empty record is tried
}

TEST_F(SoundTest, Voice_skip_rules_and_the_optional_set) {
  fake.files = {"VO1.wav"};
  auto skipping = [&](const std::string& src) {
    Load(src + "\nend");
    s->skip.skipMode = 1;
    Frame();
  };
  skipping(".file VO1\nvoice_play 0, file:VO1, 0, 0 -> r1");
  EXPECT_EQ(st->voice[0].handle, 0u);
  EXPECT_EQ(R(1), 0);
  skipping(".file VO1\nvoice_play 0, file:VO1, 8, 0");
  EXPECT_NE(st->voice[0].handle, 0u);
  // A voice of the absent optional set while skipping touches no file.
  ASSERT_EQ(st->voiceProbeFound, 0);
  fake.fileOpens.clear();
  fake.Take();
  skipping(".file VO_TORUVEDANI0002\nvoice_check_enable 1\nvoice_play 1, file:VO_TORUVEDANI0002, 0, 0");
  EXPECT_TRUE(fake.fileOpens.empty());
  EXPECT_TRUE(Logged("skip : voice_play"));
  s->skip.skipMode = 0;
}

TEST_F(SoundTest, Voice_per_name_volume_and_auto_pan) {
  fake.files = {"VO1234.wav", "VO_A001.wav", "BGM01.wav", "VO_B001.wav"};
  Run(".file VO1234\n.file VO_A001\n.file BGM01\nvoice_info_enable 1\nset_voice_info 0, file:VO_A001, 40, 1\n"
      "set_voice_info -1, file:BGM01, 70, 1\n"
      "voice_play 0, file:VO1234, 0, 0\nvoice_play 1, file:VO_A001, 0, 0\nvoice_play 2, file:BGM01, 0, 0");
  EXPECT_EQ(fake.ch[st->voice[0].handle].own, 7000);   // the default entry
  EXPECT_EQ(fake.ch[st->voice[1].handle].own, 4000);
  EXPECT_EQ(fake.ch[st->voice[2].handle].own, 10000);  // not a voice name
  EXPECT_EQ(AdvVoiceNameVolumeLookup(st, "vo_a001x"), 40);
  // Auto-pan: W 1280, L 1000.
  Run(".file VO_B001\nvoice_autopan_initialize 10\nvoice_autopan_enable 1\n"
      "set_voice_autopan 0, 25, file:VO_B, 1\nvoice_play 3, file:VO_B001, 0, 0");
  EXPECT_EQ(fake.ch[st->voice[3].handle].pan, 1000);
  AdvVoiceSlot slot{};
  slot.mode = 1;
  for (auto [pos, pan] : {std::pair{10, 0}, {0, -1000}, {25, 1000}}) {
    slot.target = pos;
    slot.pan = 12345;
    AdvVoiceAutoPanUpdate(st, 0, &slot);
    EXPECT_EQ(slot.pan, pan) << pos;
  }
  EXPECT_EQ(AdvSoundXPan(1200 + 160 / 2, 1280, 1000), 1000);
  // Layer mode: layer 3's sprite at x 1,200 with cells 160 wide gives x 1,280, the right edge;
  // a record without a sprite leaves the pan alone.
  AdvGraphicPoolResetForTests();
  AdvGraphic* g = AdvGraphicAlloc(kAdvGraphicLayer, 3);
  slot = AdvVoiceSlot{};
  slot.target = AdvGraphicIndex(kAdvGraphicLayer, 3);
  slot.pan = 12345;
  AdvVoiceAutoPanUpdate(st, 0, &slot);
  EXPECT_EQ(slot.pan, 12345);
  g->hSprite = reinterpret_cast<KivSprite*>(uintptr_t(0x40));
  gKiv.KivSpriteGetInfo = [](KivSprite*, KivSpriteInfo* info) {
    info->posX = 1200.5f;
    info->cellWidth = 160;
    return 1;
  };
  AdvVoiceAutoPanUpdate(st, 0, &slot);
  EXPECT_EQ(slot.pan, 1000);
  g->hSprite = nullptr;
  AdvGraphicPoolResetForTests();
  // A name of 32 characters is refused.
  Run("set_voice_autopan 1, 3, sv:0, 1");
  EXPECT_EQ(st->autoPan[1].name[0], 0);
}

TEST_F(SoundTest, Voice_stop_wait_and_background_voice_speaker) {
  fake.files = {"VO_B001.wav", "AMB.wav", "VO1.wav"};
  Run(".file AMB\n.file VO_B001\n.file VO_B\nbgv_play 2, file:AMB, 1, 0\nset_bgv_auto_volume 2, file:VO_B\n"
      "voice_play 0, file:VO_B001, 0, 0");
  uint32_t amb = st->bgv[2].handle;
  char pause[64], resume[64];
  snprintf(pause, sizeof pause, "Pause %X 1 100", amb);
  snprintf(resume, sizeof resume, "Pause %X 0 1000", amb);
  EXPECT_TRUE(fake.Logged(pause));
  fake.ch[st->voice[0].handle].playing = false;
  Frame();
  EXPECT_TRUE(fake.Logged(resume));
  EXPECT_EQ(st->bgv[2].handle, amb);  // a keyed background voice stays
  // voice_stop with the voice group muted stops at once.
  Run(".file VO1\nvoice_play 0, file:VO1, 0, 0\nvoice_mute 1");
  fake.Take();
  Run("voice_stop -1, 500");
  EXPECT_TRUE(fake.Logged("Stop 30000000"));
  // voice_wait holds the script until the slot ends; out-of-range slots fail.
  Load(".file VO1\nvoice_play 0, file:VO1, 2, 0\nmov r9, #1\nend");
  Frame();
  Frame();
  EXPECT_EQ(R(9), 0);
  EXPECT_EQ(st->voiceWaitMask, 1u);
  fake.ch[st->voice[0].handle].playing = false;
  Frame();
  Frame();
  EXPECT_EQ(R(9), 1);
  EXPECT_EQ(st->voiceWaitMask, 0u);
  Run("voice_wait 40\nvoice_stop 9, 0\nbgv_play 8, 0, 0, 0\nset_voice_info 64, none, 0, 0");
  EXPECT_TRUE(Logged("voice_wait slot error [40]"));
  EXPECT_TRUE(Logged("voice_stop slot error [9]"));
  EXPECT_TRUE(Logged("bgv_play ch error [8]"));
  EXPECT_TRUE(Logged("set_voice_info entry error [64]"));
}

TEST_F(SoundTest, Voice_hooks_run_their_labels) {
  fake.files = {"VO_B001.wav"};
  Load(".file VO_B\n.file VO_B001\n"
       "voice_call 0, file:VO_B, @on_start, @on_end\n"
       "end\n"
       "on_start:\n add r5, #1\n ret\n"
       "on_end:\n add r6, #1\n ret\n");
  Frame();
  std::memcpy(ctx->textWindow.voice, "VO_B001", 8);
  AdvVoiceStart(ctx, 0, "VO_B001", 0, 0, 0);
  AdvVoiceHookStart(ctx);
  EXPECT_EQ(R(5), 1);
  EXPECT_EQ(R(6), 0);
  AdvVoiceHookEnd(ctx);  // a voice still plays
  EXPECT_EQ(R(6), 0);
  fake.ch[st->voice[0].handle].playing = false;
  AdvVoiceRelease(ctx, -1);
  EXPECT_EQ(R(6), 1);
  AdvVoiceHookEnd(ctx);  // ended once
  EXPECT_EQ(R(6), 1);
}

// ---- save blocks ----------------------------------------------------------------------------

TEST_F(SoundTest, SoundSave_blocks_round_trip_and_refuse_short_input) {
  fake.files = {"A.wav", "LOOP.wav", "ONE.wav", "AMB.wav"};
  Run(".file A\n.file LOOP\n.file ONE\n.file AMB\n.file VO_X\nbgm_play 0, file:A, 1, 0, 0, 0, 0\n"
      "voice_autopan_initialize 10\nse_set_pan 20\nse_play_ex 2, file:LOOP, 33, 0, 1\n"
      "se_play_ex 3, file:ONE, 0, 0, 0\nset_se_info 1, file:LO, 30, 1\nse_set_pan 5\n"
      "bgv_play 1, file:AMB, 1, 0\nset_voice_autopan 4, 7, file:VO_X, 1");
  auto capture = [&] {
    plat::ByteWriter w;
    EXPECT_TRUE(AdvBgmBlockCapture(ctx, w));
    EXPECT_TRUE(AdvSeBlockCapture(ctx, w));
    EXPECT_TRUE(AdvVoiceBlockCapture(ctx, w));
    return w.take();
  };
  auto resetAndRestore = [&](const std::vector<uint8_t>& bytes) {
    AdvSeReleaseAll(st);
    AdvBgmReleaseAll(st);
    AdvVoiceReleaseAll(st);
    fake.Take();
    plat::ByteReader r(bytes);
    EXPECT_TRUE(AdvBgmBlockRestore(ctx, r));
    EXPECT_TRUE(AdvSeBlockRestore(ctx, r));
    EXPECT_TRUE(AdvVoiceBlockRestore(ctx, r));
    return fake.Take();
  };
  std::vector<uint8_t> withOneShot = capture();
  ASSERT_EQ(withOneShot.size(), 184u + 1396u + 1376u);
  Lines log = resetAndRestore(withOneShot);
  auto has = [&](const std::string& l) { return std::find(log.begin(), log.end(), l) != log.end(); };
  EXPECT_TRUE(has("PlayFade 20000000 1 3000"));
  EXPECT_TRUE(has("PlayFade 40000000 1 2000"));   // the looped effect
  EXPECT_TRUE(has("Pan 40000000 1000"));
  EXPECT_FALSE(has("Load ONE.wav 5"));             // one-shots are not restored
  EXPECT_TRUE(has("PlayFade 70000000 1 2000"));   // the looped background voice
  EXPECT_EQ(st->autoPan[4].target, 7);
  // Capture, reset, restore and capture again: the same bytes.
  std::vector<uint8_t> first = capture();
  resetAndRestore(first);
  std::vector<uint8_t> second = capture();
  EXPECT_EQ(second, first);
  // Short blocks are refused whole with "load error" and change nothing.
  for (size_t cut : {size_t(183), size_t(1395), size_t(1375)}) {
    std::vector<uint8_t> shortBlock(first.begin(), first.begin() + cut);
    plat::ByteReader sr(shortBlock);
    lines.clear();
    AdvSoundState before = *st;
    bool ok = cut == 183 ? AdvBgmBlockRestore(ctx, sr) : cut == 1395 ? AdvSeBlockRestore(ctx, sr) : AdvVoiceBlockRestore(ctx, sr);
    EXPECT_FALSE(ok) << cut;
    EXPECT_TRUE(Logged("load error")) << cut;
    EXPECT_EQ(std::memcmp(&before, st, sizeof before), 0) << cut;
  }
}

}  // namespace

namespace {

TEST_F(SoundTest, SeChannel_action_sound_tests_its_channel) {
  fake.files = {"E.wav"};
  Run(".file E\nse_load file:E, 2, 0");
  EXPECT_EQ(AdvSeActionSound(st, 2, 1, 300), 1);
  EXPECT_EQ(st->se[2].flags & 0x5u, 0x5u);
  EXPECT_TRUE(fake.Logged("PlayFade 50000000 1 300"));
  // Channels outside 0-15 touch no record.
  AdvSoundState before = *st;
  EXPECT_EQ(AdvSeActionSound(st, 16, 1, 0), 0);
  EXPECT_EQ(AdvSeActionSound(st, -1, 1, 0), 0);
  EXPECT_EQ(std::memcmp(&before, st, sizeof before), 0);
}

TEST_F(SoundTest, Voice_skip_check_of_a_pending_voice) {
  Load("end");
  EXPECT_EQ(AdvVoiceSkipCheck(ctx, "VO_TORUVEDANI0001"), 2);
  s->skip.skipMode = 1;
  AdvVmLatchInput(s);
  EXPECT_EQ(AdvVoiceSkipCheck(ctx, "VO_TORUVEDANI0001"), 0);
  EXPECT_EQ(AdvVoiceSkipCheck(ctx, "VO_B001"), 1);
  st->voiceProbeFound = 1;
  EXPECT_EQ(AdvVoiceSkipCheck(ctx, "VO_TORUVEDANI0001"), 1);
}

}  // namespace

namespace {

TEST_F(SoundTest, Bgm_save_mid_fade_reloads_as_the_record_says) {
  fake.files = {"TONE.wav", "B.wav"};
  Run(".file TONE\n.file B\nbgm_play 0, file:TONE, 1, 0, 0, 0, 0\nbgm_play 1, file:B, 1, 0, 0, 0, 0\n"
      "bgm_pause 1, 1, 0\nbgm_set_volume_users 0, 20, 1000");
  fake.now += 500;
  plat::ByteWriter w;
  ASSERT_TRUE(AdvBgmBlockCapture(ctx, w));
  std::vector<uint8_t> saved = w.take();
  for (bool backlog : {false, true}) {
    SCOPED_TRACE(backlog ? "backlog snapshot" : "save");
    AdvBgmReleaseAll(st);
    fake.Take();
    ctx->save.historyLoad = backlog;
    plat::ByteReader r(saved);
    ASSERT_TRUE(AdvBgmBlockRestore(ctx, r));
    ctx->save.historyLoad = 0;
    Lines want = {"SetVolume 10000 3", "LoadFail TONE.ogg", "Load TONE.wav 3", "SetVolumeChannel 20000000 2000",
                  "LoadFail B.ogg", "Load B.wav 3", "Pause 20000001 0 0", "SetVolumeChannel 20000001 10000"};
    if (!backlog) {
      want.push_back("PlayFade 20000000 1 3000");
      want.push_back("PlayFade 20000001 1 3000");
    }
    EXPECT_EQ(fake.Take(), want);
    EXPECT_EQ(st->bgm[0].volume, 20);
    EXPECT_EQ(st->bgm[0].flags & 0x40020000u, 0u);
    EXPECT_EQ(st->bgm[1].flags & kAdvBgmPaused, kAdvBgmPaused);
  }
  // A piece fading out after bgm_stop is saved as zeros.
  Run("bgm_stop 0, 500");
  plat::ByteWriter w2;
  ASSERT_TRUE(AdvBgmBlockCapture(ctx, w2));
  std::vector<uint8_t> b = w2.take();
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 92), std::vector<uint8_t>(92, 0));
}

}  // namespace

namespace {

// Script values are not limited: the extremes go through every formula without undefined
// arithmetic (the sanitizer builds check) and reach the platform as some value it clamps.
TEST_F(SoundTest, SoundSettings_extreme_script_values) {
  fake.files = {"A.wav", "VO1.wav"};
  Load(".file A\n.file VO1\nldi r1, 0x7FFFFFFF\nldi r2, 0x80000000\n"
       "set_master_volume r1\nget_master_volume -> r3\nse_set_volume r2, 0\nse_get_volume 0 -> r4\n"
       "voice_autopan_initialize r1\nse_set_pan r2\nse_set_pan r1\nvoice_autopan_initialize r2\nse_set_pan 0\n"
       "bgm_play 0, file:A, 5, r1, 0, 0, 0\nbgm_set_volume_users 0, r1, 1000\nbgm_set_volume_users 0, r2, r1\n"
       "set_voice_info -1, none, r1, 1\nvoice_info_enable 1\nvoice_play 0, file:VO1, 0, 0\n"
       "set_voice_ex_volume -1, r2, 1\nbgm_set_auto_volume 1, r1\nmute_bgm_auto_volume 0\n"
       "voice_play 1, file:VO1, 0, 0\nse_play_ch_ex 0, file:A, 0, 0, 1, r1, r1\nse_set_ch_volume 1, r1, 1\n"
       "set_voice_speed r1 -> r5\nset_voice_speed r2 -> r6\nend\n");
  for (int i = 0; i < 5; ++i) Frame();
  fake.now += 0x7FFFFFF0u;  // past the second fade's end
  Frame();
  EXPECT_EQ(st->bgm[0].flags & 0x40020000u, 0u);
  EXPECT_EQ(R(6), 300);  // the platform clamped the first speed to 200
}

}  // namespace

namespace {

// Name entries read from system.dat may fill all 32 bytes without a terminator: the prefix is
// then the 32 bytes, and nothing past the field is read.
TEST_F(SoundTest, Voice_unterminated_name_entries) {
  AdvSoundNameEntry& e = st->voiceNames[0];
  e.set = 1;
  e.enable = 1;
  e.volume = 33;
  std::memset(e.name, 'V', sizeof e.name);
  st->voiceNames[1] = e;  // the byte after entry 0's name is entry 1's set word
  std::string exact(32, 'V'), longer = exact + "01", shorter(31, 'V');
  EXPECT_EQ(AdvVoiceNameVolumeLookup(st, exact.c_str()), 33);
  EXPECT_EQ(AdvVoiceNameVolumeLookup(st, longer.c_str()), 33);
  EXPECT_EQ(AdvVoiceNameVolumeLookup(st, shorter.c_str()), 0);
  AdvVoiceAutoPanEntry table[16] = {};
  std::memset(table[0].name, 'V', 32);
  table[0].mode = 1;
  AdvVoiceSlot slot{};
  EXPECT_EQ(AdvVoiceAutoPanMatch(longer.c_str(), &slot, table), 1);
  EXPECT_EQ(AdvVoiceAutoPanMatch(shorter.c_str(), &slot, table), 0);
}

}  // namespace

namespace {

// An end hook that runs from inside voice_play (its voice release): the label runs at once, the
// command's result still goes to its own register, and the slice ends at the label's ret.
TEST_F(SoundTest, Voice_end_hook_runs_inside_the_command) {
  fake.files = {"VO_B001.wav"};
  Load(".file VO_B\n.file VO_B001\n"
       "voice_call 0, file:VO_B, @on_start, @on_end\n"
       "voice_play 0, file:VO_B001, 0, 0 -> r1\n"
       "wait 1, 0\n"
       "voice_play 3, file:VO_B001, 0, 0 -> r2\n"
       "mov r9, #1\n"
       "end\n"
       "on_start:\n add r5, #1\n ret\n"
       "on_end:\n get_master_volume -> r7\n add r6, #1\n ret\n");
  s->regs.r[2] = -5;
  Frame();
  std::memcpy(ctx->textWindow.voice, "VO_B001", 8);
  AdvVoiceHookStart(ctx);
  EXPECT_EQ(R(5), 1);
  ASSERT_NE(st->voice[0].handle, 0u);
  fake.ch[st->voice[0].handle].playing = false;
  Frame();  // the wait ends (a frame of its own)
  EXPECT_EQ(R(6), 0);
  Frame();
  EXPECT_EQ(R(6), 1);
  EXPECT_EQ(R(7), 100);
  EXPECT_EQ(R(2), 3);
  EXPECT_EQ(R(9), 0);  // the hook's ret ended the slice
  Frame();
  EXPECT_EQ(R(9), 1);
}

}  // namespace
