/*
 * Saves presented frames as numbered PNG files through stb_image_write. The settings sit in one
 * process-wide record, filled from the environment on first use and replaceable through
 * SetFrameOutput. WriteFrameIfWanted checks that record before it builds a file name and encodes.
 */
#include "frame_writer.h"

#include <cstdio>
#include <cstdlib>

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

namespace d3dimpl {

namespace {

struct Output {
  bool read = false;
  std::string folder;
  unsigned every = 1;
};

Output& Out() {
  static Output o;
  // Read once, on the first call. SetFrameOutput also comes through here, so the environment can't
  // later overwrite its values.
  if (!o.read) {
    o.read = true;
    if (const char* d = std::getenv("ORVALIS_FRAME_DIR")) o.folder = d;
    if (const char* e = std::getenv("ORVALIS_FRAME_EVERY")) {
      long n = std::strtol(e, nullptr, 10);
      // "30" gives 30; "0", "-5", "abc" and 1000000 give 1, so the remainder in FrameCaptureWanted
      // never divides by zero.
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
}

bool FrameCaptureWanted(std::uint64_t frame) {
  const Output& o = Out();
  return !o.folder.empty() && frame % o.every == 0;
}

bool WritePng(const std::string& path, UINT width, UINT height, const std::uint8_t* rgba) {
  // The limit keeps the row stride at 65536 bytes or less, well within int.
  if (width == 0 || height == 0 || width > 16384 || height > 16384) return false;
  return stbi_write_png(path.c_str(), static_cast<int>(width), static_cast<int>(height), 4, rgba,
                        static_cast<int>(width * 4)) != 0;
}

void WriteFrameIfWanted(std::uint64_t frame, UINT width, UINT height, const std::vector<std::uint8_t>& rgba) {
  if (!FrameCaptureWanted(frame) || rgba.size() < static_cast<size_t>(width) * height * 4) return;
  char name[64];
  std::snprintf(name, sizeof(name), "/frame_%06llu.png", static_cast<unsigned long long>(frame));
  WritePng(Out().folder + name, width, height, rgba.data());
}

}  // namespace d3dimpl
