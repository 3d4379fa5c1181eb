// Test hooks of the Direct3D layer: pixel readback, forced device loss, the headless switch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "d3d9/d3d9.h"

namespace d3dtest {

// Pixels of a surface, top row first, four bytes R, G, B, A per pixel.
struct Image {
  UINT width = 0;
  UINT height = 0;
  std::vector<std::uint8_t> rgba;

  // 0xAARRGGBB of pixel (x, y); 0 outside the image.
  DWORD At(UINT x, UINT y) const;
};

// Reads a surface: a render target, a texture level, the back buffer or a depth-less offscreen
// surface. Returns an empty image when the surface cannot be read.
Image ReadSurface(IDirect3DSurface9* surface);
// Level 0 of a texture.
Image ReadTexture(IDirect3DTexture9* texture, UINT level = 0);
// Back buffer 0 of a device as it stands (before or after Present).
Image ReadBackBuffer(IDirect3DDevice9* device);
// The last frame Present handed on.
Image LastPresentedFrame(IDirect3DDevice9* device);

// Waits until GL has carried out every command the device has given so far, so that a benchmark
// times a frame to its end rather than to the moment its commands were queued.
void FinishFrame(IDirect3DDevice9* device);

// Makes TestCooperativeLevel report D3DERR_DEVICELOST for the next `lost_calls` calls, then
// D3DERR_DEVICENOTRESET until the device is Reset.
void ForceDeviceLost(IDirect3DDevice9* device, int lost_calls);

// Forces headless operation (EGL surfaceless, virtual presentation) for devices created
// afterwards, whatever the environment says. Must be called before the first device exists to
// choose the GL context kind.
void SetHeadless(bool headless);
bool IsHeadless();

// The number of draw calls that reached GL, and those skipped because their counts did not fit
// their buffers, since the device was created.
std::uint64_t DrawCount(IDirect3DDevice9* device);
std::uint64_t SkippedDrawCount(IDirect3DDevice9* device);

// Live default-pool resources (render-target textures, surfaces, buffers) of all devices.
int LiveDefaultPoolObjects();

// What the live textures, surfaces and buffers of all devices hold, in every pool.
struct ResourceBytes {
  int objects = 0;                // textures, colour and depth surfaces, vertex and index buffers
  std::uint64_t pixelBytes = 0;   // their pixels decoded at their formats: every texture level,
                                  // render target, back buffer and depth surface
  std::uint64_t heldPixelBytes = 0;  // those of them held now, by GL or a CPU copy (a target
                                     // not drawn yet, or a texture not used yet, holds none)
  std::uint64_t bufferBytes = 0;  // the lengths of the vertex and index buffers
  std::uint64_t cpuBytes = 0;     // CPU copies held now (pixels, buffers, a read-back frame)
  std::uint64_t glBytes = 0;      // storage given to GL (textures, renderbuffers, buffers and
                                  // the presented frame's copy)
};
ResourceBytes LiveResourceBytes();

// Textures larger than this many texels fail with D3DERR_OUTOFVIDEOMEMORY (0 = no limit).
// The environment ORVALIS_TEXEL_BUDGET sets the same at start.
void SetTexelBudget(std::uint64_t texels);

// Writes every `every`th presented frame as <folder>/frame_<NNNNNN>.png (an empty folder stops
// it); the environment ORVALIS_FRAME_DIR and ORVALIS_FRAME_EVERY set the same at start.
void SetFrameOutput(const std::string& folder, unsigned every);

}  // namespace d3dtest
