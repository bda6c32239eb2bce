// The voice-set reader on the library's file lookup: a set inside a .pac archive is read within
// its entry only, even when its last record is short and another entry follows.
#include <gtest/gtest.h>

#include <cstring>

#include "kiv.h"
#include "kiv/runtime/archive.h"
#include "kiv/runtime/file_internal.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/sound/mix_file.h"
#include "support/support.h"

namespace {

TEST(MixFile, ArchiveEntryIsReadWithinItsSize) {
  kivtest::TempDir dir;
  std::vector<uint8_t> set(40, 'z');
  std::memset(set.data(), 0, 32);
  std::memcpy(set.data(), "a01", 3);
  std::vector<KivPacInput> files = {{"VOSET.mix", set}, {"ZZZ.TXT", std::vector<uint8_t>(64, 'b')}};
  std::vector<uint8_t> pac;
  std::string err;
  ASSERT_TRUE(KivPacBuild(files, &pac, &err)) << err;
  kivtest::WriteFileBytes(dir.path() / "data.pac", pac);
  KivSystemPathSetBase(dir.str().c_str());
  KivSystemPathInit();
  ASSERT_EQ(KivSystemPathSet("data"), 1);
  AdvKivUnbind();
  gKiv.KivFileCreate = &::KivFileCreate;
  gKiv.KivFileClose = &::KivFileClose;

  AdvMixSet mix;
  ASSERT_TRUE(AdvMixRead("VOSET", &mix));
  EXPECT_EQ(mix.records, 2);
  EXPECT_STREQ(mix.names[0], "A01");
  EXPECT_TRUE(mix.whole[0]);
  EXPECT_FALSE(mix.whole[1]);  // eight bytes of a record: the slot stays empty
  EXPECT_STREQ(mix.names[1], "");
  EXPECT_FALSE(AdvMixRead("NOSET", &mix));

  AdvKivUnbind();
  KivSystemPathUninit();
  KivSystemPathSetBase("");
}

}  // namespace
