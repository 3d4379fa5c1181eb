// The layout most drawing tests start from: the layer over the whole screen with a picture
// stretched over it, so that on a target of the picture's size picture pixels are target pixels.
#pragma once

#include "d3d9/d3d9.h"
#include "shell/picture_layer.h"
#include "shell/render_context.h"

namespace test_layer {

// Lays the layer out full screen with `picture` (w x h; null draws no texture) in Stretch and
// sets its render states.
inline void StretchPicture(QM_2D_Light& layer, IDirect3DTexture9* picture, UINT w, UINT h) {
  TextureInfo info;
  info.Assign(picture, w, h);
  layer.PictureQuad().info = info;
  layer.PictureQuad().SetTexture(info);
  TexQuad full;
  full.SetFullScreen();
  layer.Layout(full);
  layer.SetPicPos(kPicPosStretch);
  layer.SetRenderStates();
}

}  // namespace test_layer
