/*
 * Describes Direct3D 9 pixel formats and converts pixels between their packed bytes and common
 * layouts. InfoOf is the table on which the class and size queries rest. DecodeRow and EncodeRow
 * take uncompressed colour formats through four floats per pixel in RGBA order, while DecodeBlocks
 * and EncodeBlocks take DXT1 through 8-bit BGRA. The caller has to pick the pair that fits the
 * format: the row functions have no case for DXT1, and the block functions return with the output
 * untouched for anything else. No state is kept between calls.
 */
#include "formats.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace d3dimpl {

// The number is the bytes per pixel, or per 4x4 block for DXT1, and the flag tells whether the
// format carries alpha. A new uncompressed colour format also needs cases in DecodeRow and
// EncodeRow.
FormatInfo InfoOf(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_A8R8G8B8: return {FormatClass::kUnsigned, 4, true};
    case D3DFMT_X8R8G8B8: return {FormatClass::kUnsigned, 4, false};
    case D3DFMT_A8B8G8R8: return {FormatClass::kUnsigned, 4, true};
    case D3DFMT_X8B8G8R8: return {FormatClass::kUnsigned, 4, false};
    case D3DFMT_R8G8B8: return {FormatClass::kUnsigned, 3, false};
    case D3DFMT_R5G6B5: return {FormatClass::kUnsigned, 2, false};
    case D3DFMT_X1R5G5B5: return {FormatClass::kUnsigned, 2, false};
    case D3DFMT_A1R5G5B5: return {FormatClass::kUnsigned, 2, true};
    case D3DFMT_A4R4G4B4: return {FormatClass::kUnsigned, 2, true};
    case D3DFMT_X4R4G4B4: return {FormatClass::kUnsigned, 2, false};
    case D3DFMT_A8: return {FormatClass::kUnsigned, 1, true};
    case D3DFMT_L8: return {FormatClass::kUnsigned, 1, false};
    case D3DFMT_A8L8: return {FormatClass::kUnsigned, 2, true};
    case D3DFMT_V8U8: return {FormatClass::kSigned, 2, false};
    case D3DFMT_V16U16: return {FormatClass::kSigned, 4, false};
    case D3DFMT_DXT1: return {FormatClass::kBlock, 8, true};
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE: return {FormatClass::kDepth, 2, false};
    case D3DFMT_D24X8:
    case D3DFMT_D24S8:
    case D3DFMT_D32: return {FormatClass::kDepth, 4, false};
    default: return {};
  }
}

bool IsTextureFormat(D3DFORMAT f) {
  FormatClass k = InfoOf(f).kind;
  return k == FormatClass::kUnsigned || k == FormatClass::kSigned || k == FormatClass::kBlock;
}

bool IsDepthFormat(D3DFORMAT f) { return InfoOf(f).kind == FormatClass::kDepth; }

// Rows are packed without alignment padding: R8G8B8 at width 3 takes 9 bytes. For DXT1 this is the
// pitch of a row of blocks: width 5 needs (5 + 3) / 4 = 2 blocks, so 16 bytes.
UINT RowPitch(D3DFORMAT f, UINT width) {
  FormatInfo info = InfoOf(f);
  if (info.kind == FormatClass::kBlock) return std::max<UINT>(1, (width + 3) / 4) * info.bytes;
  return width * info.bytes;
}

// Counts rows of blocks for DXT1, so that RowPitch times RowCount gives the size of the image;
// height 10 gives 13 / 4 = 3.
UINT RowCount(D3DFORMAT f, UINT height) {
  if (InfoOf(f).kind == FormatClass::kBlock) return std::max<UINT>(1, (height + 3) / 4);
  return height;
}

namespace {

float Unorm(unsigned v, unsigned max) { return static_cast<float>(v) / static_cast<float>(max); }
// Rounded to nearest, halves away from zero (as lround), without a library call per channel:
// x lies in (0, max), so x - trunc(x) is exact.
unsigned ToUnorm(float v, unsigned max) {
  // Written as a negation so that NaN also ends up as 0.
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return max;
  const float x = v * static_cast<float>(max);
  const auto whole = static_cast<unsigned>(x);
  // For v = 0.5 and max = 255, x is 127.5 and whole is 127; the remainder of 0.5 rounds the result
  // up to 128.
  return x - static_cast<float>(whole) >= 0.5f ? whole + 1 : whole;
}
// Bytes 0x80 (-128) and 0x81 (-127) both decode to -1, since -128 / 127 falls just below -1 and is
// clamped.
float Snorm8(std::uint8_t b) { return std::max(-1.0f, static_cast<float>(static_cast<std::int8_t>(b)) / 127.0f); }
float Snorm16(std::uint16_t b) {
  return std::max(-1.0f, static_cast<float>(static_cast<std::int16_t>(b)) / 32767.0f);
}
// Scaling by 127 means -128 is never produced: -1 is stored as -127, or 0x81. NaN fails the first
// test and is treated as -1.
std::uint8_t ToSnorm8(float v) {
  if (!(v > -1.0f)) v = -1.0f;
  if (v > 1.0f) v = 1.0f;
  return static_cast<std::uint8_t>(static_cast<std::int8_t>(std::lround(v * 127.0f)));
}
std::uint16_t ToSnorm16(float v) {
  if (!(v > -1.0f)) v = -1.0f;
  if (v > 1.0f) v = 1.0f;
  return static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32767.0f)));
}
// Assembled from single bytes, so the little-endian order holds on any host and p needs no
// alignment.
std::uint16_t Rd16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
void Wr16(std::uint8_t* p, unsigned v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

// Pixels start as opaque black, so channels that a format lacks keep 0 for colour and 1 for alpha.
// Each case must advance s by the pixel size that InfoOf gives, or the rest of the row is read out
// of step.
void DecodeRow(D3DFORMAT f, const std::uint8_t* s, UINT n, float* o) {
  for (UINT i = 0; i < n; ++i, o += 4) {
    float r = 0, g = 0, b = 0, a = 1;
    switch (f) {
      case D3DFMT_A8R8G8B8:
      case D3DFMT_X8R8G8B8:
        // Direct3D names channels from the highest bits down, so in little-endian memory the first
        // byte of A8R8G8B8 is blue.
        b = Unorm(s[0], 255); g = Unorm(s[1], 255); r = Unorm(s[2], 255);
        a = f == D3DFMT_A8R8G8B8 ? Unorm(s[3], 255) : 1.0f;
        s += 4;
        break;
      case D3DFMT_A8B8G8R8:
      case D3DFMT_X8B8G8R8:
        r = Unorm(s[0], 255); g = Unorm(s[1], 255); b = Unorm(s[2], 255);
        a = f == D3DFMT_A8B8G8R8 ? Unorm(s[3], 255) : 1.0f;
        s += 4;
        break;
      case D3DFMT_R8G8B8:
        b = Unorm(s[0], 255); g = Unorm(s[1], 255); r = Unorm(s[2], 255);
        s += 3;
        break;
      case D3DFMT_R5G6B5: {
        unsigned v = Rd16(s);
        // Channels are divided by their own maximum, 31 or 63, so that full bits reach exactly
        // 1.0: 0xF800 decodes to (1, 0, 0).
        r = Unorm((v >> 11) & 31, 31); g = Unorm((v >> 5) & 63, 63); b = Unorm(v & 31, 31);
        s += 2;
        break;
      }
      case D3DFMT_X1R5G5B5:
      case D3DFMT_A1R5G5B5: {
        unsigned v = Rd16(s);
        r = Unorm((v >> 10) & 31, 31); g = Unorm((v >> 5) & 31, 31); b = Unorm(v & 31, 31);
        // v has 16 bits, so the shift leaves just 0 or 1.
        a = f == D3DFMT_A1R5G5B5 ? static_cast<float>(v >> 15) : 1.0f;
        s += 2;
        break;
      }
      case D3DFMT_A4R4G4B4:
      case D3DFMT_X4R4G4B4: {
        unsigned v = Rd16(s);
        r = Unorm((v >> 8) & 15, 15); g = Unorm((v >> 4) & 15, 15); b = Unorm(v & 15, 15);
        a = f == D3DFMT_A4R4G4B4 ? Unorm(v >> 12, 15) : 1.0f;
        s += 2;
        break;
      }
      case D3DFMT_A8: a = Unorm(s[0], 255); s += 1; break;
      case D3DFMT_L8: r = g = b = Unorm(s[0], 255); s += 1; break;
      case D3DFMT_A8L8: r = g = b = Unorm(s[0], 255); a = Unorm(s[1], 255); s += 2; break;
      case D3DFMT_V8U8: r = Snorm8(s[0]); g = Snorm8(s[1]); s += 2; break;
      case D3DFMT_V16U16: r = Snorm16(Rd16(s)); g = Snorm16(Rd16(s + 2)); s += 4; break;
      // Without a case s does not move and the output is opaque black.
      default: break;
    }
    o[0] = r; o[1] = g; o[2] = b; o[3] = a;
  }
}

// Reverses DecodeRow. The ToUnorm and ToSnorm helpers clamp, so out-of-range floats cannot spill
// into neighbouring bit fields. A format without a case writes nothing.
void EncodeRow(D3DFORMAT f, const float* c, UINT n, std::uint8_t* d) {
  for (UINT i = 0; i < n; ++i, c += 4) {
    switch (f) {
      case D3DFMT_A8R8G8B8:
      case D3DFMT_X8R8G8B8:
        d[0] = static_cast<std::uint8_t>(ToUnorm(c[2], 255));
        d[1] = static_cast<std::uint8_t>(ToUnorm(c[1], 255));
        d[2] = static_cast<std::uint8_t>(ToUnorm(c[0], 255));
        // The spare byte is filled with ones, so the same bytes read as A8R8G8B8 are opaque.
        d[3] = static_cast<std::uint8_t>(f == D3DFMT_A8R8G8B8 ? ToUnorm(c[3], 255) : 255);
        d += 4;
        break;
      case D3DFMT_A8B8G8R8:
      case D3DFMT_X8B8G8R8:
        d[0] = static_cast<std::uint8_t>(ToUnorm(c[0], 255));
        d[1] = static_cast<std::uint8_t>(ToUnorm(c[1], 255));
        d[2] = static_cast<std::uint8_t>(ToUnorm(c[2], 255));
        d[3] = static_cast<std::uint8_t>(f == D3DFMT_A8B8G8R8 ? ToUnorm(c[3], 255) : 255);
        d += 4;
        break;
      case D3DFMT_R8G8B8:
        d[0] = static_cast<std::uint8_t>(ToUnorm(c[2], 255));
        d[1] = static_cast<std::uint8_t>(ToUnorm(c[1], 255));
        d[2] = static_cast<std::uint8_t>(ToUnorm(c[0], 255));
        d += 3;
        break;
      case D3DFMT_R5G6B5:
        Wr16(d, (ToUnorm(c[0], 31) << 11) | (ToUnorm(c[1], 63) << 5) | ToUnorm(c[2], 31));
        d += 2;
        break;
      case D3DFMT_X1R5G5B5:
      case D3DFMT_A1R5G5B5:
        // One-bit alpha is rounded: 0.5 and above is stored as 1, anything lower as 0.
        Wr16(d, ((f == D3DFMT_A1R5G5B5 ? ToUnorm(c[3], 1) : 1u) << 15) | (ToUnorm(c[0], 31) << 10) |
                    (ToUnorm(c[1], 31) << 5) | ToUnorm(c[2], 31));
        d += 2;
        break;
      case D3DFMT_A4R4G4B4:
      case D3DFMT_X4R4G4B4:
        Wr16(d, ((f == D3DFMT_A4R4G4B4 ? ToUnorm(c[3], 15) : 15u) << 12) | (ToUnorm(c[0], 15) << 8) |
                    (ToUnorm(c[1], 15) << 4) | ToUnorm(c[2], 15));
        d += 2;
        break;
      case D3DFMT_A8: d[0] = static_cast<std::uint8_t>(ToUnorm(c[3], 255)); d += 1; break;
      case D3DFMT_L8: {
        // Rec. 709 luma weights, which add up to 1. Pure red gives 0.2126 * 255 = 54.2, stored as
        // 54.
        float l = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
        d[0] = static_cast<std::uint8_t>(ToUnorm(l, 255));
        d += 1;
        break;
      }
      case D3DFMT_A8L8: {
        float l = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
        d[0] = static_cast<std::uint8_t>(ToUnorm(l, 255));
        d[1] = static_cast<std::uint8_t>(ToUnorm(c[3], 255));
        d += 2;
        break;
      }
      case D3DFMT_V8U8: d[0] = ToSnorm8(c[0]); d[1] = ToSnorm8(c[1]); d += 2; break;
      case D3DFMT_V16U16: Wr16(d, ToSnorm16(c[0])); Wr16(d + 2, ToSnorm16(c[1])); d += 4; break;
      default: break;
    }
  }
}

namespace {

void Rgb565ToBgra(unsigned v, std::uint8_t* out) {
  unsigned r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
  // The top bits are repeated in the low ones so that the range is filled: 31 becomes 248 | 7 =
  // 255, and 16 becomes 128 | 4 = 132.
  out[0] = static_cast<std::uint8_t>((b << 3) | (b >> 2));
  out[1] = static_cast<std::uint8_t>((g << 2) | (g >> 4));
  out[2] = static_cast<std::uint8_t>((r << 3) | (r >> 2));
  out[3] = 255;
}

unsigned BgraTo565(const std::uint8_t* p) {
  // Adding 127 before dividing by 255 rounds to nearest, and the division binds tighter than the
  // shift. Blue 132 gives (4092 + 127) / 255 = 16, which reverses the expansion in Rgb565ToBgra.
  // Alpha is ignored.
  return ((p[2] * 31u + 127) / 255 << 11) | ((p[1] * 63u + 127) / 255 << 5) | ((p[0] * 31u + 127) / 255);
}

}  // namespace

// Writes tightly packed rows of width * 4 bytes. The input must hold whole blocks, also where the
// image ends inside one.
void DecodeBlocks(D3DFORMAT f, const std::uint8_t* blocks, UINT width, UINT height, std::uint8_t* bgra) {
  if (f != D3DFMT_DXT1) return;
  UINT bw = std::max<UINT>(1, (width + 3) / 4), bh = std::max<UINT>(1, (height + 3) / 4);
  for (UINT by = 0; by < bh; ++by) {
    for (UINT bx = 0; bx < bw; ++bx) {
      const std::uint8_t* b = blocks + (by * bw + bx) * 8;
      unsigned c0 = Rd16(b), c1 = Rd16(b + 2);
      std::uint8_t pal[4][4];
      Rgb565ToBgra(c0, pal[0]);
      Rgb565ToBgra(c1, pal[1]);
      for (int k = 0; k < 3; ++k) {
        // The order of the raw 565 values selects the mode: c0 > c1 gives four opaque colours,
        // otherwise there are three and a transparent black. Between 255 and 0 the blends are 511
        // / 3 = 170 and 256 / 3 = 85.
        if (c0 > c1) {
          pal[2][k] = static_cast<std::uint8_t>((2 * pal[0][k] + pal[1][k] + 1) / 3);
          pal[3][k] = static_cast<std::uint8_t>((pal[0][k] + 2 * pal[1][k] + 1) / 3);
        } else {
          pal[2][k] = static_cast<std::uint8_t>((pal[0][k] + pal[1][k]) / 2);
          pal[3][k] = 0;
        }
      }
      pal[2][3] = 255;
      pal[3][3] = c0 > c1 ? 255 : 0;
      // b[7] is widened before the shift, because a byte of 128 or more shifted by 24 would
      // overflow a signed int.
      std::uint32_t bits = static_cast<std::uint32_t>(b[4]) | (b[5] << 8) | (b[6] << 16) |
                           (static_cast<std::uint32_t>(b[7]) << 24);
      for (UINT y = 0; y < 4; ++y) {
        for (UINT x = 0; x < 4; ++x) {
          UINT px = bx * 4 + x, py = by * 4 + y;
          // Two bits per texel, row by row from the lowest bit: x = 1, y = 2 is texel 9, at bit
          // 18.
          unsigned idx = (bits >> (2 * (y * 4 + x))) & 3;
          // Blocks may reach past the right and bottom edges; those texels are dropped.
          if (px < width && py < height) std::memcpy(bgra + (py * width + px) * 4, pal[idx], 4);
        }
      }
    }
  }
}

// Fits each block to the corners of its colour range. Width and height must be at least 1, since
// edge clamping uses width - 1 and height - 1.
void EncodeBlocks(D3DFORMAT f, const std::uint8_t* bgra, UINT width, UINT height, std::uint8_t* blocks) {
  if (f != D3DFMT_DXT1) return;
  UINT bw = std::max<UINT>(1, (width + 3) / 4), bh = std::max<UINT>(1, (height + 3) / 4);
  for (UINT by = 0; by < bh; ++by) {
    for (UINT bx = 0; bx < bw; ++bx) {
      std::uint8_t px[16][4] = {};
      bool transparent = false;
      int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
      bool any = false;
      for (UINT i = 0; i < 16; ++i) {
        // Texels beyond the image repeat its last column or row, so the padding brings no new
        // colours into the block.
        UINT x = std::min(bx * 4 + i % 4, width - 1), y = std::min(by * 4 + i / 4, height - 1);
        std::memcpy(px[i], bgra + (y * width + x) * 4, 4);
        // Alpha below 128 counts as transparent. Such texels stay out of the colour range, so
        // their hidden colour does not pull the endpoints.
        if (px[i][3] < 128) {
          transparent = true;
          continue;
        }
        any = true;
        for (int k = 0; k < 3; ++k) {
          lo[k] = std::min<int>(lo[k], px[i][k]);
          hi[k] = std::max<int>(hi[k], px[i][k]);
        }
      }
      std::uint8_t lo8[4] = {static_cast<std::uint8_t>(lo[0]), static_cast<std::uint8_t>(lo[1]),
                             static_cast<std::uint8_t>(lo[2]), 255};
      std::uint8_t hi8[4] = {static_cast<std::uint8_t>(hi[0]), static_cast<std::uint8_t>(hi[1]),
                             static_cast<std::uint8_t>(hi[2]), 255};
      // A fully transparent block has no range; both endpoints become 0, which satisfies c0 <= c1.
      unsigned a = any ? BgraTo565(hi8) : 0, b = any ? BgraTo565(lo8) : 0;
      // Four-colour blocks need c0 > c1, blocks with transparency c0 <= c1.
      if (transparent ? a > b : a < b) std::swap(a, b);
      if (!transparent && a == b) {
        // A single-colour opaque block would otherwise fall into three-colour mode. White becomes
        // 0xFFFF and 0xFFFE, black becomes 1 and 0, and the exact colour stays available as one of
        // the endpoints.
        if (b > 0) --b; else ++a;
      }
      std::uint8_t pal[4][4];
      Rgb565ToBgra(a, pal[0]);
      Rgb565ToBgra(b, pal[1]);
      for (int k = 0; k < 3; ++k) {
        if (!transparent) {
          pal[2][k] = static_cast<std::uint8_t>((2 * pal[0][k] + pal[1][k] + 1) / 3);
          pal[3][k] = static_cast<std::uint8_t>((pal[0][k] + 2 * pal[1][k] + 1) / 3);
        } else {
          // pal[3] is left unset in this mode; the search below stops at three entries, and index
          // 3 goes to transparent texels directly.
          pal[2][k] = static_cast<std::uint8_t>((pal[0][k] + pal[1][k]) / 2);
        }
      }
      std::uint32_t bits = 0;
      for (UINT i = 0; i < 16; ++i) {
        unsigned best = 0;
        if (transparent && px[i][3] < 128) {
          best = 3;
        } else {
          // Larger than any possible distance, which is at most 3 * 255 * 255 = 195075. The strict
          // comparison below keeps the lowest index on a tie.
          int best_d = 1 << 30;
          for (unsigned c = 0; c < (transparent ? 3u : 4u); ++c) {
            int d = 0;
            for (int k = 0; k < 3; ++k) d += (pal[c][k] - px[i][k]) * (pal[c][k] - px[i][k]);
            if (d < best_d) {
              best_d = d;
              best = c;
            }
          }
        }
        // Texel i sits at bit 2 * i, the layout DecodeBlocks reads.
        bits |= best << (2 * i);
      }
      std::uint8_t* o = blocks + (by * bw + bx) * 8;
      Wr16(o, a);
      Wr16(o + 2, b);
      o[4] = static_cast<std::uint8_t>(bits);
      o[5] = static_cast<std::uint8_t>(bits >> 8);
      o[6] = static_cast<std::uint8_t>(bits >> 16);
      o[7] = static_cast<std::uint8_t>(bits >> 24);
    }
  }
}

}  // namespace d3dimpl
