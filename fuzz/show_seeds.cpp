// Writes seed inputs of the show document fuzz target into the first folder given: small shows
// of one slide each, whose picture is in each format the texture loader reads, so that the
// fuzzer mutates pictures inside documents; and the same pictures alone, as seeds of the picture
// target, into the second. With a third folder, also writes the shows that carry the picture
// faults kept as regression inputs.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/program_tables.h"
#include "shell/moire_screensaver.h"
#include "tests/common/picture_bytes.h"
#include "show_writer.h"

namespace {

using Bytes = std::vector<BYTE>;
using picture_bytes::Append;

bool WriteFile(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A 16 x 16 gradient, three channels.
constexpr int kSide = 16;
Bytes Gradient() {
  Bytes px(kSide * kSide * 3);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      BYTE* p = &px[static_cast<std::size_t>(y * kSide + x) * 3];
      p[0] = static_cast<BYTE>(x * 16);
      p[1] = static_cast<BYTE>(y * 16);
      p[2] = static_cast<BYTE>((x + y) * 8);
    }
  return px;
}

// A run-length Radiance picture of the gradient, each channel one literal span per row.
Bytes Hdr(const Bytes& px) {
  Bytes out = Text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 16 +X 16\n");
  for (int y = 0; y < kSide; ++y) {
    out.insert(out.end(), {2, 2, 0, kSide});
    for (int c = 0; c < 4; ++c) {
      out.push_back(kSide);
      for (int x = 0; x < kSide; ++x)
        out.push_back(c == 3 ? BYTE{128} : px[static_cast<std::size_t>(y * kSide + x) * 3 + static_cast<std::size_t>(c)]);
    }
  }
  return out;
}

Bytes Show(const vki_string& path, Bytes picture) {
  ShowWriter w;
  w.AddSlide(path, std::move(picture), 1.0f, 2.0f, 1.0f);
  return w.Write();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s <show seed folder> <picture seed folder> [<show regression folder>]\n", argv[0]);
    return 2;
  }
  RegisterProgramReaders();
  InstallProgramTables();
  const std::string dir = argv[1];
  const Bytes px = Gradient();
  Bytes png, jpg, bmp, tga;
  stbi_write_png_to_func(Append, &png, kSide, kSide, 3, px.data(), kSide * 3);
  stbi_write_jpg_to_func(Append, &jpg, kSide, kSide, 3, px.data(), 80);
  stbi_write_bmp_to_func(Append, &bmp, kSide, kSide, 3, px.data());
  stbi_write_tga_to_func(Append, &tga, kSide, kSide, 3, px.data());
  Bytes ppm = Text("P6 16 16 255\n");
  ppm.insert(ppm.end(), px.begin(), px.end());
  const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, '!', 0xF9, 4, 1, 0,
                     0, 0, 0, ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 'D', 1, 0, ';'};
  bool ok = true;
  const std::string pictures = argv[2];
  const Bytes hdr = Hdr(px);
  for (const auto& [name, bytes] : {std::pair<const char*, const Bytes*>{"a.png", &png}, {"a.jpg", &jpg}, {"a.bmp", &bmp},
                                    {"a.tga", &tga}, {"a.ppm", &ppm}, {"a.hdr", &hdr}, {"a.gif", &gif}})
    ok &= WriteFile(pictures + "/" + name, *bytes);
  ok &= WriteFile(dir + "/png.dds", Show(u"C:\\show\\a.png", png));
  ok &= WriteFile(dir + "/jpeg.dds", Show(u"C:\\show\\a.jpg", jpg));
  ok &= WriteFile(dir + "/bmp.dds", Show(u"C:\\show\\a.bmp", bmp));
  ok &= WriteFile(dir + "/tga.dds", Show(u"C:\\show\\a.tga", tga));
  ok &= WriteFile(dir + "/ppm.dds", Show(u"C:\\show\\a.ppm", ppm));
  ok &= WriteFile(dir + "/hdr.dds", Show(u"C:\\show\\a.hdr", hdr));
  ok &= WriteFile(dir + "/gif.dds", Show(u"C:\\show\\a.gif", gif));
  if (argc == 4) {
    const std::string regress = argv[3];
    // A run-length row whose first run count is zero.
    Bytes zeroRun = Text("#?RGBE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 8\n");
    zeroRun.insert(zeroRun.end(), {2, 2, 0, 8, 0, 0, 0, 0});
    ok &= WriteFile(regress + "/hdr_rle_run_of_zero.dds", Show(u"C:\\show\\zero.hdr", zeroRun));
    // A scan naming Huffman tables 3 that no segment defines.
    Bytes undefined = jpg;
    for (std::size_t i = 0; i + 6 < undefined.size(); ++i)
      if (undefined[i] == 0xFF && undefined[i + 1] == 0xDA) {
        undefined[i + 6] = 0x33;
        break;
      }
    ok &= WriteFile(regress + "/jpeg_undefined_huffman_table.dds", Show(u"C:\\show\\undefined.jpg", undefined));
  }
  return ok ? 0 : 1;
}
