#include "frame_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../win32/fd_write.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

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

bool WritePng(const std::string& path, UINT width, UINT height, const std::uint8_t* rgba) {
  if (width == 0 || height == 0 || width > 16384 || height > 16384) return false;
  return stbi_write_png(path.c_str(), static_cast<int>(width), static_cast<int>(height), 4, rgba,
                        static_cast<int>(width * 4)) != 0;
}

namespace {

void AppendBytes(void* ctx, void* data, int size) {
  auto* v = static_cast<std::vector<std::uint8_t>*>(ctx);
  v->insert(v->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
}

// Writes one frame file; a link in the frame's place is refused, not followed, as the settings
// and temporary files refuse theirs. The reason of a failure goes into `why`.
bool WriteFrameFile(const std::string& path, UINT width, UINT height, const std::uint8_t* rgba, std::string* why) {
  if (width == 0 || height == 0 || width > 16384 || height > 16384) {
    *why = "the frame's size is out of range";
    return false;
  }
  std::vector<std::uint8_t> png;
  if (!stbi_write_png_to_func(AppendBytes, &png, static_cast<int>(width), static_cast<int>(height), 4, rgba,
                              static_cast<int>(width * 4))) {
    *why = "the frame could not be encoded";
    return false;
  }
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) {
    *why = errno == ELOOP ? "a link is in the frame's place" : std::strerror(errno);
    return false;
  }
  bool ok = platform::win32::WriteAllToFd(fd, png.data(), png.size());
  if (!ok) *why = std::strerror(errno);
  if (close(fd) != 0 && ok) {
    *why = std::strerror(errno);
    ok = false;
  }
  return ok;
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
