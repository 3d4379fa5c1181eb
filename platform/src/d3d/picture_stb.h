// BMP, TGA, PNM and GIF (its first frame) pictures, read by stb_image behind our checks: the
// decoder alone trusts claimed sizes and reads missing bytes as zeros, so every header is read
// here first and files too short for the pixels they claim are refused before decoding.
#pragma once

#include <cstddef>
#include <cstdint>

#include "picture.h"

namespace d3dimpl {

bool ReadStbHeader(const std::uint8_t* p, std::size_t n, PictureHeader* header);
bool DecodeStb(const std::uint8_t* p, std::size_t n, const PictureHeader& header, std::uint8_t* rgba);

}  // namespace d3dimpl
