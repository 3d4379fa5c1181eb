#include "picture_stb.h"

#include <algorithm>
#include <cctype>
#include <climits>

// The decoder itself, built with only the formats it reads here: JPEG, PNG and HDR pictures
// never reach it.
#define STBI_NO_STDIO
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_PNM
#define STBI_ONLY_GIF
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace d3dimpl {

namespace {

bool IsGif(const std::uint8_t* p, std::size_t n) { return n >= 3 && p[0] == 'G' && p[1] == 'I' && p[2] == 'F'; }

// The header of a binary PNM picture: its largest sample value and where its samples begin.
// False when the width, height or largest value is not a number of at most nine digits (the
// decoder gathers them in an int without checking for overflow).
bool ReadPnmHeader(const std::uint8_t* p, std::size_t size, std::uint32_t* maxValue, std::size_t* dataAt) {
  std::size_t pos = 2;
  std::uint32_t value = 0;
  for (int number = 0; number < 3; ++number) {
    while (pos < size && (std::isspace(p[pos]) || p[pos] == '#')) {
      if (p[pos] == '#')
        while (pos < size && p[pos] != '\n' && p[pos] != '\r') ++pos;
      else
        ++pos;
    }
    std::size_t digits = 0;
    value = 0;
    while (pos < size && p[pos] >= '0' && p[pos] <= '9') value = value * 10 + (p[pos++] - '0'), ++digits;
    if (digits == 0 || digits > 9) return false;
  }
  *maxValue = value;
  *dataAt = pos + 1;  // one white-space character ends the header
  return true;
}

std::uint32_t LittleEndian16(const std::uint8_t* p) { return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8); }
std::uint32_t LittleEndian32(const std::uint8_t* p) { return LittleEndian16(p) | (LittleEndian16(p + 2) << 16); }

// Whether the file holds at least the bytes its pixels need. The decoder reads missing bytes of
// uncompressed and run-length pictures as zeros, so a file of twenty bytes claiming 60 million
// pixels would be decoded at full size. Truncated pictures are refused instead.
bool EnoughBytesFor(const std::uint8_t* p, std::size_t size, UINT w, UINT h, int comp) {
  const std::uint64_t pixels = static_cast<std::uint64_t>(w) * h;
  // A GIF's codes stop at the end of its bytes, but the decoder fills the whole canvas its
  // screen descriptor claims: 171 bytes claiming 37 million pixels kept it busy for seconds.
  // One code is at least 9 bits and stands for at most 4096 pixels, so a real GIF has fewer
  // than 4096 pixels per byte.
  if (IsGif(p, size)) return pixels <= static_cast<std::uint64_t>(size) * 4096;
  switch (SniffPicture(p, size)) {
    case D3DXIFF_PPM: {
      std::uint32_t maxValue = 0;
      std::size_t dataAt = 0;
      if (!ReadPnmHeader(p, size, &maxValue, &dataAt)) return false;
      return dataAt + pixels * static_cast<std::uint64_t>(comp) * (maxValue > 255 ? 2 : 1) <= size;
    }
    case D3DXIFF_BMP: {
      if (size < 30) return false;
      const std::uint64_t bits = LittleEndian16(p + (LittleEndian32(p + 14) == 12 ? 24 : 28));  // core or info header
      const std::uint64_t stride = (w * bits + 31) / 32 * 4;
      return LittleEndian32(p + 10) + stride * h <= size;
    }
    case D3DXIFF_TGA: {
      if (size < 18) return false;
      const std::uint64_t bytesPerPixel = (p[16] + 7u) / 8u;
      const std::uint64_t need = (p[2] & 8) ? (pixels + 127) / 128 * (1 + bytesPerPixel) : pixels * bytesPerPixel;
      return 18 + need <= size;
    }
    default:
      return false;
  }
}

// A binary PNM of 16-bit samples, decoded here: the decoder reads such samples in the machine's
// byte order rather than the format's (most significant byte first), and its channel conversion
// then reads past the converted buffer. Samples are scaled from the picture's largest value.
bool DecodeWidePnm(const std::uint8_t* p, std::size_t size, UINT w, UINT h, int comp, std::uint8_t* rgba) {
  std::uint32_t maxValue = 0;
  std::size_t at = 0;
  if (!ReadPnmHeader(p, size, &maxValue, &at) || maxValue <= 255 || maxValue > 65535 || (comp != 1 && comp != 3))
    return false;
  const std::size_t pixels = static_cast<std::size_t>(w) * h;
  if (at + pixels * static_cast<std::size_t>(comp) * 2 > size) return false;
  for (std::size_t i = 0; i < pixels; ++i) {
    std::uint8_t* d = rgba + i * 4;
    for (int c = 0; c < 3; ++c) {
      const std::uint8_t* s = p + at + (i * static_cast<std::size_t>(comp) + (comp == 3 ? c : 0)) * 2;
      const std::uint32_t sample = std::min<std::uint32_t>((std::uint32_t{s[0]} << 8) | s[1], maxValue);
      d[c] = static_cast<std::uint8_t>((sample * 255 + maxValue / 2) / maxValue);
    }
    d[3] = 255;
  }
  return true;
}

}  // namespace

bool ReadStbHeader(const std::uint8_t* p, std::size_t n, PictureHeader* header) {
  if (n > static_cast<std::size_t>(INT_MAX)) return false;
  std::uint32_t pnmMax = 0;
  std::size_t pnmData = 0;
  if (SniffPicture(p, n) == D3DXIFF_PPM && !ReadPnmHeader(p, n, &pnmMax, &pnmData)) return false;
  int x = 0, y = 0, comp = 0;
  if (!stbi_info_from_memory(p, static_cast<int>(n), &x, &y, &comp)) return false;
  if (x <= 0 || y <= 0 || static_cast<UINT>(x) > kMaxPictureSide || static_cast<UINT>(y) > kMaxPictureSide ||
      static_cast<std::uint64_t>(x) * static_cast<std::uint64_t>(y) > kMaxPicturePixels)
    return false;
  if (!EnoughBytesFor(p, n, static_cast<UINT>(x), static_cast<UINT>(y), comp)) return false;
  header->width = static_cast<UINT>(x);
  header->height = static_cast<UINT>(y);
  header->alpha = comp == 2 || comp == 4;
  return true;
}

bool DecodeStb(const std::uint8_t* p, std::size_t n, const PictureHeader& header, std::uint8_t* rgba) {
  if (n > static_cast<std::size_t>(INT_MAX)) return false;
  const int size = static_cast<int>(n);
  if (SniffPicture(p, n) == D3DXIFF_PPM && stbi_is_16_bit_from_memory(p, size)) {
    int x = 0, y = 0, comp = 0;
    if (!stbi_info_from_memory(p, size, &x, &y, &comp)) return false;
    return DecodeWidePnm(p, n, header.width, header.height, comp, rgba);
  }
  int x = 0, y = 0, comp = 0;
  stbi_uc* px = stbi_load_from_memory(p, size, &x, &y, &comp, 4);
  if (!px) return false;
  const bool same = static_cast<UINT>(x) == header.width && static_cast<UINT>(y) == header.height;
  if (same) std::copy(px, px + static_cast<std::size_t>(header.width) * header.height * 4, rgba);
  stbi_image_free(px);
  return same;
}

}  // namespace d3dimpl
