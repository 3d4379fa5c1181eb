// D3DX textures: pictures decoded (see picture.h) into textures with D3DX's sizing and filter
// rules, surface copies with format conversion and scaling, normal maps, PNG saving.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "crt/wstr.h"
#include "d3dx9/d3dx9tex.h"
#include "formats.h"
#include "../base/frame_writer.h"
#include "picture.h"
#include "resources.h"

namespace {

using d3dimpl::FormatClass;
using d3dimpl::InfoOf;

constexpr UINT kMaxSide = d3dimpl::kMaxPictureSide;
constexpr std::uint64_t kMaxPixels = d3dimpl::kMaxPicturePixels;
// 268435456 bytes, which fits a UINT, so the file loader's cast of the size loses nothing.
constexpr std::uint64_t kMaxFileBytes = 256ull << 20;

// A picture or a surface rectangle as RGBA floats, top row first.
struct FloatImage {
  UINT width = 0, height = 0;
  std::vector<float> px;
  bool is_signed = false;
  // Four floats per pixel, rows packed without padding: pixel (2, 1) of an image 4 wide starts at
  // float (4 + 2) * 4 = 24. The cast widens the product before it can overflow 32 bits.
  float* At(UINT x, UINT y) { return px.data() + (static_cast<size_t>(y) * width + x) * 4; }
  const float* At(UINT x, UINT y) const { return px.data() + (static_cast<size_t>(y) * width + x) * 4; }
};

// Decoded bytes in R, G, B, A order, packed at width * 4 bytes a row. alpha picks the texture
// format when the caller names none.
struct Picture {
  UINT width = 0, height = 0;
  bool alpha = false;
  D3DXIMAGE_FILEFORMAT file_format = D3DXIFF_BMP;
  std::vector<std::uint8_t> rgba;
};

D3DXIMAGE_FILEFORMAT Sniff(const std::uint8_t* p, UINT n) { return d3dimpl::SniffPicture(p, n); }

// The size of a picture without decoding it; false when it cannot be decoded or is too large.
bool PictureInfo(const void* data, UINT size, UINT* w, UINT* h, bool* alpha) {
  d3dimpl::PictureHeader header;
  // The outputs are written only after the header was read, so a failure leaves them as they were.
  if (!d3dimpl::ReadPictureHeader(data, size, &header)) return false;
  *w = header.width;
  *h = header.height;
  *alpha = header.alpha;
  return true;
}

bool Decode(const void* data, UINT size, Picture* out) {
  if (!d3dimpl::DecodePicture(data, size, &out->width, &out->height, &out->alpha, &out->rgba)) return false;
  out->file_format = Sniff(static_cast<const std::uint8_t*>(data), size);
  return true;
}

// Rounds up to a power of two: 300 gives 512, 256 stays and 0 gives 1. The bound at 1 << 30 ends
// the loop before the shift could run out to 0 and never finish; larger values give 1 << 30.
UINT NextPow2(UINT v) {
  UINT p = 1;
  while (p < v && p < (1u << 30)) p <<= 1;
  return p;
}

// Zero and D3DX_DEFAULT round the picture's own side up, so a 300 x 200 picture gets 512 x 256. A
// plain number is returned unchecked; the caller compares it with kMaxSide.
UINT PickSize(UINT requested, UINT image) {
  if (requested == 0 || requested == D3DX_DEFAULT) return NextPow2(image);
  if (requested == D3DX_DEFAULT_NONPOW2 || requested == D3DX_FROM_FILE) return image;
  return requested;
}

// Samples an image at a pixel-space position with bilinear filtering (clamped at the edges).
void Bilinear(const FloatImage& img, float fx, float fy, float* out) {
  // The image must have at least one pixel, since width - 1 would wrap for 0. After the clamp the
  // position is not negative, so the cast below rounds down.
  fx = std::clamp(fx, 0.0f, static_cast<float>(img.width - 1));
  fy = std::clamp(fy, 0.0f, static_cast<float>(img.height - 1));
  UINT x0 = static_cast<UINT>(fx), y0 = static_cast<UINT>(fy);
  // In the last column or row the neighbour is the pixel itself, so nothing outside the image is
  // read.
  UINT x1 = std::min(x0 + 1, img.width - 1), y1 = std::min(y0 + 1, img.height - 1);
  float tx = fx - static_cast<float>(x0), ty = fy - static_cast<float>(y0);
  const float* a = img.At(x0, y0);
  const float* b = img.At(x1, y0);
  const float* c = img.At(x0, y1);
  const float* d = img.At(x1, y1);
  for (int k = 0; k < 4; ++k) {
    // Blends along x in both rows, then between the rows: with tx = 0.25 a step from 0 to 1 gives
    // 0.25.
    float top = a[k] + (b[k] - a[k]) * tx;
    float bot = c[k] + (d[k] - c[k]) * tx;
    out[k] = top + (bot - top) * ty;
  }
}

// Resamples src into a w x h image by the D3DX filter. With D3DX_FILTER_NONE the source is
// copied unscaled to the top-left corner and the rest is transparent black.
FloatImage Resample(const FloatImage& src, UINT w, UINT h, DWORD filter) {
  FloatImage out;
  out.width = w;
  out.height = h;
  out.is_signed = src.is_signed;
  out.px.assign(static_cast<size_t>(w) * h * 4, 0.0f);
  // The low byte names the filter; the flag bits above it, such as mirror and dither, are dropped.
  // D3DX_DEFAULT has all bits set, so it must be tested before the mask is applied.
  DWORD kind = filter == D3DX_DEFAULT ? D3DX_FILTER_TRIANGLE : (filter & 0xFF);
  // At equal size each destination pixel falls exactly on its source pixel, so the filters would
  // give the same as a copy.
  if (kind == D3DX_FILTER_NONE || (w == src.width && h == src.height)) {
    // Goes only as far as both images reach; 16 bytes are one pixel of four floats.
    for (UINT y = 0; y < std::min(h, src.height); ++y)
      for (UINT x = 0; x < std::min(w, src.width); ++x) std::memcpy(out.At(x, y), src.At(x, y), 16);
    return out;
  }
  // Source pixels per destination pixel: 512 into 256 gives 2, and a value below 1 means
  // enlarging.
  float sx = static_cast<float>(src.width) / static_cast<float>(w);
  float sy = static_cast<float>(src.height) / static_cast<float>(h);
  for (UINT y = 0; y < h; ++y) {
    for (UINT x = 0; x < w; ++x) {
      // Pixel centres lie half a pixel in, so the centre is scaled and then moved back. From 2 to
      // 4 pixels, x = 1 gives 1.5 * 0.5 - 0.5 = 0.25; x = 0 gives -0.25, which Bilinear clamps to
      // 0.
      float fx = (static_cast<float>(x) + 0.5f) * sx - 0.5f;
      float fy = (static_cast<float>(y) + 0.5f) * sy - 0.5f;
      if (kind == D3DX_FILTER_POINT) {
        // Takes the source pixel that holds the mapped centre: from 4 to 2 pixels, x = 1 gives 3.
        // The limit keeps a value rounded up to the width inside the image.
        UINT px = std::min(static_cast<UINT>((static_cast<float>(x) + 0.5f) * sx), src.width - 1);
        UINT py = std::min(static_cast<UINT>((static_cast<float>(y) + 0.5f) * sy), src.height - 1);
        std::memcpy(out.At(x, y), src.At(px, py), 16);
      } else if ((kind == D3DX_FILTER_BOX || kind == D3DX_FILTER_TRIANGLE) && sx >= 1.0f && sy >= 1.0f) {
        // Reductions average the source pixels each destination pixel covers.
        UINT x0 = static_cast<UINT>(static_cast<float>(x) * sx), x1 = static_cast<UINT>(static_cast<float>(x + 1) * sx);
        UINT y0 = static_cast<UINT>(static_cast<float>(y) * sy), y1 = static_cast<UINT>(static_cast<float>(y + 1) * sy);
        // Keeps the span at least one pixel wide and within the source, so n is never 0. Spans use
        // whole pixels: from 5 to 2, sx is 2.5 and the spans are columns 0 to 1 and 2 to 4.
        x1 = std::clamp(x1, x0 + 1, src.width);
        y1 = std::clamp(y1, y0 + 1, src.height);
        float acc[4] = {0, 0, 0, 0};
        for (UINT yy = y0; yy < y1; ++yy)
          for (UINT xx = x0; xx < x1; ++xx)
            for (int k = 0; k < 4; ++k) acc[k] += src.At(xx, yy)[k];
        float n = static_cast<float>((x1 - x0) * (y1 - y0));
        for (int k = 0; k < 4; ++k) out.At(x, y)[k] = acc[k] / n;
      } else {
        // Reached by the linear filter, and by box and triangle when either axis grows, even if
        // the other shrinks.
        Bilinear(src, fx, fy, out.At(x, y));
      }
    }
  }
  return out;
}

// A key of 0 means no key. Alpha takes part in the comparison, so the key 0xFF000000 matches
// opaque black but not black with another alpha.
void ApplyColorKey(FloatImage& img, D3DCOLOR key) {
  if (key == 0) return;
  for (UINT y = 0; y < img.height; ++y) {
    for (UINT x = 0; x < img.width; ++x) {
      float* p = img.At(x, y);
      // Rounds to the nearest byte, so a channel that came from byte b as b / 255 compares as b
      // again.
      auto b = [](float v) { return static_cast<DWORD>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
      DWORD argb = (b(p[3]) << 24) | (b(p[0]) << 16) | (b(p[1]) << 8) | b(p[2]);
      if (argb == key) p[0] = p[1] = p[2] = p[3] = 0.0f;
    }
  }
}

// Converts between unsigned [0, 1] and signed [-1, 1] channels (zero at 128).
void ConvertSignedness(FloatImage& img, bool to_signed) {
  if (img.is_signed == to_signed) return;
  for (size_t i = 0; i < img.px.size(); i += 4) {
    // Only red and green change range; blue and alpha keep their values. Going to signed, 0.75
    // becomes 0.5 and 0.5 becomes 0.
    for (int k = 0; k < 2; ++k) {
      float& v = img.px[i + static_cast<size_t>(k)];
      v = to_signed ? v * 2.0f - 1.0f : (v + 1.0f) * 0.5f;
    }
  }
  img.is_signed = to_signed;
}

// Writes an image into a rectangle of a surface in its format.
HRESULT WriteSurface(IDirect3DSurface9* dst, const RECT& r, FloatImage img) {
  // img must already have the size of r, and r must lie inside the surface: the loops run by the
  // image's size and take only the position from r. img is passed by value because its channels
  // are converted in place.
  D3DSURFACE_DESC desc;
  if (FAILED(dst->GetDesc(&desc))) return D3DERR_INVALIDCALL;
  FormatClass kind = InfoOf(desc.Format).kind;
  ConvertSignedness(img, kind == FormatClass::kSigned);
  D3DLOCKED_RECT lr;
  if (kind == FormatClass::kBlock) {
    // Block formats are rewritten whole: the rest of the surface is decoded and kept.
    if (FAILED(dst->LockRect(&lr, nullptr, 0))) return D3DERR_INVALIDCALL;
    // A compressed block covers 4 x 4 pixels and may straddle the edge of r, so it cannot be
    // written in part. The new rows are laid over the decoded surface and all blocks are encoded
    // again.
    std::vector<std::uint8_t> bgra(static_cast<size_t>(desc.Width) * desc.Height * 4);
    d3dimpl::DecodeBlocks(desc.Format, static_cast<const std::uint8_t*>(lr.pBits), desc.Width, desc.Height,
                          bgra.data());
    for (UINT y = 0; y < img.height; ++y) {
      std::vector<std::uint8_t> row(static_cast<size_t>(img.width) * 4);
      // A8R8G8B8 lies in memory as B, G, R, A bytes, the order of the bgra buffer.
      d3dimpl::EncodeRow(D3DFMT_A8R8G8B8, img.At(0, y), img.width, row.data());
      std::memcpy(bgra.data() + ((static_cast<size_t>(r.top) + y) * desc.Width + static_cast<size_t>(r.left)) * 4,
                  row.data(), row.size());
    }
    d3dimpl::EncodeBlocks(desc.Format, bgra.data(), desc.Width, desc.Height, static_cast<std::uint8_t*>(lr.pBits));
    dst->UnlockRect();
    return D3D_OK;
  }
  // Locking with r makes pBits point at the rectangle's top-left pixel, so no offset is added.
  // Pitch is still that of the whole surface.
  if (FAILED(dst->LockRect(&lr, &r, 0))) return D3DERR_INVALIDCALL;
  for (UINT y = 0; y < img.height; ++y) {
    d3dimpl::EncodeRow(desc.Format, img.At(0, y), img.width,
                       static_cast<std::uint8_t*>(lr.pBits) + static_cast<size_t>(y) * static_cast<size_t>(lr.Pitch));
  }
  dst->UnlockRect();
  return D3D_OK;
}

// Reads a rectangle of a surface as floats.
bool ReadSurface(IDirect3DSurface9* src, const RECT& r, FloatImage* out) {
  D3DSURFACE_DESC desc;
  if (FAILED(src->GetDesc(&desc))) return false;
  D3DLOCKED_RECT lr;
  // The whole surface is locked, so the offset of r is added by hand below, unlike in
  // WriteSurface. The caller must have checked r against the surface, as RectOf does.
  if (FAILED(src->LockRect(&lr, nullptr, D3DLOCK_READONLY))) return false;
  out->width = static_cast<UINT>(r.right - r.left);
  out->height = static_cast<UINT>(r.bottom - r.top);
  out->px.assign(static_cast<size_t>(out->width) * out->height * 4, 0.0f);
  FormatClass kind = InfoOf(desc.Format).kind;
  out->is_signed = kind == FormatClass::kSigned;
  if (kind == FormatClass::kBlock) {
    // The rectangle need not begin on a block edge, so the surface is decoded whole and the rows
    // are cut out of it.
    std::vector<std::uint8_t> bgra(static_cast<size_t>(desc.Width) * desc.Height * 4);
    d3dimpl::DecodeBlocks(desc.Format, static_cast<const std::uint8_t*>(lr.pBits), desc.Width, desc.Height,
                          bgra.data());
    for (UINT y = 0; y < out->height; ++y) {
      d3dimpl::DecodeRow(D3DFMT_A8R8G8B8,
                         bgra.data() + ((static_cast<size_t>(r.top) + y) * desc.Width + static_cast<size_t>(r.left)) * 4,
                         out->width, out->At(0, y));
    }
  } else {
    UINT bpp = InfoOf(desc.Format).bytes;
    for (UINT y = 0; y < out->height; ++y) {
      const std::uint8_t* row = static_cast<const std::uint8_t*>(lr.pBits) +
                                (static_cast<size_t>(r.top) + y) * static_cast<size_t>(lr.Pitch) +
                                static_cast<size_t>(r.left) * bpp;
      d3dimpl::DecodeRow(desc.Format, row, out->width, out->At(0, y));
    }
  }
  src->UnlockRect();
  return true;
}

// Null stands for the whole surface. Empty, reversed and overhanging rectangles are refused rather
// than clipped: on an 8 x 8 surface {4, 4, 8, 8} passes and {4, 4, 9, 8} fails. Callers then cast
// the width and height to UINT without a sign check.
bool RectOf(const RECT* r, const D3DSURFACE_DESC& d, RECT* out) {
  RECT full{0, 0, static_cast<LONG>(d.Width), static_cast<LONG>(d.Height)};
  if (!r) {
    *out = full;
    return true;
  }
  if (r->left < 0 || r->top < 0 || r->left >= r->right || r->top >= r->bottom || r->right > full.right ||
      r->bottom > full.bottom)
    return false;
  *out = *r;
  return true;
}

bool ReadFileBytes(LPCWSTR path, std::vector<std::uint8_t>* out) {
  if (!path) return false;
  std::string p = crt::Utf8FromUtf16(std::u16string_view(path, crt::WcsLen(path)));
  std::FILE* f = std::fopen(p.c_str(), "rb");
  if (!f) return false;
  std::vector<std::uint8_t> bytes;
  std::uint8_t buf[65536];
  size_t n;
  bool ok = true;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) {
    // Tested before the bytes are added, so the buffer never holds more than the limit. *out is
    // written only after the whole file was read.
    if (bytes.size() + n > kMaxFileBytes) {
      ok = false;
      break;
    }
    bytes.insert(bytes.end(), buf, buf + n);
  }
  std::fclose(f);
  if (!ok) return false;
  *out = std::move(bytes);
  return true;
}

// Whether the picture goes into the texture's level 0 unscaled, as 8-bit texels with no colour
// key: then its bytes are copied straight (see WritePictureBytes), else through RGBA floats.
bool CopiesUnscaled(const Picture& pic, UINT w, UINT h, DWORD filter, D3DCOLOR key, D3DFORMAT format) {
  // A colour key needs the comparison in ApplyColorKey, and other formats need EncodeRow, so both
  // take the float path.
  if (key != 0 || (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8)) return false;
  // Must pick the filter just as Resample does, or the two paths would disagree about which
  // pictures are scaled.
  const DWORD kind = filter == D3DX_DEFAULT ? D3DX_FILTER_TRIANGLE : (filter & 0xFF);
  return kind == D3DX_FILTER_NONE || (w == pic.width && h == pic.height);
}

// The picture's top-left corner into the level, the rest transparent black: the texels the
// float path writes (a byte b becomes b / 255 and back b exactly), without it.
HRESULT WritePictureBytes(IDirect3DSurface9* level, const Picture& pic, D3DFORMAT format) {
  D3DSURFACE_DESC desc;
  if (FAILED(level->GetDesc(&desc))) return D3DERR_INVALIDCALL;
  D3DLOCKED_RECT lr;
  if (FAILED(level->LockRect(&lr, nullptr, 0))) return D3DERR_INVALIDCALL;
  // Texels as words of B, G, R, A bytes in memory order: red and blue change places.
  static_assert(std::endian::native == std::endian::little, "texel words read little-endian");
  // An X8R8G8B8 texel gets 255 in its unused byte. The same word fills the area beyond the
  // picture: 0 for A8R8G8B8, 0xFF000000 for X8R8G8B8.
  const std::uint32_t alpha = format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
  // The level may be smaller or larger than the picture when the filter is D3DX_FILTER_NONE, so
  // the copy stops at the nearer edge.
  const UINT w = std::min(desc.Width, pic.width);
  const UINT h = std::min(desc.Height, pic.height);
  for (UINT y = 0; y < desc.Height; ++y) {
    auto* row = static_cast<std::uint8_t*>(lr.pBits) + static_cast<size_t>(y) * static_cast<size_t>(lr.Pitch);
    UINT x = 0;
    if (y < h) {
      const std::uint8_t* s = pic.rgba.data() + static_cast<size_t>(y) * pic.width * 4;
      for (; x < w; ++x) {
        std::uint32_t v;
        std::memcpy(&v, s + static_cast<size_t>(x) * 4, 4);
        // Green and alpha stay in place. The bytes 11 22 33 44 read as 0x44332211, become
        // 0x44112233 and are stored as 33 22 11 44.
        v = (v & 0xFF00FF00u) | ((v & 0xFFu) << 16) | ((v >> 16) & 0xFFu) | alpha;
        std::memcpy(row + static_cast<size_t>(x) * 4, &v, 4);
      }
    }
    // x carries on from the picture's right edge, or from 0 in the rows below it, so each texel of
    // the level is written once.
    for (; x < desc.Width; ++x) std::memcpy(row + static_cast<size_t>(x) * 4, &alpha, 4);
  }
  level->UnlockRect();
  return D3D_OK;
}

// Threads a batch of pictures is decoded on at most, the calling one included.
constexpr UINT kMaxDecodeThreads = 8;

}  // namespace

// Holds a decoded picture that is not tied to a device, so a batch can be decoded on several
// threads and turned into textures later.
struct D3DXDecodedPicture {
  Picture picture;
};

// Reads the header without decoding the pixels. info may be null, and the result then only tells
// whether the header could be read.
HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, UINT size, D3DXIMAGE_INFO* info) {
  UINT w = 0, h = 0;
  bool alpha = false;
  if (!PictureInfo(data, size, &w, &h, &alpha)) return D3DXERR_INVALIDDATA;
  if (info) {
    info->Width = w;
    info->Height = h;
    info->Depth = 1;
    info->MipLevels = 1;
    info->Format = alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    info->ResourceType = D3DRTYPE_TEXTURE;
    info->ImageFileFormat = Sniff(static_cast<const std::uint8_t*>(data), size);
  }
  return D3D_OK;
}

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT width,
                                            UINT height, UINT mip_levels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD filter, DWORD mip_filter, D3DCOLOR color_key,
                                            D3DXIMAGE_INFO* src_info, PALETTEENTRY* palette,
                                            IDirect3DTexture9** texture) {
  // *texture is cleared before the other checks, so after a later failure the caller finds null
  // there and not an old pointer.
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  if (!device || !data || size == 0) return D3DERR_INVALIDCALL;
  D3DXDecodedPicture decoded;
  if (!Decode(data, size, &decoded.picture)) return D3DXERR_INVALIDDATA;
  return D3DXCreateTextureFromDecodedPicture(device, decoded, width, height, mip_levels, usage, format, pool, filter,
                                             mip_filter, color_key, src_info, palette, texture);
}

// The second half of loading, shared by pictures decoded on the spot and in a batch. The mip
// filter and palette parameters are unnamed and have no effect. src_info describes the picture
// itself, not the size or format of the texture, and is filled even if creating the texture then
// fails.
HRESULT D3DXCreateTextureFromDecodedPicture(IDirect3DDevice9* device, const D3DXDecodedPicture& decoded, UINT width,
                                            UINT height, UINT mip_levels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD filter, DWORD, D3DCOLOR color_key,
                                            D3DXIMAGE_INFO* src_info, PALETTEENTRY*, IDirect3DTexture9** texture) {
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  if (!device) return D3DERR_INVALIDCALL;
  const Picture& pic = decoded.picture;
  if (src_info) {
    src_info->Width = pic.width;
    src_info->Height = pic.height;
    src_info->Depth = 1;
    src_info->MipLevels = 1;
    src_info->Format = pic.alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    src_info->ResourceType = D3DRTYPE_TEXTURE;
    src_info->ImageFileFormat = pic.file_format;
  }
  UINT w = PickSize(width, pic.width), h = PickSize(height, pic.height);
  // Tested after PickSize, because both a requested side and one rounded up to a power of two can
  // pass the limit.
  if (w > kMaxSide || h > kMaxSide) return D3DERR_INVALIDCALL;
  // Level count 0 asks CreateTexture for the full chain down to 1 x 1. D3DX_FROM_FILE gives 1,
  // matching the single level reported in src_info.
  UINT levels = (mip_levels == D3DX_DEFAULT || mip_levels == 0) ? 0 : mip_levels == D3DX_FROM_FILE ? 1 : mip_levels;
  if (format == D3DFMT_UNKNOWN || format == D3DFMT_FROM_FILE) format = pic.alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
  IDirect3DTexture9* tex = nullptr;
  HRESULT hr = device->CreateTexture(w, h, levels, usage, format, pool, &tex, nullptr);
  if (FAILED(hr)) return hr;
  IDirect3DSurface9* level0 = nullptr;
  tex->GetSurfaceLevel(0, &level0);
  if (CopiesUnscaled(pic, w, h, filter, color_key, format)) {
    hr = WritePictureBytes(level0, pic, format);
  } else {
    FloatImage img;
    img.width = pic.width;
    img.height = pic.height;
    img.px.resize(pic.rgba.size());
    // Bytes become 0 to 1 and is_signed stays false, so WriteSurface converts red and green if the
    // texture's format is signed.
    for (size_t i = 0; i < pic.rgba.size(); ++i) img.px[i] = static_cast<float>(pic.rgba[i]) / 255.0f;
    FloatImage fitted = Resample(img, w, h, filter);
    // Here the key is compared with the scaled pixels, so a key colour that a filter has blended
    // with its neighbours no longer matches. The surface loads below apply it before scaling.
    ApplyColorKey(fitted, color_key);
    hr = WriteSurface(level0, RECT{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)}, std::move(fitted));
  }
  // GetSurfaceLevel added a reference of its own, which is given back on success and failure
  // alike. The texture is released only on failure; otherwise its reference passes to the caller.
  level0->Release();
  if (FAILED(hr)) {
    tex->Release();
    return hr;
  }
  *texture = tex;
  return D3D_OK;
}

void D3DXDecodePicturesInMemory(const D3DXPictureBytes* pictures, UINT count,
                                std::vector<std::shared_ptr<const D3DXDecodedPicture>>* out) {
  // One entry per input, in the same order. An entry stays null when its picture has no data or
  // cannot be decoded, without affecting the others.
  out->assign(count, nullptr);
  if (count == 0 || !pictures) return;
  std::atomic<UINT> next{0};
  auto work = [&] {
    // The atomic counter gives each index to one thread only. The threads therefore write
    // different entries of out, whose size no longer changes, and need no lock.
    for (UINT i = next++; i < count; i = next++) {
      auto decoded = std::make_shared<D3DXDecodedPicture>();
      const D3DXPictureBytes& p = pictures[i];
      if (p.data && p.size != 0 && Decode(p.data, p.size, &decoded->picture)) (*out)[i] = std::move(decoded);
    }
  };
  // The calling thread decodes too; a thread that cannot be started leaves its share to the others.
  const UINT hardware = std::max(1u, std::thread::hardware_concurrency());
  // One is taken off for the calling thread: 3 pictures on 16 cores give 2 helpers, and a single
  // picture gives none. hardware_concurrency may return 0, hence the minimum of 1 above; together
  // with the early return for count 0 this keeps the subtraction from wrapping.
  const UINT helpers = std::min({count, hardware, kMaxDecodeThreads}) - 1;
  std::vector<std::thread> threads;
  // Room is made before the first thread starts, so adding one cannot fail on a reallocation while
  // others are already running.
  threads.reserve(helpers);
  for (UINT i = 0; i < helpers; ++i) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  // The threads use next, pictures and out by reference, so they must end before this function
  // returns.
  for (std::thread& t : threads) t.join();
}

// The defaults round both sides up to powers of two, ask for the full mip chain and choose the
// format by whether the picture has alpha.
HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* device, const void* data, UINT size,
                                          IDirect3DTexture9** texture) {
  return D3DXCreateTextureFromFileInMemoryEx(device, data, size, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                             D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                             nullptr, texture);
}

HRESULT D3DXCreateTextureFromFileExW(IDirect3DDevice9* device, LPCWSTR path, UINT width, UINT height,
                                     UINT mip_levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                     DWORD mip_filter, D3DCOLOR color_key, D3DXIMAGE_INFO* src_info,
                                     PALETTEENTRY* palette, IDirect3DTexture9** texture) {
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  std::vector<std::uint8_t> bytes;
  // An unreadable, oversized or empty file gives D3DERR_INVALIDCALL, while a file that was read
  // but cannot be decoded gives D3DXERR_INVALIDDATA from the call below.
  if (!ReadFileBytes(path, &bytes) || bytes.empty()) return D3DERR_INVALIDCALL;
  return D3DXCreateTextureFromFileInMemoryEx(device, bytes.data(), static_cast<UINT>(bytes.size()), width, height,
                                             mip_levels, usage, format, pool, filter, mip_filter, color_key, src_info,
                                             palette, texture);
}

HRESULT D3DXCreateTextureFromFileW(IDirect3DDevice9* device, LPCWSTR path, IDirect3DTexture9** texture) {
  return D3DXCreateTextureFromFileExW(device, path, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                      D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, texture);
}

HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT mip_levels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture) {
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  if (!device) return D3DERR_INVALIDCALL;
  // A default side is 256 and a side of 0 becomes 1. Other sizes go to the device unchanged, with
  // no rounding to a power of two.
  if (width == D3DX_DEFAULT) width = 256;
  if (height == D3DX_DEFAULT) height = 256;
  if (width == 0) width = 1;
  if (height == 0) height = 1;
  if (mip_levels == D3DX_DEFAULT) mip_levels = 0;
  if (format == D3DFMT_UNKNOWN) format = D3DFMT_A8R8G8B8;
  return device->CreateTexture(width, height, mip_levels, usage, format, pool, texture, nullptr);
}

HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* dst, const PALETTEENTRY*, const RECT* dst_rect,
                                   IDirect3DSurface9* src, const PALETTEENTRY*, const RECT* src_rect, DWORD filter,
                                   D3DCOLOR color_key) {
  if (!dst || !src) return D3DERR_INVALIDCALL;
  D3DSURFACE_DESC sd, dd;
  if (FAILED(src->GetDesc(&sd)) || FAILED(dst->GetDesc(&dd))) return D3DERR_INVALIDCALL;
  RECT sr, dr;
  if (!RectOf(src_rect, sd, &sr) || !RectOf(dst_rect, dd, &dr)) return D3DERR_INVALIDCALL;
  FloatImage img;
  // ReadSurface copies the pixels and unlocks src before dst is locked, so both may be the same
  // surface, even with overlapping rectangles.
  if (!ReadSurface(src, sr, &img)) return D3DERR_INVALIDCALL;
  // Applied before scaling, while the pixels still have their exact source colours. Keyed pixels
  // then blend into their neighbours as transparent black.
  ApplyColorKey(img, color_key);
  FloatImage out = Resample(img, static_cast<UINT>(dr.right - dr.left), static_cast<UINT>(dr.bottom - dr.top), filter);
  return WriteSurface(dst, dr, std::move(out));
}

HRESULT D3DXLoadSurfaceFromMemory(IDirect3DSurface9* dst, const PALETTEENTRY*, const RECT* dst_rect,
                                  const void* src, D3DFORMAT src_format, UINT src_pitch, const PALETTEENTRY*,
                                  const RECT* src_rect, DWORD filter, D3DCOLOR color_key) {
  // src_rect is required because plain memory carries no size of its own.
  if (!dst || !src || !src_rect) return D3DERR_INVALIDCALL;
  d3dimpl::FormatInfo info = InfoOf(src_format);
  // Rows are addressed by bytes per pixel, which block formats do not have, so only plain unsigned
  // and signed formats are taken.
  if (info.kind != FormatClass::kUnsigned && info.kind != FormatClass::kSigned) return D3DERR_INVALIDCALL;
  const RECT& sr = *src_rect;
  // Only the rectangle's shape can be checked. The caller must see to it that src really holds the
  // rows down to sr.bottom at src_pitch bytes each.
  if (sr.left < 0 || sr.top < 0 || sr.left >= sr.right || sr.top >= sr.bottom) return D3DERR_INVALIDCALL;
  D3DSURFACE_DESC dd;
  if (FAILED(dst->GetDesc(&dd))) return D3DERR_INVALIDCALL;
  RECT dr;
  if (!RectOf(dst_rect, dd, &dr)) return D3DERR_INVALIDCALL;
  FloatImage img;
  img.width = static_cast<UINT>(sr.right - sr.left);
  img.height = static_cast<UINT>(sr.bottom - sr.top);
  // Multiplied in 64 bits, so a huge rectangle cannot wrap round to a small count and slip under
  // the limit before the buffer is allocated.
  if (static_cast<std::uint64_t>(img.width) * img.height > kMaxPixels) return D3DERR_INVALIDCALL;
  img.is_signed = info.kind == FormatClass::kSigned;
  img.px.assign(static_cast<size_t>(img.width) * img.height * 4, 0.0f);
  for (UINT y = 0; y < img.height; ++y) {
    const std::uint8_t* row = static_cast<const std::uint8_t*>(src) +
                              (static_cast<size_t>(sr.top) + y) * src_pitch + static_cast<size_t>(sr.left) * info.bytes;
    d3dimpl::DecodeRow(src_format, row, img.width, img.At(0, y));
  }
  ApplyColorKey(img, color_key);
  FloatImage out = Resample(img, static_cast<UINT>(dr.right - dr.left), static_cast<UINT>(dr.bottom - dr.top), filter);
  return WriteSurface(dst, dr, std::move(out));
}

// Treats one channel of src as a height field and stores the slope at each pixel as a normal. Both
// textures must have the same size at level 0, since nothing is scaled.
HRESULT D3DXComputeNormalMap(IDirect3DTexture9* dst, IDirect3DTexture9* src, const PALETTEENTRY*, DWORD flags,
                             DWORD channel, float amplitude) {
  if (!dst || !src) return D3DERR_INVALIDCALL;
  D3DSURFACE_DESC sd, dd;
  if (FAILED(src->GetLevelDesc(0, &sd)) || FAILED(dst->GetLevelDesc(0, &dd))) return D3DERR_INVALIDCALL;
  if (sd.Width != dd.Width || sd.Height != dd.Height) return D3DERR_INVALIDCALL;
  IDirect3DSurface9* s0 = nullptr;
  src->GetSurfaceLevel(0, &s0);
  FloatImage img;
  bool ok = ReadSurface(s0, RECT{0, 0, static_cast<LONG>(sd.Width), static_cast<LONG>(sd.Height)}, &img);
  s0->Release();
  if (!ok) return D3DERR_INVALIDCALL;
  UINT w = img.width, h = img.height;
  std::vector<float> height(static_cast<size_t>(w) * h);
  for (UINT y = 0; y < h; ++y) {
    for (UINT x = 0; x < w; ++x) {
      const float* p = img.At(x, y);
      float v;
      switch (channel) {
        case D3DX_CHANNEL_GREEN: v = p[1]; break;
        case D3DX_CHANNEL_BLUE: v = p[2]; break;
        case D3DX_CHANNEL_ALPHA: v = p[3]; break;
        // The weights add up to 1, so a grey pixel keeps its value as its height.
        case D3DX_CHANNEL_LUMINANCE: v = 0.2125f * p[0] + 0.7154f * p[1] + 0.0721f * p[2]; break;
        default: v = p[0]; break;
      }
      height[static_cast<size_t>(y) * w + x] = v;
    }
  }
  auto at = [&](LONG x, LONG y) {
    // Brings a neighbour beyond the edge back inside. For n = 8, mirroring takes -1 to 1 and 8 to
    // 6, while wrapping takes -1 to 7 and 8 to 0. The clamp matters for n = 1, where mirroring 1
    // gives -1.
    auto fold = [](LONG v, LONG n, bool mirror) {
      if (mirror) {
        if (v < 0) v = -v;
        if (v >= n) v = 2 * n - 2 - v;
        return std::clamp<LONG>(v, 0, n - 1);
      }
      // The remainder of a negative number is negative in C++, so n is added before the second
      // one.
      return ((v % n) + n) % n;
    };
    x = fold(x, static_cast<LONG>(w), (flags & D3DX_NORMALMAP_MIRROR_U) != 0);
    y = fold(y, static_cast<LONG>(h), (flags & D3DX_NORMALMAP_MIRROR_V) != 0);
    return height[static_cast<size_t>(y) * w + static_cast<size_t>(x)];
  };
  float sign = (flags & D3DX_NORMALMAP_INVERTSIGN) ? -1.0f : 1.0f;
  FloatImage out;
  out.width = w;
  out.height = h;
  out.px.resize(static_cast<size_t>(w) * h * 4);
  for (UINT y = 0; y < h; ++y) {
    for (UINT x = 0; x < w; ++x) {
      LONG ix = static_cast<LONG>(x), iy = static_cast<LONG>(y);
      // The two neighbours are two pixels apart, so half their difference is the slope per pixel:
      // heights 0.2 and 0.6 at amplitude 1 give 0.2.
      float dx = (at(ix + 1, iy) - at(ix - 1, iy)) * 0.5f * amplitude * sign;
      float dy = (at(ix, iy + 1) - at(ix, iy - 1)) * 0.5f * amplitude * sign;
      // The normal leans away from the rising side. With nz fixed at 1 the length is at least 1,
      // so the division below never meets zero.
      float nx = -dx, ny = -dy, nz = 1.0f;
      float len = std::sqrt(nx * nx + ny * ny + nz * nz);
      float* o = out.At(x, y);
      // Packs -1 to 1 into 0 to 1, so level ground becomes (0.5, 0.5, 1). For a signed destination
      // WriteSurface turns red and green back.
      o[0] = nx / len * 0.5f + 0.5f;
      o[1] = ny / len * 0.5f + 0.5f;
      o[2] = nz / len * 0.5f + 0.5f;
      o[3] = 1.0f;
    }
  }
  IDirect3DSurface9* d0 = nullptr;
  dst->GetSurfaceLevel(0, &d0);
  HRESULT hr = WriteSurface(d0, RECT{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)}, std::move(out));
  d0->Release();
  return hr;
}

HRESULT D3DXSaveSurfaceToFileW(LPCWSTR path, D3DXIMAGE_FILEFORMAT format, IDirect3DSurface9* surface,
                               const PALETTEENTRY*, const RECT* rect) {
  // PNG is the only format written; the others are refused before the surface is touched.
  if (!path || !surface || format != D3DXIFF_PNG) return D3DERR_INVALIDCALL;
  D3DSURFACE_DESC d;
  if (FAILED(surface->GetDesc(&d))) return D3DERR_INVALIDCALL;
  RECT r;
  if (!RectOf(rect, d, &r)) return D3DERR_INVALIDCALL;
  FloatImage img;
  if (!ReadSurface(surface, r, &img)) return D3DERR_INVALIDCALL;
  // Signed red and green are brought to 0 to 1 first, so that -1 is saved as 0 and not lost in the
  // unsigned bytes.
  ConvertSignedness(img, false);
  std::vector<std::uint8_t> rgba(static_cast<size_t>(img.width) * img.height * 4);
  // A8B8G8R8 lies in memory as R, G, B, A bytes, the order WritePng takes, with rows packed
  // without padding.
  for (UINT y = 0; y < img.height; ++y)
    d3dimpl::EncodeRow(D3DFMT_A8B8G8R8, img.At(0, y), img.width, rgba.data() + static_cast<size_t>(y) * img.width * 4);
  std::string p = crt::Utf8FromUtf16(std::u16string_view(path, crt::WcsLen(path)));
  return platform::frames::WritePng(p, img.width, img.height, rgba.data()) ? D3D_OK : E_FAIL;
}
