// Radiance RGBE pictures ("#?RADIANCE" or "#?RGBE", 32-bit_rle_rgbe, rows top first), read by
// our own reader: every run is checked against its row and the bytes left, so no count, however
// hostile, makes it read past its bytes or stall.
#pragma once

#include <cstddef>
#include <cstdint>

#include "picture.h"

namespace d3dimpl {

bool ReadHdrHeader(const std::uint8_t* p, std::size_t n, PictureHeader* header);
// Writes width x height RGBA pixels (tone-mapped with gamma 2.2, alpha 255) into `rgba`.
bool DecodeHdr(const std::uint8_t* p, std::size_t n, const PictureHeader& header, std::uint8_t* rgba);

}  // namespace d3dimpl
