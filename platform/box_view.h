// A message box drawn by the program itself: its caption bar, its text and its buttons, in a
// picture of its own size drawn with the program's text font (text_view.h), and what the
// keyboard and the pointer do to it. The same picture is shown in the game's window over the
// game's frame or in a small window of its own (box_window.cpp), so a box reads the same on
// every desktop and headless. Pure: any thread.
//
// The keys: Left, Right, Tab and Shift+Tab move the focus between the buttons; Return, the
// keypad's Enter and Space press the focused button; Escape answers No (OK for an OK box); Y and
// N answer Yes and No. The pointer: a button lights under it, and a press and release over the
// same button presses it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host.h"

namespace plat {

struct BoxView {
  std::string text, caption;  // UTF-8
  BoxKind kind = BoxKind::Ok;
  BoxAnswer def = BoxAnswer::Ok;
  // Laid out by BoxViewMake.
  int32_t width = 0, height = 0;
  std::vector<std::string> lines;
  HostRect buttons[2] = {};
  int count = 1;
  // What the player did so far.
  int focus = 0;     // the button with the keyboard's focus
  int hover = -1;    // the button under the pointer
  int pressed = -1;  // the button a press went down on
};

// The box for a text and caption (UTF-8): lines broken at line breaks and to fit `maxWidth`
// pixels, the default button focused.
BoxView BoxViewMake(const std::string& text, const std::string& caption, BoxKind kind, BoxAnswer def,
                    int32_t maxWidth);
// Draws the box into width x height pixels (0xAARRGGBB, opaque).
void BoxViewRender(const BoxView& v, std::vector<uint32_t>* pixels);
// What a button answers.
BoxAnswer BoxViewAnswerOf(const BoxView& v, int button);
// One event of the keyboard or the pointer (pointer positions in the box's own pixels). True
// when it answered the box (*out set); *redraw is set when the picture changed.
bool BoxViewEvent(BoxView* v, const HostEvent& ev, BoxAnswer* out, bool* redraw);

// Where a box of w x h goes in an area of areaW x areaH: its middle.
inline HostRect BoxViewPlace(const BoxView& v, int32_t areaW, int32_t areaH) {
  return HostRect{(areaW - v.width) / 2 > 0 ? (areaW - v.width) / 2 : 0,
                  (areaH - v.height) / 2 > 0 ? (areaH - v.height) / 2 : 0, v.width, v.height};
}

// The box in a window of its own, asked before the game's window exists (or without one):
// shown in the middle of the main display and answered by the player. False when no window
// can be made (no display): the caller takes another way.
bool BoxWindowAsk(const std::string& text, const std::string& caption, BoxKind kind, BoxAnswer def,
                  BoxAnswer* out);

}  // namespace plat
