// Writes the program's own pictures as PNG files:
//   orvalis_picgen noise  <out.png> <size> <seed>   square grey noise (8-bit greyscale)
//   orvalis_picgen splash <out.png> <width> <height> the splash and default picture (RGB)
// The output depends only on the arguments.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

bool WritePng(const char* path, int width, int height, int channels, const std::vector<std::uint8_t>& pixels) {
  return stbi_write_png(path, width, height, channels, pixels.data(), width * channels) != 0;
}

// A small deterministic generator (xorshift32), independent of any runtime generator.
struct Noise {
  std::uint32_t state;
  std::uint8_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<std::uint8_t>(state >> 24);
  }
};

bool MakeNoise(const char* path, int size, std::uint32_t seed) {
  Noise n{seed == 0 ? 0x9E3779B9u : seed};
  std::vector<std::uint8_t> px(static_cast<std::size_t>(size) * size);
  for (auto& p : px) p = n.Next();
  return WritePng(path, size, size, 1, px);
}

// A night-blue vertical gradient with a soft warm glow a little above the centre.
bool MakeSplash(const char* path, int width, int height) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    const float t = static_cast<float>(y) / static_cast<float>(height - 1);
    for (int x = 0; x < width; ++x) {
      const float dx = (static_cast<float>(x) - 0.5f * width) / (0.5f * width);
      const float dy = (static_cast<float>(y) - 0.42f * height) / (0.5f * height);
      const float glow = std::exp(-3.0f * (dx * dx + dy * dy));
      const float r = 10.0f + 30.0f * t + 200.0f * glow;
      const float g = 16.0f + 40.0f * t + 150.0f * glow;
      const float b = 48.0f + 70.0f * t + 90.0f * glow;
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * width + x) * 3];
      p[0] = static_cast<std::uint8_t>(std::fmin(r, 255.0f));
      p[1] = static_cast<std::uint8_t>(std::fmin(g, 255.0f));
      p[2] = static_cast<std::uint8_t>(std::fmin(b, 255.0f));
    }
  }
  return WritePng(path, width, height, 3, px);
}

int ParseSize(const char* s) {
  const long v = std::strtol(s, nullptr, 10);
  return (v >= 2 && v <= 8192) ? static_cast<int>(v) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "noise") == 0) {
    const int size = ParseSize(argv[3]);
    if (size != 0 && MakeNoise(argv[2], size, static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10)))) return 0;
  } else if (argc == 5 && std::strcmp(argv[1], "splash") == 0) {
    const int w = ParseSize(argv[3]);
    const int h = ParseSize(argv[4]);
    if (w != 0 && h != 0 && MakeSplash(argv[2], w, h)) return 0;
  } else {
    std::fprintf(stderr, "usage: %s noise <out.png> <size> <seed> | splash <out.png> <width> <height>\n", argv[0]);
    return 2;
  }
  std::fprintf(stderr, "%s: could not write %s\n", argv[0], argv[2]);
  return 1;
}
