#include "picture.h"

#include <climits>
#include <cstring>

#include "picture_hdr.h"
#include "picture_jpeg.h"
#include "picture_png.h"
#include "picture_stb.h"

namespace d3dimpl {

D3DXIMAGE_FILEFORMAT SniffPicture(const std::uint8_t* p, std::size_t n) {
  if (n >= 8 && p[0] == 0x89 && p[1] == 'P' && p[2] == 'N' && p[3] == 'G') return D3DXIFF_PNG;
  if (n >= 2 && p[0] == 0xFF) {  // the start marker, after any number of fill bytes
    std::size_t i = 1;
    while (i < n && p[i] == 0xFF) ++i;
    if (i < n && p[i] == 0xD8) return D3DXIFF_JPG;
  }
  if (n >= 2 && p[0] == 'B' && p[1] == 'M') return D3DXIFF_BMP;
  if (n >= 2 && p[0] == 'P' && p[1] >= '1' && p[1] <= '6') return D3DXIFF_PPM;
  if (n >= 2 && p[0] == '#' && p[1] == '?') return D3DXIFF_HDR;
  if (n >= 4 && std::memcmp(p, "DDS ", 4) == 0) return D3DXIFF_DDS;
  return D3DXIFF_TGA;
}

bool ReadPictureHeader(const void* data, UINT size, PictureHeader* header) {
  if (!data || size == 0 || size > static_cast<UINT>(INT_MAX)) return false;
  const auto* p = static_cast<const std::uint8_t*>(data);
  PictureHeader h;
  // Compressed formats are held to the densest coding a real encoder produces, so that a few
  // bytes never claim a picture of millions of pixels: a JPEG block of one flat colour takes
  // two bits or more (at most 256 pixels per byte), an HDR scanline run at most 64 pixels per
  // byte. The other readers check their own claims against the bytes.
  std::uint64_t pixelsPerByte = 0;
  bool ok = false;
  switch (SniffPicture(p, size)) {
    case D3DXIFF_JPG:
      ok = ReadJpegHeader(p, size, &h);
      pixelsPerByte = 256;
      break;
    case D3DXIFF_PNG:
      ok = ReadPngHeader(p, size, &h);
      break;
    case D3DXIFF_HDR:
      ok = ReadHdrHeader(p, size, &h);
      pixelsPerByte = 64;
      break;
    case D3DXIFF_DDS:
      break;
    default:
      ok = ReadStbHeader(p, size, &h);
      break;
  }
  if (!ok || h.width == 0 || h.height == 0 || h.width > kMaxPictureSide || h.height > kMaxPictureSide) return false;
  const std::uint64_t pixels = static_cast<std::uint64_t>(h.width) * h.height;
  if (pixels > kMaxPicturePixels) return false;
  if (pixelsPerByte && pixels > static_cast<std::uint64_t>(size) * pixelsPerByte) return false;
  *header = h;
  return true;
}

bool DecodePicture(const void* data, UINT size, UINT* width, UINT* height, bool* has_alpha,
                   std::vector<std::uint8_t>* rgba) {
  PictureHeader h;
  if (!ReadPictureHeader(data, size, &h)) return false;
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::vector<std::uint8_t> px(static_cast<std::size_t>(h.width) * h.height * 4);
  bool ok = false;
  switch (SniffPicture(p, size)) {
    case D3DXIFF_JPG:
      ok = DecodeJpeg(p, size, h, px.data());
      break;
    case D3DXIFF_PNG:
      ok = DecodePng(p, size, h, px.data());
      break;
    case D3DXIFF_HDR:
      ok = DecodeHdr(p, size, h, px.data());
      break;
    default:
      ok = DecodeStb(p, size, h, px.data());
      break;
  }
  if (!ok) return false;
  *width = h.width;
  *height = h.height;
  *has_alpha = h.alpha;
  *rgba = std::move(px);
  return true;
}

}  // namespace d3dimpl
