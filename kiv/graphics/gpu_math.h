// The arithmetic of the hardware back end, as pure functions: left-handed
// row-vector matrices, render-target sizes, the display rectangle of the
// aspect modes, the present quad, the sprite quad and its world matrix, the
// blend-mode table and the distortion grid. No device calls; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "kiv_sprite.h"
#include "platform/gpu/gfx.h"

using KivMatrix = plat::GfxMatrix;

KivMatrix KivMatIdentity();
// a then b (row vectors: p * a * b).
KivMatrix KivMatMultiply(const KivMatrix& a, const KivMatrix& b);
KivMatrix KivMatTranslation(float x, float y, float z);
KivMatrix KivMatScaling(float x, float y, float z);
// Left-handed rotations by `a` radians (positive z turns +x toward +y).
KivMatrix KivMatRotationX(float a);
KivMatrix KivMatRotationY(float a);
KivMatrix KivMatRotationZ(float a);
KivMatrix KivMatOrthoLH(float w, float h, float zn, float zf);
KivMatrix KivMatPerspectiveFovLH(float fovy, float aspect, float zn, float zf);
KivMatrix KivMatLookAtLH(const float eye[3], const float at[3], const float up[3]);

// A back end's camera (KivCameraLookAt): the eye, the target and the up
// vector of the view every sprite is drawn through. The default stands 5
// units before the screen's plane (z = 0), looking straight at it.
struct KivCamera {
  float eye[3] = {0, 0, -5}, at[3] = {0, 0, 0}, up[3] = {0, 1, 0};
};
bool KivCameraIsDefault(const KivCamera& c);
KivMatrix KivCameraView(const KivCamera& c);
// A point through a matrix: out = (x, y, z, 1) * m (4 components).
void KivMatApplyForTests(const KivMatrix& m, float x, float y, float z, float out[4]);

// Scene target side for a logical screen: each side rounded up to a power of
// two when `pow2`, then the larger of the two (the target is square).
int32_t KivD3DSceneTargetSide(int32_t w, int32_t h, bool pow2);
// Temporary target side: the larger side through the table 800->1024,
// 1024/1280/1440/1680->2048, 1920/2048->2560, 2560->3840, else the next power of two.
int32_t KivD3DTempTargetSide(int32_t w, int32_t h);
int32_t KivNextPow2(int32_t v);

// The display rectangle. Windowed: (0, 0, winW, winH). Full screen on a
// monitor of mw x mh: mode 0 stretch, 1 contain, 2 centred 1:1, 3 cover.
// False (rectangle unchanged, "SetAspectRect : Invalid Prameter" logged) for
// any other mode in full screen.
bool KivD3DAspectRect(bool windowed, int32_t winW, int32_t winH, int32_t mw, int32_t mh, int32_t w, int32_t h,
                      int32_t mode, KivRect* out);
// The present quad for display rectangle r, scene target sw x sh and logical
// screen w x h: top-left, top-right, bottom-right, bottom-left.
void KivD3DPresentQuad(const KivRect& r, int32_t sw, int32_t sh, int32_t w, int32_t h, plat::GfxTVertex q[4]);
// The windowed present sampler filter: point when the window equals the
// screen, else linear when presentFilter > 1, else `current`.
int32_t KivD3DPresentSamplerFilter(int32_t winW, int32_t winH, int32_t w, int32_t h, int32_t presentFilter,
                                   int32_t current);

// Blend states of a sprite blend mode (modes outside 1..11 are mode 1).
plat::GfxBlend KivD3DBlendState(int32_t mode, plat::GfxStage* stage);

// What a sprite draw needs from its record.
struct KivSpriteDrawParams {
  float x, y, z;
  float rotX, rotY, rotZ;
  float scaleX, scaleY;
  KivRect src;
  uint32_t colour;
  int32_t blend;
  int32_t centreX, centreY;  // the sprite's (negated) centre offset
  int32_t fxKind;            // 0 none (or plain), 1 raster, 2 radial blur
  const float* fxParams;     // three floats, or null: no effect
  int32_t addressMode;       // 1 wrap, else clamp
  float shearX, shearY;      // 1/512 turn
  uint32_t perspective;
  float rotResolution;
};

// The sprite quad (triangle strip: top-left, top-right, bottom-left,
// bottom-right) and its world matrix on a sw x sh target holding a w x h
// logical screen, for a texture of tw x th allocated pixels. x and y of `p`
// are moved by -0.5 (the half-pixel alignment), as the record keeps them.
void KivD3DSpriteGeometry(KivSpriteDrawParams* p, int32_t sw, int32_t sh, int32_t w, int32_t h, int32_t tw,
                          int32_t th, plat::GfxVertex q[4], KivMatrix* world);
// View (the camera's; null: the default camera's look-at from (0, 0, -5))
// times projection (ortho 2 x 2, near 1, far 1000; or perspective pi/2 scaled
// by (5, 5, 1)).
KivMatrix KivD3DViewProjection(bool perspective, const KivMatrix* view = nullptr);

// The distortion grid over a sw x sh target: C = sw / 16 + 2 columns and
// R = (sh >> 4) + 2 rows of vertices; 32-bit indices (C x R may pass 65536).
struct KivFxGrid {
  int32_t columns = 0, rows = 0;
  std::vector<plat::GfxVertex> vertices;
  std::vector<uint32_t> indices;
};
// Builds the base grid. False for sizes under 1.
bool KivFxGridInit(KivFxGrid* g, int32_t sw, int32_t sh);
// Rewrites the vertex positions for offset a, wave x b and wave y c.
void KivFxGridBuild(KivFxGrid* g, float a, float b, float c);
