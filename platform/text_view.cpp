// Text windows for the debug views (see text_view.h).
#include "platform/text_view.h"

#include <SDL.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include FT_FREETYPE_H

namespace plat {
namespace {

constexpr int kPixelSize = 14;
constexpr int kLineHeight = kTextViewLineHeight;
constexpr int kMargin = kTextViewMargin;
constexpr size_t kMaxEvents = 256;

struct Font {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  bool ok = false;
};

// Held by the drawing and measuring functions for their whole use of the face: FT_Load_Char
// overwrites the face's one glyph slot, so two threads would read each other's glyphs.
std::mutex g_fontMutex;

Font& TheFont() {
  // Runs once; if no font is found, ok stays false and later calls do not look again.
  static Font f = [] {
    Font font;
    std::string path;
    // Each fontconfig object is destroyed however this ends (the path's copy may throw).
    using Pattern = std::unique_ptr<FcPattern, void (*)(FcPattern*)>;
    std::unique_ptr<FcConfig, void (*)(FcConfig*)> cfg(FcInitLoadConfigAndFonts(), &FcConfigDestroy);
    if (cfg) {
      Pattern pat(FcNameParse(reinterpret_cast<const FcChar8*>("monospace:lang=ja")), &FcPatternDestroy);
      if (pat) {
        // Both substitutions have to come before the match, which expects a completed pattern.
        FcConfigSubstitute(cfg.get(), pat.get(), FcMatchPattern);
        FcDefaultSubstitute(pat.get());
        FcResult r;
        Pattern m(FcFontMatch(cfg.get(), pat.get(), &r), &FcPatternDestroy);
        // file points into m, so the path is copied while m still lives.
        FcChar8* file = nullptr;
        if (m && FcPatternGetString(m.get(), FC_FILE, 0, &file) == FcResultMatch && file)
          path = reinterpret_cast<const char*>(file);
      }
    }
    if (!path.empty() && FT_Init_FreeType(&font.lib) == 0) {
      if (FT_New_Face(font.lib, path.c_str(), 0, &font.face) == 0 &&
          FT_Set_Pixel_Sizes(font.face, 0, kPixelSize) == 0)
        font.ok = true;
    }
    return font;
  }();
  return f;
}

// The next code point of UTF-8 text (U+FFFD for a bad sequence).
uint32_t NextCodePoint(const std::string& s, size_t* i) {
  // Needs *i inside the text. At least this byte is consumed, so loops over the text end even on
  // bad input.
  const auto c = static_cast<uint8_t>(s[(*i)++]);
  if (c < 0x80) return c;
  int n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  if (!n) return 0xFFFD;
  // The lead byte keeps 5, 4 or 3 bits: E3 81 82 has n = 2, mask 0x0F, and goes 3, 0xC1, 0x3042.
  uint32_t cp = c & (0x3F >> n);
  for (int k = 0; k < n; ++k) {
    // The byte that breaks the sequence is not consumed; it starts the next code point.
    if (*i >= s.size() || (static_cast<uint8_t>(s[*i]) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (static_cast<uint8_t>(s[(*i)++]) & 0x3F);
  }
  return cp;
}

}  // namespace

namespace {

// One line at pen x with its baseline at `baseline` (the font lock held).
void DrawLine(Font& font, uint32_t* px, int32_t w, int32_t h, const std::string& line, int32_t x, int32_t baseline,
              uint32_t rgb) {
  int pen = x;
  for (size_t i = 0; i < line.size() && pen < w;) {
    const uint32_t cp = NextCodePoint(line, &i);
    // i has already moved on, so a glyph that fails is left out and takes no width.
    if (FT_Load_Char(font.face, cp, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot gs = font.face->glyph;
    const FT_Bitmap& bm = gs->bitmap;
    for (unsigned r = 0; r < bm.rows; ++r) {
      // bitmap_top counts upward from the baseline and y downward: baseline 30 and top 10 put the
      // first row at 20.
      const int y = baseline - gs->bitmap_top + static_cast<int>(r);
      if (y < 0 || y >= h) continue;
      for (unsigned c = 0; c < bm.width; ++c) {
        const int gx = pen + gs->bitmap_left + static_cast<int>(c);
        if (gx < 0 || gx >= w) continue;
        const uint32_t a = bm.buffer[r * static_cast<unsigned>(bm.pitch) + c];
        if (!a) continue;
        uint32_t& p = px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(gx)];
        uint32_t out = 0xFF000000u;
        for (int s = 0; s < 24; s += 8) {
          const uint32_t bg = (p >> s) & 255, fg = (rgb >> s) & 255;
          // Mixes by coverage: 0xE8 on 0 at a = 128 gives 232 * 128 / 255 = 116; a = 255 gives the
          // text colour exactly.
          out |= ((bg * (255 - a) + fg * a) / 255) << s;
        }
        p = out;
      }
    }
    // The advance is in 64ths of a pixel: 448 moves the pen by 7.
    pen += static_cast<int>(gs->advance.x >> 6);
  }
}

}  // namespace

bool TextViewRender(const std::vector<std::string>& lines, int32_t w, int32_t h, std::vector<uint32_t>* pixels) {
  // Filled before the checks, so a caller that ignores false, as Show does, still gets a plain
  // background of the right size.
  pixels->assign(static_cast<size_t>(std::max(w, 0)) * std::max(h, 0), kTextViewBackground);
  if (w <= 0 || h <= 0) return false;
  std::lock_guard<std::mutex> g(g_fontMutex);
  Font& font = TheFont();
  if (!font.ok) return false;
  int baseline = kMargin + kPixelSize;
  for (const std::string& line : lines) {
    // baseline - kPixelSize is the line's top; a line that starts above the bottom edge is drawn
    // and clipped per pixel.
    if (baseline - kPixelSize >= h) break;
    DrawLine(font, pixels->data(), w, h, line, kMargin, baseline, 0xE8E8E8u);
    baseline += kLineHeight;
  }
  return true;
}

bool TextViewDrawLine(uint32_t* px, int32_t w, int32_t h, const std::string& line, int32_t x, int32_t top, uint32_t rgb) {
  if (!px || w <= 0 || h <= 0) return false;
  std::lock_guard<std::mutex> g(g_fontMutex);
  Font& font = TheFont();
  if (!font.ok) return false;
  DrawLine(font, px, w, h, line, x, top + kPixelSize, rgb);
  return true;
}

int32_t TextViewWidth(const std::string& line) {
  std::lock_guard<std::mutex> g(g_fontMutex);
  Font& font = TheFont();
  if (!font.ok) return 0;
  int32_t pen = 0;
  for (size_t i = 0; i < line.size();) {
    const uint32_t cp = NextCodePoint(line, &i);
    // Adds the advances DrawLine would use, without rendering; both skip a failed glyph, so width
    // and drawing agree.
    if (FT_Load_Char(font.face, cp, FT_LOAD_DEFAULT) != 0) continue;
    pen += static_cast<int32_t>(font.face->glyph->advance.x >> 6);
  }
  return pen;
}

std::unique_ptr<TextWindow> TextWindow::Create(const char* titleUtf8, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!SDL_WasInit(SDL_INIT_VIDEO) || w <= 0 || h <= 0) return nullptr;
  // A tool window of the program: no task-bar entry; where the system honours
  // it, showing it does not take the keyboard (GiveKeyboard hands it back where not).
  SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "1");
  SDL_Window* win = SDL_CreateWindow(titleUtf8, x, y, w, h,
                                     SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_UTILITY | SDL_WINDOW_SKIP_TASKBAR);
  // Hints hold for the whole process, so this one is put back on success and failure alike;
  // windows made later would otherwise inherit it.
  SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "0");
  if (!win) return nullptr;
  SDL_Renderer* r = SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE);
  if (!r) {
    SDL_DestroyWindow(win);
    return nullptr;
  }
  std::unique_ptr<TextWindow> tw(new TextWindow);
  tw->window_ = win;
  tw->renderer_ = r;
  tw->id_ = SDL_GetWindowID(win);
  // Comes after id_ is set, because Watch can run from here on and compares it. SDL keeps the raw
  // pointer, so the destructor has to take the watch off.
  SDL_AddEventWatch(&TextWindow::Watch, tw.get());
  return tw;
}

// SDL calls this while an event is being added to its queue, on the thread that adds it, hence the
// lock below. The result of a watch is ignored, and the event stays in the queue for the program's
// own loop.
int TextWindow::Watch(void* self, SDL_Event* event) {
  auto* tw = static_cast<TextWindow*>(self);
  const SDL_Event& e = *event;
  TextWindowEvent ev;
  switch (e.type) {
    case SDL_WINDOWEVENT:
      if (e.window.windowID != tw->id_ || e.window.event != SDL_WINDOWEVENT_CLOSE) return 1;
      ev.kind = TextWindowEvent::Close;
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.windowID != tw->id_ || e.button.button != SDL_BUTTON_LEFT) return 1;
      ev.kind = TextWindowEvent::Press;
      ev.x = e.button.x;
      ev.y = e.button.y;
      ev.clicks = e.button.clicks;
      break;
    case SDL_MOUSEWHEEL:
      if (e.wheel.windowID != tw->id_) return 1;
      ev.kind = TextWindowEvent::Wheel;
      // Undoes a system's reversed scrolling, so that the sign of y means the same for both.
      ev.y = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
      break;
    case SDL_KEYDOWN:
      if (e.key.windowID != tw->id_) return 1;
      ev.kind = TextWindowEvent::Key;
      ev.key = e.key.keysym.sym;
      break;
    default:
      return 1;
  }
  std::lock_guard<std::mutex> g(tw->eventsMutex_);
  // When events are not taken, the oldest 256 are kept and new ones dropped.
  if (tw->events_.size() < kMaxEvents) tw->events_.push_back(ev);
  return 1;
}

bool TextWindow::TakeEvent(TextWindowEvent* out) {
  std::lock_guard<std::mutex> g(eventsMutex_);
  if (events_.empty()) return false;
  *out = events_.front();
  events_.erase(events_.begin());
  return true;
}

bool TextWindow::HasKeyboard() const { return HasKeyboard(window_); }
// Without the null test, a null argument would match when SDL reports no focused window.
bool TextWindow::HasKeyboard(void* sdlWindow) { return sdlWindow && SDL_GetKeyboardFocus() == sdlWindow; }

void TextWindow::Size(int* w, int* h) const {
  *w = *h = 0;
  if (window_) SDL_GetWindowSize(static_cast<SDL_Window*>(window_), w, h);
}

bool TextWindow::Placement(int* x, int* y, int* w, int* h) const {
  Size(w, h);
  if (!window_) return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  // Wayland does not tell a program where its window is. The size is filled in by then; x and y
  // stay untouched.
  if (driver && std::strcmp(driver, "wayland") == 0) return false;
  SDL_GetWindowPosition(static_cast<SDL_Window*>(window_), x, y);
  return true;
}

void TextWindow::GiveKeyboard(void* sdlWindow) {
  auto* w = static_cast<SDL_Window*>(sdlWindow);
  if (!w || !(SDL_GetWindowFlags(w) & SDL_WINDOW_SHOWN)) return;
  SDL_RaiseWindow(w);
  SDL_SetWindowInputFocus(w);
}

TextWindow::~TextWindow() {
  // The watch goes first, so no event reaches an object being torn down; then the texture before
  // its renderer, which would destroy it too, and the renderer before its window.
  SDL_DelEventWatch(&TextWindow::Watch, this);
  if (texture_) SDL_DestroyTexture(static_cast<SDL_Texture*>(texture_));
  if (renderer_) SDL_DestroyRenderer(static_cast<SDL_Renderer*>(renderer_));
  if (window_) SDL_DestroyWindow(static_cast<SDL_Window*>(window_));
}

uint32_t TextWindow::Id() const { return window_ ? SDL_GetWindowID(static_cast<SDL_Window*>(window_)) : 0; }

void TextWindow::Show(const std::vector<std::string>& lines) {
  auto* win = static_cast<SDL_Window*>(window_);
  auto* r = static_cast<SDL_Renderer*>(renderer_);
  int w = 0, h = 0;
  SDL_GetWindowSize(win, &w, &h);
  if (w <= 0 || h <= 0) return;
  if (!texture_ || w != w_ || h != h_) {
    if (texture_) SDL_DestroyTexture(static_cast<SDL_Texture*>(texture_));
    texture_ = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    // Stored even if the creation failed; the null texture makes the next call try again.
    w_ = w;
    h_ = h;
    if (!texture_) return;
  }
  TextViewRender(lines, w, h, &pixels_);
  auto* t = static_cast<SDL_Texture*>(texture_);
  SDL_UpdateTexture(t, nullptr, pixels_.data(), w * 4);
  SDL_RenderClear(r);
  SDL_RenderCopy(r, t, nullptr, nullptr);
  SDL_RenderPresent(r);
}

}  // namespace plat
