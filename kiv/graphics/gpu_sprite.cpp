// Sprite drawing on the hardware back end and the effects: the raster wave
// (a program, or the distortion grid when the program is not loaded), the
// radial blur and the plain draw, on one sprite or on the whole scene.
#include <new>

#include "gpu_backend.h"
#include "platform/log.h"

using plat::GfxEffectParam;
using plat::GfxFilter;
using plat::GfxProgram;
using plat::GfxState;
using plat::GfxTex;
using plat::GfxVertex;

namespace {

// The current draw target's side sizes.
void TargetSize(const KivD3DDevice* d, int32_t* sw, int32_t* sh) {
  if (d->drawingIntoTarget) {
    *sw = *sh = d->tempSide;
  } else {
    *sw = d->sceneW;
    *sh = d->sceneH;
  }
}

GfxTex CurrentTarget(const KivD3DDevice* d) { return d->drawingIntoTarget ? d->temp : d->scene; }

}  // namespace

void KivD3DTargetStates(KivD3DDevice* d) {
  d->state.blend = plat::GfxBlend{};
  d->state.stage = plat::GfxStage::Modulate;
}

void KivD3DSetBlendMode(KivD3DDevice* d, int32_t mode) {
  plat::GfxStage stage;
  d->state.blend = KivD3DBlendState(mode, &stage);
  d->state.stage = stage;
}

int KivD3DSpriteDraw(KivD3DDevice* d, KivTexture* t, KivSpriteDrawParams* p) {
  if (!d || !t || !p) return 0;
  int32_t tw = 0, th = 0;
  GfxTex tex = KivD3DTextureUse(d, t, &tw, &th);
  if (!tex) return 0;
  int32_t sw, sh;
  TargetSize(d, &sw, &sh);
  KivD3DSetBlendMode(d, p->blend);
  GfxVertex q[4];
  KivMatrix world;
  KivD3DSpriteGeometry(p, sw, sh, d->screenW, d->screenH, tw, th, q, &world);
  const KivMatrix wvp = KivMatMultiply(world, KivD3DViewProjection(p->perspective != 0, &d->view));
  d->state.address = p->addressMode == 1 ? plat::GfxAddress::Wrap : plat::GfxAddress::Clamp;
  switch (d->spriteFilter) {
    case 0: d->state.filter = GfxFilter::None; break;
    case 1: d->state.filter = GfxFilter::Point; break;
    case 2:
      d->state.filter = (p->scaleX != 1.0f || p->scaleY != 1.0f) ? GfxFilter::Linear : GfxFilter::Point;
      break;
    default: break;
  }
  if (p->fxParams) {
    KivFxEffectApply(d, q, wvp, tex, tw, th, p->fxKind, p->fxParams);
  } else {
    GfxState s = d->state;
    s.program = GfxProgram::Fixed;
    d->dev->DrawStrip(q, wvp, tex, s);
  }
  // Back to the default blend states (and the modulating stage after mode 11).
  if (p->blend != 1) KivD3DTargetStates(d);
  return 1;
}

int KivD3DEffectDraw(KivD3DDevice* d, KivTexture* t, const float pos[3], const KivRect& src, const float scale[2],
                     const float rot[3], uint32_t colour) {
  KivSpriteDrawParams p{};
  p.x = pos[0];
  p.y = pos[1];
  p.z = pos[2];
  p.rotX = rot[0];
  p.rotY = rot[1];
  p.rotZ = rot[2];
  p.scaleX = scale[0];
  p.scaleY = scale[1];
  p.src = src;
  p.colour = colour;
  p.blend = 1;
  p.rotResolution = 512.0f;
  return KivD3DSpriteDraw(d, t, &p);
}

int KivFxEffectLoad(KivD3DDevice* d) {
  KivFxEffectRelease(d);
  d->fx = new (std::nothrow) KivFxEffect;
  if (!d->fx) {
    plat::Log(plat::LogLevel::Error, "Memory Allocate Error : Load Effect \n");
    return -1;
  }
  // Every GL 3.3 device runs shader model 3 programs.
  d->fx->vsLevel = 0x1 | 0x10 | 0x80;
  d->fx->psLevel = 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x80;
  KivFxGridInit(&d->fx->grid, d->sceneW > 0 ? d->sceneW : 1, d->sceneH > 0 ? d->sceneH : 1);
  if (d->presentFlags & 4u) {
    struct {
      GfxProgram program;
      uint32_t bit;
      const char* error;
    } const effects[] = {{GfxProgram::Plain, 1, "Load Effect Error : KIV3D_EFFECT_TYPE_DRAW"},
                         {GfxProgram::Raster, 2, "Load Effect Error : KIV3D_EFFECT_TYPE_RASTER"},
                         {GfxProgram::RadialBlur, 4, "Load Effect Error : KIV3D_EFFECT_TYPE_RADIAL_BLUE"}};
    for (const auto& e : effects) {
      if (d->dev->HasProgram(e.program)) d->fx->loaded |= e.bit;
      else plat::Log(plat::LogLevel::Info, "%s", e.error);
    }
  }
  return 0;
}

void KivFxEffectRelease(KivD3DDevice* d) {
  delete d->fx;
  d->fx = nullptr;
}

namespace {

// KivFxEffectApply; *viaGrid tells that the grid drew the result straight
// into the target that was current before the call.
int Apply(KivD3DDevice* d, const GfxVertex q[4], const KivMatrix& wvp, GfxTex tex, int32_t w, int32_t h,
          int32_t kind, const float* params, GfxTex back, bool* viaGrid) {
  *viaGrid = false;
  if (!d || !d->fx) return 0;
  const float zero[3] = {0, 0, 0};
  const float* p = params ? params : zero;
  GfxState s = d->state;
  switch (kind) {
    case 0: {
      if (!(d->fx->loaded & 1u)) return 0;
      s.program = GfxProgram::Plain;
      d->dev->DrawStrip(q, wvp, tex, s);
      return 1;
    }
    case 1: {
      if (d->fx->loaded & 2u) {
        // The program reproduces the grid's wave, so it takes the grid's size.
        const GfxEffectParam ps[5] = {{"offset", 1, {p[0], 0, 0, 0}},
                                      {"undulate_x", 1, {p[1], 0, 0, 0}},
                                      {"undulate_y", 1, {p[2], 0, 0, 0}},
                                      {"grid_columns", 1, {static_cast<float>(d->fx->grid.columns), 0, 0, 0}},
                                      {"grid_rows", 1, {static_cast<float>(d->fx->grid.rows), 0, 0, 0}}};
        s.program = GfxProgram::Raster;
        s.params = ps;
        s.paramCount = 5;
        d->dev->DrawStrip(q, wvp, tex, s);
        return 1;
      }
      // The grid: the quad into effect target 0, then the target drawn back
      // through the displaced grid. The grid covers the whole target in clip
      // space, so it is drawn with identity transforms.
      if (!d->effect[0]) return 0;
      if (d->drawingIntoTarget) {
        // The effect targets have the scene's size, not the temporary
        // target's: in the target list the sprite is drawn without the wave.
        s.program = GfxProgram::Fixed;
        d->dev->DrawStrip(q, wvp, tex, s);
        return 1;
      }
      *viaGrid = true;
      d->dev->SetTarget(d->effect[0]);
      d->dev->Clear(0x00000000u);
      s.program = GfxProgram::Fixed;
      d->dev->DrawStrip(q, wvp, tex, s);
      d->dev->SetTarget(back);
      KivFxGridBuild(&d->fx->grid, p[0], p[1], p[2]);
      GfxState gs = d->state;
      gs.program = GfxProgram::Fixed;
      d->dev->DrawGrid(d->fx->grid.vertices.data(), static_cast<int32_t>(d->fx->grid.vertices.size()),
                       d->fx->grid.indices.data(), static_cast<int32_t>(d->fx->grid.indices.size()),
                       KivMatIdentity(), d->effect[0], gs);
      return 1;
    }
    case 2: {
      if (!(d->fx->loaded & 4u)) return 0;
      const GfxEffectParam ps[5] = {{"g_TextureWidth", 1, {static_cast<float>(w), 0, 0, 0}},
                                    {"g_TextureHeight", 1, {static_cast<float>(h), 0, 0, 0}},
                                    {"offset_x", 1, {p[1], 0, 0, 0}},
                                    {"offset_y", 1, {p[2], 0, 0, 0}},
                                    {"level", 1, {p[0], 0, 0, 0}}};
      s.program = GfxProgram::RadialBlur;
      s.params = ps;
      s.paramCount = 5;
      d->dev->DrawStrip(q, wvp, tex, s);
      return 1;
    }
    default: return 1;
  }
}

}  // namespace

int KivFxEffectApply(KivD3DDevice* d, const GfxVertex q[4], const KivMatrix& wvp, GfxTex tex, int32_t w, int32_t h,
                     int32_t kind, const float* params) {
  bool viaGrid;
  return d ? Apply(d, q, wvp, tex, w, h, kind, params, CurrentTarget(d), &viaGrid) : 0;
}

void KivD3DScreenQuad(const KivD3DDevice* d, uint32_t colour, GfxVertex q[4]) {
  const float SW = static_cast<float>(d->sceneW), SH = static_cast<float>(d->sceneH);
  const float W = static_cast<float>(d->screenW), H = static_cast<float>(d->screenH);
  const float x = W / SW, y = H / SH;
  const float u0 = (static_cast<float>((d->sceneW - d->screenW) / 2) + 0.5f) / SW, u1 = u0 + (W - 0.5f) / SW;
  const float v0 = (static_cast<float>((d->sceneH - d->screenH) / 2) + 0.5f) / SH, v1 = v0 + (H - 0.5f) / SH;
  q[0] = GfxVertex{-x, y, 0, colour, u0, v0};
  q[1] = GfxVertex{x, y, 0, colour, u1, v0};
  q[2] = GfxVertex{-x, -y, 0, colour, u0, v1};
  q[3] = GfxVertex{x, -y, 0, colour, u1, v1};
}

void KivFxEffectDraw(KivD3DDevice* d, int32_t kind, const float* params) {
  if (!d || !d->scene || !d->effect[0]) return;
  GfxVertex q[4];
  KivD3DScreenQuad(d, 0xFFFFFFFFu, q);
  const KivMatrix id = KivMatIdentity();
  const bool wasTarget = d->drawingIntoTarget;
  d->drawingIntoTarget = false;
  KivD3DTargetStates(d);
  d->dev->SetTarget(d->effect[0]);
  d->dev->Clear(0x00000000u);
  bool viaGrid = false;
  Apply(d, q, id, d->scene, d->sceneW, d->sceneH, kind, params, d->scene, &viaGrid);
  d->dev->SetTarget(d->scene);
  // The grid has already drawn the displaced scene back into the scene target
  // (copying effect target 0 again would undo it).
  if (!viaGrid) {
    GfxState s = d->state;
    s.program = GfxProgram::Fixed;
    d->dev->DrawStrip(q, id, d->effect[0], s);
  }
  d->drawingIntoTarget = wasTarget;
  if (wasTarget) d->dev->SetTarget(d->temp);
}
