// The message box the program draws itself (see box_view.h).
#include "platform/box_view.h"

#include <algorithm>

#include "platform/sjis.h"
#include "platform/text_view.h"

namespace plat {
namespace {

constexpr int32_t kCaption = 24, kPad = 16, kButtonW = 96, kButtonH = 28, kGap = 12, kMinWidth = 260;
constexpr int32_t kLine = kTextViewLineHeight;
// The fills carry an alpha byte because they are stored straight into the picture; kInk has none
// and goes only to TextViewDrawLine.
constexpr uint32_t kBack = 0xFFF0F0F0u, kFrame = 0xFF404040u, kBar = 0xFF2050A0u, kInk = 0x101010u,
                   kButton = 0xFFE0E0E0u, kButtonLit = 0xFFCCE0F8u, kFocus = 0xFF0060C0u, kEdge = 0xFF808080u;

// The length of the UTF-8 character at s[i].
size_t CharBytes(const std::string& s, size_t i) {
  // The lead byte gives the length, so 0xE3 means 3; a stray continuation byte counts as 1. The
  // result is cut to the bytes left, so a character truncated at the end stays inside the string.
  const auto c = static_cast<uint8_t>(s[i]);
  const size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  return std::min(n, s.size() - i);
}

// The text's lines: broken at line breaks, and where a line would pass `width` pixels.
std::vector<std::string> Lines(const std::string& text, int32_t width) {
  std::vector<std::string> out;
  std::string line;
  // The index runs one step past the last byte, so the end of the text closes the final line just
  // as a line break does. Empty text therefore still gives one empty line.
  for (size_t i = 0; i <= text.size();) {
    if (i == text.size() || text[i] == '\n') {
      // A CR LF pair counts as one break, and its CR must not be drawn or measured.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      out.push_back(line);
      line.clear();
      ++i;
      continue;
    }
    const size_t n = CharBytes(text, i);
    const std::string piece = text.substr(i, n);
    // Lines break between characters, not words. A character wider than the limit still goes on a
    // line of its own, without an empty line before it.
    if (!line.empty() && TextViewWidth(line + piece) > width) {
      out.push_back(line);
      line.clear();
    }
    line += piece;
    i += n;
  }
  while (out.size() > 1 && out.back().empty()) out.pop_back();
  return out;
}

const char* Label(const BoxView& v, int button) {
  if (v.kind == BoxKind::Ok) return "OK";
  return button == 0 ? UTF8("はい") : UTF8("いいえ");
}

void Fill(std::vector<uint32_t>& px, int32_t pw, int32_t ph, const HostRect& r, uint32_t fill, uint32_t frame) {
  // The loops are clipped to the picture, but the frame test uses the unclipped edges, so a side
  // lying outside is not redrawn along the picture's border.
  for (int32_t j = std::max(0, r.y); j < std::min(ph, r.y + r.h); ++j)
    for (int32_t i = std::max(0, r.x); i < std::min(pw, r.x + r.w); ++i)
      px[size_t(j) * size_t(pw) + size_t(i)] =
          (i == r.x || j == r.y || i == r.x + r.w - 1 || j == r.y + r.h - 1) ? frame : fill;
}

int ButtonAt(const BoxView& v, int32_t x, int32_t y) {
  // Right and bottom edges are exclusive; the gap between buttons gives -1.
  for (int k = 0; k < v.count; ++k) {
    const HostRect& b = v.buttons[k];
    if (x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h) return k;
  }
  return -1;
}

}  // namespace

BoxView BoxViewMake(const std::string& text, const std::string& caption, BoxKind kind, BoxAnswer def,
                    int32_t maxWidth) {
  BoxView v;
  v.text = text;
  v.caption = caption;
  v.kind = kind;
  v.def = def;
  v.count = kind == BoxKind::YesNo ? 2 : 1;
  // The widest a text line may be. A maxWidth of 853 leaves 821; anything under 260 is raised to
  // 260 and leaves 228.
  const int32_t limit = std::max(kMinWidth, maxWidth) - 2 * kPad;
  v.lines = Lines(text, limit);
  int32_t inner = std::max(TextViewWidth(caption) + 8, v.count * kButtonW + (v.count - 1) * kGap);
  for (const std::string& l : v.lines) inner = std::max(inner, TextViewWidth(l));
  // A long caption cannot push the box past the limit. Two buttons need 204, or 236 with padding,
  // so a short question gets the minimum of 260.
  v.width = std::max(kMinWidth, std::min(limit, inner) + 2 * kPad);
  v.height = kCaption + kPad + int32_t(v.lines.size()) * kLine + kPad + kButtonH + kPad;
  // The buttons in the bottom right corner, Yes first.
  int32_t x = v.width - kPad - v.count * kButtonW - (v.count - 1) * kGap;
  // In a box 260 wide, two buttons start at x = 40 and 148, and the second ends at 244, one
  // padding from the edge.
  for (int k = 0; k < v.count; ++k) {
    v.buttons[k] = HostRect{x, v.height - kPad - kButtonH, kButtonW, kButtonH};
    x += kButtonW + kGap;
  }
  v.focus = (kind == BoxKind::YesNo && def == BoxAnswer::No) ? 1 : 0;
  return v;
}

void BoxViewRender(const BoxView& v, std::vector<uint32_t>* pixels) {
  const int32_t w = v.width, h = v.height;
  // Negative sizes are clamped before the cast, since as size_t they would become huge.
  pixels->assign(size_t(std::max(w, 0)) * size_t(std::max(h, 0)), kBack);
  if (w <= 0 || h <= 0) return;
  std::vector<uint32_t>& px = *pixels;
  // Painted back to front: the whole box with its frame, then the bar inside that frame, then text
  // and buttons.
  Fill(px, w, h, HostRect{0, 0, w, h}, kBack, kFrame);
  Fill(px, w, h, HostRect{1, 1, w - 2, kCaption - 1}, kBar, kBar);
  TextViewDrawLine(px.data(), w, h, v.caption, 8, (kCaption - kLine) / 2 + 2, 0xFFFFFF);
  int32_t y = kCaption + kPad;
  for (const std::string& l : v.lines) {
    TextViewDrawLine(px.data(), w, h, l, kPad, y, kInk);
    y += kLine;
  }
  for (int k = 0; k < v.count; ++k) {
    const HostRect& b = v.buttons[k];
    // Hover picks the fill and focus picks the frame, so one button can show both.
    Fill(px, w, h, b, k == v.hover ? kButtonLit : kButton, k == v.focus ? kFocus : kEdge);
    // A second ring one pixel further in makes the focus frame two pixels thick.
    if (k == v.focus) Fill(px, w, h, HostRect{b.x + 1, b.y + 1, b.w - 2, b.h - 2}, k == v.hover ? kButtonLit : kButton, kFocus);
    const char* label = Label(v, k);
    TextViewDrawLine(px.data(), w, h, label, b.x + (b.w - TextViewWidth(label)) / 2, b.y + (b.h - kLine) / 2 + 2, kInk);
  }
}

BoxAnswer BoxViewAnswerOf(const BoxView& v, int button) {
  // An OK box ignores the index.
  if (v.kind == BoxKind::Ok) return BoxAnswer::Ok;
  return button == 0 ? BoxAnswer::Yes : BoxAnswer::No;
}

bool BoxViewEvent(BoxView* v, const HostEvent& ev, BoxAnswer* out, bool* redraw) {
  *redraw = false;
  switch (ev.type) {
    case HostEventType::Key: {
      if (!ev.down) return false;
      const int32_t k = ev.key;
      if (k == kHostKeyLeft || k == kHostKeyRight || k == kHostKeyTab) {
        const bool back = k == kHostKeyLeft || (k == kHostKeyTab && (ev.mod & kHostModShift));
        // Stepping back adds count - 1 instead of subtracting 1, which keeps the remainder from
        // going negative: from 0 with two buttons, (0 + 1) % 2 = 1.
        v->focus = (v->focus + (back ? v->count - 1 : 1)) % v->count;
        *redraw = true;
        return false;
      }
      if (k == kHostKeyReturn || k == kHostKeyKpEnter || k == kHostKeySpace) {
        *out = BoxViewAnswerOf(*v, v->focus);
        return true;
      }
      if (k == kHostKeyEscape) {
        *out = v->kind == BoxKind::Ok ? BoxAnswer::Ok : BoxAnswer::No;
        return true;
      }
      if (v->kind == BoxKind::YesNo && (k == 'y' || k == 'n')) {
        *out = k == 'y' ? BoxAnswer::Yes : BoxAnswer::No;
        return true;
      }
      return false;
    }
    case HostEventType::MouseMove: {
      const int at = ButtonAt(*v, ev.x, ev.y);
      if (at != v->hover) {
        v->hover = at;
        *redraw = true;
      }
      return false;
    }
    case HostEventType::MouseButton: {
      if (ev.button != 1) return false;
      const int at = ButtonAt(*v, ev.x, ev.y);
      // A click may arrive without a move before it, so the hover is refreshed here too.
      if (at != v->hover) {
        v->hover = at;
        *redraw = true;
      }
      if (ev.down) {
        // A press beside the buttons stores -1.
        v->pressed = at;
        if (at >= 0 && at != v->focus) {
          v->focus = at;
          *redraw = true;
        }
        return false;
      }
      const int pressed = v->pressed;
      // Each release ends the press, so a later release cannot reuse it.
      v->pressed = -1;
      // Without at >= 0, a press and release both off the buttons would match as -1 == -1.
      if (at >= 0 && at == pressed) {
        *out = BoxViewAnswerOf(*v, at);
        return true;
      }
      return false;
    }
    default:
      return false;
  }
}

}  // namespace plat
