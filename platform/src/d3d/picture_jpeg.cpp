#include "picture_jpeg.h"

#include <turbojpeg.h>

#include <cstring>
#include <memory>

namespace d3dimpl {

namespace {

struct HandleCloser {
  void operator()(void* h) const { tjDestroy(h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The number of scans in a JPEG, counting segments as the decoder finds them: bytes between
// segments are passed over up to the next 0xFF, each segment is skipped by its length, and a
// scan's coded data runs to the first marker other than a restart (0xFF followed by zero is a
// coded 0xFF byte).
std::size_t ScanCount(const std::uint8_t* p, std::size_t size) {
  auto at = [&](std::size_t i) -> std::size_t { return i < size ? p[i] : 0u; };
  std::size_t scans = 0;
  std::size_t pos = 2;  // past the start marker
  while (pos < size) {
    if (p[pos] != 0xFF) {
      ++pos;
      continue;
    }
    while (pos < size && p[pos] == 0xFF) ++pos;
    if (pos >= size) break;
    const std::size_t marker = p[pos++];
    if (marker == 0xD9) break;
    if (marker == 0x00 || marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    const std::size_t length = (at(pos) << 8) | at(pos + 1);
    if (length < 2) break;
    pos += length;
    if (marker != 0xDA) continue;
    ++scans;
    while (pos < size) {
      if (p[pos] != 0xFF) {
        ++pos;
        continue;
      }
      std::size_t next = pos + 1;
      while (next < size && p[next] == 0xFF) ++next;
      if (next < size && (p[next] == 0x00 || (p[next] >= 0xD0 && p[next] <= 0xD7))) {
        pos = next + 1;
        continue;
      }
      break;
    }
  }
  return scans;
}

// Every scan of a progressive picture passes over all its blocks, so a small file of thousands
// of tiny scans would keep the decoder busy for minutes. Real encoders write about ten; the
// scans allowed shrink with the picture so that scans times pixels stays within 2^31, with at
// least 32 for any picture.
bool ScansWithinBudget(const std::uint8_t* p, std::size_t n, const PictureHeader& header) {
  const std::uint64_t pixels = static_cast<std::uint64_t>(header.width) * header.height;
  std::uint64_t allowed = (std::uint64_t{1} << 31) / (pixels ? pixels : 1);
  if (allowed < 32) allowed = 32;
  return ScanCount(p, n) <= allowed;
}

// Fill bytes before the start marker are allowed (the decoder wants the marker first): the
// bytes from the last 0xFF before it.
void SkipFill(const std::uint8_t** p, std::size_t* n) {
  while (*n > 2 && (*p)[0] == 0xFF && (*p)[1] == 0xFF) ++*p, --*n;
}

}  // namespace

bool ReadJpegHeader(const std::uint8_t* p, std::size_t n, PictureHeader* header) {
  SkipFill(&p, &n);
  Handle h(tjInitDecompress());
  if (!h) return false;
  int w = 0, ht = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(h.get(), p, static_cast<unsigned long>(n), &w, &ht, &subsamp, &colorspace) != 0)
    return false;
  if (w <= 0 || ht <= 0) return false;
  header->width = static_cast<UINT>(w);
  header->height = static_cast<UINT>(ht);
  header->alpha = false;
  return true;
}

bool DecodeJpeg(const std::uint8_t* p, std::size_t n, const PictureHeader& header, std::uint8_t* rgba) {
  SkipFill(&p, &n);
  if (!ScansWithinBudget(p, n, header)) return false;
  Handle h(tjInitDecompress());
  if (!h) return false;
  int w = 0, ht = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(h.get(), p, static_cast<unsigned long>(n), &w, &ht, &subsamp, &colorspace) != 0 ||
      static_cast<UINT>(w) != header.width || static_cast<UINT>(ht) != header.height)
    return false;
  const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
  const int pitch = w * 4;
  int rc = tjDecompress2(h.get(), p, static_cast<unsigned long>(n), rgba, w, pitch, ht,
                         cmyk ? TJPF_CMYK : TJPF_RGBA, 0);
  if (rc != 0) {
    // Warnings let the decode finish; a picture cut short is still refused, rather than shown
    // with its missing rows grey.
    if (tjGetErrorCode(h.get()) != TJERR_WARNING) return false;
    const char* why = tjGetErrorStr2(h.get());
    if (why && std::strstr(why, "remature end")) return false;
  }
  if (cmyk) {
    // Adobe's CMYK is stored inverted: each channel times the key is the colour.
    const std::size_t pixels = static_cast<std::size_t>(w) * static_cast<std::size_t>(ht);
    for (std::size_t i = 0; i < pixels; ++i) {
      std::uint8_t* d = rgba + i * 4;
      const unsigned k = d[3];
      for (int c = 0; c < 3; ++c) {
        const unsigned t = d[c] * k + 128;
        d[c] = static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
      }
      d[3] = 255;
    }
  }
  return true;
}

}  // namespace d3dimpl
