// system.dat, access.dat and the sound-settings block.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "engine_fixture.h"
#include "ostrel/engine/script.h"
#include "ostrel/engine/sound_settings.h"
#include "ostrel/engine/sysdata.h"

namespace {

// Checks system.dat, access.dat and the sound block by writing them, looking at the raw bytes and
// reading them back into task data. SetUp zeroes the task data, binds fake volume and window-mode
// functions and writes a small script, whose stamp and table sizes show up in system.dat. The
// fakes add their calls to gVolumeCalls in the order they arrive, so a test can check which
// volumes a read applies and when. SetUp empties that list, but a test that reads twice has to
// clear it in between. The last test uses no game folder and calls the sound block functions
// alone.
std::vector<std::pair<int, int>> gVolumeCalls;  // (type or -1 for primary, volume)
int gWindowMode = 0;
int FakeSetVolume(int volume, int type) {
  gVolumeCalls.push_back({type, volume});
  return 1;
}
// Shares one list with FakeSetVolume so that the order between primary and per-type calls is kept.
int FakeSetPrimary(int volume) {
  gVolumeCalls.push_back({-1, volume});
  return 1;
}
int FakeWindowMode() { return gWindowMode; }

struct SysDataTest : GameFolderTest {
  std::unique_ptr<AdvTaskData> td{new AdvTaskData()};
  void SetUp() override {
    GameFolderTest::SetUp();
    std::memset(td.get(), 0, sizeof(AdvTaskData));
    gVolumeCalls.clear();
    gWindowMode = 0;
    gKiv.KivSoundSetVolume = FakeSetVolume;
    gKiv.KivSoundSetPrimaryVolume = FakeSetPrimary;
    gKiv.KivCheckWindowMode = FakeWindowMode;
    // 2 texts, 1 file, stamp 0x1234.
    WriteScript(".stamp 0x1234\n.text \"a\"\n.text \"b\"\n.file BG01\n  end\n");
  }
  // The unique_ptr releases just the task data itself; the bit sets and entry list hanging on it
  // need their own calls. Both calls also run after tests that never made one of the two, where
  // the fields are still zero.
  void TearDown() override {
    AdvBitSetsFree(td.get());
    AdvEntryListFree(td.get());
    GameFolderTest::TearDown();
  }
  std::vector<uint8_t> SystemFile() { return kivtest::ReadFileBytes(save() + "/system.dat"); }
};

TEST_F(SysDataTest, engine_sysdata_first_start_writes_defaults) {
  ASSERT_EQ(AdvSystemDataRead(td.get()), 1);
  std::vector<uint8_t> f = SystemFile();
  // 2 + 816 + 2,952 + 4,096 + 4 + R + 4 + S with R = 2/8+1, S = 1/4+1.
  ASSERT_EQ(f.size(), 7876u);
  EXPECT_EQ(f[0] | f[1] << 8, 27);
  // The two-byte 27 comes first, so offsets here are written as 2 plus the position inside the
  // 816-byte block.
  EXPECT_EQ(Le32(f, 2), 0x1234u);         // script stamp
  EXPECT_EQ(Le32(f, 2 + 16), 1u);         // effects
  EXPECT_EQ(Le32(f, 2 + 20), 1u);         // aspect position
  EXPECT_EQ(Le32(f, 2 + 24), 0xFFFFFFFFu);  // newest slot
  EXPECT_EQ(Le32(f, 2 + 28), 50u);
  EXPECT_EQ(Le32(f, 2 + 32), 50u);
  EXPECT_EQ(Le32(f, 2 + 40), 0xFFFFFFFFu);
  EXPECT_EQ(Le32(f, 2 + 44), 0xFFFFFFFFu);
  // Sound block: volumes master, music, bgv, voice, se0-2, system voice; then the enables.
  const uint32_t vols[8] = {5000, 5000, 0, 5000, 5000, 5000, 5000, 5000};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Le32(f, 818 + 4 * i), vols[i]) << i;
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Le32(f, 818 + 32 + 4 * i), 1u) << i;
  EXPECT_EQ(Le32(f, 818 + 68), 5000u);  // ducking value
  // 2 + 816 + 2,952 + 4,096 = 7,866 is where the count R stands. Its four bytes and one byte of
  // read-text bits put the count S at 7,871.
  EXPECT_EQ(Le32(f, 7866), 1u);
  EXPECT_EQ(Le32(f, 7871), 1u);
  // Reset applies primary 5000, then types 1, 3, 5, 4, 6, 7.
  std::vector<std::pair<int, int>> reset = {{-1, 5000}, {1, 5000}, {3, 5000}, {5, 5000},
                                            {4, 5000},  {6, 5000}, {7, 5000}};
  EXPECT_EQ(gVolumeCalls, reset);
}

TEST_F(SysDataTest, engine_sysdata_round_trip_and_window_mode_at_write) {
  ASSERT_EQ(AdvSystemDataRead(td.get()), 1);
  td->system.textSpeed = 77;
  td->system.speakerColors[3].used = 1;
  // Fills all 32 bytes and leaves no terminator, so the name must be compared with memcmp and not
  // as a C string.
  std::memcpy(td->system.speakerColors[3].name, "0123456789abcdef0123456789abcdef", 32);
  td->context.sound.volume[kAdvVolMusic] = 3000;
  td->context.sound.enable[kAdvVolSe1] = 0;
  td->context.script.system[1023] = -5;
  // Two texts and one file give sets of one byte each, so index 0 is the only valid one.
  td->context.script.bits.readText[0] = 0x81;
  td->context.script.bits.seenFile[0] = 0x3;
  gWindowMode = 1;
  ASSERT_EQ(AdvSystemDataWrite(td.get()), 1);
  std::unique_ptr<AdvTaskData> back(new AdvTaskData());
  std::memset(back.get(), 0, sizeof(AdvTaskData));
  // Drops the calls made by the first read. What is left shows volume times enable: 3000 x 1 for
  // music, and 5000 x 0 for the se1 volume that was switched off.
  gVolumeCalls.clear();
  ASSERT_EQ(AdvSystemDataRead(back.get()), 1);
  EXPECT_EQ(back->system.windowMode, 1);  // the mode at the moment of writing
  EXPECT_EQ(back->system.textSpeed, 77);
  EXPECT_EQ(std::memcmp(back->system.speakerColors[3].name, td->system.speakerColors[3].name, 32), 0);
  EXPECT_EQ(back->context.script.system[1023], -5);
  EXPECT_EQ(back->context.script.bits.readText[0], 0x81);
  EXPECT_EQ(back->context.script.bits.seenFile[0], 0x3);
  // Comparing whole images also covers the fields this test does not set one by one.
  EXPECT_EQ(AdvSystemDataImage(*back), AdvSystemDataImage(*td));
  // Read applies master x enable, then types 3, 1, 4, 6, 5, 7; never type 2.
  std::vector<std::pair<int, int>> applied = {{-1, 5000}, {3, 3000}, {1, 5000}, {4, 0},
                                              {6, 5000},  {5, 5000}, {7, 5000}};
  EXPECT_EQ(gVolumeCalls, applied);
  // This second task data is not the fixture's, so TearDown would not free its bit sets.
  AdvBitSetsFree(back.get());
}

TEST_F(SysDataTest, engine_sysdata_damaged_files_are_kept_and_replaced) {
  ASSERT_EQ(AdvSystemDataRead(td.get()), 1);
  std::vector<uint8_t> good = SystemFile();
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // 4,000 bytes end inside the 4,096-byte block that starts at 3,770.
  std::vector<uint8_t> shortFile(good.begin(), good.begin() + 4000);
  std::vector<uint8_t> hugeR = good;
  // Little-endian 0x7FFFFFFF, a count that must be refused before it is used as a size.
  hugeR[7866] = 0xFF, hugeR[7867] = 0xFF, hugeR[7868] = 0xFF, hugeR[7869] = 0x7F;
  std::vector<uint8_t> rPastEnd = good;
  // Claims 200 bytes of read-text bits where only 6 bytes follow the count.
  rPastEnd[7866] = 200;
  std::vector<uint8_t> cutS(good.begin(), good.end() - 1);
  Case cases[] = {{"short", shortFile}, {"R above the cap", hugeR}, {"R past the end", rPastEnd},
                  {"S cut", cutS},      {"empty", {}}};
  for (const Case& c : cases) {
    kivtest::WriteFileBytes(save() + "/system.dat", c.bytes);
    // Removes the copy kept by the previous case, so the check below can only see what this read
    // saved.
    std::filesystem::remove(save() + "/system.dat.damaged");
    // The previous read left bit sets in the task data; they are freed before the next read sets
    // up new ones.
    AdvBitSetsFree(td.get());
    EXPECT_EQ(AdvSystemDataRead(td.get()), 1) << c.name;
    EXPECT_EQ(SystemFile().size(), 7876u) << c.name;  // fresh defaults
    EXPECT_EQ(kivtest::ReadFileBytes(save() + "/system.dat.damaged"), c.bytes) << c.name;
  }
}

TEST_F(SysDataTest, engine_sysdata_bit_sets_cover_the_tables) {
  ASSERT_EQ(AdvSystemDataRead(td.get()), 1);
  // A stored set smaller than the tables need (an older script) is widened, zero-filled.
  std::vector<uint8_t> f = SystemFile();
  f[7866] = 0;  // R = 0, the read-text byte goes too
  // Takes out the single data byte that belonged to R, so that the count S follows directly and
  // the file still parses.
  f.erase(f.begin() + 7870);
  kivtest::WriteFileBytes(save() + "/system.dat", f);
  WriteScript(".stamp 0x1234\n" + std::string(40, ' ') + "\n" + [] {
    std::string t;
    for (int i = 0; i < 100; ++i) t += ".text \"x\"\n";
    return t;
  }() + "  end\n");
  AdvBitSetsFree(td.get());
  ASSERT_EQ(AdvSystemDataRead(td.get()), 1);
  // 100 texts need 12 + 1 = 13 bytes although the file stored none.
  EXPECT_EQ(td->context.script.bits.readTextBytes, 100u / 8 + 1);
  EXPECT_FALSE(std::filesystem::exists(save() + "/system.dat.damaged"));
}

TEST_F(SysDataTest, engine_sysdata_access_records) {
  td->access.list = gKiv.KivListCreate();
  const char name32[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";  // exactly 32 bytes
  ASSERT_EQ(AdvEntryListAdd(td.get(), "BG01.PNG", 3), 1);
  ASSERT_EQ(AdvEntryListAdd(td.get(), std::string_view(name32, 32), 3), 1);
  EXPECT_EQ(AdvEntryListAdd(td.get(), std::string(33, 'x'), 3), 0);
  ASSERT_EQ(AdvAccessDataWrite(td.get()), 1);
  std::vector<uint8_t> f = kivtest::ReadFileBytes(save() + "/access.dat");
  // A record is a 32-byte name and one state byte, so two records take 66 bytes. A 33-character
  // name has no room and was refused above.
  ASSERT_EQ(f.size(), 66u);
  EXPECT_EQ(f[64], 0);  // the last two bytes (end of the second name, its state) stay plain
  EXPECT_EQ(f[65], 3);
  std::vector<uint8_t> plain(f.begin(), f.end());
  AdvDataUnscramble(plain.data(), 64);
  EXPECT_EQ(std::memcmp(plain.data(), name32, 32), 0);  // newest first, no terminator
  EXPECT_NE(std::memcmp(f.data(), name32, 32), 0);      // scrambled
  AdvEntryListFree(td.get());
  // Read back: both names are found by exact match, in the same order.
  f.push_back(0x55);  // a partial record is ignored
  kivtest::WriteFileBytes(save() + "/access.dat", f);
  AdvAccessDataRead(td.get());
  ASSERT_NE(AdvEntryListFind(td.get(), std::string_view(name32, 32)), nullptr);
  ASSERT_NE(AdvEntryListFind(td.get(), "BG01.PNG"), nullptr);
  // A leading part of a stored name is not a match.
  EXPECT_EQ(AdvEntryListFind(td.get(), "BG01"), nullptr);
  EXPECT_EQ(gKiv.KivListGetDataCount(td->access.list, 0), 2);
  ASSERT_EQ(AdvAccessDataWrite(td.get()), 1);
  // Without the stray byte, the rewritten file must equal the first one, which shows that reading
  // and writing again keeps the record order.
  f.pop_back();
  EXPECT_EQ(kivtest::ReadFileBytes(save() + "/access.dat"), f);
}

TEST(engine, sysdata_sound_block_is_2952_bytes_and_clamped) {
  AdvSoundState s{};
  for (int i = 0; i < 8; ++i) {
    // A different value in every slot makes a swapped order visible, such as 3000 standing before
    // 2000 below.
    s.volume[i] = 1000 * i;
    s.enable[i] = i & 1;
  }
  s.voiceNames[63].volume = 42;
  std::memcpy(s.voiceDefault.name, "PREFIXPREFIXPREFIXPREFIXPREFIXPR", 32);
  plat::ByteWriter w;
  AdvSoundSettingsWrite(&w, s);
  std::vector<uint8_t> b = w.take();
  ASSERT_EQ(b.size(), kAdvSoundSettingsBytes);
  EXPECT_EQ(Le32(b, 8), 3000u);   // background voice before voice
  EXPECT_EQ(Le32(b, 12), 2000u);
  // The named entries start at 84 and take 44 bytes each, with the volume 8 bytes in, so the last
  // one lies at 84 + 2,772 + 8 = 2,864.
  EXPECT_EQ(Le32(b, 84 + 63 * 44 + 8), 42u);
  // Out-of-range volumes are clamped on read.
  b[0] = 0xFF, b[1] = 0xFF, b[2] = 0xFF, b[3] = 0x7F;
  // With the library unbound, the read has to succeed without any volume function to call.
  AdvKivUnbind();
  AdvSoundState r{};
  plat::ByteReader rd(b);
  ASSERT_TRUE(AdvSoundSettingsRead(&rd, &r));
  EXPECT_EQ(r.volume[kAdvVolMaster], 10000);
  EXPECT_EQ(std::memcmp(r.voiceDefault.name, s.voiceDefault.name, 32), 0);
  plat::ByteReader shortRd(b.data(), b.size() - 1);
  AdvSoundState untouched{};
  // One byte short is refused before anything is stored: the master volume stays 0 and does not
  // become the clamped 10000.
  EXPECT_FALSE(AdvSoundSettingsRead(&shortRd, &untouched));
  EXPECT_EQ(untouched.volume[kAdvVolMaster], 0);
}

}  // namespace
