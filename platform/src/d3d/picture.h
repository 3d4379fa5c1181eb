// Picture decoding (stb_image) behind the D3DX texture loader, bounded: sides of at most 16384
// and at most 64 million pixels, checked before any pixel is decoded.
#pragma once

#include <cstdint>
#include <vector>

#include "win32/windef.h"

namespace d3dimpl {

// RGBA bytes, top row first; false when the bytes are not a picture this layer reads or the
// picture is too large.
bool DecodePicture(const void* data, UINT size, UINT* width, UINT* height, bool* has_alpha,
                   std::vector<std::uint8_t>* rgba);

}  // namespace d3dimpl
