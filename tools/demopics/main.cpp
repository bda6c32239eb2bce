// demopics: draws the demo game's pictures as PNG files.
//
//   demopics OUT_DIR
//
// Backgrounds for the title and the scene, a character standing and sitting in the scene, a button (cells
// one under the other: normal, under the pointer, pressed), a choice item and the message
// window's panel. Everything is drawn from a few shapes, so the game needs no picture of anyone.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/picture.h"
#include "../usage.h"

namespace {

struct Canvas {
  int w, h;
  std::vector<uint32_t> px;
  Canvas(int w_, int h_, uint32_t fill) : w(w_), h(h_), px(size_t(w_) * size_t(h_), fill) {}
  uint32_t& at(int x, int y) { return px[size_t(y) * size_t(w) + size_t(x)]; }
  // Paints ARGB over the pixel (source-over, straight alpha).
  void blend(int x, int y, uint32_t c) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    uint32_t& d = at(x, y);
    const uint32_t sa = c >> 24, da = d >> 24;
    const uint32_t oa = sa + da * (255 - sa) / 255;
    if (oa == 0) {
      d = 0;
      return;
    }
    uint32_t out = oa << 24;
    for (int k = 0; k < 3; k++) {
      const uint32_t sc = (c >> (8 * k)) & 0xFF, dc = (d >> (8 * k)) & 0xFF;
      const uint32_t v = (sc * sa + dc * da * (255 - sa) / 255) / oa;
      out |= (v > 255 ? 255 : v) << (8 * k);
    }
    d = out;
  }
  void rect(int x0, int y0, int x1, int y1, uint32_t c) {
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) blend(x, y, c);
  }
  // A filled ellipse with a one-pixel soft edge.
  void ellipse(double cx, double cy, double rx, double ry, uint32_t c) {
    for (int y = int(cy - ry) - 1; y <= int(cy + ry) + 1; y++)
      for (int x = int(cx - rx) - 1; x <= int(cx + rx) + 1; x++) {
        const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
        const double d = (std::sqrt(dx * dx + dy * dy) - 1.0) * std::min(rx, ry);
        if (d >= 1.0) continue;
        const double cover = d <= 0 ? 1.0 : 1.0 - d;
        const uint32_t a = uint32_t(((c >> 24) & 0xFF) * cover);
        blend(x, y, (a << 24) | (c & 0xFFFFFF));
      }
  }
  bool write(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!plat::PngEncode(px.data(), w, h, true, &bytes)) return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
  }
};

uint32_t Mix(uint32_t a, uint32_t b, double t) {
  uint32_t out = 0;
  for (int k = 0; k < 4; k++) {
    const double va = (a >> (8 * k)) & 0xFF, vb = (b >> (8 * k)) & 0xFF;
    out |= uint32_t(std::lround(va + (vb - va) * t)) << (8 * k);
  }
  return out;
}

void Gradient(Canvas& c, int y0, int y1, uint32_t top, uint32_t bottom) {
  for (int y = y0; y < y1; y++) {
    const uint32_t col = Mix(top, bottom, double(y - y0) / double(y1 - y0));
    for (int x = 0; x < c.w; x++) c.at(x, y) = col;
  }
}

// The night sky of the title, with stars placed by a fixed sequence.
Canvas Title() {
  Canvas c(1280, 720, 0xFF000000u);
  Gradient(c, 0, 720, 0xFF101838u, 0xFF503060u);
  uint32_t seed = 12345;
  for (int i = 0; i < 160; i++) {
    seed = seed * 1103515245u + 12345u;
    const int x = int((seed >> 8) % 1280u);
    seed = seed * 1103515245u + 12345u;
    const int y = int((seed >> 8) % 460u);
    c.ellipse(x, y, 1.5, 1.5, 0xC0FFFFF0u);
  }
  c.ellipse(1040, 140, 60, 60, 0xFFF4F0D0u);
  c.rect(0, 600, 1280, 720, 0xFF181020u);
  return c;
}

// A park: sky, hills, a path, trees and a bench on the right.
Canvas Park() {
  Canvas c(1280, 720, 0xFF000000u);
  Gradient(c, 0, 440, 0xFF78B8F0u, 0xFFD8ECF8u);
  Gradient(c, 440, 720, 0xFF70B050u, 0xFF3C7830u);
  c.ellipse(300, 470, 520, 90, 0xFF88C060u);
  c.ellipse(1000, 480, 460, 80, 0xFF80B858u);
  for (int y = 560; y < 720; y++) c.rect(560 - (y - 560) / 2, y, 720 + (y - 560) / 2, y + 1, 0xFFD8C8A0u);
  for (int t = 0; t < 4; t++) {
    const int x = 120 + t * 330 + (t % 2) * 60;
    c.rect(x - 12, 330, x + 12, 470, 0xFF6A4A30u);
    c.ellipse(x, 300, 90, 80, 0xFF2F7A38u);
    c.ellipse(x - 40, 330, 60, 50, 0xFF38883Fu);
  }
  for (int k = 0; k < 3; k++) c.ellipse(200 + k * 420, 90 + 30 * (k % 2), 90, 28, 0xE0FFFFFFu);
  // The bench: two back rails and the seat on four legs.
  for (int x : {790, 830, 1110, 1150}) c.rect(x, 400, x + 12, 500, 0xFF4A3424u);
  c.rect(770, 400, 1180, 414, 0xFF9A6A40u);
  c.rect(770, 424, 1180, 438, 0xFF9A6A40u);
  c.rect(760, 452, 1190, 470, 0xFFA87448u);
  return c;
}

// The character's collar, neck and head, over her coat.
void Head(Canvas& c) {
  c.rect(140, 300, 260, 340, 0xFF2E4A84u);     // collar
  c.ellipse(200, 250, 34, 40, 0xFFF0D0B8u);    // neck
  c.ellipse(200, 160, 92, 104, 0xFF4A2C20u);   // hair behind
  c.ellipse(200, 175, 76, 86, 0xFFF6DCC6u);    // face
  c.ellipse(200, 110, 86, 50, 0xFF5A3626u);    // fringe
  c.ellipse(172, 180, 9, 12, 0xFF302030u);     // eyes
  c.ellipse(228, 180, 9, 12, 0xFF302030u);
  c.ellipse(200, 225, 14, 5, 0xFFD07070u);     // mouth
}

// The character: a figure in a coat, drawn from ellipses and rectangles on a clear background.
Canvas Mina() {
  Canvas c(400, 600, 0x00000000u);
  c.ellipse(200, 600, 150, 330, 0xFF3A5A9Au);  // coat
  Head(c);
  return c;
}

// A picture at half its size, each pixel the average of four (colours weighted by alpha).
Canvas Half(Canvas& c) {
  Canvas out(c.w / 2, c.h / 2, 0);
  for (int y = 0; y < out.h; y++)
    for (int x = 0; x < out.w; x++) {
      uint32_t a = 0, ch[3] = {0, 0, 0};
      for (int k = 0; k < 4; k++) {
        const uint32_t p = c.at(2 * x + (k & 1), 2 * y + (k >> 1)), pa = p >> 24;
        a += pa;
        for (int j = 0; j < 3; j++) ch[j] += ((p >> (8 * j)) & 0xFF) * pa;
      }
      uint32_t v = (a / 4) << 24;
      for (int j = 0; j < 3; j++) v |= (a ? (ch[j] + a / 2) / a : 0) << (8 * j);
      out.at(x, y) = v;
    }
  return out;
}

// The character sitting on the park's bench, at the bench's distance (half her size in front):
// her coat ends in her lap at the seat's height (220 pixels down the picture), her legs hang
// to the ground.
Canvas MinaSitting() {
  Canvas c(400, 600, 0x00000000u);
  c.ellipse(200, 600, 150, 330, 0xFF3A5A9Au);  // coat
  for (int y = 440; y < c.h; y++)
    for (int x = 0; x < c.w; x++) c.at(x, y) = 0;
  c.rect(146, 450, 184, 560, 0xFF303040u);     // legs
  c.rect(216, 450, 254, 560, 0xFF303040u);
  c.ellipse(160, 562, 28, 12, 0xFF3A2A20u);    // shoes
  c.ellipse(240, 562, 28, 12, 0xFF3A2A20u);
  c.ellipse(200, 446, 146, 30, 0xFF3A5A9Au);   // lap
  Head(c);
  return Half(c);
}

// A framed cell of w x h in colour `fill`, at row `row` of the canvas.
void Cell(Canvas& c, int row, int h, uint32_t fill, uint32_t frame) {
  const int y0 = row * h;
  c.rect(0, y0, c.w, y0 + h, frame);
  c.rect(3, y0 + 3, c.w - 3, y0 + h - 3, fill);
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kUsage = "usage: demopics OUT_DIR   (the folder is made when missing)\n";
  if (ToolHelpAsked(argc, argv)) return ToolUsage(kUsage, true);
  if (argc != 2) return ToolUsage(kUsage, false);
  const std::string out = argv[1];
  std::error_code made;
  std::filesystem::create_directories(out, made);
  if (made) {
    std::fprintf(stderr, "demopics: cannot make %s: %s\n", out.c_str(), made.message().c_str());
    return 1;
  }
  Canvas button(280, 168, 0);
  Cell(button, 0, 56, 0xE0283C68u, 0xFFB0C0E0u);
  Cell(button, 1, 56, 0xF04870B8u, 0xFFFFFFFFu);
  Cell(button, 2, 56, 0xF0204080u, 0xFFFFFFFFu);
  Canvas choice(560, 56, 0);  // one cell: the choice tints it under the pointer
  Cell(choice, 0, 56, 0xE0302838u, 0xFFD0B0D0u);
  Canvas panel(1160, 200, 0);
  Cell(panel, 0, 200, 0xC0101828u, 0xE0A0B0D0u);
  struct {
    const char* name;
    Canvas pic;
  } pics[] = {{"TITLE_BG.png", Title()}, {"PARK_BG.png", Park()}, {"MINA.png", Mina()},
              {"MINA_SIT.png", MinaSitting()},
              {"BUTTON.png", button},    {"CHOICE.png", choice}, {"PANEL.png", panel}};
  for (auto& p : pics) {
    if (!p.pic.write(out + "/" + p.name)) {
      std::fprintf(stderr, "demopics: cannot write %s/%s\n", out.c_str(), p.name);
      return 1;
    }
  }
  return 0;
}
