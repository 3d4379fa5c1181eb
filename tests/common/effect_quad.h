// Drawing helpers of the tests that stand in for a layer: a pixel view of the target and the
// whole target drawn with each pass of an effect.
#pragma once

#include "d3d9/d3d9.h"
#include "d3dx9/d3dx9.h"
#include "engine/quad_mesh.h"

namespace test_draw {

// Identity world and view, a projection of w x h pixels with y downwards, and the viewport
// over them.
inline void ApplyPixelView(IDirect3DDevice9* dev, int w, int h) {
  D3DXMATRIX id, proj;
  D3DXMatrixIdentity(&id);
  D3DXMatrixOrthoOffCenterLH(&proj, 0, static_cast<float>(w), static_cast<float>(h), 0, -1, 1);
  dev->SetTransform(D3DTS_WORLD, &id);
  dev->SetTransform(D3DTS_VIEW, &id);
  dev->SetTransform(D3DTS_PROJECTION, &proj);
  D3DVIEWPORT9 vp{0, 0, static_cast<DWORD>(w), static_cast<DWORD>(h), 0.0f, 1.0f};
  dev->SetViewport(&vp);
}

// A white quad over (0, 0)-(w, h), drawn once for each of the effect's passes.
inline void DrawQuadWithEffectPasses(IDirect3DDevice9* dev, ID3DXEffect* effect, float w, float h) {
  PCTQuad q;
  q.Set(0, 0, w, h, 0, 0xFFFFFFFFu);
  UINT n = 0;
  effect->Begin(&n, 0);
  for (UINT i = 0; i < n; ++i) {
    effect->BeginPass(i);
    dev->SetFVF(DX_V::PCT::FVF);
    const WORD idx[6] = {0, 1, 2, 2, 1, 3};
    dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, idx, D3DFMT_INDEX16, q.v, sizeof(DX_V::PCT));
    effect->EndPass();
  }
  effect->End();
}

}  // namespace test_draw
