// The message box the program draws itself: its layout (long lines broken to the width, the
// buttons inside the box), its picture (the caption bar, the text's ink, the focused button's
// frame) and what the keys and the pointer do to it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/box_view.h"

namespace {

using plat::BoxAnswer;
using plat::BoxKind;
using plat::HostEvent;
using plat::HostEventType;

HostEvent Key(int32_t key, uint32_t mod = 0) {
  HostEvent e;
  e.type = HostEventType::Key;
  e.key = key;
  e.mod = mod;
  e.down = true;
  return e;
}
HostEvent Button(int32_t x, int32_t y, bool down) {
  HostEvent e;
  e.type = HostEventType::MouseButton;
  e.button = 1;
  e.x = x;
  e.y = y;
  e.down = down;
  return e;
}
HostEvent Centre(const plat::HostRect& r, bool down) { return Button(r.x + r.w / 2, r.y + r.h / 2, down); }

TEST(BoxView, lays_out_the_text_and_the_buttons_inside_the_box) {
  const std::string long_line(200, 'W');
  const plat::BoxView v = plat::BoxViewMake("一行目\n" + long_line, "題", BoxKind::YesNo, BoxAnswer::No, 600);
  EXPECT_LE(v.width, 600);
  ASSERT_GE(v.lines.size(), 3u);
  EXPECT_EQ(v.lines[0], "一行目");
  std::string joined;
  for (size_t i = 1; i < v.lines.size(); ++i) joined += v.lines[i];
  EXPECT_EQ(joined, long_line);
  ASSERT_EQ(v.count, 2);
  EXPECT_EQ(v.focus, 1);  // the default No has the focus
  for (int k = 0; k < 2; ++k) {
    EXPECT_GE(v.buttons[k].x, 0);
    EXPECT_LE(v.buttons[k].x + v.buttons[k].w, v.width);
    EXPECT_LE(v.buttons[k].y + v.buttons[k].h, v.height);
  }
  EXPECT_LT(v.buttons[0].x + v.buttons[0].w, v.buttons[1].x);
}

TEST(BoxView, draws_its_caption_bar_its_text_and_the_focused_button) {
  plat::BoxView v = plat::BoxViewMake("本当に終了しますか？", "Game", BoxKind::YesNo, BoxAnswer::Yes, 960);
  std::vector<uint32_t> px;
  plat::BoxViewRender(v, &px);
  ASSERT_EQ(px.size(), size_t(v.width) * size_t(v.height));
  auto at = [&](int x, int y) { return px[size_t(y) * size_t(v.width) + size_t(x)]; };
  EXPECT_EQ(at(v.width / 2, 5), 0xFF2050A0u);
  // The text's line: dark ink with half-tone edges.
  int ink = 0, half = 0;
  for (int y = 40; y < 40 + 17; ++y)
    for (int x = 16; x < v.width - 16; ++x) {
      const uint32_t g = (at(x, y) >> 8) & 0xFF;
      ink += g < 0x40;
      half += g >= 0x40 && g < 0xC0;
    }
  EXPECT_GT(ink, 50);
  EXPECT_GT(half, 20);
  // The focused button (Yes) wears the focus colour, the other the plain frame.
  EXPECT_EQ(at(v.buttons[0].x, v.buttons[0].y + 5), 0xFF0060C0u);
  EXPECT_EQ(at(v.buttons[1].x, v.buttons[1].y + 5), 0xFF808080u);
}

TEST(BoxView, the_keys_and_the_pointer_answer_it) {
  struct Case {
    const char* what;
    BoxKind kind;
    BoxAnswer def;
    std::vector<HostEvent> events;  // the last one answers
    BoxAnswer want;
  };
  const plat::BoxView yn = plat::BoxViewMake("q", "c", BoxKind::YesNo, BoxAnswer::Yes, 600);
  const plat::BoxView ok = plat::BoxViewMake("q", "c", BoxKind::Ok, BoxAnswer::Ok, 600);
  const Case cases[] = {
      {"Return takes the default Yes", BoxKind::YesNo, BoxAnswer::Yes, {Key(plat::kHostKeyReturn)}, BoxAnswer::Yes},
      {"Return takes the default No", BoxKind::YesNo, BoxAnswer::No, {Key(plat::kHostKeyKpEnter)}, BoxAnswer::No},
      {"Right then Space", BoxKind::YesNo, BoxAnswer::Yes, {Key(plat::kHostKeyRight), Key(plat::kHostKeySpace)},
       BoxAnswer::No},
      {"Tab, Shift+Tab, Return", BoxKind::YesNo, BoxAnswer::Yes,
       {Key(plat::kHostKeyTab), Key(plat::kHostKeyTab, plat::kHostModShift), Key(plat::kHostKeyReturn)},
       BoxAnswer::Yes},
      {"Escape is No", BoxKind::YesNo, BoxAnswer::Yes, {Key(plat::kHostKeyEscape)}, BoxAnswer::No},
      {"Y", BoxKind::YesNo, BoxAnswer::No, {Key('y')}, BoxAnswer::Yes},
      {"N", BoxKind::YesNo, BoxAnswer::Yes, {Key('n')}, BoxAnswer::No},
      {"a click on No", BoxKind::YesNo, BoxAnswer::Yes, {Centre(yn.buttons[1], true), Centre(yn.buttons[1], false)},
       BoxAnswer::No},
      {"a click on OK", BoxKind::Ok, BoxAnswer::Ok, {Centre(ok.buttons[0], true), Centre(ok.buttons[0], false)},
       BoxAnswer::Ok},
      {"Escape on an OK box", BoxKind::Ok, BoxAnswer::Ok, {Key(plat::kHostKeyEscape)}, BoxAnswer::Ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::BoxView v = plat::BoxViewMake("q", "c", c.kind, c.def, 600);
    BoxAnswer got = BoxAnswer::Ok;
    bool redraw = false;
    for (size_t i = 0; i < c.events.size(); ++i)
      EXPECT_EQ(plat::BoxViewEvent(&v, c.events[i], &got, &redraw), i + 1 == c.events.size()) << i;
    EXPECT_EQ(got, c.want);
  }
  // A press on Yes released over No presses nothing; the pointer lights the button under it.
  plat::BoxView v = plat::BoxViewMake("q", "c", BoxKind::YesNo, BoxAnswer::Yes, 600);
  BoxAnswer got = BoxAnswer::Ok;
  bool redraw = false;
  EXPECT_FALSE(plat::BoxViewEvent(&v, Centre(v.buttons[0], true), &got, &redraw));
  EXPECT_FALSE(plat::BoxViewEvent(&v, Centre(v.buttons[1], false), &got, &redraw));
  EXPECT_TRUE(redraw);
  EXPECT_EQ(v.hover, 1);
}

}  // namespace
