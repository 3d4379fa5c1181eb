// Writes the program's own pictures as PNG files:
//   orvalis_picgen noise  <out.png> <size> <seed>   square grey noise (8-bit greyscale)
//   orvalis_picgen splash <out.png> <width> <height> the splash and default picture (RGB)
//   orvalis_picgen scene  <out.png> <width> <height> <hills|sky|stone> <seed>
//                                                  landscapes, skies and textures (RGB)
//   orvalis_picgen scene  <out.png> <width> <height> lake <seed>    hills over a lake (RGB)
//   orvalis_picgen lakemask <out.png> <width> <height> <seed>       the lake's water as alpha
//                                                  (RGBA white, 255 over the water)
//   orvalis_picgen turbulence <out.png> <size> <seed>  tiling grey value noise over five
//                                                  octaves, stretched to the full range (RGBA)
//   orvalis_picgen clouds <out.png> <size> <seed>  tiling clouds: grey thickness over clear
//                                                  sky (RGBA, opaque)
//   orvalis_picgen lattice <out.png> <size>       a tiling leaded-glass window: lead cames on
//                                                  a diamond lattice, tinted panes (RGBA)
//   orvalis_picgen disc <out.png> <width> <height> <radius %>  a round mask in the middle
//                                                  (RGBA white, alpha 255 inside the circle)
//   orvalis_picgen shaft <out.png> <width> <height>  a shaft of light: white, its alpha soft
//                                                  across and fading from the top down (RGBA)
//   orvalis_picgen twinkle <out.png> <size>       a twinkle: a bright core with four long
//                                                  rays and four short ones (RGBA white)
//   orvalis_picgen drop <out.png> <width> <height>  a falling drop's streak: white, a faint
//                                                  tail above a bright head (RGBA)
//   orvalis_picgen leaf <out.png> <size> <seed>    an autumn leaf along the picture's
//                                                  diagonal, with its midrib and stem (RGBA)
//   orvalis_picgen scene <out.png> <width> <height> forest <seed>  tree trunks in a misty
//                                                  wood under a bright canopy gap (RGB)
// The output depends only on the arguments.
#include <algorithm>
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

// Value noise on a lattice, smoothly interpolated, summed over octaves (0..1).
struct ValueNoise {
  std::uint32_t seed;
  float Lattice(int x, int y) const {
    std::uint32_t h = seed ^ (static_cast<std::uint32_t>(x) * 0x8DA6B343u) ^ (static_cast<std::uint32_t>(y) * 0xD8163841u);
    h ^= h >> 13;
    h *= 0x85EBCA6Bu;
    h ^= h >> 16;
    return static_cast<float>(h & 0xFFFFu) / 65535.0f;
  }
  // Smoothly interpolated lattice values; with a period the lattice repeats every `period`
  // cells, so that a picture made of it tiles.
  float Smooth(float x, float y, int period = 0) const {
    const int ix = static_cast<int>(std::floor(x));
    const int iy = static_cast<int>(std::floor(y));
    float fx = x - static_cast<float>(ix);
    float fy = y - static_cast<float>(iy);
    fx = fx * fx * (3.0f - 2.0f * fx);
    fy = fy * fy * (3.0f - 2.0f * fy);
    auto wrap = [period](int i) { return period > 0 ? ((i % period) + period) % period : i; };
    auto at = [&](int i, int j) { return Lattice(wrap(i), wrap(j)); };
    const float a = at(ix, iy), b = at(ix + 1, iy), c = at(ix, iy + 1), d = at(ix + 1, iy + 1);
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
  }
  float Fractal(float x, float y, int octaves) const {
    float sum = 0.0f, amp = 0.5f, norm = 0.0f;
    for (int i = 0; i < octaves; ++i) {
      sum += amp * Smooth(x, y);
      norm += amp;
      amp *= 0.5f;
      x *= 2.0f;
      y *= 2.0f;
    }
    return sum / norm;
  }
};

float Mix(float a, float b, float t) { return a + (b - a) * t; }
std::uint8_t Byte(float v) { return static_cast<std::uint8_t>(std::fmax(0.0f, std::fmin(v, 255.0f))); }

// The lake's shore line (fraction of the height) at u, the same for the picture and its mask.
float LakeShore(const ValueNoise& n, float u) { return 0.62f + 0.05f * (n.Fractal(u * 4.0f, 91.0f, 3) - 0.5f); }

bool MakeLakeMask(const char* path, int width, int height, std::uint32_t seed) {
  const ValueNoise n{seed == 0 ? 0x2545F491u : seed};
  std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * height * 4, 255);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const float shore = LakeShore(n, static_cast<float>(x) / static_cast<float>(width)) * static_cast<float>(height);
      const float a = std::fmax(0.0f, std::fmin(1.0f, (static_cast<float>(y) - shore) / 4.0f));
      px[(static_cast<std::size_t>(y) * width + x) * 4 + 3] = Byte(a * 255.0f);
    }
  }
  return WritePng(path, width, height, 4, px);
}

// Tiling turbulence over a square: octaves of tiling value noise from `period` cells across,
// each twice as fine and half as strong, stretched to 0..1.
std::vector<float> TilingTurbulence(int size, std::uint32_t seed, int octaves, int period) {
  const ValueNoise n{seed == 0 ? 0x2545F491u : seed};
  std::vector<float> v(static_cast<std::size_t>(size) * size);
  float lo = 1e9f, hi = -1e9f;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      float sum = 0.0f, amp = 1.0f;
      for (int o = 0, p = period; o < octaves; ++o, p *= 2, amp *= 0.5f) {
        const float cell = static_cast<float>(size) / static_cast<float>(p);
        const ValueNoise octave{n.seed + static_cast<std::uint32_t>(o) * 0x9E3779B9u};
        sum += amp * octave.Smooth(static_cast<float>(x) / cell, static_cast<float>(y) / cell, p);
      }
      v[static_cast<std::size_t>(y) * size + x] = sum;
      lo = std::fmin(lo, sum);
      hi = std::fmax(hi, sum);
    }
  for (float& f : v) f = (f - lo) / std::fmax(hi - lo, 1e-6f);
  return v;
}

// A grey picture of values 0..1 (RGBA, opaque).
bool WriteGrey(const char* path, int size, const std::vector<float>& v) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(size) * size * 4, 255);
  for (std::size_t i = 0; i < v.size(); ++i) {
    const std::uint8_t g = Byte(v[i] * 255.0f);
    px[i * 4] = px[i * 4 + 1] = px[i * 4 + 2] = g;
  }
  return WritePng(path, size, size, 4, px);
}

// A square of soft grey turbulence that tiles: five octaves from 8 cells across.
bool MakeTurbulence(const char* path, int size, std::uint32_t seed) {
  return WriteGrey(path, size, TilingTurbulence(size, seed, 5, 8));
}

// A square of tiling clouds: six octaves of turbulence from 8 cells across, with clear sky
// below 0.4 and the thickest cloud above 0.85, eased in between.
bool MakeClouds(const char* path, int size, std::uint32_t seed) {
  std::vector<float> v = TilingTurbulence(size, seed, 6, 8);
  for (float& f : v) {
    const float t = std::fmax(0.0f, std::fmin(1.0f, (f - 0.4f) / 0.45f));
    f = t * t * (3.0f - 2.0f * t);
  }
  return WriteGrey(path, size, v);
}

// A square tile of a leaded window: cames along both diagonals (so the tile repeats without a
// seam), a small boss where they cross, and panes alternately amber and pale blue, faintly
// tinted and lighter towards their middle. The cames are opaque, the panes mostly clear.
bool MakeLattice(const char* path, int size) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(size) * size * 4);
  const float pixel = 1.0f / static_cast<float>(size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const float u = (static_cast<float>(x) + 0.5f) * pixel;
      const float v = (static_cast<float>(y) + 0.5f) * pixel;
      // Distances (in tile units) to the nearest came of each diagonal family.
      const float s = u + v, d = u - v;
      const float ds = std::fabs(s - std::round(s)) * 0.70710678f;
      const float dd = std::fabs(d - std::round(d)) * 0.70710678f;
      const float edge = std::fmin(ds, dd);
      // Nodes where the cames cross: (0, 0), (0.5, 0.5) and their repeats.
      const float nu = u - std::round(u * 2.0f) * 0.5f, nv = v - std::round(v * 2.0f) * 0.5f;
      const bool sameNode = (static_cast<int>(std::round(u * 2.0f)) + static_cast<int>(std::round(v * 2.0f))) % 2 == 0;
      const float node = sameNode ? std::sqrt(nu * nu + nv * nv) : 1.0f;
      const float came = 0.018f;
      const float cameCover = std::fmax(0.0f, std::fmin(1.0f, (came - edge) / pixel + 0.5f));
      const float boss = 0.04f;
      const float bossCover = std::fmax(0.0f, std::fmin(1.0f, (boss - node) / pixel + 0.5f));
      // The pane: its parity picks the tint; it lightens towards its middle.
      const int ps = static_cast<int>(std::floor(s)), pd = static_cast<int>(std::floor(d + 1.0f));
      const bool amber = ((ps + pd) & 1) == 0;
      const float inner = std::fmin(1.0f, edge / 0.35f);
      float r = amber ? 255.0f : 150.0f, g = amber ? 190.0f : 205.0f, b = amber ? 90.0f : 255.0f;
      float a = 0.30f - 0.12f * inner;
      r = Mix(r, 255.0f, 0.3f * inner);
      g = Mix(g, 255.0f, 0.3f * inner);
      b = Mix(b, 255.0f, 0.3f * inner);
      // The came: dark lead with a lighter ridge along its middle; the boss a dull gold.
      const float ridge = 1.0f - std::fmin(1.0f, edge / came);
      const float lead = 40.0f + 50.0f * ridge;
      r = Mix(r, lead, cameCover);
      g = Mix(g, lead * 0.95f, cameCover);
      b = Mix(b, lead * 0.9f, cameCover);
      a = Mix(a, 0.92f, cameCover);
      const float shine = 1.0f - std::fmin(1.0f, node / boss);
      r = Mix(r, 150.0f + 90.0f * shine, bossCover);
      g = Mix(g, 115.0f + 80.0f * shine, bossCover);
      b = Mix(b, 50.0f + 40.0f * shine, bossCover);
      a = Mix(a, 1.0f, bossCover);
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * size + x) * 4];
      p[0] = Byte(r);
      p[1] = Byte(g);
      p[2] = Byte(b);
      p[3] = Byte(a * 255.0f);
    }
  }
  return WritePng(path, size, size, 4, px);
}

// A mask of a circle in the middle of the picture, its radius a percentage of the smaller
// side's half, with an edge two pixels soft.
bool MakeDisc(const char* path, int width, int height, int radiusPercent) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * height * 4, 255);
  const float radius = static_cast<float>(radiusPercent) / 100.0f * 0.5f * static_cast<float>(std::min(width, height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const float dx = static_cast<float>(x) + 0.5f - 0.5f * static_cast<float>(width);
      const float dy = static_cast<float>(y) + 0.5f - 0.5f * static_cast<float>(height);
      const float a = std::fmax(0.0f, std::fmin(1.0f, (radius - std::sqrt(dx * dx + dy * dy)) / 2.0f + 0.5f));
      px[(static_cast<std::size_t>(y) * width + x) * 4 + 3] = Byte(a * 255.0f);
    }
  }
  return WritePng(path, width, height, 4, px);
}

// A shaft of light for sprites: white, opaque nowhere; across, a soft bell with a brighter
// core; along, strongest near the top and fading out towards both ends.
bool MakeShaft(const char* path, int width, int height) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * height * 4, 255);
  for (int y = 0; y < height; ++y) {
    const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(height);
    const float along = std::fmin(1.0f, v / 0.08f) * std::pow(1.0f - v, 1.5f);
    for (int x = 0; x < width; ++x) {
      const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(width) * 2.0f - 1.0f;
      const float across = 0.7f * std::exp(-4.0f * u * u) + 0.3f * std::exp(-25.0f * u * u);
      const float edge = std::fmax(0.0f, 1.0f - std::fabs(u)) * 4.0f;
      px[(static_cast<std::size_t>(y) * width + x) * 4 + 3] = Byte(255.0f * across * along * std::fmin(1.0f, edge));
    }
  }
  return WritePng(path, width, height, 4, px);
}

// A twinkle for sprites: white, a soft round core, four long thin rays along the axes and
// four shorter ones along the diagonals, all fading to nothing at the picture's edge.
bool MakeTwinkle(const char* path, int size) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(size) * size * 4, 255);
  const float half = 0.5f * static_cast<float>(size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const float dx = (static_cast<float>(x) + 0.5f - half) / half;
      const float dy = (static_cast<float>(y) + 0.5f - half) / half;
      const float r = std::sqrt(dx * dx + dy * dy);
      const float core = std::exp(-r * r / 0.02f);
      const float fade = std::fmax(0.0f, 1.0f - r);
      const float axes = std::exp(-std::fmin(std::fabs(dx), std::fabs(dy)) / 0.025f) * fade * fade;
      const float du = (dx + dy) * 0.70710678f, dv = (dx - dy) * 0.70710678f;
      const float diagonals =
          0.5f * std::exp(-std::fmin(std::fabs(du), std::fabs(dv)) / 0.02f) * std::pow(std::fmax(0.0f, 1.0f - 1.6f * r), 2.0f);
      const float glow = 0.25f * std::exp(-r * r / 0.08f);
      const float a = std::fmin(1.0f, core + axes + diagonals + glow);
      px[(static_cast<std::size_t>(y) * size + x) * 4 + 3] = Byte(255.0f * a);
    }
  }
  return WritePng(path, size, size, 4, px);
}

// A falling drop for sprites: white; across, a narrow bell; along, a tail that brightens from
// nothing at the top to a rounded head near the bottom.
bool MakeDrop(const char* path, int width, int height) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * height * 4, 255);
  for (int y = 0; y < height; ++y) {
    const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(height);
    const float tail = std::pow(std::fmin(v / 0.85f, 1.0f), 2.0f);
    const float head = std::exp(-((v - 0.85f) * (v - 0.85f)) / 0.004f);
    const float end = std::fmin(1.0f, (1.0f - v) / 0.05f);
    for (int x = 0; x < width; ++x) {
      const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(width) * 2.0f - 1.0f;
      const float across = std::exp(-u * u / (0.12f + 0.2f * head));
      const float a = std::fmin(1.0f, 0.6f * tail + head) * across * end;
      px[(static_cast<std::size_t>(y) * width + x) * 4 + 3] = Byte(255.0f * a);
    }
  }
  return WritePng(path, width, height, 4, px);
}

// An autumn leaf for sprites: a blade pointed at both ends along the diagonal from the bottom
// left to the top right, orange to red with darker veins and a lighter midrib, a short stem at
// the bottom left; transparent around it, its edge a pixel soft.
bool MakeLeaf(const char* path, int size, std::uint32_t seed) {
  const ValueNoise n{seed == 0 ? 0x2545F491u : seed};
  std::vector<std::uint8_t> px(static_cast<std::size_t>(size) * size * 4, 0);
  const float pixel = 2.0f / static_cast<float>(size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const float px0 = (static_cast<float>(x) + 0.5f) / static_cast<float>(size) * 2.0f - 1.0f;
      const float py0 = 1.0f - (static_cast<float>(y) + 0.5f) / static_cast<float>(size) * 2.0f;
      // Along the blade (s, from -1 at the stem to 1 at the tip) and across it (t).
      const float s = (px0 + py0) * 0.70710678f / 0.8f;
      const float t = (py0 - px0) * 0.70710678f;
      const float halfWidth = 0.42f * std::sqrt(std::fmax(0.0f, 1.0f - s * s)) * (1.0f - 0.25f * s);
      // Thinner than a pixel towards the ends, the blade fades there instead of leaving a line.
      float cover = std::fmax(0.0f, std::fmin(1.0f, (halfWidth - std::fabs(t)) / pixel + 0.5f)) *
                    std::fmin(1.0f, halfWidth / pixel);
      const float shade = 0.75f + 0.25f * n.Fractal(px0 * 4.0f + 3.0f, py0 * 4.0f, 3);
      const float warm = n.Fractal(px0 * 1.5f, py0 * 1.5f + 7.0f, 2);
      float r = 235.0f * shade, g = Mix(150.0f, 60.0f, warm) * shade, b = 30.0f * shade;
      // Veins slanting out from the midrib, and the midrib itself.
      const float vein = std::fabs(std::sin((s - std::fabs(t) * 0.9f) * 22.0f));
      if (vein < 0.12f) {
        r *= 0.8f;
        g *= 0.75f;
      }
      const float rib = std::fmax(0.0f, 1.0f - std::fabs(t) / 0.025f);
      r = Mix(r, 250.0f, 0.5f * rib);
      g = Mix(g, 200.0f, 0.5f * rib);
      b = Mix(b, 90.0f, 0.5f * rib);
      // The stem beyond the blade's base.
      const float stemAlong = (px0 + py0) * 0.70710678f;
      if (stemAlong < -0.78f && stemAlong > -0.98f && std::fabs(t) < 0.03f) {
        cover = 1.0f;
        r = 120.0f;
        g = 70.0f;
        b = 30.0f;
      }
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * size + x) * 4];
      p[0] = Byte(r);
      p[1] = Byte(g);
      p[2] = Byte(b);
      p[3] = Byte(255.0f * cover);
    }
  }
  return WritePng(path, size, size, 4, px);
}

// Rolling hills under an evening sky; a sky of drifting clouds; a mossy stone texture; a lake,
// a misty forest; a starry night over dark hills.
bool MakeScene(const char* path, int width, int height, const char* kind, std::uint32_t seed) {
  const ValueNoise n{seed == 0 ? 0x2545F491u : seed};
  std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * height * 3);
  const bool hills = std::strcmp(kind, "hills") == 0;
  const bool sky = std::strcmp(kind, "sky") == 0;
  const bool stone = std::strcmp(kind, "stone") == 0;
  const bool lake = std::strcmp(kind, "lake") == 0;
  const bool forest = std::strcmp(kind, "forest") == 0;
  const bool night = std::strcmp(kind, "night") == 0;
  if (!hills && !sky && !stone && !lake && !forest && !night) return false;
  for (int y = 0; y < height; ++y) {
    const float v = static_cast<float>(y) / static_cast<float>(height);
    for (int x = 0; x < width; ++x) {
      const float u = static_cast<float>(x) / static_cast<float>(width);
      float r = 0, g = 0, b = 0;
      if (night) {
        // A deep blue sky, lighter towards the horizon, sprinkled with faint stars; dark hills
        // with a few lit windows of a town along their foot.
        const float glow = v * v;
        r = 8.0f + 30.0f * glow;
        g = 12.0f + 35.0f * glow;
        b = 35.0f + 60.0f * glow;
        const float twinkle = n.Lattice(x, y * 7 + 3);
        if (twinkle > 0.9985f) {
          const float star = 120.0f + 135.0f * n.Lattice(x + 5, y);
          r = g = b = star * (1.0f - 0.6f * v);
        }
        const float ridge = 0.72f + 0.08f * (n.Fractal(u * 4.0f, 13.0f, 4) - 0.5f);
        if (v > ridge) {
          const float shade = 0.7f + 0.3f * n.Fractal(u * 30.0f, v * 30.0f, 3);
          r = 10.0f * shade;
          g = 14.0f * shade;
          b = 18.0f * shade;
          if (v > 0.9f && n.Lattice(x / 6, y / 5) > 0.965f) {
            r = 230.0f;
            g = 190.0f;
            b = 110.0f;
          }
        }
      } else if (forest) {
        // Mist, bright towards a gap in the canopy above the left third, darker below.
        const float gap = std::exp(-((u - 0.35f) * (u - 0.35f)) / 0.05f) * (1.0f - v);
        const float mist = 0.85f + 0.15f * n.Fractal(u * 6.0f, v * 3.0f, 3);
        r = (60.0f + 150.0f * gap) * mist;
        g = (80.0f + 150.0f * gap) * mist;
        b = (70.0f + 110.0f * gap) * mist;
        // Leaves along the top.
        const float canopy = 0.18f + 0.1f * (n.Fractal(u * 9.0f, 3.0f, 4) - 0.5f) - 0.12f * gap;
        if (v < canopy) {
          const float shade = 0.5f + 0.5f * n.Fractal(u * 50.0f, v * 50.0f, 3);
          r = 25.0f * shade;
          g = 55.0f * shade;
          b = 25.0f * shade;
        }
        // Trunks in three rows, the nearer ones wider and darker; the ground below.
        for (int row = 0; row < 3 && v >= canopy; ++row) {
          const float cells = 7.0f - 2.0f * static_cast<float>(row);
          const float cell = u * cells + static_cast<float>(row) * 0.37f;
          const float local = cell - std::floor(cell);
          const float width = 0.08f + 0.05f * static_cast<float>(row);
          const float jitter = 0.3f * (n.Lattice(static_cast<int>(std::floor(cell)), row) - 0.5f);
          if (std::fabs(local - 0.5f - jitter) < width * 0.5f) {
            const float bark = 0.7f + 0.3f * n.Fractal(u * 80.0f, v * 8.0f, 2);
            const float depth = 0.6f - 0.2f * static_cast<float>(row);
            r = Mix(50.0f * bark, r, depth);
            g = Mix(38.0f * bark, g, depth);
            b = Mix(28.0f * bark, b, depth);
          }
        }
        if (v > 0.82f + 0.03f * (n.Fractal(u * 5.0f, 9.0f, 3) - 0.5f)) {
          const float shade = 0.6f + 0.4f * n.Fractal(u * 40.0f, v * 40.0f, 3);
          r = 55.0f * shade;
          g = 60.0f * shade;
          b = 30.0f * shade;
        }
      } else if (lake) {
        const float shore = LakeShore(n, u);
        if (v < shore) {
          r = Mix(245.0f, 150.0f, v * 1.5f);
          g = Mix(190.0f, 160.0f, v * 1.5f);
          b = Mix(140.0f, 200.0f, v * 1.5f);
          const float ridge = 0.42f + 0.1f * (n.Fractal(u * 3.0f, 5.5f, 4) - 0.5f);
          if (v > ridge) {
            const float shade = 0.55f + 0.45f * n.Fractal(u * 40.0f, v * 40.0f, 3);
            r = 45.0f * shade;
            g = 95.0f * shade;
            b = 55.0f * shade;
          }
        } else {
          // Water: the sky's colours darkened with depth, with a little ripple.
          const float d = (v - shore) / (1.0f - shore);
          const float ripple = 0.85f + 0.15f * n.Fractal(u * 60.0f, v * 200.0f, 2);
          r = Mix(120.0f, 20.0f, d) * ripple;
          g = Mix(140.0f, 60.0f, d) * ripple;
          b = Mix(170.0f, 110.0f, d) * ripple;
        }
      } else if (hills) {
        r = Mix(250.0f, 120.0f, v * 1.6f);
        g = Mix(170.0f, 150.0f, v * 1.6f);
        b = Mix(110.0f, 210.0f, v * 1.6f);
        for (int layer = 0; layer < 3; ++layer) {
          const float base = 0.45f + 0.15f * static_cast<float>(layer);
          const float ridge = base + 0.12f * (n.Fractal(u * (3.0f + layer * 2.0f), static_cast<float>(layer) * 7.3f, 4) - 0.5f);
          if (v > ridge) {
            const float shade = 0.55f + 0.45f * n.Fractal(u * 40.0f, v * 40.0f, 3);
            const float depth = 1.0f - 0.25f * static_cast<float>(2 - layer);
            r = (40.0f + 20.0f * layer) * shade * depth + 30.0f * (1.0f - depth);
            g = (90.0f + 35.0f * layer) * shade * depth + 40.0f * (1.0f - depth);
            b = (50.0f + 10.0f * layer) * shade * depth + 70.0f * (1.0f - depth);
          }
        }
      } else if (sky) {
        const float cloud = n.Fractal(u * 6.0f, v * 4.0f, 6);
        const float c = std::fmax(0.0f, (cloud - 0.45f) * 2.2f);
        r = Mix(Mix(40.0f, 110.0f, v), 245.0f, c);
        g = Mix(Mix(90.0f, 170.0f, v), 245.0f, c);
        b = Mix(Mix(190.0f, 235.0f, v), 250.0f, c);
      } else {
        const float s = n.Fractal(u * 12.0f, v * 12.0f, 6);
        const float moss = std::fmax(0.0f, n.Fractal(u * 5.0f + 11.0f, v * 5.0f, 4) - 0.5f) * 2.0f;
        const float crack = std::fabs(n.Fractal(u * 8.0f + 3.0f, v * 8.0f + 5.0f, 3) - 0.5f) < 0.015f ? 0.5f : 1.0f;
        r = Mix(150.0f * s + 50.0f, 70.0f, moss) * crack;
        g = Mix(140.0f * s + 50.0f, 120.0f, moss) * crack;
        b = Mix(130.0f * s + 50.0f, 50.0f, moss) * crack;
      }
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * width + x) * 3];
      p[0] = Byte(r);
      p[1] = Byte(g);
      p[2] = Byte(b);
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
  } else if (argc == 6 && std::strcmp(argv[1], "lakemask") == 0) {
    const int w = ParseSize(argv[3]);
    const int h = ParseSize(argv[4]);
    if (w != 0 && h != 0 && MakeLakeMask(argv[2], w, h, static_cast<std::uint32_t>(std::strtoul(argv[5], nullptr, 10))))
      return 0;
  } else if (argc == 5 && std::strcmp(argv[1], "turbulence") == 0) {
    const int size = ParseSize(argv[3]);
    if (size != 0 && MakeTurbulence(argv[2], size, static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10))))
      return 0;
  } else if (argc == 5 && std::strcmp(argv[1], "clouds") == 0) {
    const int size = ParseSize(argv[3]);
    if (size != 0 && MakeClouds(argv[2], size, static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10))))
      return 0;
  } else if (argc == 4 && std::strcmp(argv[1], "lattice") == 0) {
    const int size = ParseSize(argv[3]);
    if (size != 0 && MakeLattice(argv[2], size)) return 0;
  } else if (argc == 6 && std::strcmp(argv[1], "disc") == 0) {
    const int w = ParseSize(argv[3]);
    const int h = ParseSize(argv[4]);
    const long r = std::strtol(argv[5], nullptr, 10);
    if (w != 0 && h != 0 && r > 0 && r <= 100 && MakeDisc(argv[2], w, h, static_cast<int>(r))) return 0;
  } else if (argc == 5 && std::strcmp(argv[1], "shaft") == 0) {
    const int w = ParseSize(argv[3]);
    const int h = ParseSize(argv[4]);
    if (w != 0 && h != 0 && MakeShaft(argv[2], w, h)) return 0;
  } else if (argc == 5 && std::strcmp(argv[1], "drop") == 0) {
    const int w = ParseSize(argv[3]);
    const int h = ParseSize(argv[4]);
    if (w != 0 && h != 0 && MakeDrop(argv[2], w, h)) return 0;
  } else if (argc == 5 && std::strcmp(argv[1], "leaf") == 0) {
    const int size = ParseSize(argv[3]);
    if (size != 0 && MakeLeaf(argv[2], size, static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10)))) return 0;
  } else if (argc == 4 && std::strcmp(argv[1], "twinkle") == 0) {
    const int size = ParseSize(argv[3]);
    if (size != 0 && MakeTwinkle(argv[2], size)) return 0;
  } else if (argc == 7 && std::strcmp(argv[1], "scene") == 0) {
    const int w = ParseSize(argv[3]);
    const int h = ParseSize(argv[4]);
    if (w != 0 && h != 0 &&
        MakeScene(argv[2], w, h, argv[5], static_cast<std::uint32_t>(std::strtoul(argv[6], nullptr, 10))))
      return 0;
  } else {
    std::fprintf(stderr, "usage: %s noise <out.png> <size> <seed> | splash <out.png> <width> <height> | scene <out.png> <width> <height> <hills|sky|stone|lake|forest|night> <seed> | lakemask <out.png> <width> <height> <seed> | turbulence <out.png> <size> <seed> | clouds <out.png> <size> <seed> | lattice <out.png> <size> | disc <out.png> <width> <height> <radius percent> | shaft <out.png> <width> <height> | twinkle <out.png> <size> | drop <out.png> <width> <height> | leaf <out.png> <size> <seed>\n", argv[0]);
    return 2;
  }
  std::fprintf(stderr, "%s: could not write %s\n", argv[0], argv[2]);
  return 1;
}
