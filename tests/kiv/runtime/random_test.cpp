// The replayable random table.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "kiv/runtime/debug_internal.h"
#include "kiv/runtime/random_internal.h"
#include "kiv_memory.h"
#include "kiv_random.h"
#include "support/support.h"

namespace {

// Asks for four values more than the table should hold, so a returned count equal to size shows
// that the table's own length limits the copy. The spare slots, still -1, are then cut off.
std::vector<int32_t> Table(int size) {
  std::vector<int32_t> t(size_t(size) + 4, -1);
  EXPECT_EQ(KivRandomGetSeed(t.data(), size + 4), size);
  t.resize(size_t(size));
  return t;
}

// The table and the debug mode are process-wide and would otherwise carry over into the next test.
class KivRandomTable : public ::testing::Test {
 protected:
  void TearDown() override {
    KivRandomTableFree();
    KivDebugTestSetMode(-1);
  }
};

TEST_F(KivRandomTable, SeedFromEnvironmentIsDeterministicAndInRange) {
  std::vector<int32_t> a, b, c;
  {
    kivtest::ScopedEnv seed("KIV_SEED", "7");
    EXPECT_EQ(KivRandomStartSeed(), 7u);
    ASSERT_EQ(KivRandomTableCreate(2048), 1);
    a = Table(2048);
    // Creating over an existing table must start again from KIV_SEED; if the generator simply ran
    // on, b would differ from a.
    ASSERT_EQ(KivRandomTableCreate(2048), 1);
    b = Table(2048);
  }
  {
    kivtest::ScopedEnv seed("KIV_SEED", "8");
    ASSERT_EQ(KivRandomTableCreate(2048), 1);
    c = Table(2048);
  }
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  std::set<int32_t> distinct(a.begin(), a.end());
  // 2048 even draws from 32768 possible values give about 1985 distinct ones, so 1500 leaves ample
  // room for chance.
  EXPECT_GT(distinct.size(), 1500u);
  int32_t lo = 32767, hi = 0;
  for (int32_t v : a) lo = std::min(lo, v), hi = std::max(hi, v);
  EXPECT_GE(lo, 0);
  EXPECT_LE(hi, 32767);
  EXPECT_GT(hi, 32000) << "the whole range is used";
  EXPECT_LT(lo, 700);
}

TEST_F(KivRandomTable, BadSeedTextFallsBackToTheClock) {
  for (const char* text : {"", "x1", "-3", "12z"}) {
    kivtest::ScopedEnv seed("KIV_SEED", text);
    uint64_t s = KivRandomStartSeed();
    // Reading only the leading digits of "12z" would give 12 and fail here.
    EXPECT_GT(s, 1600000000u) << text;  // a calendar time
  }
}

TEST_F(KivRandomTable, TableIsCountedAndFreed) {
  int before = KivGetAllocCount();
  ASSERT_EQ(KivRandomTableCreate(16), 1);
  EXPECT_EQ(KivGetAllocCount(), before + 1);
  KivRandomTableFree();
  EXPECT_EQ(KivGetAllocCount(), before);
  // A refused size returns 0 and must allocate nothing, so the count stays at its starting value.
  EXPECT_EQ(KivRandomTableCreate(0), 0);
  EXPECT_EQ(KivRandomTableCreate(-5), 0);
  EXPECT_EQ(KivGetAllocCount(), before);
}

TEST_F(KivRandomTable, SavedTableReplaysTheSameSequence) {
  kivtest::ScopedEnv seed("KIV_SEED", "123");
  ASSERT_EQ(KivRandomTableCreate(64), 1);
  // Moves the read position off the start, so the replay below also shows that KivRandomSetSeed
  // rewinds it: without that, first[0] would be saved[10].
  for (int i = 0; i < 10; ++i) KivRandomEx();
  std::vector<int32_t> saved = Table(64);
  std::vector<int> first, second;
  KivRandomSetSeed(saved.data(), 64);
  // 150 draws run past the end of the 64 entries twice, at draws 64 and 128.
  for (int i = 0; i < 150; ++i) first.push_back(KivRandomEx());
  KivRandomReset();  // new values
  // If the table had not changed here, the second replay could match without the saved values
  // being restored.
  EXPECT_NE(Table(64), saved);
  KivRandomSetSeed(saved.data(), 64);
  for (int i = 0; i < 150; ++i) second.push_back(KivRandomEx());
  EXPECT_EQ(first, second);
  // The index wraps: value 64 is value 0 again.
  EXPECT_EQ(first[64], saved[0]);
  EXPECT_EQ(first[63], saved[63]);
  EXPECT_EQ(first[128], saved[0]);
}

TEST_F(KivRandomTable, CopiesAreLimitedToTheTableSize) {
  ASSERT_EQ(KivRandomTableCreate(4), 1);
  const int32_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Only 1 to 4 fit; the rest are dropped.
  KivRandomSetSeed(in, 8);
  int32_t out[8] = {0};
  EXPECT_EQ(KivRandomGetSeed(out, 8), 4);
  EXPECT_EQ(std::vector<int32_t>(out, out + 8), (std::vector<int32_t>{1, 2, 3, 4, 0, 0, 0, 0}));
  // The count is compared unsigned: a negative count means "as many as there are".
  int32_t all[4] = {0};
  // As unsigned, -1 is 4294967295, which is cut to the table's 4 entries.
  EXPECT_EQ(KivRandomGetSeed(all, -1), 4);
  EXPECT_EQ(KivRandomGetSeed(out, 2), 2);
  const int32_t two[2] = {40, 50};
  // A short seed replaces just the first entries and rewinds: the table is now 40, 50, 3, 4, so
  // the third draw gives 3.
  KivRandomSetSeed(two, 2);
  EXPECT_EQ(KivRandomEx(), 40);
  EXPECT_EQ(KivRandomEx(), 50);
  EXPECT_EQ(KivRandomEx(), 3);
  EXPECT_EQ(KivRandomGetSeed(nullptr, 4), 0);
  KivRandomSetSeed(nullptr, 4);  // ignored
}

TEST_F(KivRandomTable, KivRandomUsesTheTableOnlyInDebugMode) {
  ASSERT_EQ(KivRandomTableCreate(8), 1);
  // With equal entries, the read position cannot affect the result.
  const int32_t fixed[8] = {12345, 12345, 12345, 12345, 12345, 12345, 12345, 12345};
  KivRandomSetSeed(fixed, 8);
  KivRandomSeed(99);
  KivDebugTestSetMode(0);
  int fromTable = 0;
  for (int i = 0; i < 20; ++i) {
    int v = KivRandom();
    EXPECT_GE(v, 0);
    EXPECT_LE(v, 32767);
    fromTable += v == 12345;
  }
  // The generator may hit 12345 by chance, so only 20 hits out of 20 count as reading the table.
  EXPECT_LT(fromTable, 20) << "outside debug mode the table is ignored";
  KivDebugTestSetMode(1);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(KivRandom(), 12345);
  EXPECT_EQ(KivRandomEx(), 12345);
}

TEST_F(KivRandomTable, GeneratorSeedRepeats) {
  KivDebugTestSetMode(0);
  std::vector<int> a, b;
  KivRandomSeed(5);
  for (int i = 0; i < 32; ++i) a.push_back(KivRandom());
  KivRandomSeed(5);
  for (int i = 0; i < 32; ++i) b.push_back(KivRandom());
  EXPECT_EQ(a, b);
  // Without a table KivRandomEx still answers from the generator.
  KivRandomTableFree();
  int v = KivRandomEx();
  EXPECT_GE(v, 0);
  EXPECT_LE(v, 32767);
}

}  // namespace
