// The dialogs drawn inside the game window for the player: a box in the middle of the screen with
// its caption, description, name box, field, counter and OK and Cancel buttons, drawn by the game
// thread in the dialog's own loop. The keyboard belongs to the focused box through the library's
// text field (the input method, the clipboard); Tab and Shift+Tab move the focus in the dialog's
// order, Up and Down pick a name from the list, Enter presses the focused button (OK from the name
// box; a line break in the field), Escape cancels.
#include <algorithm>
#include <cstring>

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

struct View {
  const AdvDialogForm& form;
  std::vector<std::string> f;
  std::vector<Control> controls;
  size_t focus = 0;
  int32_t width = 0, height = 0, left = 0, top = 0;
  KivSprite* sprite = nullptr;
  size_t listAt = 0;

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
  const uint16_t size = gKiv.KivFontGetFontSize();
  uint32_t colour = 0, edge = 0;
  gKiv.KivFontGetColor(&colour, &edge);
  const uint16_t effect = gKiv.KivFontGetEffect();
  gKiv.KivFontSetFontSize(kFont);
  gKiv.KivFontSetEffect(0);
  gKiv.KivFontBegin();
  Rect(px, pw, ph, 0, 0, v.width, v.height, 0xFFF0F0F0u, 0xFF404040u);
  Rect(px, pw, ph, 1, 1, v.width - 2, kCaption, 0xFF2050A0u, 0xFF2050A0u);
  Label(px, pw, ph, v.form.caption, 8, 4, 0xFFFFFFFFu);
  bool okEnabled = true;
  std::string counter;
  if (v.form.counter) counter = v.form.counter(v.f.back(), &okEnabled);
  if (!v.form.label.empty()) {
    Label(px, pw, ph, plat::sjis::FromUtf8Lossy("説明"), 18, kCaption + 40, 0xFF000000u);
    Label(px, pw, ph, v.form.label, 60, kCaption + 40, 0xFF000000u);
  }
  char comp[512];
  int32_t compCaret = 0;
  const int32_t compLength = gKiv.KivTextFieldGetComposition(comp, sizeof comp, &compCaret);
  for (size_t k = 0; k < v.controls.size(); k++) {
    const Control& c = v.controls[k];
    const bool focused = k == v.focus;
    if (c.kind == kOk || c.kind == kCancel) {
      const bool enabled = c.kind == kCancel || okEnabled;
      Rect(px, pw, ph, c.x, c.y, c.w, c.h, 0xFFE0E0E0u, focused ? 0xFF0060C0u : 0xFF808080u);
      Label(px, pw, ph, plat::sjis::FromUtf8Lossy(c.kind == kOk ? "OK" : "キャンセル"), c.x + 10, c.y + 6,
            enabled ? 0xFF000000u : 0xFFA0A0A0u);
      continue;
    }
    Rect(px, pw, ph, c.x, c.y, c.w, c.h, 0xFFFFFFFFu, focused ? 0xFF0060C0u : 0xFF808080u);
    if (c.kind == kNameBox) Label(px, pw, ph, plat::sjis::FromUtf8Lossy("名前"), 18, c.y + 4, 0xFF000000u);
    if (c.kind == kField && v.form.nameBox) Label(px, pw, ph, plat::sjis::FromUtf8Lossy("台詞"), 18, c.y + 4, 0xFF000000u);
    std::string shown = v.f[c.field];
    if (focused) {
      const size_t caret = std::min<size_t>(size_t(gKiv.KivTextFieldGetCaret()), shown.size());
      shown.insert(caret, compLength > 0 ? std::string(comp) + "|" : std::string("|"));
    }
    Label(px, pw, ph, shown, c.x + 4, c.y + 4, 0xFF000000u);
  }
  if (!counter.empty()) Label(px, pw, ph, counter, 16, v.height - 26, 0xFF000000u);
  gKiv.KivFontEnd();
  gKiv.KivFontSetFontSize(size);
  gKiv.KivFontSetColor(colour, edge);
  gKiv.KivFontSetEffect(effect);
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

int AdvDialogShow(const AdvDialogForm& form, std::vector<std::string>* fields) {
  View v{form, form.initial};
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
      v.listAt = (keys & KIV_TEXTFIELD_KEY_UP) ? (v.listAt + form.list.size() - 1) % form.list.size()
                                              : (v.listAt + 1) % form.list.size();
      gKiv.KivTextFieldSetText(form.list[v.listAt].c_str());
    } else if (keys & KIV_TEXTFIELD_KEY_ENTER) {
      if (kind == kCancel) {
        result = 0;
      } else if (okEnabled && (!form.accept || form.accept(v.f))) {
        result = 1;
      }
    }
    const uint32_t changes = gKiv.KivTextFieldChangeCount();
    if (changes != drawn || v.focus != drawnFocus) {
      drawn = changes;
      drawnFocus = v.focus;
      Draw(v);
    }
    if (result < 0 && !gKiv.KivTextFieldModalFrame()) result = 0;
  }
  gKiv.KivTextFieldClose();
  gKiv.KivSpriteRelease(gKiv.KivRenderGetActive(), v.sprite);
  if (result == 1) *fields = v.f;
  return result;
}
