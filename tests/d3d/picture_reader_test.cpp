// The picture readers behind the texture loader: Radiance HDR by our own reader, JPEG and PNG by
// their libraries, and every kept fuzz regression input refused or decoded within its bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>


#include "platform/src/d3d/picture.h"
#include "tests/common/picture_bytes.h"

namespace {

using picture_bytes::Append;
using Bytes = std::vector<std::uint8_t>;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Decoded {
  bool ok = false;
  UINT w = 0, h = 0;
  bool alpha = false;
  Bytes rgba;
};

Decoded DecodeBytes(const Bytes& b) {
  Decoded d;
  d.ok = d3dimpl::DecodePicture(b.data(), static_cast<UINT>(b.size()), &d.w, &d.h, &d.alpha, &d.rgba);
  return d;
}

const Bytes kHdrHeader = Text("#?RADIANCE\n# made by hand\nFORMAT=32-bit_rle_rgbe\n\n");

// One RGBE pixel (128, 64, 0, 129) is (1, 0.5, 0) linear, 255, 186, 0 after gamma 2.2.
TEST(PictureReaderTest, HdrFlatAndRunLengthRowsDecode) {
  const Bytes flat = kHdrHeader + Text("-Y 1 +X 2\n") + Bytes{128, 64, 0, 129, 0, 0, 0, 0};
  Decoded d = DecodeBytes(flat);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.w, 2u);
  EXPECT_EQ(d.h, 1u);
  EXPECT_FALSE(d.alpha);
  EXPECT_EQ(d.rgba, (Bytes{255, 186, 0, 255, 0, 0, 0, 255}));
  // Eight pixels in two rows, each channel coded once as a run and once as literals.
  Bytes rle = kHdrHeader + Text("-Y 2 +X 8\n");
  for (int row = 0; row < 2; ++row) {
    rle = rle + Bytes{2, 2, 0, 8};
    rle = rle + Bytes{128 + 8, 128};                            // red: a run of 8
    rle = rle + Bytes{8, 64, 64, 64, 64, 64, 64, 64, 64};       // green: 8 literals
    rle = rle + Bytes{128 + 4, 0, 4, 0, 0, 0, 0};               // blue: a run and literals
    rle = rle + Bytes{128 + 8, 129};                            // exponent
  }
  d = DecodeBytes(rle);
  ASSERT_TRUE(d.ok);
  ASSERT_EQ(d.rgba.size(), 64u);
  for (std::size_t i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Bytes(d.rgba.begin() + static_cast<long>(i) * 4, d.rgba.begin() + static_cast<long>(i) * 4 + 4),
              (Bytes{255, 186, 0, 255}));
  }
}

// Hostile run-length data fails at once: a run count of zero (which never advances), runs past
// the row or the bytes, a row mark of the wrong width, and headers without the RGBE format or
// with sizes that are not numbers.
TEST(PictureReaderTest, CorruptHdrPicturesFail) {
  const Bytes eight = Text("-Y 1 +X 8\n");
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"a run count of zero", kHdrHeader + eight + Bytes{2, 2, 0, 8, 0, 0, 0, 0}},
      {"a run past the row", kHdrHeader + eight + Bytes{2, 2, 0, 8, 128 + 9, 1}},
      {"literals past the row", kHdrHeader + eight + Bytes{2, 2, 0, 8, 9, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"literals past the bytes", kHdrHeader + eight + Bytes{2, 2, 0, 8, 8, 1, 1}},
      {"a row mark of another width", kHdrHeader + eight + Bytes{2, 2, 0, 9, 128 + 8, 1}},
      {"flat pixels cut short", kHdrHeader + Text("-Y 1 +X 2\n") + Bytes{1, 1, 1, 1, 1}},
      {"no format line", Text("#?RADIANCE\n\n-Y 1 +X 1\n") + Bytes{1, 1, 1, 1}},
      {"a width of zero", kHdrHeader + Text("-Y 1 +X 0\n") + Bytes{1, 1, 1, 1}},
      {"a width beyond nine digits", kHdrHeader + Text("-Y 1 +X 1234567890\n") + Bytes{1, 1, 1, 1}},
      {"another orientation", kHdrHeader + Text("+Y 1 +X 1\n") + Bytes{1, 1, 1, 1}},
  };
  for (const Case& c : cases) EXPECT_FALSE(DecodeBytes(c.bytes).ok) << c.what;
}

Bytes SmallJpeg() {
  Bytes px(16 * 16 * 3);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 7);
  Bytes jpg;
  stbi_write_jpg_to_func(Append, &jpg, 16, 16, 3, px.data(), 90);
  return jpg;
}

std::size_t Find(const Bytes& b, std::uint8_t m0, std::uint8_t m1) {
  for (std::size_t i = 0; i + 1 < b.size(); ++i)
    if (b[i] == m0 && b[i + 1] == m1) return i;
  return b.size();
}

// A scan that names a Huffman table never defined, a picture cut in its coded data, and one
// without its header fail; the whole picture decodes.
TEST(PictureReaderTest, JpegFaultsFailAndTheWholePictureDecodes) {
  const Bytes good = SmallJpeg();
  Decoded d = DecodeBytes(good);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.w, 16u);
  EXPECT_FALSE(d.alpha);
  Bytes undefined = good;
  const std::size_t sos = Find(undefined, 0xFF, 0xDA);
  ASSERT_LT(sos, undefined.size());
  undefined[sos + 6] = 0x33;  // the first component's tables: DC 3 and AC 3
  EXPECT_FALSE(DecodeBytes(undefined).ok);
  EXPECT_FALSE(DecodeBytes(Bytes(good.begin(), good.begin() + static_cast<long>(sos) + 20)).ok);
  Bytes headless = good;
  headless.erase(headless.begin() + static_cast<long>(Find(headless, 0xFF, 0xC0)), headless.begin() + static_cast<long>(sos));
  EXPECT_FALSE(DecodeBytes(headless).ok);
}

std::uint32_t Crc(const std::uint8_t* p, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

void Put32(Bytes* b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b->push_back(static_cast<std::uint8_t>(v >> s));
}

// A PNG of colour without alpha whose transparency chunk names red: red pixels come out
// transparent and the picture counts as one with alpha.
TEST(PictureReaderTest, PngTransparencyChunkGivesAlpha) {
  const Bytes px = {255, 0, 0, 0, 0, 255};
  Bytes png;
  stbi_write_png_to_func(Append, &png, 2, 1, 3, px.data(), 6);
  Bytes trns;
  Put32(&trns, 6);
  for (char c : std::string("tRNS")) trns.push_back(static_cast<std::uint8_t>(c));
  for (std::uint8_t v : {0, 255, 0, 0, 0, 0}) trns.push_back(v);
  Put32(&trns, Crc(trns.data() + 4, trns.size() - 4));
  png.insert(png.begin() + 33, trns.begin(), trns.end());  // after the signature and the header chunk
  Decoded d = DecodeBytes(png);
  ASSERT_TRUE(d.ok);
  EXPECT_TRUE(d.alpha);
  EXPECT_EQ(d.rgba, (Bytes{255, 0, 0, 0, 0, 0, 255, 255}));
}

// Every kept regression input of the picture fuzz target is refused or decoded to exactly its
// claimed size; the two that hung or read uninitialised memory in the former decoder fail, and
// so does a GIF of a few bytes claiming a canvas of millions of pixels.
TEST(PictureReaderTest, KeptRegressionInputsEndSafely) {
  const std::filesystem::path folder = std::filesystem::path(ORVALIS_SOURCE_DIR) / "fuzz" / "regress" / "picture";
  std::size_t seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Decoded d = DecodeBytes(bytes);
    SCOPED_TRACE(entry.path().filename().string());
    if (d.ok) {
      EXPECT_EQ(d.rgba.size(), static_cast<std::size_t>(d.w) * d.h * 4);
    }
    const std::string name = entry.path().filename().string();
    if (name == "hdr_rle_run_of_zero.hdr" || name == "jpeg_scan_names_undefined_huffman_table.jpg" ||
        name == "gif_171_bytes_claim_37m_pixels.gif") {
      EXPECT_FALSE(d.ok);
    }
    ++seen;
  }
  EXPECT_GE(seen, 10u);
}

}  // namespace
