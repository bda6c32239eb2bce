// The recording device: keeps no pixels, logs every call (one line each) and
// keeps every draw's vertices, matrix and states, so tests can check the
// arithmetic of a draw exactly.
#include <cstdio>
#include <new>

#include "platform/gpu/gfx.h"

namespace plat {
namespace {

// Stands in for a GPU behind the GfxDevice interface. Texture calls keep only sizes and flags, and
// later calls check their ids against that table. SetTarget chooses the target that following
// draws are stamped with. A draw goes through Begin, which copies the state, then takes its
// vertices and adds a StateText line to the log. Tests read both lists through the free functions
// at the end, which cast the device without a check and so accept only one made by
// GfxCreateRecorder.
std::string Num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.9g", v);
  return b;
}

const char* BlendOpName(GfxBlendOp o) {
  // Indexed by the enumerator's value, with no range check: the order must match GfxBlendOp, and a
  // new operation needs a name here.
  static const char* const n[] = {"add", "min", "max", "revsub"};
  return n[static_cast<int>(o)];
}

const char* FactorName(GfxFactor f) {
  static const char* const n[] = {"zero", "one", "srccolour", "srcalpha", "invsrcalpha", "destcolour",
                                  "invdestcolour"};
  return n[static_cast<int>(f)];
}

class Recorder final : public GfxDevice {
 public:
  std::vector<std::string> log;
  std::vector<GfxRecordedDraw> draws;
  struct Tex {
    int32_t w, h;
    bool target, live;
  };
  // Texture id n is entry n - 1, and 0 means no texture (the back buffer as a target). Entries are
  // marked dead, not erased, so ids stay stable and are not reused.
  std::vector<Tex> textures;
  GfxTex current = 0;
  int32_t backW = 0, backH = 0;
  // Countdown to one forced CreateTexture failure; 0 means none is pending. With 3, two calls go
  // through, the third fails, and later ones work again.
  int32_t failIn = 0;

  const char* Name() const override { return "record"; }
  int32_t MaxTextureSize() const override { return 8192; }

  GfxTex CreateTexture(int32_t w, int32_t h, bool target, bool opaque) override {
    // Runs before the size check, so a call with a bad size also uses up one count.
    if (failIn > 0 && --failIn == 0) {
      log.push_back("create-failed " + std::to_string(w) + "x" + std::to_string(h));
      return 0;
    }
    if (w <= 0 || h <= 0 || w > MaxTextureSize() || h > MaxTextureSize()) return 0;
    textures.push_back({w, h, target, true});
    GfxTex id = static_cast<GfxTex>(textures.size());
    log.push_back("create " + std::to_string(id) + " " + std::to_string(w) + "x" + std::to_string(h) +
                  (target ? " target" : "") + (opaque ? " opaque" : ""));
    return id;
  }
  void ReleaseTexture(GfxTex t) override {
    if (t == 0 || t > textures.size() || !textures[t - 1].live) return;
    textures[t - 1].live = false;
    log.push_back("release " + std::to_string(t));
  }
  // The pixels are not read; only the id and pitch reach the log.
  bool Upload(GfxTex t, const uint32_t*, int32_t pitch) override {
    if (t == 0 || t > textures.size() || !textures[t - 1].live) return false;
    log.push_back("upload " + std::to_string(t) + " pitch " + std::to_string(pitch));
    return true;
  }
  bool ResizeBackBuffer(int32_t w, int32_t h) override {
    if (w <= 0 || h <= 0) return false;
    backW = w;
    backH = h;
    log.push_back("backbuffer " + std::to_string(w) + "x" + std::to_string(h));
    return true;
  }
  bool SetTarget(GfxTex t) override {
    if (t != 0 && (t > textures.size() || !textures[t - 1].live || !textures[t - 1].target)) return false;
    current = t;
    log.push_back("target " + std::to_string(t));
    return true;
  }
  void Clear(uint32_t argb) override {
    char b[40];
    std::snprintf(b, sizeof b, "clear %08X", argb);
    log.push_back(b);
  }
  bool ReadBack(GfxTex t, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t* dst, int32_t pitch) override {
    int32_t tw = t ? (t <= textures.size() && textures[t - 1].live ? textures[t - 1].w : 0) : backW;
    int32_t th = t ? (t <= textures.size() && textures[t - 1].live ? textures[t - 1].h : 0) : backH;
    // Subtracting instead of adding x + w avoids overflow. A dead or unknown texture has size 0,
    // so tw - w is negative and even x = 0 is refused.
    if (!dst || w <= 0 || h <= 0 || pitch < w || x < 0 || y < 0 || x > tw - w || y > th - h) return false;
    // Zeroes w pixels per row and leaves the rest of the pitch untouched. Pitch counts pixels
    // here, not bytes.
    for (int32_t r = 0; r < h; ++r)
      for (int32_t c = 0; c < w; ++c) dst[static_cast<size_t>(r) * pitch + c] = 0;
    log.push_back("readback " + std::to_string(t) + " " + std::to_string(x) + "," + std::to_string(y) + " " +
                  std::to_string(w) + "x" + std::to_string(h));
    return true;
  }

  std::string StateText(const GfxState& s) {
    std::string r = s.blend.enable ? std::string("blend ") + BlendOpName(s.blend.op) + " " +
                                         FactorName(s.blend.src) + " " + FactorName(s.blend.dst)
                                   : std::string("blend off");
    r += s.stage == GfxStage::Modulate ? " modulate" : " select";
    r += s.filter == GfxFilter::Linear ? " linear" : (s.filter == GfxFilter::Point ? " point" : " none");
    r += s.address == GfxAddress::Wrap ? " wrap" : " clamp";
    static const char* const prog[] = {"fixed", "plain", "raster", "radial", "bicubic", "crossfade"};
    r += std::string(" ") + prog[static_cast<int>(s.program)];
    if (s.program == GfxProgram::CrossFade) r += " texture2=" + std::to_string(s.texture2);
    for (int32_t i = 0; i < s.paramCount; ++i) {
      // The first value follows "=", the others a comma: values 1 and 0.5 under the name "k" give
      // " k=1,0.5".
      r += std::string(" ") + s.params[i].name + "=" + Num(s.params[i].v[0]);
      for (int32_t k = 1; k < s.params[i].n; ++k) r += "," + Num(s.params[i].v[k]);
    }
    return r;
  }

  // Shared start of the three draw calls. Pretransformed draws pass a null matrix, and wvp then
  // keeps its initial value.
  GfxRecordedDraw Begin(GfxTex tex, const GfxState& s, const GfxMatrix* wvp) {
    GfxRecordedDraw d{};
    d.state = s;
    d.tex = tex;
    d.target = current;
    if (wvp) d.wvp = *wvp;
    for (int32_t i = 0; i < s.paramCount; ++i)
      d.params.emplace_back(s.params[i].name, std::vector<float>(s.params[i].v, s.params[i].v + s.params[i].n));
    // The copied pointer still refers to the caller's array, which may be gone when a test looks.
    // The values now live in d.params.
    d.state.params = nullptr;
    d.state.paramCount = 0;
    return d;
  }

  void DrawStrip(const GfxVertex v[4], const GfxMatrix& wvp, GfxTex tex, const GfxState& s) override {
    GfxRecordedDraw d = Begin(tex, s, &wvp);
    d.v.assign(v, v + 4);
    draws.push_back(std::move(d));
    // Describes s, not the stored draw, whose parameter list Begin has emptied.
    log.push_back("strip tex " + std::to_string(tex) + " " + StateText(s));
  }
  void DrawPretransformed(const GfxTVertex v[4], GfxTex tex, const GfxState& s) override {
    GfxRecordedDraw d = Begin(tex, s, nullptr);
    d.tv.assign(v, v + 4);
    draws.push_back(std::move(d));
    log.push_back("fan tex " + std::to_string(tex) + " " + StateText(s));
  }
  void DrawGrid(const GfxVertex* v, int32_t vertexCount, const uint32_t* idx, int32_t indexCount,
                const GfxMatrix& wvp, GfxTex tex, const GfxState& s) override {
    // Vertices and indices are copied as given; indices are not checked against vertexCount.
    GfxRecordedDraw d = Begin(tex, s, &wvp);
    d.v.assign(v, v + vertexCount);
    d.idx.assign(idx, idx + indexCount);
    draws.push_back(std::move(d));
    log.push_back("grid " + std::to_string(vertexCount) + " " + std::to_string(indexCount) + " tex " +
                  std::to_string(tex) + " " + StateText(s));
  }
  bool HasProgram(GfxProgram) const override { return true; }
  bool Present(int32_t w, int32_t h) override {
    log.push_back("present " + std::to_string(w) + "x" + std::to_string(h));
    return true;
  }
  void Finish() override {}
};

}  // namespace

// Null when memory runs out.
GfxDevice* GfxCreateRecorder() { return new (std::nothrow) Recorder; }

const std::vector<std::string>& GfxRecorderLog(GfxDevice* dev) { return static_cast<Recorder*>(dev)->log; }

// Empties the two lists only. Textures, the current target, the back buffer size and a pending
// failure carry over, so ids continue from where they were.
void GfxRecorderClear(GfxDevice* dev) {
  static_cast<Recorder*>(dev)->log.clear();
  static_cast<Recorder*>(dev)->draws.clear();
}

const std::vector<GfxRecordedDraw>& GfxRecorderDraws(GfxDevice* dev) { return static_cast<Recorder*>(dev)->draws; }

void GfxRecorderFailCreate(GfxDevice* dev, int32_t n) { static_cast<Recorder*>(dev)->failIn = n; }

}  // namespace plat
