// Plain windows of text lines for the debug views: the lines are drawn with
// a system font (fontconfig's monospace match for Japanese, through FreeType)
// into a 32-bit picture, which a window of its own shows. Window thread only
// (all SDL video calls stay there).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

union SDL_Event;

namespace plat {

// Draws the lines (UTF-8) into w x h pixels (bytes blue, green, red, alpha):
// light text on a dark background, one line every lineHeight pixels from the
// top; what does not fit is cut. False when no font could be loaded (the
// pixels are then the background only).
bool TextViewRender(const std::vector<std::string>& lines, int32_t w, int32_t h, std::vector<uint32_t>* pixels);
// The background colour of TextViewRender.
constexpr uint32_t kTextViewBackground = 0xFF202428u;
// Where TextViewRender puts its lines: line i spans the pixel rows from
// kTextViewMargin + i * kTextViewLineHeight, its text starts at x = kTextViewMargin.
constexpr int kTextViewMargin = 4, kTextViewLineHeight = 17;
// Draws one line (UTF-8) in the colour 0xRRGGBB blended over w x h pixels, its top at (x, top)
// (the glyphs fill kTextViewLineHeight - 3 pixels from the top). False without a font.
bool TextViewDrawLine(uint32_t* px, int32_t w, int32_t h, const std::string& line, int32_t x, int32_t top, uint32_t rgb);
// The width in pixels of a line (UTF-8) as TextViewRender draws it.
int32_t TextViewWidth(const std::string& line);
// The line under a pixel row (-1 above the first).
inline int TextViewLineAt(int32_t y) { return y < kTextViewMargin ? -1 : (y - kTextViewMargin) / kTextViewLineHeight; }

// What a person did in a text window.
struct TextWindowEvent {
  enum Kind : uint8_t { Close, Press, Wheel, Key } kind = Close;
  int32_t x = 0, y = 0;  // Press: the client pixel; Wheel: y > 0 away from the user
  int32_t clicks = 0;    // Press: 2 for a double-click
  int32_t key = 0;       // Key: the key as SDL numbers it (a press)
};

class TextWindow {
 public:
  // A shown window at (x, y) of w x h with the title; null when it cannot be
  // made (no SDL video).
  static std::unique_ptr<TextWindow> Create(const char* titleUtf8, int32_t x, int32_t y, int32_t w, int32_t h);
  ~TextWindow();
  TextWindow(const TextWindow&) = delete;
  TextWindow& operator=(const TextWindow&) = delete;
  // Draws the lines and shows them.
  void Show(const std::vector<std::string>& lines);
  // The window's id in the windowing system (events of it are its own).
  uint32_t Id() const;
  // The oldest event of the window not yet taken (the close box, a left
  // press, the wheel, a key press). False when there is none.
  bool TakeEvent(TextWindowEvent* out);
  // True while the window has the keyboard.
  bool HasKeyboard() const;
  // True while the given SDL window has it.
  static bool HasKeyboard(void* sdlWindow);
  // The client size now.
  void Size(int* w, int* h) const;
  // Where the window is now (client area's top-left on the desktop) and its
  // client size, as a person may have moved and sized it. x and y are left
  // alone (false) where the system does not tell windows where they are (Wayland).
  bool Placement(int* x, int* y, int* w, int* h) const;
  // Gives the keyboard to another window of the program (an SDL window) and
  // raises it: a text window that appears does not keep it.
  static void GiveKeyboard(void* sdlWindow);

 private:
  TextWindow() = default;
  void* window_ = nullptr;
  void* renderer_ = nullptr;
  void* texture_ = nullptr;
  int32_t w_ = 0, h_ = 0;
  std::vector<uint32_t> pixels_;
  // Events are noted as the system queues them (the window thread's pump, or
  // any thread that pushes one), so the list has its own lock.
  static int Watch(void* self, union SDL_Event* event);
  std::mutex eventsMutex_;
  std::vector<TextWindowEvent> events_;
  uint32_t id_ = 0;
};

}  // namespace plat
