// The lake layer: the band of vertices and the shore strip for known pictures and settings, the
// turning bump matrix and its clock, the record in both versions against hand-built bytes, the
// ripple snapshot's decode and encode, the map built from the program's noise picture, and the
// drawn lake: its lower half the upper half flipped and tinted, its ripple moving with time.
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "model/archive.h"
#include "model/archive_writer.h"
#include "model/class_registry.h"
#include "model/guid_text.h"
#include "model/render_device.h"
#include "model/resource_manager.h"
#include "shaderfx/layers/fake_lake.h"
#include "shaderfx/layers/layer_registry.h"
#include "shell/render_context.h"
#include "testing/d3d_testing.h"
#include "tests/common/hand_record.h"
#include "tests/fxlayers/layer_record.h"
#include "tests/common/layer_fixture.h"

namespace {

constexpr float kPi = 3.14159265f;

int Channel(DWORD p, int shift) { return static_cast<int>((p >> shift) & 0xFF); }

// ---- Geometry and clock (no device) ---------------------------------------------------------

TEST(LakeGeometry, BandVerticesForKnownPicturesAndHeights) {
  struct Corner {
    float x, y, u, v;
  };
  struct Case {
    const char* what;
    unsigned height;
    float pw, ph;
    Corner tl, bl, br, tr;
  } cases[] = {
      // hz = 25 x -0.005 + 0.5 = 0.375: the shore at 768 x 0.625 = 480, the bottom edge shows
      // the row 0.25 of the picture (2 hz x ph above the bottom).
      {"default height on 1024 x 768", 25, 1024, 768, {0, 480, 0, 0.625f}, {0, 768, 0, 0.25f}, {1024, 768, 1, 0.25f},
       {1024, 480, 1, 0.625f}},
      // Value 0: hz 0.5, the lower half mirrors the upper half.
      {"value 0 is half the picture", 0, 1024, 768, {0, 384, 0, 0.5f}, {0, 768, 0, 0}, {1024, 768, 1, 0},
       {1024, 384, 1, 0.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeLake2D lake;
    lake.lakeHeight.Set(c.height);
    lake.PictureQuad().info.width = static_cast<UINT>(c.pw);
    lake.PictureQuad().info.height = static_cast<UINT>(c.ph);
    lake.UpdateGeometry();
    const Corner order[6] = {c.tl, c.bl, c.br, c.tl, c.br, c.tr};
    for (int i = 0; i < 6; ++i) {
      const LakeBandVertex& v = lake.BandVertices()[i];
      EXPECT_FLOAT_EQ(v.x, order[i].x) << i;
      EXPECT_FLOAT_EQ(v.y, order[i].y) << i;
      EXPECT_FLOAT_EQ(v.z, 0.0f) << i;
      EXPECT_NEAR(v.pu, order[i].u, 1e-6f) << i;
      EXPECT_NEAR(v.pv, order[i].v, 1e-6f) << i;
    }
  }
}

TEST(LakeGeometry, TheLakeTintCoversTheBandAndTheShoreStripReachesUpwards) {
  const QuadRect tint = FakeLake2D::LakeRect(1024, 768, 0.375f);
  EXPECT_FLOAT_EQ(tint.y, 480);
  EXPECT_FLOAT_EQ(tint.height, 288);
  EXPECT_FLOAT_EQ(tint.width, 1024);
  struct Case {
    const char* what;
    float pw, hz;
    unsigned n;
    QuadRect want;
  } cases[] = {
      {"seven pixels up from the shore", 1024.7f, 0.375f, 7, {0, 480, 1024, -7}},
      {"half the picture", 1024, 0.5f, 12, {0, 384, 1024, -12}},
      // A lake of no height would divide zero by zero: its strip is empty.
      {"no lake, no strip", 1024, 0.0f, 7, {0, 768, 1024, 0}},
      {"a huge strip saturates", 1024, 0.375f, 4000000000u, {0, 480, 1024, -2147483647.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QuadRect r = FakeLake2D::ShoreStripRect(c.pw, 768, c.hz, c.n);
    EXPECT_FLOAT_EQ(r.x, c.want.x);
    EXPECT_FLOAT_EQ(r.y, c.want.y);
    EXPECT_FLOAT_EQ(r.width, c.want.width);
    EXPECT_NEAR(r.height, c.want.height, std::abs(c.want.height) * 1e-6f);
  }
}

TEST(LakeClock, TheBumpMatrixTurnsWithTheRippleClock) {
  const auto at0 = FakeLake2D::BumpMatrixAt(0.0f);
  EXPECT_FLOAT_EQ(at0[0], 0.04f);
  EXPECT_FLOAT_EQ(at0[1], 0.0f);
  EXPECT_FLOAT_EQ(at0[2], 0.0f);
  EXPECT_FLOAT_EQ(at0[3], 0.04f);
  const auto quarter = FakeLake2D::BumpMatrixAt(kPi / 9.0f);
  EXPECT_NEAR(quarter[0], 0.0f, 1e-6f);
  EXPECT_NEAR(quarter[1], -0.04f, 1e-6f);
  EXPECT_NEAR(quarter[2], 0.04f, 1e-6f);
  EXPECT_NEAR(quarter[3], 0.0f, 1e-6f);

  FakeLake2D lake;
  EXPECT_FLOAT_EQ(lake.rippleClock.scaled, 1.0f);  // value 50 x 0.02
  lake.Update(0.5f);
  EXPECT_FLOAT_EQ(lake.rippleClock.localTime, 0.2f) << "a gap of half a second counts 0.2 s";
  lake.Update(1.5f);
  EXPECT_FLOAT_EQ(lake.rippleClock.localTime, 0.4f) << "a frame gap of a second counts 0.2 s";
  lake.Update(0.25f);
  EXPECT_FLOAT_EQ(lake.rippleClock.step, 0.0f) << "a restart with an earlier time steps nothing";
  EXPECT_FLOAT_EQ(lake.rippleClock.lastTime, 0.25f);
  lake.Update(0.35f);
  EXPECT_NEAR(lake.rippleClock.localTime, 0.5f, 1e-6f);
  const auto m = FakeLake2D::BumpMatrixAt(lake.rippleClock.localTime);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(lake.BumpMatrix()[i], m[i]);
}

// ---- Records ---------------------------------------------------------------------------------

const GUID kKey = {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

class LakeRecord : public ::testing::Test {
 protected:
  void SetUp() override { RegisterEffectLayerReaders(); }

  static std::unique_ptr<FakeLake2D> Read(const std::vector<BYTE>& bytes) {
    return test_layers::ReadLayer<FakeLake2D>(bytes);
  }
  static std::vector<BYTE> HandBuilt(int version) {
    return test_fx::OldRecord(
        u"FakeLake2D", version,
        [&](QM_IOF_Virtual& w) {
          if (version >= 2) {
            w.WriteUInt(150);         // 1 ripple extent
            w.WriteUInt(75);          // 2 ripple clock speed
            w.WriteUInt(0);           // 3 lake height
            w.WriteUInt(40);          // 4 ripple flatness
            w.WriteUInt(50);          // 5 tint opacity
            w.WriteUInt(20);          // 6 horizon fade
            w.WriteUInt(12);          // 7 ripple amplitude
            w.WriteUInt(9);           // 8 shore strip
            w.WriteInt(2);            // 9 copy size
            w.WriteUInt(0x00112233);  // 10 lake colour
          }
          SaveGuid(w, kKey);           // 11
          w.WriteWString(u"ripples");  // 12
          w.WriteByte(0);              // 13
        },
        [](QM_IOF_Virtual& w) { WriteClassHeader(w, u"QM_2D_Light", 1); });
  }
};

TEST_F(LakeRecord, VersionTwoReadsEveryFieldOfTheTable) {
  const auto lake = Read(HandBuilt(2));
  ASSERT_TRUE(lake);
  EXPECT_EQ(lake->rippleExtent.value, 150u);
  EXPECT_FLOAT_EQ(lake->rippleExtent.scaled, 1.5f) << "notified";
  EXPECT_EQ(lake->rippleClock.value, 75u);
  EXPECT_FLOAT_EQ(lake->rippleClock.scaled, 1.0f) << "stored without notifying";
  EXPECT_FLOAT_EQ(lake->lakeHeight.scaled, 0.5f);
  EXPECT_FLOAT_EQ(lake->rippleFlatness.scaled, 0.4f);
  EXPECT_FLOAT_EQ(lake->tintOpacity.scaled, 0.4f);
  EXPECT_FLOAT_EQ(lake->horizonFade.scaled, 0.2f);
  EXPECT_EQ(lake->rippleAmplitude.value, 12u);
  EXPECT_EQ(lake->shoreStrip.value, 9u);
  EXPECT_EQ(lake->copySize.value, 2);
  EXPECT_EQ(lake->lakeColour.value, 0x00112233u);
  EXPECT_EQ(GuidToString(lake->rippleKey.guid), GuidToString(kKey));
  EXPECT_EQ(lake->rippleKey.name, u"ripples");
  EXPECT_EQ(lake->rippleKey.flag, 0);
}

TEST_F(LakeRecord, VersionOneReadsOnlyTheKeyAndTheBase) {
  const auto lake = Read(HandBuilt(1));
  ASSERT_TRUE(lake);
  const FakeLake2D defaults;
  EXPECT_EQ(lake->rippleExtent.value, 100u);
  EXPECT_EQ(lake->rippleClock.value, 50u);
  EXPECT_FLOAT_EQ(lake->lakeHeight.scaled, 0.375f);
  EXPECT_FLOAT_EQ(lake->tintOpacity.scaled, 0.248f);
  EXPECT_FLOAT_EQ(lake->horizonFade.scaled, 0.58f);
  EXPECT_EQ(lake->rippleAmplitude.value, 25u);
  EXPECT_EQ(lake->shoreStrip.value, 7u);
  EXPECT_EQ(lake->copySize.value, 1);
  EXPECT_EQ(lake->lakeColour.value, 0x408000u);
  EXPECT_EQ(GuidToString(lake->rippleKey.guid), GuidToString(kKey));
  EXPECT_NE(GuidToString(defaults.rippleKey.guid), GuidToString(kKey)) << "a new layer has a key of its own";
}

TEST_F(LakeRecord, SavedRecordsReadBackAndEveryTruncationIsRefused) {
  std::vector<BYTE> saved;
  {
    const auto lake = Read(HandBuilt(2));
    ASSERT_TRUE(lake);
    QM_IOF_W w;
    ASSERT_TRUE(lake->Save(w));
    saved = w.TakeBytes();
  }
  const auto again = Read(saved);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->rippleExtent.value, 150u);
  EXPECT_EQ(again->rippleClock.value, 75u);
  EXPECT_EQ(again->copySize.value, 2);
  EXPECT_EQ(again->lakeColour.value, 0x00112233u);
  EXPECT_EQ(again->rippleKey.name, u"ripples");
  for (const std::vector<BYTE>& bytes : {saved, HandBuilt(1)}) {
    test_layers::ExpectEveryLayerTruncationRefused(bytes);
  }
}

// ---- Device: snapshot, built map, pixels ---------------------------------------------------

// The signed (U, V) bytes of texel (x, y) of a V8U8 map.
std::pair<int, int> UV(IDirect3DTexture9* map, UINT x, UINT y) {
  D3DLOCKED_RECT lr{};
  EXPECT_EQ(map->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  const auto* p = static_cast<const std::int8_t*>(lr.pBits) + y * lr.Pitch + 2 * x;
  const std::pair<int, int> uv{p[0], p[1]};
  map->UnlockRect(0);
  return uv;
}

// The layer fixture's device and render context, with a resource manager of the test's own.
class LakeDeviceTest : public test_layer::LayerPixelTest {
 protected:
  void SetUp() override {
    LayerPixelTest::SetUp();
    manager_ = std::make_unique<QM_DocResManager>();
    SetCurrentDocResManager(manager_.get());
  }
  void TearDown() override {
    lake_.reset();
    SetCurrentDocResManager(nullptr);
    manager_.reset();
    LayerPixelTest::TearDown();
  }

  // A 64 x 64 picture whose red grows by 4 a row and green by 4 a column, decoded in the
  // document's tables.
  void MakeLake() {
    std::vector<DWORD> texels(64 * 64);
    for (DWORD y = 0; y < 64; ++y)
      for (DWORD x = 0; x < 64; ++x) texels[y * 64 + x] = 0xFF000000u | ((4 * y) << 16) | ((4 * x) << 8);
    const FileLinkKey key(u"C:\\Show\\ramp.png", 1);
    IDirect3DTexture9* t = MakeTexture(64, 64, texels.data());
    TextureInfo info;
    info.Assign(t, 64, 64);
    t->Release();
    manager_->Tables().textureSets[key].AssignSingle(info);
    lake_ = std::make_unique<FakeLake2D>();
    lake_->picture.value = key;
  }
  // Builds the layer's device objects and lays it out full screen, stretched.
  void Prepare() {
    lake_->CreateDeviceObjects();
    TexQuad full;
    full.SetFullScreen();
    lake_->Layout(full);
    lake_->SetPicPos(kPicPosStretch);
    lake_->SetRenderStates();
  }
  d3dtest::Image FrameAt(float t) {
    lake_->Update(t);
    dev_->BeginScene();
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    lake_->RenderPicture(false);
    dev_->EndScene();
    return d3dtest::ReadBackBuffer(dev_);
  }
  // A snapshot whose red and green swing about 128 along both axes.
  void GiveSnapshot() {
    std::vector<DWORD> texels(64 * 64);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const DWORD r = static_cast<DWORD>(128 + 120 * std::sin(x * 0.4f));
        const DWORD g = static_cast<DWORD>(128 + 120 * std::cos(y * 0.3f));
        texels[y * 64 + x] = 0xFF000000u | (r << 16) | (g << 8) | 0xFFu;
      }
    IDirect3DTexture9* t = MakeTexture(64, 64, texels.data());
    manager_->Tables().snapshotTextures[lake_->rippleKey] = t;  // the table owns it
  }

  std::unique_ptr<QM_DocResManager> manager_;
  std::unique_ptr<FakeLake2D> lake_;
};

TEST_F(LakeDeviceTest, TheSnapshotDecodesRedAndGreenAboutOneHundredTwentyEight) {
  struct Case {
    DWORD argb;
    int u, v;
  } cases[] = {
      {0xFF808000, 0, 0},    {0xFFFF0000, 127, -127}, {0xFF00FF00, -127, 127}, {0xFFC04000, 64, -64},
      {0x00818000, 1, 0},    {0xFF7F8100, -1, 1},     {0xFF0101FF, -127, -127}, {0xFF80FE00, 0, 126},
  };  // eight texels: a power of two, so that the loader keeps the size
  std::vector<DWORD> texels;
  for (const Case& c : cases) texels.push_back(c.argb);
  IDirect3DTexture9* picture = MakeTexture(static_cast<UINT>(texels.size()), 1, texels.data());
  IDirect3DTexture9* map = DecodeRippleSnapshot(picture);
  ASSERT_NE(map, nullptr);
  D3DSURFACE_DESC desc{};
  map->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Format, D3DFMT_V8U8);
  for (UINT i = 0; i < texels.size(); ++i) {
    EXPECT_EQ(UV(map, i, 0).first, cases[i].u) << i;
    EXPECT_EQ(UV(map, i, 0).second, cases[i].v) << i;
  }
  // Encoded again, the PNG reads back as the same map.
  const std::vector<BYTE> png = EncodeRippleSnapshot(map);
  ASSERT_FALSE(png.empty());
  TextureInfo read = ResourceCache::LoadTextureFromMemory(png.data(), static_cast<DWORD>(png.size()));
  ASSERT_NE(read.texture, nullptr);
  IDirect3DTexture9* again = DecodeRippleSnapshot(read.texture);
  ASSERT_NE(again, nullptr);
  for (UINT i = 0; i < texels.size(); ++i) EXPECT_EQ(UV(again, i, 0), UV(map, i, 0)) << i;
  again->Release();
  map->Release();
  picture->Release();
}

TEST_F(LakeDeviceTest, TheDocumentsSnapshotIsTheRippleMapAndASaveCarriesIt) {
  MakeLake();
  GiveSnapshot();
  Prepare();
  ASSERT_NE(lake_->RippleMap(), nullptr);
  EXPECT_EQ(UV(lake_->RippleMap(), 4, 0).first, static_cast<int>(128 + 120 * std::sin(4 * 0.4f)) - 128);
  D3DSURFACE_DESC copy{};
  ASSERT_NE(lake_->PictureCopy(), nullptr);
  lake_->PictureCopy()->GetLevelDesc(0, &copy);
  EXPECT_EQ(copy.Width, 256u) << "copy size 1";
  // The document had the snapshot picture in memory only: a save stores the map under the key.
  QM_IOF_W w;
  ASSERT_TRUE(lake_->Save(w));
  const auto& images = manager_->Tables().snapshotImages;
  ASSERT_EQ(images.count(lake_->rippleKey), 1u);
  const EmbeddedFile& file = images.at(lake_->rippleKey);
  TextureInfo read = ResourceCache::LoadTextureFromMemory(file.Data(), file.Size());
  ASSERT_NE(read.texture, nullptr);
  IDirect3DTexture9* decoded = DecodeRippleSnapshot(read.texture);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(UV(decoded, 4, 0), UV(lake_->RippleMap(), 4, 0));
  decoded->Release();
}

// Without a snapshot the map is built from the program's grey noise picture: a V8U8 map of its
// size whose slopes are not all zero; with full flatness the noise is levelled out.
TEST_F(LakeDeviceTest, WithoutASnapshotTheMapIsBuiltFromTheNoisePicture) {
  IDirect3DTexture9* noise = manager_->Cache().GetBuiltinTexture(kLakeNoisePictureId);
  ASSERT_NE(noise, nullptr) << "the program's picture 2";
  noise->Release();
  struct Case {
    unsigned flatness;
    bool ripples;
  } cases[] = {{30, true}, {100, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flatness);
    MakeLake();
    lake_->rippleFlatness.Set(c.flatness);
    Prepare();
    IDirect3DTexture9* map = lake_->RippleMap();
    ASSERT_NE(map, nullptr);
    D3DSURFACE_DESC desc{};
    map->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_V8U8);
    EXPECT_EQ(desc.Width, 512u);
    int largest = 0;
    for (UINT x = 0; x < 512; x += 7) largest = std::max(largest, std::abs(UV(map, x, 100).first));
    EXPECT_EQ(largest > 10, c.ripples) << largest;
  }
}

TEST_F(LakeDeviceTest, TheLowerHalfIsTheUpperHalfFlippedAndTinted) {
  MakeLake();
  lake_->lakeHeight.Set(0);  // hz 0.5
  Prepare();
  const d3dtest::Image tinted = FrameAt(0.0f);
  MakeLake();
  lake_->lakeHeight.Set(0);
  lake_->tintOpacity.Set(0);
  Prepare();
  const d3dtest::Image plain = FrameAt(0.0f);
  // Rows 0 to 24 are the picture itself (above the shore strip); row y of the lake shows
  // picture row 63 - y.
  for (UINT y : {0u, 10u, 24u}) EXPECT_NEAR(Channel(plain.At(20, y), 16), 4 * static_cast<int>(y), 3) << y;
  for (UINT y : {34u, 44u, 54u, 62u}) {
    for (UINT x : {8u, 40u}) {
      const DWORD p = plain.At(x, y);
      EXPECT_NEAR(Channel(p, 16), 4 * (63 - static_cast<int>(y)), 5) << x << ", " << y;
      EXPECT_NEAR(Channel(p, 8), 4 * static_cast<int>(x), 5) << x << ", " << y;
      // The tint: lake colour (red 0, green 128, blue 64) over the mirror, its alpha from
      // 0.104 at the shore to 0.248 at the bottom edge.
      const float a = 0.104f + (0.248f - 0.104f) * (static_cast<float>(y) + 0.5f - 32.0f) / 32.0f;
      const DWORD q = tinted.At(x, y);
      EXPECT_NEAR(Channel(q, 16), Channel(p, 16) * (1 - a), 4) << x << ", " << y;
      EXPECT_NEAR(Channel(q, 8), Channel(p, 8) * (1 - a) + 128 * a, 4) << x << ", " << y;
      EXPECT_NEAR(Channel(q, 0), 64 * a, 4) << x << ", " << y;
    }
  }
}

TEST_F(LakeDeviceTest, TwoFramesApartTheRippleHasMoved) {
  MakeLake();
  lake_->lakeHeight.Set(0);
  lake_->tintOpacity.Set(0);
  GiveSnapshot();
  Prepare();
  const d3dtest::Image first = FrameAt(0.0f);
  FrameAt(0.2f);
  const d3dtest::Image later = FrameAt(0.35f);
  long above = 0, lake = 0;
  for (UINT y = 0; y < 64; ++y)
    for (UINT x = 0; x < 64; ++x)
      for (int s : {8, 16}) {
        const int d = std::abs(Channel(first.At(x, y), s) - Channel(later.At(x, y), s));
        (y < 24 ? above : lake) += d;
      }
  EXPECT_EQ(above, 0) << "the land stays still";
  EXPECT_GT(lake, 64 * 32 * 2) << "the water moves";
}

}  // namespace
