// The kivtext tool end to end: measuring with a system face, writing a
// pre-rendered font and drawing with it, byte for byte as the library draws.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kiv/graphics/font_internal.h"
#include "support/support.h"

namespace {

// Runs the built binary through the shell and checks what it prints, the exit code and the pixels
// it writes. One font file links the steps: makedat writes it, the tool draws with it into a raw
// pixel file, then this process loads the same font file and repeats the drawing for a byte
// comparison.
const std::string kTool = std::string(KIV_BIN_DIR) + "/kivtext";

int RunCommand(const std::string& cmd, std::string* out) {
  out->clear();
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
  // A tool ended by a signal has no exit status, so it gives -1 like a failed popen, and no check
  // for 0 can take it for success.
  int st = pclose(p);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST(KivTextTool, MeasuresAndDrawsWithAPreRenderedFont) {
  if (!std::filesystem::exists(kTool)) GTEST_SKIP() << "kivtext not built";
  std::string out;
  ASSERT_EQ(RunCommand(kTool + " --type 0 --size 24 --measure 'ＡＢ'", &out), 0);
  EXPECT_EQ(out, "51 26\n");
  ASSERT_EQ(RunCommand(kTool + " --type 0 --size 24 --measure 'AB'", &out), 0);
  EXPECT_EQ(out, "27 26\n");

  kivtest::TempDir d;
  const std::string dat = (d.path() / "ipa16.dat").string(), bgra = (d.path() / "t.bgra").string();
  ASSERT_EQ(RunCommand(kTool + " makedat --type 0 --size 16 --out '" + dat + "' --text 'A<br>漢'", &out), 0) << out;
  ASSERT_EQ(RunCommand(kTool + " --dat '" + dat + "' --type 4 --size 16 --effect 3 --color FFFFFFFF --edge FF000000" +
                           " --draw 'A\\<br>漢' --out '" + bgra + "' --w 96 --h 32",
                       &out),
            0)
      << out;
  const std::vector<uint8_t> drawn = kivtest::ReadFileBytes(bgra);
  ASSERT_EQ(drawn.size(), 96u * 32u * 4u);

  // The same text drawn here from the same font file.
  KivFontReset();
  ASSERT_EQ(KivFontLoadBytes("ipa16.dat", kivtest::ReadFileBytes(dat)), 1);
  ASSERT_EQ(KivFontSetType(4), 1);
  KivFontSetFontSize(16);
  KivFontSetEffect(3);
  KivFontSetColor(0xFFFFFFFFu, 0xFF000000u);
  std::vector<uint32_t> px(96 * 32, 0);
  // The library call takes 漢 as its Shift-JIS bytes 8A BF, while the command line above carries
  // the character itself. Size, colours and effect must match that command too.
  KivFontDrawText(px.data(), "A\\<br>\x8a\xbf", 0, 0, 96, 32);
  EXPECT_EQ(std::memcmp(px.data(), drawn.data(), drawn.size()), 0);
  KivFontReset();
  EXPECT_NE(RunCommand(kTool + " --type 4 --measure A 2>/dev/null", &out), 0) << "type 4 needs --dat";
}

}  // namespace
