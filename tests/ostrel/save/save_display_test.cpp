// What the save menu shows: slot texts (date, time, title, save text) drawn into layers with the
// slot-text font, a slot's thumbnail copied into a layer, the thumbnail made from a picture, the
// save text's fit to its box, and the black cover at the history skip's end. A started engine
// with the linked library's sprites, render list and system fonts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "ostrel/engine/hooks.h"
#include "ostrel/engine/script.h"
#include "ostrel/graphics/graphic.h"
#include "ostrel/graphics/layer.h"
#include "ostrel/graphics/queue.h"
#include "ostrel/interface/text_window.h"
#include "ostrel/save/save_commands.h"
#include "platform/sjis.h"
#include "tests/ostrel/graphics/layer_binding.h"
#include "tests/ostrel/save/save_fixture.h"

namespace {

using namespace savetest;

// The thumbnail calls of load_thumbnail, seen from the library's side.
struct ThumbCall {
  int calls = 0, width = 0, height = 0, sourceWidth = 0, sourceHeight = 0, level = -1;
  uint32_t first = 0, last = 0;
} gThumb;

void Note(const void* source, int sw, int sh, int w, int h) {
  gThumb.calls++;
  gThumb.width = w;
  gThumb.height = h;
  gThumb.sourceWidth = sw;
  gThumb.sourceHeight = sh;
  const uint32_t* p = static_cast<const uint32_t*>(source);
  gThumb.first = p[0];
  gThumb.last = p[size_t(sw) * size_t(sh) - 1];
}
int FakeThumbEx(void* buffer, int w, int h, const void* source, int sw, int sh) {
  Note(source, sw, sh, w, h);
  std::memset(buffer, 0x5A, size_t(w) * size_t(h) * 4);
  return 1;
}
int FakeThumbMosaicEx(void* buffer, int w, int h, const void* source, int sw, int sh, int level) {
  Note(source, sw, sh, w, h);
  gThumb.level = level;
  std::memset(buffer, 0x6B, size_t(w) * size_t(h) * 4);
  return 1;
}

struct SaveDisplay : SaveTest {
  void SetUp() override {
    SaveTest::SetUp();
    LinkLayerExports();
#define SAVE_TEST_LINK(name) gKiv.name = &::name;
    SAVE_TEST_LINK(KivFontSetType)
    SAVE_TEST_LINK(KivFontGetType)
    SAVE_TEST_LINK(KivFontSetFontSize)
    SAVE_TEST_LINK(KivFontGetFontSize)
    SAVE_TEST_LINK(KivFontSetEffect)
    SAVE_TEST_LINK(KivFontGetEffect)
    SAVE_TEST_LINK(KivFontSetColor)
    SAVE_TEST_LINK(KivFontGetColor)
    SAVE_TEST_LINK(KivFontBegin)
    SAVE_TEST_LINK(KivFontEnd)
    SAVE_TEST_LINK(KivFontGetSize)
    SAVE_TEST_LINK(KivSpriteCreateText)
    SAVE_TEST_LINK(KivSpriteCreateTextEx)
#undef SAVE_TEST_LINK
    gKiv.KivThumbnailCreateEx = FakeThumbEx;
    gKiv.KivThumbnailCreateMosaicEx = FakeThumbMosaicEx;
    gThumb = ThumbCall{};
  }
  std::string Slot(int n) const {
    char name[32];
    std::snprintf(name, sizeof name, "/save%03d.dat", n);
    return save() + name;
  }
  void SaveSlot(int n) {
    Call(AdvCmd_save_point, {0});
    Call(AdvCmd_save, {n, 0});
    ASSERT_TRUE(std::filesystem::exists(Slot(n)));
  }
  KivSprite* Sprite(int layer) { return ctx->layers[layer].lpImage ? ctx->layers[layer].lpImage->hSprite : nullptr; }
  static std::vector<uint32_t> Pixels(KivSprite* sp, int32_t* w = nullptr, int32_t* h = nullptr) {
    int32_t sw = 0, sh = 0;
    uint32_t* p = KivSpriteLock(sp, &sw, &sh);
    std::vector<uint32_t> out;
    if (p) out.assign(p, p + size_t(sw) * size_t(sh));
    KivSpriteUnlock(sp);
    if (w) *w = sw;
    if (h) *h = sh;
    return out;
  }
  // The text sprite the slot-text font makes of `text` (the reference the layer must show).
  std::vector<uint32_t> Reference(const std::string& text, int size, int type, int effect, uint32_t colour,
                                  uint32_t edge, int32_t* w, int32_t* h) {
    const int keepSize = KivFontGetFontSize(), keepType = KivFontGetType(), keepEffect = KivFontGetEffect();
    uint32_t keepColour = 0, keepEdge = 0;
    KivFontGetColor(&keepColour, &keepEdge);
    KivFontSetFontSize(size);
    KivFontSetType(type);
    KivFontSetEffect(effect);
    KivFontSetColor(colour, edge);
    KivSprite* sp = KivSpriteCreateText(KivRenderGetActive(), text.c_str(), 0, 0xFFFFFFFFu);
    std::vector<uint32_t> px = sp ? Pixels(sp, w, h) : std::vector<uint32_t>{};
    if (sp) KivSpriteRelease(KivRenderGetActive(), sp);
    KivFontSetFontSize(keepSize);
    KivFontSetType(keepType);
    KivFontSetEffect(keepEffect);
    KivFontSetColor(keepColour, keepEdge);
    return px;
  }
  static bool AnyInk(const std::vector<uint32_t>& px) {
    for (uint32_t p : px)
      if (p >> 24) return true;
    return false;
  }
};

TEST_F(SaveDisplay, slot_dates_and_times_are_drawn_into_layers_with_the_slot_font_and_the_font_comes_back) {
  Start();
  SaveSlot(7);
  SetMtime(Slot(7), 2024, 3, 10, 13, 5, 9);  // a Sunday
  ASSERT_NE(KivRenderGetActive(), nullptr);
  // The script's own font, and the slot-text font.
  KivFontSetType(0);
  KivFontSetFontSize(20);
  KivFontSetEffect(0);
  KivFontSetColor(0xFF102030u, 0xFF000000u);
  Call(AdvCmd_save_set_font_size, {24});
  Call(AdvCmd_save_set_font_type, {1});
  Call(AdvCmd_save_set_font_effect, {1});
  Call(AdvCmd_save_set_font_color, {0x00FFFFFF, 0x00000080});
  const int queued = AdvQueueCountForTests();
  Call(AdvCmd_save_get_date, {5, 7, 100, 40, 1});
  ASSERT_NE(Sprite(5), nullptr);
  EXPECT_EQ(AdvQueueCountForTests(), queued + 1);
  AdvGraphic* g = ctx->layers[5].lpImage;
  EXPECT_EQ(g->base.pos[0], 100);
  EXPECT_EQ(g->base.pos[1], 40);
  int32_t w = 0, h = 0, rw = 0, rh = 0;
  std::vector<uint32_t> shown = Pixels(Sprite(5), &w, &h);
  std::vector<uint32_t> want =
      Reference(plat::sjis::FromUtf8Lossy("2024/03/10 (日)"), 24, 1, 1, 0x00FFFFFF, 0x00000080, &rw, &rh);
  EXPECT_EQ(w, rw);
  EXPECT_EQ(h, rh);
  EXPECT_EQ(shown, want);
  EXPECT_TRUE(AnyInk(shown));
  // The script's font is as it was.
  EXPECT_EQ(KivFontGetFontSize(), 20);
  EXPECT_EQ(KivFontGetType(), 0);
  EXPECT_EQ(KivFontGetEffect(), 0);
  uint32_t c = 0, e = 0;
  KivFontGetColor(&c, &e);
  EXPECT_EQ(c, 0xFF102030u);
  EXPECT_EQ(e, 0xFF000000u);
  // The display queue shows the layer at the next run.
  KivSpriteInfo info{};
  KivSpriteGetInfo(Sprite(5), &info);
  EXPECT_EQ(info.visible, 0);
  AdvDisplayQueueRun(ctx);
  KivSpriteGetInfo(Sprite(5), &info);
  EXPECT_EQ(info.visible, 1);
  EXPECT_EQ(int(info.posX), 100);
  EXPECT_EQ(int(info.posY), 40);

  // A layer that has a graphic gets the text drawn into its sprite, at (x, y) inside it.
  KivSprite* before = Sprite(5);
  std::vector<uint32_t> old = Pixels(before);
  Call(AdvCmd_save_get_time, {5, 7, 0, 0, 2});
  EXPECT_EQ(Sprite(5), before);
  EXPECT_EQ(AdvQueueCountForTests(), 1);
  EXPECT_NE(Pixels(before), old);

  // The time on its own layer.
  Call(AdvCmd_save_get_time, {6, 7, 8, 9, 0});
  ASSERT_NE(Sprite(6), nullptr);
  EXPECT_EQ(Pixels(Sprite(6)), Reference("13:05:09", 24, 1, 1, 0x00FFFFFF, 0x00000080, &rw, &rh));

  // Layers out of range, missing slots and bad formats draw nothing.
  for (int32_t layer : {-1, 128}) {
    gLines.clear();
    Call(AdvCmd_save_get_date, {layer, 7, 0, 0, 0});
    EXPECT_TRUE(Logged("out of range")) << layer;
  }
  Call(AdvCmd_save_get_date, {9, 8, 0, 0, 0});
  Call(AdvCmd_save_get_time, {9, 7, 0, 0, 7});
  EXPECT_EQ(Sprite(9), nullptr);
  EXPECT_EQ(KivFontGetFontSize(), 20);
}

TEST_F(SaveDisplay, title_uses_only_the_slot_font_size_and_save_text_is_fitted_to_its_box) {
  Start(".text \"TITLE\"\ntop:\n  wait 100000, 0\n  jmp @top\n");
  Call(AdvCmd_save_set_title, {16});  // the first text, past the table header
  // A save text of four wide characters in a box that takes two a line and one line.
  const std::string text = plat::sjis::FromUtf8Lossy("<c#FF0000>あいうえ");
  std::strcpy(ctx->save.text, text.c_str());
  SaveSlot(2);
  KivFontSetType(0);
  KivFontSetFontSize(20);
  Call(AdvCmd_save_set_font_size, {16});
  Call(AdvCmd_save_set_font_type, {1});
  Call(AdvCmd_save_set_text_rect, {40, 20});
  int32_t rw = 0, rh = 0;
  Call(AdvCmd_save_get_title, {3, 2, 0, 0});
  ASSERT_NE(Sprite(3), nullptr);
  uint32_t c = 0, e = 0;
  KivFontGetColor(&c, &e);
  EXPECT_EQ(Pixels(Sprite(3)), Reference("TITLE", 16, 0, KivFontGetEffect(), c, e, &rw, &rh));
  EXPECT_TRUE(AnyInk(Pixels(Sprite(3))));
  Call(AdvCmd_get_save_text, {4, 2, 0, 0});
  ASSERT_NE(Sprite(4), nullptr);
  // 16 + 16 fits 40, a third would not: a line feed, and the next line passes 20: the second
  // character becomes the ellipsis.
  EXPECT_EQ(Pixels(Sprite(4)), Reference(plat::sjis::FromUtf8Lossy("あ…"), 16, 1, 0, 0, 0, &rw, &rh));
  EXPECT_TRUE(AnyInk(Pixels(Sprite(4))));
  EXPECT_EQ(KivFontGetFontSize(), 20);
  EXPECT_EQ(KivFontGetType(), 0);
}

TEST_F(SaveDisplay, save_text_is_kept_with_its_text_codes_expanded) {
  Start(".text \"VAL&m[3]/n\"\ntop:\n  wait 100000, 0\n  jmp @top\n");
  s->user[3] = -45;
  std::memcpy(ctx->playerName.name, "Kei", 3);
  ctx->playerName.length = 3;
  Call(AdvCmd_save_set_text, {16});
  EXPECT_EQ(std::string(ctx->save.text), "VAL" + plat::sjis::FromUtf8Lossy("−４５") + "Kei");
  SaveSlot(1);
  const std::vector<uint8_t> f = ReadAll(Slot(1));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.data() + 8)), std::string(ctx->save.text));
}

TEST_F(SaveDisplay, fit_to_box_breaks_lines_drops_tags_and_never_cuts_a_character) {
  struct Case {
    const char* utf8;
    int32_t width, height, size;
    const char* want;  // UTF-8, "\n" for the line feeds
  } cases[] = {
      {"あいうえおか", 100, 100, 24, "あいうえ\nおか"},
      {"あいうえおか", 100, 50, 24, "あいう…"},
      {"<s30>あ<c#FF>い</c>", 100, 100, 24, "あい"},
      {"あ%12", 48, 30, 24, "あ…"},  // the glyph unit goes whole
      {"", 10, 10, 24, ""},
      {"あいう", 0, 0, 24, "…"},
  };
  for (const Case& c : cases) {
    char out[kAdvTextBytes];
    const std::string in = plat::sjis::FromUtf8Lossy(c.utf8);
    EXPECT_EQ(AdvTextFitToBox(out, sizeof out, in.c_str(), c.width, c.height, c.size), 1);
    EXPECT_EQ(std::string(out), plat::sjis::FromUtf8Lossy(c.want)) << c.utf8 << " " << c.height;
  }
  // A text longer than the output stops on a unit boundary inside it.
  std::string longText;
  for (int i = 0; i < 3000; ++i) longText += plat::sjis::FromUtf8Lossy("あ");
  std::vector<char> out(101, 'x');
  AdvTextFitToBox(out.data(), out.size(), longText.c_str(), 1 << 30, 1 << 30, 24);
  EXPECT_EQ(std::strlen(out.data()), 100u);
}

TEST_F(SaveDisplay, thumbnail_set_copies_the_slots_pixels_into_the_layer_clipped) {
  Start();
  AdvSaveState& sv = ctx->save;
  ASSERT_EQ(sv.thumbnailWidth, 128);
  ASSERT_EQ(sv.thumbnailHeight, 72);
  auto pattern = [](int x, int y) { return 0xFF000000u | uint32_t(x) << 8 | uint32_t(y); };
  SaveSlot(4);
  // The file's thumbnail, written as the slot's own.
  {
    std::vector<uint8_t> f = ReadAll(Slot(4));
    for (int y = 0; y < 72; ++y)
      for (int x = 0; x < 128; ++x) Put32(f, 4132 + (size_t(y) * 128 + size_t(x)) * 4, pattern(x, y));
    std::FILE* out = std::fopen(Slot(4).c_str(), "wb");
    std::fwrite(f.data(), 1, f.size(), out);
    std::fclose(out);
  }
  Call(AdvCmd_thumbnail_set, {6, 4, 30, 40});
  ASSERT_NE(Sprite(6), nullptr);
  EXPECT_EQ(ctx->layers[6].lpImage->base.pos[0], 30);
  EXPECT_EQ(ctx->layers[6].lpImage->base.pos[1], 40);
  int32_t w = 0, h = 0;
  std::vector<uint32_t> px = Pixels(Sprite(6), &w, &h);
  ASSERT_EQ(w, 128);
  ASSERT_EQ(h, 72);
  EXPECT_EQ(px[0], pattern(0, 0));
  EXPECT_EQ(px[size_t(71) * 128 + 127], pattern(127, 71));
  EXPECT_EQ(AdvQueueCountForTests(), 1);
  // Into the existing sprite at (100, 50): only what fits goes in.
  Call(AdvCmd_thumbnail_set, {6, 4, 100, 50});
  px = Pixels(Sprite(6));
  EXPECT_EQ(px[size_t(50) * 128 + 100], pattern(0, 0));
  EXPECT_EQ(px[size_t(71) * 128 + 127], pattern(27, 21));
  EXPECT_EQ(px[size_t(49) * 128 + 99], pattern(99, 49));
  // Negative places clip too.
  Call(AdvCmd_thumbnail_set, {6, 4, -120, -70});
  px = Pixels(Sprite(6));
  EXPECT_EQ(px[0], pattern(120, 70));
  EXPECT_EQ(px[size_t(1) * 128 + 7], pattern(127, 71));
  EXPECT_EQ(px[size_t(2) * 128 + 8], pattern(8, 2));
  // A header whose T does not match W x H is refused; nothing is created.
  std::vector<uint8_t> f = ReadAll(Slot(4));
  Put32(f, 4124, 1u << 30);
  std::FILE* out = std::fopen(Slot(5).c_str(), "wb");
  std::fwrite(f.data(), 1, f.size(), out);
  std::fclose(out);
  Call(AdvCmd_thumbnail_set, {7, 5, 0, 0});
  EXPECT_TRUE(Logged("load error"));
  EXPECT_EQ(Sprite(7), nullptr);
  Call(AdvCmd_thumbnail_set, {128, 4, 0, 0});
  EXPECT_TRUE(Logged("thumbnail_set: layer 128 out of range"));
}

TEST_F(SaveDisplay, load_thumbnail_makes_the_thumbnail_from_the_picture) {
  Start(".file #FF112233\n.file nosuch\ntop:\n  wait 100000, 0\n  jmp @top\n");
  AdvSaveState& sv = ctx->save;
  char name[32] = "#FF112233";  // File.dat names are upper case
  const int32_t colourFile = AdvFileListFind(s, name);
  std::memset(name, 0, sizeof name);
  std::strcpy(name, "NOSUCH");
  const int32_t missingFile = AdvFileListFind(s, name);
  ASSERT_GE(colourFile, 0);
  ASSERT_GE(missingFile, 0);
  Call(AdvCmd_load_thumbnail, {colourFile});
  EXPECT_EQ(sv.thumbnailMode, 0);
  EXPECT_EQ(gThumb.calls, 1);
  EXPECT_EQ(gThumb.level, -1);
  EXPECT_EQ(gThumb.width, 128);
  EXPECT_EQ(gThumb.height, 72);
  EXPECT_EQ(gThumb.sourceWidth, 1280);
  EXPECT_EQ(gThumb.sourceHeight, 720);
  EXPECT_EQ(gThumb.first, 0xFF112233u);
  EXPECT_EQ(gThumb.last, 0xFF112233u);
  EXPECT_EQ(sv.thumbnail[0], 0x5A);
  // Mosaic thumbnails on: level 6.
  Call(AdvCmd_save_thumbnail_mosaic_set, {1});
  Call(AdvCmd_load_thumbnail, {colourFile});
  EXPECT_EQ(gThumb.level, 6);
  EXPECT_EQ(sv.thumbnail[0], 0x6B);
  // A picture that does not load clears the thumbnail; the sprite never stays.
  const int live = AdvGraphicLiveCountForTests();
  Call(AdvCmd_load_thumbnail, {missingFile});
  EXPECT_EQ(gThumb.calls, 2);
  EXPECT_EQ(sv.thumbnail[0], 0);
  EXPECT_EQ(sv.thumbnail[sv.thumbnailBytes - 1], 0);
  EXPECT_EQ(AdvGraphicLiveCountForTests(), live);
  // The screen again.
  Call(AdvCmd_load_thumbnail, {int32_t(ADV_ARG_NONE)});
  EXPECT_EQ(sv.thumbnailMode, 1);
}

TEST_F(SaveDisplay, history_skip_end_shows_the_black_cover_on_layer_65_at_once) {
  Start();
  AdvShowBlackCover(ctx);
  KivSprite* first = Sprite(kAdvCoverLayer);
  ASSERT_NE(first, nullptr);
  KivSpriteInfo info{};
  KivSpriteGetInfo(first, &info);
  EXPECT_EQ(info.visible, 1);
  EXPECT_EQ(info.imageWidth, 1280);
  EXPECT_EQ(info.imageHeight, 720);
  EXPECT_EQ(Pixels(first)[0], 0xFF000000u);
  EXPECT_EQ(AdvQueueCountForTests(), 0);
  EXPECT_TRUE(Logged("force run_no_wait"));
  // The hook: capture, then a new cover (the old one released), the skip flag cleared.
  s->skip.historySkip = 1;
  const int live = AdvGraphicLiveCountForTests();
  AdvHistorySkipEnd(ctx);
  EXPECT_EQ(s->skip.historySkip, 0);
  EXPECT_TRUE(ctx->save.captured);
  ASSERT_NE(Sprite(kAdvCoverLayer), nullptr);
  EXPECT_EQ(AdvGraphicLiveCountForTests(), live);
  KivSpriteGetInfo(Sprite(kAdvCoverLayer), &info);
  EXPECT_EQ(info.visible, 1);
}

}  // namespace
