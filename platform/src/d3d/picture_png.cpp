#include "picture_png.h"

#include <spng.h>

#include <memory>

namespace d3dimpl {

namespace {

struct ContextCloser {
  void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};
using Context = std::unique_ptr<spng_ctx, ContextCloser>;

// No single chunk beyond 16 MB, and at most 64 MB of ancillary chunks kept (text, profiles).
constexpr std::size_t kMaxChunkBytes = 16u << 20;
constexpr std::size_t kMaxChunkCache = 64u << 20;

// A reader over the bytes with the picture's limits set. Checksums are not enforced, as the
// picture loader never has: a picture with a wrong checksum but sound data still shows.
Context Open(const std::uint8_t* p, std::size_t n) {
  Context c(spng_ctx_new(SPNG_CTX_IGNORE_ADLER32));
  if (!c) return nullptr;
  if (spng_set_image_limits(c.get(), kMaxPictureSide, kMaxPictureSide) != 0 ||
      spng_set_chunk_limits(c.get(), kMaxChunkBytes, kMaxChunkCache) != 0 ||
      spng_set_crc_action(c.get(), SPNG_CRC_USE, SPNG_CRC_USE) != 0 || spng_set_png_buffer(c.get(), p, n) != 0)
    return nullptr;
  return c;
}

bool HeaderOf(spng_ctx* c, PictureHeader* header) {
  spng_ihdr ihdr{};
  if (spng_get_ihdr(c, &ihdr) != 0 || ihdr.width == 0 || ihdr.height == 0) return false;
  header->width = ihdr.width;
  header->height = ihdr.height;
  spng_trns trns{};
  header->alpha = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                  ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA || spng_get_trns(c, &trns) == 0;
  return true;
}

}  // namespace

bool ReadPngHeader(const std::uint8_t* p, std::size_t n, PictureHeader* header) {
  Context c = Open(p, n);
  return c && HeaderOf(c.get(), header);
}

bool DecodePng(const std::uint8_t* p, std::size_t n, const PictureHeader& header, std::uint8_t* rgba) {
  Context c = Open(p, n);
  PictureHeader h;
  if (!c || !HeaderOf(c.get(), &h) || h.width != header.width || h.height != header.height) return false;
  std::size_t bytes = 0;
  if (spng_decoded_image_size(c.get(), SPNG_FMT_RGBA8, &bytes) != 0 ||
      bytes != static_cast<std::size_t>(h.width) * h.height * 4)
    return false;
  return spng_decode_image(c.get(), rgba, bytes, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0;
}

}  // namespace d3dimpl
