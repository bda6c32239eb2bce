// Plain windows of text lines for the debug views: the lines are drawn with
// a system font (fontconfig's monospace match for Japanese, through FreeType)
// into a 32-bit picture, which a window of its own shows. Window thread only
// (all SDL video calls stay there).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {

// Draws the lines (UTF-8) into w x h pixels (bytes blue, green, red, alpha):
// light text on a dark background, one line every lineHeight pixels from the
// top; what does not fit is cut. False when no font could be loaded (the
// pixels are then the background only).
bool TextViewRender(const std::vector<std::string>& lines, int32_t w, int32_t h, std::vector<uint32_t>* pixels);
// The background colour of TextViewRender.
constexpr uint32_t kTextViewBackground = 0xFF202428u;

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

 private:
  TextWindow() = default;
  void* window_ = nullptr;
  void* renderer_ = nullptr;
  void* texture_ = nullptr;
  int32_t w_ = 0, h_ = 0;
  std::vector<uint32_t> pixels_;
};

}  // namespace plat
