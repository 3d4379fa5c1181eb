// PNG pictures, read by libspng with its image and chunk limits set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "picture.h"

namespace d3dimpl {

bool ReadPngHeader(const std::uint8_t* p, std::size_t n, PictureHeader* header);
// Writes width x height RGBA pixels into `rgba` (transparency chunks applied).
bool DecodePng(const std::uint8_t* p, std::size_t n, const PictureHeader& header, std::uint8_t* rgba);

}  // namespace d3dimpl
