// Sprite transitions: a handle whose render node cross-fades an outgoing
// sprite into an incoming one, drawn by either back end.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "effect_internal.h"
#include "gpu_backend.h"
#include "gpu_frame.h"
#include "kiv_memory.h"
#include "kiv_time.h"
#include "pixel_kernels.h"

// Cross-fades one sprite into another from inside a render list. Setting a handle inserts a node
// whose callback, TransitionDraw, turns the clock into a progress value and a DrawRecord (Params),
// then hands that record to the software or the hardware drawing path. Both paths can fall back on
// Mix, which blends the two pictures in CPU memory using buffers at file scope that all handles
// share, so two draws must not overlap. The state becomes 2 during a draw, not by a timer, and the
// node stays in the list until the handle is cancelled, set again or released. A cancelled handle
// is zeroed and can be set again.
struct KivTransition {
  int32_t kind;
  int32_t state;  // 0 idle, 1 running, 2 done
  KivRenderList* list;
  KivSprite* incoming;
  KivSprite* outgoing;
  int32_t unused;
  uint32_t duration;
  uint32_t start;
};

namespace {

// One part of the draw record: the sprite's software draw record, its
// hardware one, and the texture's picture size.
struct Part {
  // While this is false, sprite is null and the two records must not be drawn; the draw functions
  // test it first.
  bool present = false;
  const KivSprite* sprite = nullptr;
  KivSoftSpriteDrawParams soft;
  KivSpriteDrawParams gpu{};
};

struct DrawRecord {
  Part in, out;
  // Progress from 0 to 1. Mix takes its colour weight from it, while the faded alphas already sit
  // in the parts' colours.
  float p = 0.0f;
};

// The mixed picture of the software cross-fade.
std::vector<uint32_t> g_mix;
std::vector<uint32_t> g_rowIn, g_rowOut;  // one row of each picture at the blend width
// Owned here: replaced when the mix changes size and freed by KivTransitionRelease.
KivTexture* g_mixTexture = nullptr;  // the hardware back end draws the same mix

int32_t Alpha(uint32_t colour) { return static_cast<int32_t>(colour >> 24); }
uint32_t WithAlpha(uint32_t colour, int32_t a) {
  return (colour & 0x00FFFFFFu) | (static_cast<uint32_t>(a & 0xFF) << 24);
}

// Fills the records of both back ends, since the choice between them comes later. The colour is
// set after the parameters are fetched, so that the faded alpha replaces the sprite's own.
void FillPart(Part* part, const KivSprite* s, uint32_t colour) {
  part->present = true;
  part->sprite = s;
  KivSoftSpriteParams(s, &part->soft);
  part->soft.colour = colour;
  KivGpuSpriteParams(s, 0, nullptr, &part->gpu);
  part->gpu.colour = colour;
}

// The frame's progress and draw record; false when nothing is drawn.
bool Params(KivTransition* h, DrawRecord* r) {
  // Unsigned arithmetic, so a clock that wraps past zero still gives the right difference. Start
  // 1000, now 1250 and duration 500 give 250 and p = 0.5. A start later than now wraps to a large
  // number, is cut to the duration and counts as finished.
  const uint32_t elapsed = std::min(KivtimeGetTime() - h->start, h->duration);
  // Set before the visibility tests below, so a fade between hidden sprites still reaches its end.
  if (elapsed == h->duration) h->state = 2;
  const float p = h->duration == 0 ? 1.0f : static_cast<float>(elapsed) / static_cast<float>(h->duration);
  r->p = p;
  KivSprite* in = h->incoming;
  KivSprite* out = h->outgoing;
  if (in) {
    if (!in->visible || !in->texture) return false;
    const int32_t A = Alpha(in->colour);
    // With both sprites present the incoming alpha A is shared out and the outgoing sprite's own
    // alpha is not used. A = 200 at p = 0.25 gives 50 to the incoming part and 150 to the outgoing
    // one; subtracting keeps the sum at A despite the rounding.
    const int32_t ain = static_cast<int32_t>(static_cast<float>(A) * p);
    FillPart(&r->in, in, WithAlpha(in->colour, ain));
    if (out) {
      if (!out->visible || !out->texture) return false;
      // With no duration p is 1, so the incoming part already has its full alpha and is drawn
      // alone.
      if (h->duration == 0) return true;
      FillPart(&r->out, out, WithAlpha(out->colour, A - ain));
      const KivRect ri = in->rect, ro = out->rect;
      // The outgoing part is centred on the incoming one, whatever its own position: 200 wide over
      // 100 wide moves it 50 to the right, and a wider outgoing picture moves it left.
      const int32_t dx = ((ri.right - ri.left) - (ro.right - ro.left)) >> 1;
      const int32_t dy = ((ri.bottom - ri.top) - (ro.bottom - ro.top)) >> 1;
      r->out.soft.x = r->in.soft.x + dx;
      r->out.soft.y = r->in.soft.y + dy;
      r->out.gpu.x = r->in.gpu.x + static_cast<float>(dx);
      r->out.gpu.y = r->in.gpu.y + static_cast<float>(dy);
    }
    return true;
  }
  if (!out || !out->visible || !out->texture) return false;
  // An outgoing sprite alone fades from its own alpha down to 0.
  const int32_t a = static_cast<int32_t>(static_cast<float>(Alpha(out->colour)) * (1.0f - p));
  FillPart(&r->out, out, WithAlpha(out->colour, a));
  return true;
}

// The software cross-fade of two pictures of one height into g_mix: the
// blend width, and the incoming picture's offset in it.
bool Mix(const DrawRecord& r, int32_t* width, int32_t* height, int32_t* inOffset) {
  const KivTexture* ti = r.in.sprite->texture;
  const KivTexture* to = r.out.sprite->texture;
  // Rows are paired one to one, so pictures of different heights are refused and the caller draws
  // two parts instead.
  if (ti->height != to->height) return false;
  const KivRect ri = r.in.sprite->rect;
  const int32_t wi = std::clamp(ri.right - ri.left, 0, kKivTextureMaxSide), wo = to->width;
  const int32_t bw = std::max(wi, wo), h = ti->height;
  if (bw <= 0 || h <= 0) return false;
  // Both pictures are centred in the wider width, so at least one offset is 0. Widths 100 and 60
  // give bw = 100, oi = 0 and oo = 20.
  const int32_t oi = (bw - wi) >> 1, oo = (bw - wo) >> 1;
  try {
    // Old contents need no clearing, because the loop below writes all bw pixels of all h rows.
    g_mix.resize(static_cast<size_t>(bw) * static_cast<size_t>(h));
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The incoming picture's colour weight, 0 to 255; p = 0.5 gives 127.
  const uint32_t c = static_cast<uint32_t>(static_cast<int32_t>(r.p * 255.0f)) & 0xFFu;
  const uint32_t inA = static_cast<uint32_t>(Alpha(r.in.soft.colour)), outA = static_cast<uint32_t>(Alpha(r.out.soft.colour));
  const uint32_t* pi = ti->slot->pixels.data();
  const uint32_t* po = to->slot->pixels.data();
  const int32_t pitchI = ti->slot->width, pitchO = to->slot->width;
  // Columns of each picture inside the blend width (the incoming one also
  // inside its texture); each row is laid out at the blend width with zeros
  // around the narrower picture, then mixed.
  const int32_t ni = std::min(wi, ti->width);
  try {
    // Zeroed once, not per row: each copy lands on the same columns, so the margins stay zero
    // through the loop.
    g_rowIn.assign(static_cast<size_t>(bw), 0u);
    g_rowOut.assign(static_cast<size_t>(bw), 0u);
  } catch (const std::bad_alloc&) {
    return false;
  }
  uint32_t* mix = g_mix.data();
  for (int32_t y = 0; y < h; ++y) {
    if (ni > 0) std::memcpy(g_rowIn.data() + oi, pi + static_cast<ptrdiff_t>(y) * pitchI, static_cast<size_t>(ni) * 4);
    std::memcpy(g_rowOut.data() + oo, po + static_cast<ptrdiff_t>(y) * pitchO, static_cast<size_t>(wo) * 4);
    KivCrossFadeRow(mix + static_cast<ptrdiff_t>(y) * bw, g_rowIn.data(), g_rowOut.data(), bw, c, inA, outA);
  }
  *width = bw;
  *height = h;
  *inOffset = oi;
  return true;
}

void SoftDraw(KivSoftDevice* dev, DrawRecord& r) {
  if (!r.out.present || !r.in.present) {
    KivSoftSpriteDraw(dev, r.in.present ? r.in.soft : r.out.soft);
    return;
  }
  int32_t bw = 0, h = 0, oi = 0;
  // Mix also fails on an empty size or when memory runs out, with the same fallback. The outgoing
  // part goes first so that the incoming one lies on top.
  if (!Mix(r, &bw, &h, &oi)) {
    // Pictures of different heights: both parts with their own alphas.
    KivSoftSpriteDraw(dev, r.out.soft);
    KivSoftSpriteDraw(dev, r.in.soft);
    return;
  }
  KivSoftBlit b;
  // The mix may be wider than the incoming picture; moving left by oi keeps that picture where it
  // would stand alone.
  b.x = r.in.soft.x - oi;
  b.y = r.in.soft.y;
  b.scaleX = r.in.soft.scaleX;
  b.scaleY = r.in.soft.scaleY;
  b.rotation = r.in.soft.rotation;
  // The fade is already in the mixed pixels' alpha, so the draw itself must be opaque or it would
  // be applied twice.
  b.colour = r.in.soft.colour | 0xFF000000u;
  b.src = KivRect{0, 0, bw, h};
  const int32_t mode = (r.in.soft.blend == 2 || r.in.soft.blend == 3) ? r.in.soft.blend : kKivSoftAlpha;
  KivSoftDraw(dev->current, g_mix.data(), bw, h, b, mode, &dev->work);
}

// One part drawn into the current effect target, replacing its pixels.
void DrawPartReplacing(KivD3DDevice* d, const Part& part, const KivSpriteDrawParams& shape) {
  int32_t tw = 0, th = 0;
  const plat::GfxTex tex = KivD3DTextureUse(d, part.sprite->texture, &tw, &th);
  if (!tex) return;
  KivSpriteDrawParams p = shape;
  plat::GfxVertex q[4];
  KivMatrix world;
  KivD3DSpriteGeometry(&p, d->sceneW, d->sceneH, d->screenW, d->screenH, tw, th, q, &world);
  plat::GfxState s = d->state;
  // One and Zero copy the sprite's colour and alpha unblended; the mixing with the scene is left
  // to the final draw.
  s.blend = plat::GfxBlend{true, plat::GfxBlendOp::Add, plat::GfxFactor::One, plat::GfxFactor::Zero};
  s.stage = plat::GfxStage::Modulate;
  s.program = plat::GfxProgram::Fixed;
  s.filter = (d->spriteFilter == 2 && (p.scaleX != 1.0f || p.scaleY != 1.0f)) ? plat::GfxFilter::Linear
             : d->spriteFilter == 0                                          ? plat::GfxFilter::None
                                                                              : plat::GfxFilter::Point;
  d->dev->DrawStrip(q, KivMatMultiply(world, KivD3DViewProjection(false, &d->view)), tex, s);
}

// The cross-fade through the effect targets: the outgoing part into target
// 1, the scene's colours (alpha 0) and the incoming part into target 0, then
// both composed over the scene in one draw.
bool GpuCrossFade(KivD3DDevice* d, DrawRecord& r) {
  // Tested before any target is changed, so the caller can fall back with the device state
  // untouched.
  if (!d->effect[0] || !d->effect[1] || d->drawingIntoTarget || !d->dev->HasProgram(plat::GfxProgram::CrossFade))
    return false;
  // Both parts take the incoming sprite's scale and rotations; no shear, no perspective.
  auto shape = [&](const Part& part) {
    KivSpriteDrawParams p = part.gpu;
    p.scaleX = r.in.gpu.scaleX;
    p.scaleY = r.in.gpu.scaleY;
    p.rotX = r.in.gpu.rotX;
    p.rotY = r.in.gpu.rotY;
    p.rotZ = r.in.gpu.rotZ;
    p.rotResolution = r.in.gpu.rotResolution;
    p.shearX = p.shearY = 0.0f;
    p.perspective = 0;
    p.fxKind = 0;
    p.fxParams = nullptr;
    return p;
  };
  const KivMatrix id = KivMatIdentity();
  d->dev->SetTarget(d->effect[1]);
  d->dev->Clear(0x00000000u);
  DrawPartReplacing(d, r.out, shape(r.out));
  d->dev->SetTarget(d->effect[0]);
  plat::GfxVertex q[4];
  // White with alpha 0, modulated with the scene, keeps the scene's colours but clears their
  // alpha, so pixels outside the incoming sprite carry no coverage.
  KivD3DScreenQuad(d, 0x00FFFFFFu, q);
  plat::GfxState fill = d->state;
  fill.blend = plat::GfxBlend{true, plat::GfxBlendOp::Add, plat::GfxFactor::One, plat::GfxFactor::Zero};
  fill.stage = plat::GfxStage::Modulate;
  fill.program = plat::GfxProgram::Fixed;
  fill.filter = plat::GfxFilter::Point;
  fill.alphaTest = false;
  d->dev->DrawStrip(q, id, d->scene, fill);
  DrawPartReplacing(d, r.in, shape(r.in));
  // The scene becomes the target again only after it has been read as a texture for target 0.
  d->dev->SetTarget(d->scene);
  KivD3DScreenQuad(d, 0xFFFFFFFFu, q);
  const int32_t outA = Alpha(r.out.gpu.colour), inA = Alpha(r.in.gpu.colour);
  KivD3DSetBlendMode(d, outA == 0 ? r.in.gpu.blend : r.out.gpu.blend);
  plat::GfxState s = d->state;
  s.filter = plat::GfxFilter::Point;
  // At either end of the fade one alpha is 0, and the other part's target is drawn alone without
  // the two-texture program.
  if (outA == 0 || inA == 0) {
    s.program = plat::GfxProgram::Fixed;
    d->dev->DrawStrip(q, id, outA == 0 ? d->effect[0] : d->effect[1], s);
  } else {
    s.program = plat::GfxProgram::CrossFade;
    s.texture2 = d->effect[1];
    d->dev->DrawStrip(q, id, d->effect[0], s);
  }
  KivD3DTargetStates(d);
  return true;
}

// The hardware cross-fade. Where the effect targets cannot serve (the target
// list draws into a target of another size), the software mix is drawn as a
// texture with the incoming part's transforms (the pictures of different
// heights as two parts).
void GpuDraw(KivD3DDevice* d, DrawRecord& r) {
  if (!r.out.present || !r.in.present) {
    Part& part = r.in.present ? r.in : r.out;
    KivD3DSpriteDraw(d, part.sprite->texture, &part.gpu);
    return;
  }
  if (GpuCrossFade(d, r)) return;
  int32_t bw = 0, h = 0, oi = 0;
  if (!Mix(r, &bw, &h, &oi)) {
    KivD3DSpriteDraw(d, r.out.sprite->texture, &r.out.gpu);
    KivD3DSpriteDraw(d, r.in.sprite->texture, &r.in.gpu);
    return;
  }
  // The texture is kept from frame to frame while the size holds. If creation fails the pointer
  // stays null, this frame draws nothing and the next one tries again.
  if (!g_mixTexture || g_mixTexture->width != bw || g_mixTexture->height != h) {
    KivTextureRelease(g_mixTexture);
    g_mixTexture = KivTextureCreate(bw, h, "&Transition");
    if (!g_mixTexture) return;
  }
  std::copy(g_mix.begin(), g_mix.begin() + static_cast<ptrdiff_t>(bw) * h, KivTexturePixels(g_mixTexture));
  // The back end uploads its copy when the generation has changed; without this it could go on
  // showing an earlier frame's mix.
  KivTextureTouch(g_mixTexture);
  KivSpriteDrawParams p = r.in.gpu;
  p.x -= static_cast<float>(oi);
  p.src = KivRect{0, 0, bw, h};
  p.colour |= 0xFF000000u;
  KivD3DSpriteDraw(d, g_mixTexture, &p);
}

int TransitionDraw(void* renderer, void* data) {
  auto* h = static_cast<KivTransition*>(data);
  if (!h) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return 0;
  }
  // Other kinds draw nothing and, as Params is not called, stay in state 1.
  if (h->kind == 1) {
    DrawRecord r;
    if (Params(h, &r)) {
      if (KivD3DDevice* gpu = KivGpuActive()) GpuDraw(gpu, r);
      else if (auto* dev = static_cast<KivSoftDevice*>(renderer)) SoftDraw(dev, r);
    }
  }
  KivSetLastError(KIV_ERROR_SUCCESS);
  return 1;
}

// A sprite already in a list sorts by its node's priority, otherwise by its own.
int32_t NodeKey(const KivSprite* s) { return s->node ? s->node->priority : s->priority; }

}  // namespace

KivTransition* KivSpriteCreateTransitionHandle(void) {
  // Zeroed memory is the idle state: state 0 and no list, which KivSpriteCancelTransition rejects.
  auto* h = static_cast<KivTransition*>(KivMemoryAlloc(sizeof(KivTransition), KIV_MEM_ZERO));
  if (!h) {
    KivSetLastError(KIV_ERROR_ACCESS_DENIED);
    return nullptr;
  }
  KivSetLastError(KIV_ERROR_SUCCESS);
  return h;
}

int KivSpriteSetTransition(KivRenderList* list, KivSprite* incoming, KivSprite* outgoing, int32_t kind,
                           uint32_t start, uint32_t duration, KivTransition* h) {
  if (!h) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return 0;
  }
  // Takes the old node out of its list and releases the previous outgoing sprite, even if this
  // call then fails.
  if (h->state != 0) KivSpriteCancelTransition(h);
  if (!incoming && !outgoing) {
    KivSetLastError(KIV_ERROR_INVALID_FUNCTION);
    return 0;
  }
  KivRenderNode* node = nullptr;
  if (incoming) {
    node = outgoing ? KivRenderInsertNext(list, h, &TransitionDraw, NodeKey(incoming), incoming)
                    : KivRenderInsert(list, h, &TransitionDraw, NodeKey(incoming));
  } else {
    node = KivRenderInsertNext(list, h, &TransitionDraw, NodeKey(outgoing), outgoing);
  }
  // The fields are filled in after this test, so a failed insertion leaves the handle idle.
  if (!node) return 0;  // no list, or no memory (last error set)
  h->start = start;
  h->state = 1;
  h->list = list;
  h->incoming = incoming;
  h->kind = kind;
  h->duration = duration;
  h->unused = -1;
  h->outgoing = outgoing;
  if (incoming) incoming->transitionMark = kind;
  if (outgoing) outgoing->transitionMark = kind;
  KivSetLastError(KIV_ERROR_SUCCESS);
  return 1;
}

// 3 stands for a null handle.
int KivSpriteGetTransitionState(KivTransition* h) { return h ? h->state : 3; }

int KivSpriteCancelTransition(KivTransition* h) {
  if (!h || !h->list) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return 0;
  }
  if (h->incoming) h->incoming->transitionMark = 0;
  // Reaching state 2 does not release the outgoing sprite; that happens here, so a finished fade
  // still has to be cancelled, set again or released.
  if (h->outgoing) KivSpriteRelease(h->list, h->outgoing);
  // The node holds h as its data and the list pointer is read from h, so removal comes before the
  // handle is zeroed.
  KivRenderRemoveLocked(h->list, h);
  *h = KivTransition{};
  KivSetLastError(KIV_ERROR_SUCCESS);
  return 1;
}

int KivSpriteReleaseTransitionHandle(KivTransition* h) {
  if (!h) {
    KivSetLastError(KIV_ERROR_INVALID_HANDLE);
    return 0;
  }
  // Finished fades are cancelled too, since their node is still in the list and would be called
  // with freed memory.
  if (h->state != 0) KivSpriteCancelTransition(h);
  KivMemoryFree(h);
  KivSetLastError(KIV_ERROR_SUCCESS);
  return 1;
}

void KivTransitionRelease() {
  KivTextureRelease(g_mixTexture);
  g_mixTexture = nullptr;
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
  std::vector<uint32_t>().swap(g_mix);
}

// w is the incoming row and a the outgoing one; c weights the incoming colours and 255 - c the
// outgoing.
void KivCrossFadeRowPlain(uint32_t* dst, const uint32_t* w, const uint32_t* a, int32_t n, uint32_t c, uint32_t inA,
                          uint32_t outA) {
  for (int32_t x = 0; x < n; ++x) {
    const uint32_t wp = w[x], ap = a[x];
    const uint32_t wa = wp >> 24, aa = ap >> 24;
    uint32_t v;
    if (wa == 0 && aa == 0) {
      v = 0;
    } else if (aa == 0 || wa == 0) {
      // One picture only: its colour.
      const uint32_t alpha = (wa * c + aa * (255 - c)) >> 8;
      // The transparent picture adds 0 to the sum, so alpha follows c alone and inA and outA play
      // no part: wa = 255 with c = 127 gives 126.
      v = ((wa ? wp : ap) & 0x00FFFFFFu) | (alpha << 24);
    } else {
      v = 0;
      for (int sh = 0; sh < 24; sh += 8) {
        // The weights add up to 255 but the shift divides by 256, so results fall slightly low:
        // 200 over 100 at c = 127 gives 38200 >> 8 = 149, and 255 over 255 gives 254.
        const uint32_t cw = (wp >> sh) & 0xFF, ca = (ap >> sh) & 0xFF;
        v |= ((ca * (255 - c) + cw * c) >> 8) << sh;
      }
      // Each term is rounded down separately: inA = 127 and outA = 128 over opaque pixels give 126
      // + 127 = 253.
      v |= (((inA * wa) / 256 + (outA * aa) / 256) & 0xFFu) << 24;
    }
    dst[x] = v;
  }
}

void KivCrossFadeRow(uint32_t* dst, const uint32_t* w, const uint32_t* a, int32_t n, uint32_t c, uint32_t inA,
                     uint32_t outA) {
  // Both forms take the same arguments, so a change to the weights in one needs its counterpart in
  // the other, or fades will differ between machines.
  if (KivPixUseSimd()) KivCrossFadeRowSimd(dst, w, a, n, c, inA, outA);
  else KivCrossFadeRowPlain(dst, w, a, n, c, inA, outA);
}
