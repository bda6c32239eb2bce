// The debug views' text pictures: a system font draws Latin and Japanese
// text; lines past the bottom are cut; a named window's rows become lines.
#include <gtest/gtest.h>

#include "kiv/runtime/debug_view.h"
#include "platform/text_view.h"
#include "support/support.h"

namespace {

int Inked(const std::vector<uint32_t>& px, int w, int y0, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < w; ++x) n += px[static_cast<size_t>(y) * w + x] != plat::kTextViewBackground;
  return n;
}

TEST(TextView, DrawsLatinAndJapaneseLinesAndCutsAtTheBottom) {
  kivtest::SystemLibraryAllocations fontLibraries;
  std::vector<uint32_t> px;
  ASSERT_TRUE(plat::TextViewRender({"mouse  10, 20", "ステータス", ""}, 200, 60, &px));
  ASSERT_EQ(px.size(), 200u * 60u);
  EXPECT_GT(Inked(px, 200, 0, 21), 40);   // the first line
  EXPECT_GT(Inked(px, 200, 21, 38), 40);  // the Japanese line
  EXPECT_EQ(Inked(px, 200, 40, 60), 0);   // the empty third line
  for (uint32_t p : px) ASSERT_EQ(p >> 24, 0xFFu);
  // Many lines in a short picture: no write outside it.
  std::vector<std::string> many(100, "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW");
  ASSERT_TRUE(plat::TextViewRender(many, 31, 23, &px));
  EXPECT_EQ(px.size(), 31u * 23u);
  EXPECT_FALSE(plat::TextViewRender(many, 0, 10, &px));
}

TEST(TextView, NamedWindowRowsBecomeLines) {
  KivDebugWindowView v;
  v.rows = {{"a", ""}, {"label", "text"}, {"\x83\x58\x83\x65", "1"}, {"", "only"}};
  auto lines = KivDebugViewRows(v, 0, 10);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "a");
  EXPECT_EQ(lines[1], "label  text");
  EXPECT_EQ(lines[2], "ステ  1");
  EXPECT_EQ(lines[3], "only");
  EXPECT_EQ(KivDebugViewRows(v, 2, 5), (std::vector<std::string>{"ステ  1", "only"}));
  EXPECT_EQ(KivDebugViewRows(v, 1, 1), (std::vector<std::string>{"label  text"}));
}

}  // namespace
