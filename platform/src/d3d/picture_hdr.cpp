#include "picture_hdr.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

namespace d3dimpl {

namespace {

// Header lines longer than this are cut (the rest of the line is passed over).
constexpr std::size_t kMaxLine = 1024;

class HdrCursor {
 public:
  HdrCursor(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}

  // The next line without its end; an empty view at the end of the bytes.
  std::string_view Line() {
    const std::size_t start = at_;
    while (at_ < n_ && p_[at_] != '\n') ++at_;
    const std::size_t end = at_;
    if (at_ < n_) ++at_;
    return {reinterpret_cast<const char*>(p_ + start), std::min(end - start, kMaxLine)};
  }
  bool AtEnd() const { return at_ >= n_; }
  std::size_t Left() const { return n_ - at_; }
  std::uint8_t Byte() { return p_[at_++]; }  // only after checking Left()
  const std::uint8_t* Here() const { return p_ + at_; }
  void Skip(std::size_t k) { at_ += k; }

 private:
  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t at_ = 0;
};

// A positive number of at most nine digits after optional spaces; advances `s` past it.
bool Number(std::string_view* s, UINT* out) {
  while (!s->empty() && s->front() == ' ') s->remove_prefix(1);
  std::size_t digits = 0;
  UINT v = 0;
  while (digits < s->size() && (*s)[digits] >= '0' && (*s)[digits] <= '9') {
    if (digits == 9) return false;
    v = v * 10 + static_cast<UINT>((*s)[digits] - '0');
    ++digits;
  }
  if (digits == 0 || v == 0) return false;
  s->remove_prefix(digits);
  *out = v;
  return true;
}

// Reads the header lines and the resolution line; the cursor is left at the first pixel.
bool ReadHeader(HdrCursor* c, PictureHeader* header) {
  const std::string_view magic = c->Line();
  if (magic != "#?RADIANCE" && magic != "#?RGBE") return false;
  bool rgbe = false;
  while (true) {
    if (c->AtEnd()) return false;
    const std::string_view line = c->Line();
    if (line.empty()) break;
    if (line == "FORMAT=32-bit_rle_rgbe") rgbe = true;
  }
  if (!rgbe) return false;
  std::string_view size = c->Line();
  UINT w = 0, h = 0;
  if (size.substr(0, 3) != "-Y ") return false;
  size.remove_prefix(3);
  if (!Number(&size, &h)) return false;
  while (!size.empty() && size.front() == ' ') size.remove_prefix(1);
  if (size.substr(0, 3) != "+X ") return false;
  size.remove_prefix(3);
  if (!Number(&size, &w)) return false;
  header->width = w;
  header->height = h;
  header->alpha = false;
  return true;
}

// One RGBE pixel tone-mapped to 8 bits per channel as the picture loader always has: linear
// values raised to 1 / 2.2, alpha opaque.
void ToRgba(const std::uint8_t* rgbe, std::uint8_t* out) {
  if (rgbe[3] == 0) {
    out[0] = out[1] = out[2] = 0;
  } else {
    const float scale = std::ldexp(1.0f, static_cast<int>(rgbe[3]) - (128 + 8));
    for (int k = 0; k < 3; ++k) {
      float z = std::pow(static_cast<float>(rgbe[k]) * scale, 1.0f / 2.2f) * 255.0f + 0.5f;
      z = std::clamp(z, 0.0f, 255.0f);
      out[k] = static_cast<std::uint8_t>(z);
    }
  }
  out[3] = 255;
}

bool FlatPixels(HdrCursor* c, std::size_t pixels, std::uint8_t* rgba) {
  if (c->Left() / 4 < pixels) return false;
  for (std::size_t i = 0; i < pixels; ++i) {
    ToRgba(c->Here(), rgba + i * 4);
    c->Skip(4);
  }
  return true;
}

// One run-length row: its four channels one after the other, each a sequence of runs (a count
// above 128 and one value repeated count - 128 times) and literal spans (a count of 1 to 128
// and as many values). A count of zero, or one running past the row or the bytes, is corrupt.
bool RleRow(HdrCursor* c, UINT width, std::uint8_t* row) {
  for (int k = 0; k < 4; ++k) {
    UINT i = 0;
    while (i < width) {
      if (c->Left() < 1) return false;
      UINT count = c->Byte();
      if (count > 128) {
        count -= 128;
        if (count > width - i || c->Left() < 1) return false;
        const std::uint8_t value = c->Byte();
        for (UINT z = 0; z < count; ++z) row[(i++) * 4 + static_cast<UINT>(k)] = value;
      } else {
        if (count == 0 || count > width - i || c->Left() < count) return false;
        for (UINT z = 0; z < count; ++z) row[(i++) * 4 + static_cast<UINT>(k)] = c->Byte();
      }
    }
  }
  return true;
}

}  // namespace

bool ReadHdrHeader(const std::uint8_t* p, std::size_t n, PictureHeader* header) {
  HdrCursor c(p, n);
  return ReadHeader(&c, header);
}

bool DecodeHdr(const std::uint8_t* p, std::size_t n, const PictureHeader& header, std::uint8_t* rgba) {
  HdrCursor c(p, n);
  PictureHeader h;
  if (!ReadHeader(&c, &h) || h.width != header.width || h.height != header.height) return false;
  const UINT w = h.width;
  const std::size_t pixels = static_cast<std::size_t>(w) * h.height;
  // Rows narrower than 8 or wider than 32767 pixels cannot be run-length coded; neither can a
  // picture whose first row does not start with the run-length mark (2, 2 and the width's high
  // byte below 128): such pictures are flat RGBE from their first pixel.
  if (w < 8 || w >= 32768 || c.Left() < 4 || c.Here()[0] != 2 || c.Here()[1] != 2 || (c.Here()[2] & 0x80))
    return FlatPixels(&c, pixels, rgba);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 4);
  for (UINT y = 0; y < h.height; ++y) {
    if (c.Left() < 4) return false;
    const std::uint8_t* mark = c.Here();
    if (mark[0] != 2 || mark[1] != 2 || ((UINT{mark[2]} << 8) | mark[3]) != w) return false;
    c.Skip(4);
    if (!RleRow(&c, w, row.data())) return false;
    for (UINT x = 0; x < w; ++x) ToRgba(row.data() + x * 4, rgba + (static_cast<std::size_t>(y) * w + x) * 4);
  }
  return true;
}

}  // namespace d3dimpl
