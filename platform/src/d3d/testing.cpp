// Test hooks of the Direct3D layer.
#include "testing/d3d_testing.h"

#include "device.h"
#include "formats.h"
#include "gl_context.h"

namespace d3dimpl {
// The signature must match the definition's exactly: another parameter type would declare a
// separate overload, and the mistake would show only at link time.
void SetTexelBudgetValue(std::uint64_t texels);
}

namespace d3dtest {

using d3dimpl::AsSurface;
using d3dimpl::Device;
using d3dimpl::Surface;
using d3dimpl::Texture;

// Packs the stored R, G, B, A bytes as 0xAARRGGBB, so bytes 10 20 30 FF (hex) give 0xFF102030. A
// position outside the image gives 0, the same value as a transparent black pixel.
DWORD Image::At(UINT x, UINT y) const {
  if (x >= width || y >= height || rgba.size() < static_cast<size_t>(width) * height * 4) return 0;
  // Rows are packed, without padding: in an image 4 wide, pixel (1, 2) starts at byte (2 * 4 + 1)
  // * 4 = 36.
  const std::uint8_t* p = rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
  return (static_cast<DWORD>(p[3]) << 24) | (static_cast<DWORD>(p[0]) << 16) | (static_cast<DWORD>(p[1]) << 8) | p[2];
}

// A null or depth surface, or one without CPU bytes, gives an empty image, not an error.
Image ReadSurface(IDirect3DSurface9* surface) {
  Image img;
  Surface* s = AsSurface(surface);
  if (!s || s->kind() == Surface::Kind::kDepth) return img;
  Texture::Level* lv = s->CpuLevel();
  if (!lv || lv->bytes.empty()) return img;
  img.width = lv->width;
  img.height = lv->height;
  img.rgba.assign(static_cast<size_t>(lv->width) * lv->height * 4, 0);
  D3DFORMAT f = s->Format();
  std::vector<float> row(static_cast<size_t>(lv->width) * 4);
  std::vector<std::uint8_t> blocks;
  // Block formats are decoded as a whole image because one block covers several rows. The decoder
  // writes blue first, so red and blue change places in the copy.
  if (d3dimpl::InfoOf(f).kind == d3dimpl::FormatClass::kBlock) {
    std::vector<std::uint8_t> bgra(img.rgba.size());
    d3dimpl::DecodeBlocks(f, lv->bytes.data(), lv->width, lv->height, bgra.data());
    for (size_t i = 0; i + 3 < bgra.size(); i += 4) {
      img.rgba[i] = bgra[i + 2];
      img.rgba[i + 1] = bgra[i + 1];
      img.rgba[i + 2] = bgra[i];
      img.rgba[i + 3] = bgra[i + 3];
    }
    return img;
  }
  // Other formats pass through four floats a pixel. The source advances by its pitch, which can be
  // wider than the pixels, while the result is packed at width * 4 bytes a row.
  for (UINT y = 0; y < lv->height; ++y) {
    d3dimpl::DecodeRow(f, lv->bytes.data() + static_cast<size_t>(y) * lv->pitch, lv->width, row.data());
    std::vector<std::uint8_t> out(static_cast<size_t>(lv->width) * 4);
    // A8B8G8R8 lies in memory as R, G, B, A, the order At reads.
    d3dimpl::EncodeRow(D3DFMT_A8B8G8R8, row.data(), lv->width, out.data());
    std::copy(out.begin(), out.end(), img.rgba.begin() + static_cast<std::ptrdiff_t>(y) * lv->width * 4);
  }
  return img;
}

Image ReadTexture(IDirect3DTexture9* texture, UINT level) {
  IDirect3DSurface9* s = nullptr;
  if (!texture || FAILED(texture->GetSurfaceLevel(level, &s))) return {};
  Image img = ReadSurface(s);
  // GetSurfaceLevel handed out a reference, which must be given back once the pixels are copied.
  s->Release();
  return img;
}

Image ReadBackBuffer(IDirect3DDevice9* device) {
  IDirect3DSurface9* s = nullptr;
  if (!device || FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &s))) return {};
  Image img = ReadSurface(s);
  s->Release();
  return img;
}

Image LastPresentedFrame(IDirect3DDevice9* device) {
  Image img;
  // The cast gives null for a null device as well as for another implementation's, so both end in
  // an empty image.
  auto* d = dynamic_cast<Device*>(device);
  if (!d) return img;
  img.rgba = d->LastFrame(&img.width, &img.height);
  return img;
}

void FinishFrame(IDirect3DDevice9* device) {
  // glFinish needs a current context, so one is ensured first; it then blocks until the GL
  // commands issued so far are complete.
  if (dynamic_cast<Device*>(device) == nullptr || !d3dimpl::EnsureContext(nullptr)) return;
  glFinish();
}

// A count of 3 sets lost_calls to 3 and clears not_reset; a count of 0 or less sets lost_calls to
// 0 and raises not_reset at once.
void ForceDeviceLost(IDirect3DDevice9* device, int lost_calls) {
  auto* d = dynamic_cast<Device*>(device);
  if (!d) return;
  d->lost_calls = lost_calls > 0 ? lost_calls : 0;
  d->not_reset = lost_calls <= 0;
}

void SetHeadless(bool headless) { d3dimpl::ForceHeadless(headless); }
bool IsHeadless() { return d3dimpl::HeadlessMode(); }

std::uint64_t DrawCount(IDirect3DDevice9* device) {
  auto* d = dynamic_cast<Device*>(device);
  return d ? d->draws : 0;
}

std::uint64_t SkippedDrawCount(IDirect3DDevice9* device) {
  auto* d = dynamic_cast<Device*>(device);
  return d ? d->skipped : 0;
}

int LiveDefaultPoolObjects() { return d3dimpl::DefaultPoolCount(); }

ResourceBytes LiveResourceBytes() {
  const d3dimpl::ResourceTally t = d3dimpl::TallyLiveResources();
  ResourceBytes b;
  b.objects = t.objects;
  b.pixelBytes = t.pixelBytes;
  b.heldPixelBytes = t.heldPixelBytes;
  b.bufferBytes = t.bufferBytes;
  b.cpuBytes = t.cpuBytes;
  b.glBytes = t.glBytes;
  return b;
}

void SetTexelBudget(std::uint64_t texels) { d3dimpl::SetTexelBudgetValue(texels); }

}  // namespace d3dtest

#include "../base/frame_writer.h"

void d3dtest::SetFrameOutput(const std::string& folder, unsigned every) {
  platform::frames::SetFrameOutput(folder, every);
}
