// Pixel formats of textures and surfaces: sizes, memory layouts and conversions to and from
// floating-point RGBA.
#pragma once

#include <cstdint>

#include "d3d9/d3d9types.h"

namespace d3dimpl {

enum class FormatClass { kUnknown, kUnsigned, kSigned, kDepth, kBlock };

struct FormatInfo {
  FormatClass kind = FormatClass::kUnknown;
  UINT bytes = 0;  // per pixel, or per 4 x 4 block for block formats
  bool has_alpha = false;
};

FormatInfo InfoOf(D3DFORMAT format);
// A colour format that textures and surfaces of this layer can hold.
bool IsTextureFormat(D3DFORMAT format);
bool IsDepthFormat(D3DFORMAT format);
// Bytes of one row of pixels (of blocks, for block formats) and the number of such rows.
UINT RowPitch(D3DFORMAT format, UINT width);
UINT RowCount(D3DFORMAT format, UINT height);

// n pixels of one row to RGBA floats (4 per pixel). Unsigned formats give [0, 1], signed ones
// [-1, 1] in r and g (b = 0 when absent, a = 1). Missing colour channels read as 0 for A8 and as
// the luminance for L formats; missing alpha reads as 1.
void DecodeRow(D3DFORMAT format, const std::uint8_t* src, UINT n, float* rgba);
// n RGBA floats to one row (values are clamped and rounded to nearest).
void EncodeRow(D3DFORMAT format, const float* rgba, UINT n, std::uint8_t* dst);

// Block formats: the whole image to or from B, G, R, A bytes (top row first, width * 4 bytes
// a row).
void DecodeBlocks(D3DFORMAT format, const std::uint8_t* blocks, UINT width, UINT height, std::uint8_t* bgra);
void EncodeBlocks(D3DFORMAT format, const std::uint8_t* bgra, UINT width, UINT height, std::uint8_t* blocks);

}  // namespace d3dimpl
