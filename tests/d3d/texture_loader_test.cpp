// The D3DX picture loader's sizing, filter and padding rules, pictures decoded ahead of their
// textures, surface copies and normal maps.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "d3d_fixture.h"
#include "d3dx9/d3dx9tex.h"

#include "platform/src/d3d/picture.h"
#include "tests/common/picture_bytes.h"

namespace {

using picture_bytes::Append;

// A PNG whose four quadrants are red, green, blue and yellow (comp 3) or with alpha (comp 4).
std::vector<std::uint8_t> QuadrantPng(int w, int h, int comp) {
  // Widening w first makes the whole product size_t arithmetic, so it cannot overflow an int.
  std::vector<std::uint8_t> px(static_cast<size_t>(w) * h * comp);
  const std::uint8_t colours[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 64}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The lower half adds 2 and the right half adds 1. Pixel (299, 199) of a 300 x 200 picture
      // gives 3, yellow; pixel (10, 10) gives 0, red.
      int q = (y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0);
      // With comp 3 only the colour bytes are copied, so yellow's alpha of 64 exists only in
      // pictures of comp 4.
      std::memcpy(&px[(static_cast<size_t>(y) * w + x) * comp], colours[q], static_cast<size_t>(comp));
    }
  std::vector<std::uint8_t> out;
  // The last argument is the row stride in bytes; the rows are packed, so it is w * comp.
  stbi_write_png_to_func(Append, &out, w, h, comp, px.data(), w * comp);
  return out;
}

class TextureLoaderTest : public DeviceTest {};

// Loads one 300 x 200 picture with both sizes left to the loader, which takes the next powers of
// two, 512 x 256. Each case then looks at one texel that tells padding from stretching.
TEST_F(TextureLoaderTest, DefaultSizeRoundsUpAndFilterDecidesPadding) {
  std::vector<std::uint8_t> png = QuadrantPng(300, 200, 3);
  // Stretched, texel (400, 60) comes from about picture pixel 400 * 300 / 512 = 234, 60 * 200 /
  // 256 = 47, the green top right quadrant. Unscaled, column 400 lies beyond the picture's last
  // column, 299, and is padding.
  struct Case {
    DWORD filter;
    UINT x, y;
    DWORD expect;
  } cases[] = {
      {D3DX_FILTER_NONE, 10, 10, 0xFFFF0000},    // the picture sits unscaled at the top-left
      {D3DX_FILTER_NONE, 400, 100, 0x00000000},  // and the rest is transparent black
      {D3DX_FILTER_NONE, 299, 199, 0xFFFFFF00},
      {D3DX_FILTER_LINEAR, 511, 255, 0xFFFFFF00},  // stretched over the whole texture
      {D3DX_FILTER_LINEAR, 0, 0, 0xFFFF0000},
      {D3DX_FILTER_LINEAR, 400, 60, 0xFF00FF00},
  };
  for (const Case& c : cases) {
    IDirect3DTexture9* t = nullptr;
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(dev_, png.data(), static_cast<UINT>(png.size()), D3DX_DEFAULT,
                                                  D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, c.filter,
                                                  D3DX_FILTER_NONE, 0, &info, nullptr, &t),
              D3D_OK);
    // The info describes the file's picture, not the texture made from it, so it stays at 300 x
    // 200.
    EXPECT_EQ(info.Width, 300u);
    EXPECT_EQ(info.Height, 200u);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_PNG);
    D3DSURFACE_DESC d;
    t->GetLevelDesc(0, &d);
    EXPECT_EQ(d.Width, 512u);
    EXPECT_EQ(d.Height, 256u);
    // With D3DFMT_UNKNOWN the picture decides the format: three channels give one without alpha,
    // where the four-channel picture of the next test gives A8R8G8B8.
    EXPECT_EQ(d.Format, D3DFMT_X8R8G8B8);
    d3dtest::Image img = d3dtest::ReadTexture(t);
    DWORD got = img.At(c.x, c.y);
    // X8R8G8B8 padding: the memory holds 0 alpha, the format reads it as opaque; compare colour.
    SCOPED_TRACE(testing::Message() << c.filter << " at " << c.x << "," << c.y);
    EXPECT_COLOR_NEAR(got, c.expect, 2);
    t->Release();
  }
}

// D3DX_DEFAULT_NONPOW2 keeps the picture's own 40 x 30. The second load asks for 64 x 32 and a
// compressed format instead, with the picture again unscaled at the top left.
TEST_F(TextureLoaderTest, AlphaPicturesAndExplicitSizes) {
  std::vector<std::uint8_t> png = QuadrantPng(40, 30, 4);
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(dev_, png.data(), static_cast<UINT>(png.size()), D3DX_DEFAULT_NONPOW2,
                                                D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, nullptr, nullptr, &t),
            D3D_OK);
  D3DSURFACE_DESC d;
  t->GetLevelDesc(0, &d);
  EXPECT_EQ(d.Width, 40u);
  EXPECT_EQ(d.Height, 30u);
  EXPECT_EQ(d.Format, D3DFMT_A8R8G8B8);
  // Column 35 is past 20 and row 25 is past 15, so this is the yellow quadrant, and its alpha of
  // 64 must arrive exactly as 0x40.
  EXPECT_EQ(d3dtest::ReadTexture(t).At(35, 25), 0x40FFFF00u);
  t->Release();
  // DXT1 keeps one bit of alpha: 64 becomes transparent.
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(dev_, png.data(), static_cast<UINT>(png.size()), 64, 32, 1, 0,
                                                D3DFMT_DXT1, D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0,
                                                nullptr, nullptr, &t),
            D3D_OK);
  d3dtest::Image img = d3dtest::ReadTexture(t);
  // DXT1 codes blocks of 4 x 4 texels. The block at (36, 24) lies wholly in the yellow quadrant
  // and the one at (4, 4) wholly in the red, so no block mixes two colours.
  EXPECT_EQ(A(img.At(36, 24)), 0);
  EXPECT_COLOR_NEAR(img.At(4, 4), 0xFFFF0000, 8);
  EXPECT_EQ(A(img.At(4, 4)), 255);
  t->Release();
}

TEST_F(TextureLoaderTest, UndecodableOrOversizedPicturesFail) {
  const std::uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // Starts as a non-null value that is never dereferenced, so the null check below proves that a
  // failed load clears the output.
  IDirect3DTexture9* t = reinterpret_cast<IDirect3DTexture9*>(1);
  EXPECT_EQ(D3DXCreateTextureFromFileInMemory(dev_, junk, sizeof(junk), &t), D3DXERR_INVALIDDATA);
  EXPECT_EQ(t, nullptr);
  // A PNG header claiming 20000 x 20000 pixels is refused before decoding.
  std::vector<std::uint8_t> png = QuadrantPng(4, 4, 3);
  // Writes a 32-bit number with its high byte first, as PNG stores them. It captures png by
  // reference, so it still edits the right bytes after png is assigned a new picture below.
  auto put32 = [&](size_t at, std::uint32_t v) {
    png[at] = static_cast<std::uint8_t>(v >> 24);
    png[at + 1] = static_cast<std::uint8_t>(v >> 16);
    png[at + 2] = static_cast<std::uint8_t>(v >> 8);
    png[at + 3] = static_cast<std::uint8_t>(v);
  };
  // The width follows the 8-byte signature and the header chunk's 4-byte length and 4-byte type,
  // at offset 16; the height is the next four bytes, at 20.
  put32(16, 20000);
  put32(20, 20000);
  EXPECT_EQ(D3DXCreateTextureFromFileInMemory(dev_, png.data(), static_cast<UINT>(png.size()), &t),
            D3DXERR_INVALIDDATA);
  EXPECT_EQ(t, nullptr);
  // A chunk whose declared length runs past the bytes (here the first image-data chunk, which
  // follows the 8-byte signature and the 25-byte header chunk, claims 2 GB).
  png = QuadrantPng(4, 4, 3);
  // A chunk's type follows its 4-byte length, so finding IDAT at 37 proves that the length about
  // to be overwritten is at 33.
  ASSERT_EQ(std::memcmp(png.data() + 37, "IDAT", 4), 0);
  put32(33, 0x7D00D0CA);
  EXPECT_EQ(D3DXCreateTextureFromFileInMemory(dev_, png.data(), static_cast<UINT>(png.size()), &t),
            D3DXERR_INVALIDDATA);
  EXPECT_EQ(t, nullptr);
  // Truncated bytes of a good picture.
  std::vector<std::uint8_t> good = QuadrantPng(64, 64, 3);
  // Forty bytes hold the signature and header chunk (33 bytes) and seven bytes of the next chunk,
  // so the size can be read but there is no pixel data. Any failure code will do here.
  EXPECT_TRUE(FAILED(D3DXCreateTextureFromFileInMemory(dev_, good.data(), 40, &t)));
  EXPECT_EQ(t, nullptr);
}

// Pictures whose bytes end before their pixels do are refused rather than decoded with the
// missing pixels read as black; the whole files decode.
TEST_F(TextureLoaderTest, TruncatedPicturesFail) {
  std::vector<std::uint8_t> px(64 * 64 * 3, 0x80);
  // Each channel differs by 21 from the same channel of the pixel before, so the run-length TGA
  // made from these pixels consists of literal packets.
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 7);
  std::vector<std::uint8_t> bmp, tga, rle, jpg;
  stbi_write_bmp_to_func(Append, &bmp, 64, 64, 3, px.data());
  // This is a global switch of the stb writer, read when a TGA is written, so it is set before
  // each of the two calls. It stays at 1 after this test.
  stbi_write_tga_with_rle = 0;
  stbi_write_tga_to_func(Append, &tga, 64, 64, 3, px.data());
  stbi_write_tga_with_rle = 1;
  stbi_write_tga_to_func(Append, &rle, 64, 64, 3, px.data());
  stbi_write_jpg_to_func(Append, &jpg, 64, 64, 3, px.data(), 90);
  // A run-length TGA header of 20 bytes claiming 11780 x 5122 pixels.
  const std::uint8_t tiny[] = {0x6d, 0, 0x0a, 0x34, 0x2e, 0, 0x52, 2, 0, 0, 0, 3, 4, 0x2e, 2, 0x14, 8, 0x29, 0, 0};
  // The cases only point into the vectors above, which therefore must not be resized while the
  // table is in use. A row takes 64 * 3 = 192 bytes, so cutting 200 bytes from the BMP or the
  // plain TGA removes more than a whole row of pixels.
  struct Case {
    const char* what;
    const std::uint8_t* bytes;
    std::size_t size;
    bool decodes;
  } cases[] = {
      {"bmp", bmp.data(), bmp.size(), true},
      {"bmp cut", bmp.data(), bmp.size() - 200, false},
      {"tga", tga.data(), tga.size(), true},
      {"tga cut", tga.data(), tga.size() - 200, false},
      {"rle tga", rle.data(), rle.size(), true},
      {"tiny rle tga", tiny, sizeof(tiny), false},
      {"jpeg", jpg.data(), jpg.size(), true},
  };
  // The same JPEG with a header claiming 8000 x 8000 pixels holds too few bytes for them.
  std::vector<std::uint8_t> huge = jpg;
  // Looks for the baseline frame header; the bound i + 8 keeps the four writes below inside the
  // picture.
  for (std::size_t i = 0; i + 8 < huge.size(); ++i)
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      // After the marker come a 2-byte length and a 1-byte precision, then the height at offset 5
      // and the width at 7, high byte first: 0x1F40 is 8000.
      huge[i + 5] = 0x1F, huge[i + 6] = 0x40, huge[i + 7] = 0x1F, huge[i + 8] = 0x40;
      break;
    }
  for (const Case& c : cases) {
    IDirect3DTexture9* t = nullptr;
    const HRESULT hr = D3DXCreateTextureFromFileInMemory(dev_, c.bytes, static_cast<UINT>(c.size), &t);
    EXPECT_EQ(SUCCEEDED(hr), c.decodes) << c.what;
    // t was null before the call, so this releases only a texture that the call made.
    if (t) t->Release();
  }
  IDirect3DTexture9* t = nullptr;
  // Kept out of the table because the exact error matters here, while the table checks only
  // success or failure.
  EXPECT_EQ(D3DXCreateTextureFromFileInMemory(dev_, huge.data(), static_cast<UINT>(huge.size()), &t),
            D3DXERR_INVALIDDATA);
  EXPECT_EQ(t, nullptr);
}

// Headers the decoder itself would mishandle are refused before it sees them, and the pictures
// it would mis-convert are decoded right.
TEST_F(TextureLoaderTest, HostileHeadersFailAndWideSamplesDecode) {
  std::vector<std::uint8_t> px(16 * 16 * 3, 0x40);
  std::vector<std::uint8_t> jpg;
  stbi_write_jpg_to_func(Append, &jpg, 16, 16, 3, px.data(), 90);
  IDirect3DTexture9* t = nullptr;
  // Fill bytes before the start marker are allowed.
  std::vector<std::uint8_t> filled(jpg.size() + 2, 0xFF);
  // Copying to offset 2 leaves two 0xFF bytes in front, so the data begins FF FF FF D8.
  std::copy(jpg.begin(), jpg.end(), filled.begin() + 2);
  ASSERT_EQ(D3DXCreateTextureFromFileInMemory(dev_, filled.data(), static_cast<UINT>(filled.size()), &t), D3D_OK);
  t->Release();
  // A Huffman table whose sixteen counts add up to more than 256 codes.
  std::vector<std::uint8_t> bad = filled;
  std::size_t dht = 0;
  // The search starts past the two fill bytes and stops at the first Huffman segment. A dht of 0
  // means none was found, which the assertion below catches before the bytes are changed.
  for (std::size_t i = 2; i + 1 < bad.size(); ++i)
    if (bad[i] == 0xFF && bad[i + 1] == 0xC4) {
      dht = i;
      break;
    }
  ASSERT_NE(dht, 0u);
  // The marker, the 2-byte length and the table's id byte take offsets 0 to 4, so the sixteen
  // counts occupy 5 to 20. These two alone add up to 500 codes.
  bad[dht + 5 + 15] = 250;  // the last count of the segment's first table
  bad[dht + 5 + 14] = 250;
  // The first texture has been released, so its old address is cleared before t is used to check
  // the failed load.
  t = nullptr;
  EXPECT_EQ(D3DXCreateTextureFromFileInMemory(dev_, bad.data(), static_cast<UINT>(bad.size()), &t),
            D3DXERR_INVALIDDATA);
  EXPECT_EQ(t, nullptr);
  // A PNM whose width has more digits than an int holds.
  const char overlong[] = "P5 77777777777 2 255\n\x01\x02";
  // The size leaves out the string literal's closing zero, which is no part of the picture.
  EXPECT_EQ(D3DXCreateTextureFromFileInMemory(dev_, overlong, sizeof(overlong) - 1, &t), D3DXERR_INVALIDDATA);
  // A grey PNM of 16-bit samples: 2 x 1 pixels of 0x8000 and 0xFFFF.
  const std::uint8_t wide[] = {'P', '5', ' ', '2', ' ', '1', ' ', '6', '5', '5', '3', '5', '\n', 0x80, 0x00, 0xFF, 0xFF};
  UINT w = 0, h = 0;
  // Starts as true so that the check for false shows that the decoder wrote it.
  bool alpha = true;
  std::vector<std::uint8_t> rgba;
  // Calls the decoder directly, because the exact RGBA bytes are what matters and no texture
  // format should come between.
  ASSERT_TRUE(d3dimpl::DecodePicture(wide, sizeof(wide), &w, &h, &alpha, &rgba));
  ASSERT_EQ(rgba.size(), 8u);
  EXPECT_FALSE(alpha);
  // Each sample keeps its high byte, 0x8000 giving 0x80, and is repeated in red, green and blue
  // with full alpha.
  EXPECT_EQ(std::vector<std::uint8_t>(rgba.begin(), rgba.end()),
            (std::vector<std::uint8_t>{0x80, 0x80, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  // The same picture cut short.
  EXPECT_FALSE(d3dimpl::DecodePicture(wide, sizeof(wide) - 1, &w, &h, &alpha, &rgba));
}

TEST_F(TextureLoaderTest, CreateTextureDefaults) {
  IDirect3DTexture9* t = nullptr;
  // A width of 0 becomes 1, while 300 is kept and not rounded up to a power of two. Zero levels
  // ask for the full chain: 300, 150, 75, 37, 18, 9, 4, 2, 1, which makes nine.
  ASSERT_EQ(D3DXCreateTexture(dev_, 0, 300, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, &t), D3D_OK);
  D3DSURFACE_DESC d;
  t->GetLevelDesc(0, &d);
  EXPECT_EQ(d.Width, 1u);
  EXPECT_EQ(d.Height, 300u);
  EXPECT_EQ(d.Format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(t->GetLevelCount(), 9u);
  t->Release();
}

// Follows one pattern through three steps: drawn into a render target, halved into a managed
// texture, then converted to a signed format. Each step reads the surface that the step before
// filled.
TEST_F(TextureLoaderTest, LoadSurfaceScalesAndConvertsFromARenderTarget) {
  // A 512 x 512 render target with a one-pixel checkerboard of 0x40 and 0xC0 grey.
  IDirect3DTexture9* rt = nullptr;
  ASSERT_EQ(dev_->CreateTexture(512, 512, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr),
            D3D_OK);
  IDirect3DTexture9* checker = nullptr;
  ASSERT_EQ(dev_->CreateTexture(512, 512, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &checker, nullptr), D3D_OK);
  D3DLOCKED_RECT lr;
  checker->LockRect(0, &lr, nullptr, 0);
  // Rows are found by Pitch, which counts bytes and may be more than 512 * 4.
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x)
      reinterpret_cast<DWORD*>(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch)[x] =
          ((x + y) % 2) ? 0xFFC0C0C0 : 0xFF404040;
  checker->UnlockRect(0);
  IDirect3DSurface9 *rts = nullptr, *back = nullptr;
  rt->GetSurfaceLevel(0, &rts);
  // Both this call and GetSurfaceLevel add a reference, released at the end. The old target is
  // kept so that it can be set again once the checkerboard is drawn.
  dev_->GetRenderTarget(0, &back);
  dev_->SetRenderTarget(0, rts);
  dev_->SetTexture(0, checker);
  DrawScreenQuad(512, 512, 0xFFFFFFFF);
  dev_->SetRenderTarget(0, back);

  IDirect3DTexture9* small = nullptr;
  ASSERT_EQ(D3DXCreateTexture(dev_, 256, 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &small), D3D_OK);
  IDirect3DSurface9* s0 = nullptr;
  small->GetSurfaceLevel(0, &s0);
  ASSERT_EQ(D3DXLoadSurfaceFromSurface(s0, nullptr, nullptr, rts, nullptr, nullptr, D3DX_FILTER_TRIANGLE, 0), D3D_OK);
  // Every 2 x 2 block holds two texels of each grey, and (64 + 64 + 192 + 192) / 4 is 128. Picking
  // single texels would give 64 or 192, far outside the tolerance.
  EXPECT_COLOR_NEAR(d3dtest::ReadTexture(small).At(100, 77), 0xFF808080, 1);

  // Unsigned 128 becomes a signed zero.
  IDirect3DTexture9* bump = nullptr;
  ASSERT_EQ(D3DXCreateTexture(dev_, 256, 256, 1, 0, D3DFMT_V8U8, D3DPOOL_MANAGED, &bump), D3D_OK);
  IDirect3DSurface9* b0 = nullptr;
  bump->GetSurfaceLevel(0, &b0);
  ASSERT_EQ(D3DXLoadSurfaceFromSurface(b0, nullptr, nullptr, s0, nullptr, nullptr, D3DX_FILTER_NONE, 0), D3D_OK);
  ASSERT_EQ(b0->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  // The first byte of a V8U8 texel is U. It is read as signed, so that a value just below zero
  // appears as -1 and not as 255; 128 / 255 * 2 - 1 is about 0.004, which makes 0 or 1.
  EXPECT_NEAR(static_cast<std::int8_t>(static_cast<std::uint8_t*>(lr.pBits)[0]), 0, 1);
  b0->UnlockRect();

  b0->Release();
  bump->Release();
  s0->Release();
  small->Release();
  rts->Release();
  back->Release();
  checker->Release();
  rt->Release();
}

// Heights are read from red alone. A flat field must give the straight-up normal (0, 0, 1), stored
// as 0x80, 0x80, 0xFF because each component is mapped from -1..1 to a byte.
TEST_F(TextureLoaderTest, NormalMapOfAFlatAndASlopedField) {
  std::vector<DWORD> flat(16 * 16, 0xFF808080);
  IDirect3DTexture9* src = MakeTexture(16, 16, flat.data());
  IDirect3DTexture9* dst = nullptr;
  ASSERT_EQ(D3DXCreateTexture(dev_, 16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &dst), D3D_OK);
  ASSERT_EQ(D3DXComputeNormalMap(dst, src, nullptr, 0, D3DX_CHANNEL_RED, 25.0f), D3D_OK);
  DWORD n = d3dtest::ReadTexture(dst).At(5, 5);
  EXPECT_COLOR_NEAR(n, 0xFF8080FF, 1);
  // A ramp in x tilts the normals against the slope.
  std::vector<DWORD> ramp(16 * 16);
  // Red climbs from 0 to 120 in steps of 8 along x and is the same in every row, so only the
  // normal's x may tilt.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ramp[y * 16 + x] = 0xFF000000 | (static_cast<DWORD>(x * 8) << 16);
  IDirect3DTexture9* src2 = MakeTexture(16, 16, ramp.data());
  ASSERT_EQ(D3DXComputeNormalMap(dst, src2, nullptr, 0, D3DX_CHANNEL_RED, 25.0f), D3D_OK);
  n = d3dtest::ReadTexture(dst).At(5, 5);
  // A red below 128 is a negative x. Texel (5, 5) is well inside the field, so the treatment of
  // the edges has no part in the result.
  EXPECT_LT(R(n), 128);
  EXPECT_NEAR(G(n), 128, 1);
  // Sizes must agree.
  IDirect3DTexture9* other = nullptr;
  D3DXCreateTexture(dev_, 8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &other);
  // The target is 8 x 8 and the source 16 x 16.
  EXPECT_EQ(D3DXComputeNormalMap(other, src, nullptr, 0, D3DX_CHANNEL_RED, 1.0f), D3DERR_INVALIDCALL);
  other->Release();
  src2->Release();
  src->Release();
  dst->Release();
}

}  // namespace

namespace {

TEST_F(TextureLoaderTest, SavedPngLoadsBackFromAFile) {
  // The texels include half and zero alpha, so the saved file must carry alpha for all four to
  // come back exactly.
  const DWORD texels[4] = {0xFFFF0000, 0x8000FF00, 0xFF0000FF, 0x00000000};
  IDirect3DTexture9* t = MakeTexture(2, 2, texels);
  IDirect3DSurface9* s = nullptr;
  t->GetSurfaceLevel(0, &s);
  std::string path = ::testing::TempDir() + "d3dx_saved.png";
  // Widens byte by byte, which is right for a path of ASCII characters.
  std::u16string wpath(path.begin(), path.end());
  ASSERT_EQ(D3DXSaveSurfaceToFileW(wpath.c_str(), D3DXIFF_PNG, s, nullptr, nullptr), D3D_OK);
  // The refused format uses the same path, and the PNG saved there is loaded next, so the refusal
  // must leave the file as it was.
  EXPECT_EQ(D3DXSaveSurfaceToFileW(wpath.c_str(), D3DXIFF_BMP, s, nullptr, nullptr), D3DERR_INVALIDCALL);
  IDirect3DTexture9* back = nullptr;
  // Both sides are already powers of two, so the default size stays 2 x 2 and the texels can be
  // compared without tolerance.
  ASSERT_EQ(D3DXCreateTextureFromFileExW(dev_, wpath.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN,
                                         D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, nullptr, nullptr,
                                         &back),
            D3D_OK);
  d3dtest::Image img = d3dtest::ReadTexture(back);
  for (UINT i = 0; i < 4; ++i) EXPECT_EQ(img.At(i % 2, i / 2), texels[i]) << i;
  // Non-null at first, so that the check below shows the failed load cleared it.
  IDirect3DTexture9* none = reinterpret_cast<IDirect3DTexture9*>(1);
  EXPECT_TRUE(FAILED(D3DXCreateTextureFromFileW(dev_, u"/nonexistent/x.png", &none)));
  EXPECT_EQ(none, nullptr);
  std::remove(path.c_str());
  back->Release();
  s->Release();
  t->Release();
}

}  // namespace

namespace {

TEST_F(TextureLoaderTest, ReductionsAverageWithTriangleAndPickWithPoint) {
  DWORD checker[8 * 8];
  // Column plus row decides the colour: texel 0 is black, texel 1 white, and texel 8, at the start
  // of the second row, white again.
  for (int i = 0; i < 64; ++i) checker[i] = ((i % 8 + i / 8) % 2) ? 0xFFFFFFFF : 0xFF000000;
  IDirect3DTexture9* dst = nullptr;
  ASSERT_EQ(D3DXCreateTexture(dev_, 2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &dst), D3D_OK);
  IDirect3DSurface9* s = nullptr;
  dst->GetSurfaceLevel(0, &s);
  RECT src{0, 0, 8, 8};
  // The pitch is 8 texels * 4 bytes = 32. Each of the 2 x 2 results stands for a 4 x 4 block with
  // eight black and eight white texels, a mean of 127.5, hence 0x80 within 1.
  ASSERT_EQ(D3DXLoadSurfaceFromMemory(s, nullptr, nullptr, checker, D3DFMT_A8R8G8B8, 32, nullptr, &src,
                                      D3DX_FILTER_TRIANGLE, 0),
            D3D_OK);
  EXPECT_COLOR_NEAR(d3dtest::ReadTexture(dst).At(1, 0), 0xFF808080, 1);
  ASSERT_EQ(D3DXLoadSurfaceFromMemory(s, nullptr, nullptr, checker, D3DFMT_A8R8G8B8, 32, nullptr, &src,
                                      D3DX_FILTER_POINT, 0),
            D3D_OK);
  int r = R(d3dtest::ReadTexture(dst).At(1, 0));
  // Which source texel is picked is left open; what counts is that it is one of the two colours
  // and not a blend.
  EXPECT_TRUE(r == 0 || r == 255) << r;
  // Without a source rectangle the call is refused.
  EXPECT_EQ(D3DXLoadSurfaceFromMemory(s, nullptr, nullptr, checker, D3DFMT_A8R8G8B8, 32, nullptr, nullptr,
                                      D3DX_FILTER_POINT, 0),
            D3DERR_INVALIDCALL);
  s->Release();
  dst->Release();
}

}  // namespace

namespace {

// A picture of random bytes (alpha 2 to 255 with comp 4), so that every channel value appears.
std::vector<std::uint8_t> NoisePng(int w, int h, int comp, unsigned seed) {
  std::vector<std::uint8_t> px(static_cast<size_t>(w) * h * comp);
  for (size_t i = 0; i < px.size(); ++i) {
    // A fixed generator instead of random_device, so a seed gives the same picture on every run.
    // The unsigned arithmetic wraps by definition.
    seed = seed * 214013u + 2531011u;
    // Takes bits 16 to 23, because the low bits of such a generator repeat after short cycles.
    px[i] = static_cast<std::uint8_t>(seed >> 16);
    // Alpha stays at 2 or more so that no pixel can equal the colour key 0x01020304 used below,
    // whose alpha is 1.
    if (comp == 4 && i % 4 == 3 && px[i] < 2) px[i] = 2;
  }
  std::vector<std::uint8_t> out;
  stbi_write_png_to_func(Append, &out, w, h, comp, px.data(), w * comp);
  return out;
}

// Every byte of level 0, row by row.
std::vector<std::uint8_t> LevelBytes(IDirect3DTexture9* t) {
  // Assumes four bytes per texel, which holds for the 32-bit formats the load cases produce.
  D3DSURFACE_DESC d;
  t->GetLevelDesc(0, &d);
  D3DLOCKED_RECT lr;
  EXPECT_EQ(t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  std::vector<std::uint8_t> out;
  for (UINT y = 0; y < d.Height; ++y) {
    // Steps by Pitch but copies only the texels, so bytes between rows do not enter the comparison
    // and two textures may differ in pitch.
    const auto* row = static_cast<const std::uint8_t*>(lr.pBits) + static_cast<size_t>(y) * lr.Pitch;
    out.insert(out.end(), row, row + d.Width * 4);
  }
  t->UnlockRect(0);
  return out;
}

// One way of loading a picture. Load passes size as both width and height and does not look at
// comp, which only tells a test what picture to make.
struct LoadCase {
  int comp;
  UINT size;  // D3DX_DEFAULT (rounded up, padded or stretched) or D3DX_DEFAULT_NONPOW2
  DWORD filter;
  D3DFORMAT format;
};

// The list mixes padded, own-size and stretched loads, and formats that drop the picture's alpha
// or add one it lacks.
const LoadCase kLoadCases[] = {
    {3, D3DX_DEFAULT, D3DX_FILTER_NONE, D3DFMT_UNKNOWN},        {4, D3DX_DEFAULT, D3DX_FILTER_NONE, D3DFMT_UNKNOWN},
    {4, D3DX_DEFAULT_NONPOW2, D3DX_FILTER_LINEAR, D3DFMT_UNKNOWN}, {3, D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT, D3DFMT_UNKNOWN},
    {4, D3DX_DEFAULT, D3DX_FILTER_LINEAR, D3DFMT_UNKNOWN},      {4, D3DX_DEFAULT, D3DX_FILTER_NONE, D3DFMT_X8R8G8B8},
    {3, D3DX_DEFAULT, D3DX_FILTER_NONE, D3DFMT_A8R8G8B8},
};

// A key of 0 turns colour keying off. The result is null if the load failed, and otherwise the
// caller must release it.
IDirect3DTexture9* Load(IDirect3DDevice9* dev, const std::vector<std::uint8_t>& png, const LoadCase& c, D3DCOLOR key) {
  IDirect3DTexture9* t = nullptr;
  EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(dev, png.data(), static_cast<UINT>(png.size()), c.size, c.size, 1, 0,
                                                c.format, D3DPOOL_MANAGED, c.filter, D3DX_FILTER_NONE, key, nullptr,
                                                nullptr, &t),
            D3D_OK);
  return t;
}

}  // namespace

// A picture that goes into its texture unscaled is copied byte for byte; through RGBA floats
// (taken here by a colour key that no texel has) every texel comes out the same.
TEST_F(TextureLoaderTest, UnscaledPicturesGiveTheTexelsOfTheFloatPath) {
  for (const LoadCase& c : kLoadCases) {
    SCOPED_TRACE(testing::Message() << c.comp << " " << c.size << " " << c.filter << " " << c.format);
    // Neither 37 nor 23 is a power of two, so the default size becomes 64 x 32 and leaves room for
    // padding or stretching.
    const std::vector<std::uint8_t> png = NoisePng(37, 23, c.comp, 7u + static_cast<unsigned>(c.comp));
    IDirect3DTexture9* straight = Load(dev_, png, c, 0);
    // Three-channel pictures are opaque and four-channel ones have an alpha of at least 2, so this
    // key replaces nothing and only changes the path taken.
    IDirect3DTexture9* floats = Load(dev_, png, c, 0x01020304u);
    ASSERT_NE(straight, nullptr);
    ASSERT_NE(floats, nullptr);
    // All four bytes of a texel are compared, so the unused byte of X8R8G8B8 and the padding must
    // agree too.
    EXPECT_EQ(LevelBytes(straight), LevelBytes(floats));
    straight->Release();
    floats->Release();
  }
}

// Pictures decoded together on worker threads make the textures their bytes make; bytes that
// are no picture decode to nothing.
TEST_F(TextureLoaderTest, PicturesDecodedTogetherMakeTheTexturesOfTheirBytes) {
  std::vector<std::vector<std::uint8_t>> files;
  // Twelve different sizes, from 20 x 10 to 31 x 43, alternating four and three channels, so a
  // result put in the wrong place would show.
  for (int i = 0; i < 12; ++i) files.push_back(NoisePng(20 + i, 10 + 3 * i, i % 2 ? 3 : 4, static_cast<unsigned>(i)));
  files.push_back({1, 2, 3, 4, 5, 6, 7, 8});
  std::vector<D3DXPictureBytes> bytes;
  // The entries borrow the files' bytes, so files must stay alive and unchanged until the decoding
  // is done.
  for (const auto& f : files) bytes.push_back({f.data(), static_cast<UINT>(f.size())});
  bytes.push_back({nullptr, 0});
  std::vector<std::shared_ptr<const D3DXDecodedPicture>> decoded;
  D3DXDecodePicturesInMemory(bytes.data(), static_cast<UINT>(bytes.size()), &decoded);
  // Results keep the order of the input and failures keep their place as null: index 12 is the
  // junk, 13 the null entry.
  ASSERT_EQ(decoded.size(), bytes.size());
  EXPECT_EQ(decoded[12], nullptr);
  EXPECT_EQ(decoded[13], nullptr);
  for (std::size_t i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(decoded[i], nullptr);
    // Cycles through the load cases by index, so a picture may meet a case with another comp; with
    // i = 1 a three-channel picture takes the settings of a four-channel case.
    const LoadCase& c = kLoadCases[i % std::size(kLoadCases)];
    IDirect3DTexture9* fromBytes = Load(dev_, files[i], c, 0);
    IDirect3DTexture9* fromPicture = nullptr;
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXCreateTextureFromDecodedPicture(dev_, *decoded[i], c.size, c.size, 1, 0, c.format, D3DPOOL_MANAGED,
                                                  c.filter, D3DX_FILTER_NONE, 0, &info, nullptr, &fromPicture),
              D3D_OK);
    EXPECT_EQ(info.Width, 20u + i);
    EXPECT_EQ(info.Height, 10u + 3 * i);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_PNG);
    // The same picture and settings went through both entry points, so the bytes must match
    // exactly.
    EXPECT_EQ(LevelBytes(fromBytes), LevelBytes(fromPicture));
    fromBytes->Release();
    fromPicture->Release();
  }
}

// Channels to 5, 6 and 4 bits round to nearest, halves away from zero, for every byte value.
TEST_F(TextureLoaderTest, NarrowFormatsRoundEveryByteToNearest) {
  std::vector<DWORD> row(256);
  // Texel b holds the value b in red, green and blue, so the column index is also the input value.
  for (DWORD b = 0; b < 256; ++b) row[b] = 0xFF000000u | (b << 16) | (b << 8) | b;
  const RECT source{0, 0, 256, 1};
  // Each maximum serves both as the scale for rounding and as the mask that cuts the channel out
  // after the shift; 31 is five bits, 63 six and 15 four.
  struct Case {
    D3DFORMAT format;
    unsigned redMax, greenMax;
    unsigned redShift, greenShift;
  } cases[] = {{D3DFMT_R5G6B5, 31, 63, 11, 5}, {D3DFMT_A4R4G4B4, 15, 15, 8, 4}, {D3DFMT_X1R5G5B5, 31, 31, 10, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(dev_->CreateTexture(256, 1, 1, 0, c.format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    IDirect3DSurface9* s = nullptr;
    t->GetSurfaceLevel(0, &s);
    ASSERT_EQ(D3DXLoadSurfaceFromMemory(s, nullptr, nullptr, row.data(), D3DFMT_A8R8G8B8, 256 * 4, nullptr, &source,
                                        D3DX_FILTER_NONE, 0),
              D3D_OK);
    s->Release();
    D3DLOCKED_RECT lr;
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    // The texture has a single row, so the pitch is not needed to find a texel.
    const auto* texels = static_cast<const std::uint16_t*>(lr.pBits);
    for (unsigned b = 0; b < 256; ++b) {
      const float v = static_cast<float>(b) / 255.0f;
      // For b = 128 the scaled values are 15.56, 31.62 and 7.53, which round to 16 of 31, 32 of 63
      // and 8 of 15; cutting off the fraction would give 15, 31 and 7.
      const auto round = [v](unsigned max) {
        return static_cast<unsigned>(std::lround(v * static_cast<float>(max)));
      };
      EXPECT_EQ((texels[b] >> c.redShift) & c.redMax, round(c.redMax)) << b;
      EXPECT_EQ((texels[b] >> c.greenShift) & c.greenMax, round(c.greenMax)) << b;
    }
    t->UnlockRect(0);
    t->Release();
  }
}
