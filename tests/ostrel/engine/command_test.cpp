// The command table: group arrays with their gaps, lookups, arities.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "ostrel/engine/command.h"

namespace {

// Checks the command table against a fixed list of groups and against its own lookups. A command
// code holds the group in its high 16 bits and the index in the low 16, so 0x12001C is index 0x1C
// of group 0x12. The first test probes the indexes of each listed group and counts the rows it
// finds; the second walks the flat table and looks each row up again by code and by name. In the
// list, size is count plus gaps: group 0x12 has 0xA6 = 166 slots, 161 rows and 5 gaps.
TEST(Command, GroupArraysAndGaps) {
  struct Group {
    uint32_t group, count, size;
    std::vector<uint32_t> gaps;
  } groups[] = {
      {0x02, 68, 0x44, {}},
      {0x03, 125, 0x80, {0x00, 0x01, 0x0A}},
      {0x04, 29, 0x1D, {}},
      {0x05, 19, 0x13, {}},
      {0x06, 11, 0x0B, {}},
      {0x07, 13, 0x0D, {}},
      {0x08, 48, 0x31, {0x02}},
      {0x09, 68, 0x45, {0x40}},
      {0x0A, 38, 0x29, {0x12, 0x13, 0x14}},
      {0x0B, 14, 0x0E, {}},
      {0x0C, 3, 0x03, {}},
      {0x0D, 34, 0x22, {}},
      {0x0E, 26, 0x1A, {}},
      {0x0F, 14, 0x0E, {}},
      {0x10, 6, 0x06, {}},
      {0x11, 48, 0x31, {0x16}},
      {0x12, 161, 0xA6, {0x00, 0x0A, 0x0F, 0x11, 0x14}},
      {0x13, 5, 0x05, {}},
      {0x14, 15, 0x0F, {}},
      {0x15, 5, 0x05, {}},
      {0x16, 3, 0x03, {}},
      {0x17, 3, 0x03, {}},
  };
  uint32_t total = 0;
  for (const Group& g : groups) {
    EXPECT_EQ(AdvCommandGroupSizeForTests(g.group), g.size) << g.group;
    uint32_t n = 0;
    for (uint32_t i = 0; i < g.size; i++) {
      bool gap = std::find(g.gaps.begin(), g.gaps.end(), i) != g.gaps.end();
      const AdvCommandInfo* h = AdvCommandRowFor(g.group << 16 | i);
      EXPECT_EQ(h == nullptr, gap) << std::hex << (g.group << 16 | i);
      if (h) n++;
    }
    EXPECT_EQ(n, g.count) << g.group;
    // The index just past the end must give null, not a row of another group.
    EXPECT_EQ(AdvCommandRowFor(g.group << 16 | g.size), nullptr);
    total += n;
  }
  EXPECT_EQ(total, 756u);
  size_t core;
  AdvCoreTableForTests(&core);
  // This leaves 33 core instructions, which have a table of their own.
  EXPECT_EQ(total + core, 789u);
  // Groups 0 and 1 come before the first listed group, and 0x18 follows the last, 0x17.
  for (uint32_t g : {0u, 1u, 0x18u, 0xFFFFu}) EXPECT_EQ(AdvCommandGroupSizeForTests(g), 0u);
  EXPECT_EQ(AdvCommandRowFor(0x00010001), nullptr);
}

TEST(Command, NamesAreUniqueAndFindable) {
  size_t n;
  const AdvCommandInfo* t = AdvCommandTableForTests(&n);
  std::set<std::string> names;
  for (size_t k = 0; k < n; k++) {
    EXPECT_TRUE(names.insert(t[k].name).second) << t[k].name;
    // The addresses are compared, so both lookups must return this very row; two rows sharing a
    // code would fail here.
    EXPECT_EQ(AdvCommandFind(t[k].code), &t[k]);
    EXPECT_EQ(AdvCommandFindName(t[k].name), &t[k]);
    EXPECT_GE(t[k].argc, 0);
    EXPECT_LE(t[k].argc, 18);
  }
  size_t c;
  const AdvCoreInfo* core = AdvCoreTableForTests(&c);
  for (size_t k = 0; k < c; k++) EXPECT_EQ(names.count(core[k].name), 0u) << core[k].name;
  const AdvCommandInfo* w = AdvCommandFindName("wait");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->code, 0x70000u);
  EXPECT_EQ(w->argc, 2);
  EXPECT_TRUE(w->implemented);
  const AdvCommandInfo* k = AdvCommandFindName("key_canncel");
  ASSERT_NE(k, nullptr);  // the name keeps its spelling
  EXPECT_TRUE(k->implemented);
  EXPECT_EQ(k->code, 0x90012u);
  EXPECT_EQ(AdvCommandFindName("work_process_begin")->code, 0x12001Cu);
}

}  // namespace
