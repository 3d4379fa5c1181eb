/*
 * Keeps the drawing state in plain file-level variables without checks, locking or reference
 * counting, so whoever switches units must keep the device alive and set the matching size and
 * scale too.
 */
#include "model/render_device.h"

namespace {
IDirect3DDevice9* g_device = nullptr;
int g_backBufferWidth = 0;
int g_backBufferHeight = 0;
int g_offscreenScale = 3;
}  // namespace

IDirect3DDevice9* GetCurrentDevice() { return g_device; }
void SetCurrentDevice(IDirect3DDevice9* device) { g_device = device; }
int BackBufferWidth() { return g_backBufferWidth; }
int BackBufferHeight() { return g_backBufferHeight; }
void SetBackBufferSize(int width, int height) {
  g_backBufferWidth = width;
  g_backBufferHeight = height;
}
int OffscreenScale() { return g_offscreenScale; }
void SetOffscreenScale(int scale) { g_offscreenScale = scale; }
