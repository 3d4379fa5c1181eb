// JPEG pictures, read by libjpeg-turbo (its TurboJPEG interface).
#pragma once

#include <cstddef>
#include <cstdint>

#include "picture.h"

namespace d3dimpl {

bool ReadJpegHeader(const std::uint8_t* p, std::size_t n, PictureHeader* header);
// Writes width x height RGBA pixels into `rgba`; false for a picture cut short or corrupt.
bool DecodeJpeg(const std::uint8_t* p, std::size_t n, const PictureHeader& header, std::uint8_t* rgba);

}  // namespace d3dimpl
