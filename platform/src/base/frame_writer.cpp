#include "frame_writer.h"

#include <fcntl.h>
#include <spng.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../win32/fd_write.h"

namespace platform::frames {

namespace {

struct Output {
  bool read = false;
  std::string folder;
  unsigned every = 1;
  bool failureSaid = false;  // the one line on standard error when frames cannot be written
  std::uint64_t last = 0;    // the highest frame number seen
};

Output& Out() {
  static Output o;
  if (!o.read) {
    o.read = true;
    if (const char* d = std::getenv("ORVALIS_FRAME_DIR")) o.folder = d;
    if (const char* e = std::getenv("ORVALIS_FRAME_EVERY")) {
      long n = std::strtol(e, nullptr, 10);
      o.every = n > 0 && n < 1000000 ? static_cast<unsigned>(n) : 1;
    }
  }
  return o;
}

}  // namespace

void SetFrameOutput(const std::string& folder, unsigned every) {
  Output& o = Out();
  o.folder = folder;
  o.every = every ? every : 1;
  o.failureSaid = false;
}

bool FrameCaptureWanted(std::uint64_t frame) {
  const Output& o = Out();
  return !o.folder.empty() && frame % o.every == 0;
}

namespace {

// RGBA as PNG bytes, compressed fast (zlib level 1, rows filtered by their left neighbour): a
// frame of 1920 x 1080 takes a few milliseconds, so capturing every frame barely slows a run.
bool EncodePng(UINT width, UINT height, const std::uint8_t* rgba, std::vector<std::uint8_t>* out) {
  if (width == 0 || height == 0 || width > 16384 || height > 16384) return false;
  spng_ctx* c = spng_ctx_new(SPNG_CTX_ENCODER);
  if (!c) return false;
  spng_ihdr ihdr{};
  ihdr.width = width;
  ihdr.height = height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  bool ok = spng_set_option(c, SPNG_ENCODE_TO_BUFFER, 1) == 0 &&
            spng_set_option(c, SPNG_IMG_COMPRESSION_LEVEL, 1) == 0 &&
            spng_set_option(c, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_SUB) == 0 && spng_set_ihdr(c, &ihdr) == 0 &&
            spng_encode_image(c, rgba, static_cast<std::size_t>(width) * height * 4, SPNG_FMT_PNG,
                              SPNG_ENCODE_FINALIZE) == 0;
  if (ok) {
    std::size_t size = 0;
    int error = 0;
    void* bytes = spng_get_png_buffer(c, &size, &error);
    ok = bytes != nullptr && error == 0;
    if (ok) out->assign(static_cast<std::uint8_t*>(bytes), static_cast<std::uint8_t*>(bytes) + size);
    std::free(bytes);
  }
  spng_ctx_free(c);
  return ok;
}

// Writes the bytes to the path; with `noFollow` a link in its place is refused. The reason of a
// failure goes into `why`.
bool WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes, bool noFollow, std::string* why) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | (noFollow ? O_NOFOLLOW : 0),
                      0644);
  if (fd < 0) {
    *why = noFollow && errno == ELOOP ? "a link is in the frame's place" : std::strerror(errno);
    return false;
  }
  bool ok = platform::win32::WriteAllToFd(fd, bytes.data(), bytes.size());
  if (!ok) *why = std::strerror(errno);
  if (close(fd) != 0 && ok) {
    *why = std::strerror(errno);
    ok = false;
  }
  return ok;
}

}  // namespace

bool WritePng(const std::string& path, UINT width, UINT height, const std::uint8_t* rgba) {
  std::vector<std::uint8_t> png;
  std::string why;
  return EncodePng(width, height, rgba, &png) && WriteBytes(path, png, false, &why);
}

namespace {

// Writes one frame file; a link in the frame's place is refused, not followed, as the settings
// and temporary files refuse theirs.
bool WriteFrameFile(const std::string& path, UINT width, UINT height, const std::uint8_t* rgba, std::string* why) {
  std::vector<std::uint8_t> png;
  if (!EncodePng(width, height, rgba, &png)) {
    *why = "the frame could not be encoded";
    return false;
  }
  return WriteBytes(path, png, true, why);
}

}  // namespace

void WriteFrameIfWanted(std::uint64_t frame, UINT width, UINT height, const std::vector<std::uint8_t>& rgba) {
  Output& out = Out();
  if (frame > out.last) out.last = frame;
  if (!FrameCaptureWanted(frame) || rgba.size() < static_cast<size_t>(width) * height * 4) return;
  char name[64];
  std::snprintf(name, sizeof(name), "/frame_%06llu.png", static_cast<unsigned long long>(frame));
  Output& o = Out();
  const std::string path = o.folder + name;
  std::string why;
  if (!WriteFrameFile(path, width, height, rgba.data(), &why) && !o.failureSaid) {
    o.failureSaid = true;
    std::fprintf(stderr, "orvalis: cannot write frames into %s (%s: %s)\n", o.folder.c_str(), path.c_str(), why.c_str());
  }
}

bool NextFrameWanted() { return FrameCaptureWanted(Out().last + 1); }

void WriteNextFrameIfWanted(UINT width, UINT height, const std::vector<std::uint8_t>& rgba) {
  WriteFrameIfWanted(Out().last + 1, width, height, rgba);
}

}  // namespace platform::frames
