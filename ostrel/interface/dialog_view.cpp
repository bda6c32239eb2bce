// The dialogs drawn inside the game window for the player: a box in the middle of the screen with
// its caption, description, name box, field, counter and OK and Cancel buttons, drawn by the game
// thread in the dialog's own loop. The keyboard belongs to the focused box through the library's
// text field (the input method, the clipboard); Tab and Shift+Tab move the focus in the dialog's
// order, Up and Down pick a name from the list, Enter presses the focused button (OK from the name
// box; a line break in the field), Escape cancels. The pointer: a press in a box gives it the
// keyboard and puts the caret there, a drag selects, a click on OK or Cancel presses it, the
// name box's arrow opens its list and a click on a name takes it.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "ostrel/engine/boot.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/interface/dialogs.h"
#include "platform/sjis.h"

namespace {

enum Kind { kField, kNameBox, kOk, kCancel };
struct Control {
  Kind kind;
  int32_t x, y, w, h;  // in the dialog's sprite
  size_t field;        // the field's index (kField, kNameBox)
};

constexpr int32_t kCaption = 24, kFont = 14;
// The text's place in its box, the name box's arrow and the rows of its list.
constexpr int32_t kInset = 4, kArrow = 22, kListRow = 22;

struct View {
  const AdvDialogForm& form;
  std::vector<std::string> f;
  std::vector<Control> controls;
  size_t focus = 0;
  int32_t width = 0, height = 0, left = 0, top = 0;
  KivSprite* sprite = nullptr;
  size_t listAt = 0;
  bool listOpen = false;   // the name box's list is shown under it
  bool dragging = false;   // a press in the focused box selects while the button is held
  int pressed = -1;        // the button a press went down on

  bool Editable() const { return controls[focus].kind == kField || controls[focus].kind == kNameBox; }

  // The focused box's rectangle in client pixels, for the input method's candidates.
  void OpenField() {
    const Control& c = controls[focus];
    int32_t ww = 0, wh = 0;
    gKiv.KivGetWindowSize(&ww, &wh);
    const float sx = float(ww) / float(std::max(1, AdvBoot().screenWidth));
    const float sy = float(wh) / float(std::max(1, AdvBoot().screenHeight));
    gKiv.KivTextFieldOpen(int32_t(float(left + c.x) * sx), int32_t(float(top + c.y) * sy), int32_t(float(c.w) * sx),
                          int32_t(float(c.h) * sy), c.kind == kField ? KIV_TEXTFIELD_MULTILINE : 0);
    if (Editable()) gKiv.KivTextFieldSetText(f[c.field].c_str());
  }
  void Keep() {
    if (!Editable()) return;
    std::vector<char> b(form.fieldBytes);
    gKiv.KivTextFieldGetText(b.data(), int32_t(b.size()));
    f[controls[focus].field] = b.data();
  }
  void Focus(size_t k) {
    if (k == focus) return;
    Keep();
    focus = k;
    OpenField();
  }
  // A name of the list into the name box (which takes the keyboard).
  void Pick(size_t at) {
    listAt = at;
    for (size_t k = 0; k < controls.size(); k++) {
      if (controls[k].kind != kNameBox) continue;
      Focus(k);
      f[controls[k].field] = form.list[at];
      gKiv.KivTextFieldSetText(form.list[at].c_str());
    }
  }
  // The control under a point of the dialog (-1: none).
  int At(int32_t x, int32_t y) const {
    for (size_t k = 0; k < controls.size(); k++) {
      const Control& c = controls[k];
      if (x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h) return int(k);
    }
    return -1;
  }
  // The pointer's events since the last frame: 1 OK pressed and accepted, 0 Cancel, -1 neither.
  int Pointer(bool okEnabled) {
    KivTextFieldPointer p;
    while (gKiv.KivTextFieldTakePointer(&p)) {
      const int32_t x = p.x - left, y = p.y - top;
      const AdvFieldFont font(kFont);
      if (p.kind == KIV_TEXTFIELD_POINTER_PRESS && listOpen) {
        // A press while the list is open picks a name or closes the list.
        listOpen = false;
        for (const Control& c : controls) {
          if (c.kind != kNameBox || x < c.x || x >= c.x + c.w || y < c.y + c.h) continue;
          const size_t row = size_t((y - c.y - c.h) / kListRow);
          if (row < form.list.size()) Pick(row);
        }
        continue;
      }
      if (p.kind == KIV_TEXTFIELD_POINTER_PRESS) {
        const int k = At(x, y);
        pressed = k;
        dragging = false;
        if (k < 0) continue;
        const Control& c = controls[size_t(k)];
        if (c.kind == kNameBox && x >= c.x + c.w - kArrow) {
          Focus(size_t(k));
          listOpen = !form.list.empty();
          continue;
        }
        if (c.kind == kOk || c.kind == kCancel) continue;  // a button acts when it is released over it
        Focus(size_t(k));
      }
      if (p.kind == KIV_TEXTFIELD_POINTER_RELEASE && pressed >= 0 && At(x, y) == pressed) {
        const Kind kind = controls[size_t(pressed)].kind;
        pressed = -1;
        if (kind == kCancel) return 0;
        if (kind == kOk && okEnabled) {
          Keep();
          if (!form.accept || form.accept(f)) return 1;
        }
      }
      if (!Editable()) continue;
      const Control& c = controls[focus];
      std::vector<char> b(form.fieldBytes);
      gKiv.KivTextFieldGetText(b.data(), int32_t(b.size()));
      AdvFieldPointer(b.data(), p, x - c.x - kInset, y - c.y - kInset,
                      x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h, &dragging);
    }
    return -1;
  }
};

void Rect(uint32_t* px, int32_t pw, int32_t ph, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t fill, uint32_t frame) {
  for (int32_t j = std::max(0, y); j < std::min(ph, y + h); j++)
    for (int32_t i = std::max(0, x); i < std::min(pw, x + w); i++)
      px[size_t(j) * size_t(pw) + size_t(i)] = (i == x || j == y || i == x + w - 1 || j == y + h - 1) ? frame : fill;
}

void Label(uint32_t* px, int32_t pw, int32_t ph, const std::string& sjis, int32_t x, int32_t y, uint32_t colour) {
  gKiv.KivFontSetColor(colour, colour);
  gKiv.KivFontDrawText(px, AdvDialogPlainText(sjis).c_str(), x, y, pw, ph);
}

void Draw(View& v) {
  int32_t pw = 0, ph = 0;
  uint32_t* px = gKiv.KivSpriteLock(v.sprite, &pw, &ph);
  if (!px) return;
  const AdvFieldFont font(kFont);
  Rect(px, pw, ph, 0, 0, v.width, v.height, 0xFFF0F0F0u, 0xFF404040u);
  Rect(px, pw, ph, 1, 1, v.width - 2, kCaption, 0xFF2050A0u, 0xFF2050A0u);
  Label(px, pw, ph, v.form.caption, 8, 4, 0xFFFFFFFFu);
  bool okEnabled = true;
  std::string counter;
  if (v.form.counter) counter = v.form.counter(v.f.back(), &okEnabled);
  if (!v.form.label.empty()) {
    Label(px, pw, ph, SJIS("説明"), 18, kCaption + 40, 0xFF000000u);
    Label(px, pw, ph, v.form.label, 60, kCaption + 40, 0xFF000000u);
  }
  char comp[512];
  int32_t compCaret = 0;
  const int32_t compLength = gKiv.KivTextFieldGetComposition(comp, sizeof comp, &compCaret);
  const int32_t lineHeight = AdvFieldLineHeight();
  for (size_t k = 0; k < v.controls.size(); k++) {
    const Control& c = v.controls[k];
    const bool focused = k == v.focus;
    if (c.kind == kOk || c.kind == kCancel) {
      const bool enabled = c.kind == kCancel || okEnabled;
      Rect(px, pw, ph, c.x, c.y, c.w, c.h, 0xFFE0E0E0u, focused ? 0xFF0060C0u : 0xFF808080u);
      Label(px, pw, ph, c.kind == kOk ? "OK" : SJIS("キャンセル"), c.x + 10, c.y + 6,
            enabled ? 0xFF000000u : 0xFFA0A0A0u);
      continue;
    }
    Rect(px, pw, ph, c.x, c.y, c.w, c.h, 0xFFFFFFFFu, focused ? 0xFF0060C0u : 0xFF808080u);
    if (c.kind == kNameBox) {
      Label(px, pw, ph, SJIS("名前"), 18, c.y + 4, 0xFF000000u);
      Rect(px, pw, ph, c.x + c.w - kArrow, c.y, kArrow, c.h, 0xFFE0E0E0u, 0xFF808080u);
      Label(px, pw, ph, SJIS("▼"), c.x + c.w - kArrow + 4, c.y + 5, 0xFF404040u);
    }
    if (c.kind == kField && v.form.nameBox) Label(px, pw, ph, SJIS("台詞"), 18, c.y + 4, 0xFF000000u);
    const std::string& text = v.f[c.field];
    if (!focused) {
      Label(px, pw, ph, text, c.x + kInset, c.y + kInset, 0xFF000000u);
      continue;
    }
    // The focused box: the selection behind the text, the composition at the caret, the caret.
    const size_t caret = std::min<size_t>(size_t(gKiv.KivTextFieldGetCaret()), text.size());
    const size_t anchor = std::min<size_t>(size_t(gKiv.KivTextFieldGetAnchor()), text.size());
    AdvFieldDrawSelection(px, pw, ph, text, std::min(caret, anchor), std::max(caret, anchor), c.x + kInset, c.y + kInset);
    const std::string shown = text.substr(0, caret) + (compLength > 0 ? std::string(comp) : std::string()) + text.substr(caret);
    Label(px, pw, ph, shown, c.x + kInset, c.y + kInset, 0xFF000000u);
    int32_t cx = 0, line = 0;
    AdvFieldPlace(shown, caret + (compLength > 0 ? std::strlen(comp) : 0), &cx, &line);
    const int32_t bx = std::min(c.x + c.w - 2, c.x + kInset + cx + 1), by = c.y + kInset + line * lineHeight;
    Rect(px, pw, ph, bx, by, 1, std::min(lineHeight, c.y + c.h - 1 - by), 0xFF000000u, 0xFF000000u);
  }
  // The name box's list, open over what lies under the box.
  for (const Control& c : v.controls) {
    if (c.kind != kNameBox || !v.listOpen) continue;
    for (size_t i = 0; i < v.form.list.size(); i++) {
      const int32_t y = c.y + c.h + int32_t(i) * kListRow;
      Rect(px, pw, ph, c.x, y, c.w, kListRow + 1, i == v.listAt ? 0xFFC8DCF8u : 0xFFFFFFFFu, 0xFF808080u);
      Label(px, pw, ph, v.form.list[i], c.x + kInset, y + 4, 0xFF000000u);
    }
  }
  if (!counter.empty()) Label(px, pw, ph, counter, 16, v.height - 26, 0xFF000000u);
  gKiv.KivSpriteUnlock(v.sprite);
}

}  // namespace

std::string AdvDialogPlainText(const std::string& sjis) {
  std::string out;
  for (size_t i = 0; i < sjis.size();) {
    const size_t n = plat::sjis::CharLen(sjis, i);
    const char c = sjis[i];
    if (n == 1 && c == '\r') {
      if (i + 1 >= sjis.size() || sjis[i + 1] != '\n') out += '\n';
    } else {
      if (n == 1 && (c == '\\' || c == '%' || c == '<')) out += '\\';
      out.append(sjis, i, n);
    }
    i += n;
  }
  return out;
}

// ---- a field's text under the pointer ---------------------------------------------------------

namespace {

// The width of a piece of one line as the field draws it.
int32_t Width(const std::string& sjis) {
  if (sjis.empty()) return 0;
  KivTextSize size{};
  gKiv.KivFontGetSize(AdvDialogPlainText(sjis).c_str(), &size);
  return std::max(0, size.width - 3);
}

// The lines of a text as byte ranges [first, second), split at CR LF (or a lone LF).
std::vector<std::pair<size_t, size_t>> Lines(const std::string& s) {
  std::vector<std::pair<size_t, size_t>> out;
  size_t start = 0;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '\r' || s[i] == '\n') {
      out.emplace_back(start, i);
      i += s.compare(i, 2, "\r\n") == 0 ? 2 : 1;
      start = i;
    } else {
      i += plat::sjis::CharLen(s, i);
    }
  }
  out.emplace_back(start, s.size());
  return out;
}

}  // namespace

AdvFieldFont::AdvFieldFont(int32_t size) : size_(gKiv.KivFontGetFontSize()), effect_(gKiv.KivFontGetEffect()) {
  gKiv.KivFontGetColor(&colour_, &edge_);
  gKiv.KivFontSetFontSize(size);
  gKiv.KivFontSetEffect(0);
  gKiv.KivFontBegin();
}

AdvFieldFont::~AdvFieldFont() {
  gKiv.KivFontEnd();
  gKiv.KivFontSetFontSize(size_);
  gKiv.KivFontSetColor(colour_, edge_);
  gKiv.KivFontSetEffect(effect_);
}

int32_t AdvFieldLineHeight() {
  KivTextSize size{};
  gKiv.KivFontGetSize("A", &size);
  return std::max(1, size.height - 2);
}

size_t AdvFieldOffsetAt(const std::string& sjis, int32_t x, int32_t y) {
  const auto lines = Lines(sjis);
  const size_t at = size_t(std::clamp<int32_t>(y / AdvFieldLineHeight(), 0, int32_t(lines.size()) - 1));
  const auto [first, last] = lines[at];
  size_t best = first;
  int32_t bestDistance = std::abs(x);
  for (size_t i = first; i < last;) {
    i += plat::sjis::CharLen(sjis, i);
    const int32_t d = std::abs(Width(sjis.substr(first, i - first)) - x);
    if (d < bestDistance) {
      best = std::min(i, last);
      bestDistance = d;
    }
  }
  return best;
}

void AdvFieldPlace(const std::string& sjis, size_t offset, int32_t* x, int32_t* line) {
  const auto lines = Lines(sjis);
  size_t at = 0;
  while (at + 1 < lines.size() && offset > lines[at].second) at++;
  const size_t first = lines[at].first;
  *x = Width(sjis.substr(first, std::min(offset, lines[at].second) - std::min(first, offset)));
  *line = int32_t(at);
}

void AdvFieldDrawSelection(uint32_t* px, int32_t w, int32_t h, const std::string& sjis, size_t from, size_t to,
                           int32_t x, int32_t y) {
  if (from >= to) return;
  const int32_t lineHeight = AdvFieldLineHeight();
  const auto lines = Lines(sjis);
  for (size_t k = 0; k < lines.size(); k++) {
    const auto [first, last] = lines[k];
    const size_t a = std::max(from, first), b = std::min(to, last);
    if (a > b || (a == b && to <= last)) continue;
    const int32_t x0 = x + Width(sjis.substr(first, a - first));
    // A selection that runs on past the line's end shows a little of it.
    const int32_t x1 = x + Width(sjis.substr(first, b - first)) + (to > last ? 4 : 0);
    const int32_t top = y + int32_t(k) * lineHeight;
    for (int32_t j = std::max(0, top); j < std::min(h, top + lineHeight); j++)
      for (int32_t i = std::max(0, x0); i < std::min(w, x1); i++) px[size_t(j) * size_t(w) + size_t(i)] = 0xFFB8D4F8u;
  }
}

bool AdvFieldPointer(const std::string& sjis, const KivTextFieldPointer& p, int32_t x, int32_t y, bool inside,
                     bool* dragging) {
  if (p.kind == KIV_TEXTFIELD_POINTER_PRESS) {
    *dragging = inside;
    if (!inside) return false;
    const int32_t at = int32_t(AdvFieldOffsetAt(sjis, x, y));
    gKiv.KivTextFieldSelect(at, at);
    return true;
  }
  if (!*dragging) return false;
  gKiv.KivTextFieldSelect(gKiv.KivTextFieldGetAnchor(), int32_t(AdvFieldOffsetAt(sjis, x, y)));
  if (p.kind == KIV_TEXTFIELD_POINTER_RELEASE) *dragging = false;
  return true;
}

int AdvDialogShow(const AdvDialogForm& form, std::vector<std::string>* fields) {
  View v{form, form.initial, {}};
  if (v.f.empty()) v.f.push_back("");
  if (form.nameBox) {
    v.width = 494;
    v.height = kCaption + 240;
    v.controls = {{kNameBox, 62, kCaption + 64, 276, 26, 0},
                  {kField, 62, kCaption + 96, 400, 76, v.f.size() - 1},
                  {kOk, 258, kCaption + 196, 100, 28, 0},
                  {kCancel, 366, kCaption + 196, 100, 28, 0}};
  } else {
    v.width = 618;
    v.height = kCaption + 116;
    v.controls = {{kOk, 396, kCaption + 84, 100, 28, 0},
                  {kCancel, 504, kCaption + 84, 100, 28, 0},
                  {kField, 14, kCaption + 12, 590, 66, 0}};
  }
  for (size_t k = 0; k < v.controls.size(); k++)
    if (v.controls[k].kind == kField || v.controls[k].kind == kNameBox) {
      v.focus = k;
      break;
    }
  v.left = std::max(0, (AdvBoot().screenWidth - v.width) / 2);
  v.top = std::max(0, (AdvBoot().screenHeight - v.height) / 2);
  v.sprite = gKiv.KivSpriteCreate(gKiv.KivRenderGetActive(), v.width, v.height, 100);
  if (!v.sprite) return 0;
  gKiv.KivSpriteSetPos(v.sprite, float(v.left), float(v.top), 0);
  gKiv.KivSpriteViewCtrl(v.sprite, 1);
  v.OpenField();
  int result = -1;
  uint32_t drawn = ~0u;
  size_t drawnFocus = ~size_t(0);
  bool drawnList = false;
  while (result < 0) {
    v.Keep();
    const uint32_t keys = gKiv.KivTextFieldTakeKeys();
    const Kind kind = v.controls[v.focus].kind;
    bool okEnabled = true;
    if (form.counter) form.counter(v.f.back(), &okEnabled);
    if (keys & KIV_TEXTFIELD_KEY_ESCAPE) {
      result = 0;
    } else if (keys & (KIV_TEXTFIELD_KEY_TAB | KIV_TEXTFIELD_KEY_BACKTAB)) {
      const size_t n = v.controls.size();
      v.focus = (keys & KIV_TEXTFIELD_KEY_BACKTAB) ? (v.focus + n - 1) % n : (v.focus + 1) % n;
      v.OpenField();
    } else if ((keys & (KIV_TEXTFIELD_KEY_UP | KIV_TEXTFIELD_KEY_DOWN)) && kind == kNameBox && !form.list.empty()) {
      v.Pick((keys & KIV_TEXTFIELD_KEY_UP) ? (v.listAt + form.list.size() - 1) % form.list.size()
                                           : (v.listAt + 1) % form.list.size());
    } else if (keys & KIV_TEXTFIELD_KEY_ENTER) {
      if (kind == kCancel) {
        result = 0;
      } else if (okEnabled && (!form.accept || form.accept(v.f))) {
        result = 1;
      }
    }
    if (result < 0) result = v.Pointer(okEnabled);
    const uint32_t changes = gKiv.KivTextFieldChangeCount();
    if (changes != drawn || v.focus != drawnFocus || v.listOpen != drawnList) {
      drawn = changes;
      drawnFocus = v.focus;
      drawnList = v.listOpen;
      Draw(v);
    }
    if (result < 0 && !gKiv.KivTextFieldModalFrame()) result = 0;
  }
  gKiv.KivTextFieldClose();
  gKiv.KivSpriteRelease(gKiv.KivRenderGetActive(), v.sprite);
  if (result == 1) *fields = v.f;
  return result;
}
