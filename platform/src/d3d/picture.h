// Picture decoding behind the D3DX texture loader, bounded: sides of at most 16384 and at most
// 64 million pixels, checked before any pixel is decoded. JPEG is read by libjpeg-turbo, PNG by
// libspng, Radiance HDR by our own reader, and BMP, TGA, PNM and GIF by stb_image behind checks
// of every header and size (stb_image is built with those four formats only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "d3dx9/d3dx9tex.h"
#include "win32/windef.h"

namespace d3dimpl {

constexpr UINT kMaxPictureSide = 16384;
constexpr std::uint64_t kMaxPicturePixels = 64ull << 20;

// What a picture's header says, before any pixel is decoded.
struct PictureHeader {
  UINT width = 0, height = 0;
  bool alpha = false;
};

// The file format the bytes are in, by their first bytes (TGA when nothing else matches).
D3DXIMAGE_FILEFORMAT SniffPicture(const std::uint8_t* p, std::size_t n);

// The picture's size; false when the bytes are not a picture this layer reads, are too few for
// the pixels they claim, or the picture is too large.
bool ReadPictureHeader(const void* data, UINT size, PictureHeader* header);

// RGBA bytes, top row first; false when the bytes are not a picture this layer reads or the
// picture is too large.
bool DecodePicture(const void* data, UINT size, UINT* width, UINT* height, bool* has_alpha,
                   std::vector<std::uint8_t>* rgba);

}  // namespace d3dimpl
