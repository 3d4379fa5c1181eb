// The water rings: the refraction table, the grid's size rules, the spiral strip, a drop and a
// sub-step worked out by hand, the wide-surface and empty-surface repairs; the layer's settings,
// its drop clock and its record in both versions; and drawn pixels: rings spread from a drop.
#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "crt/msrand.h"
#include "model/archive.h"
#include "model/archive_writer.h"
#include "model/class_registry.h"
#include "model/resource_manager.h"
#include "shaderfx/layers/layer_registry.h"
#include "shaderfx/layers/water_ring_light.h"
#include "tests/common/hand_record.h"
#include "tests/fxlayers/layer_record.h"
#include "tests/common/layer_fixture.h"

namespace {

// ---- The height field --------------------------------------------------------------------------

TEST(WaterRingGrid, TheRefractionTable) {
  const auto& t = WaterRefractionTable();
  EXPECT_NEAR(t[0].a, 0.8814f, 1e-4f);
  EXPECT_NEAR(t[0].b, -0.7502f, 1e-4f);
  EXPECT_EQ(t[0].colour >> 24, 253u);
  EXPECT_EQ(t[128].colour >> 24, 31u);
  EXPECT_EQ(t[255].colour >> 24, 0u);
  for (const RefractionEntry& e : t) EXPECT_EQ(e.colour & 0xFFFFFFu, 0u);
  WaterRingGrid grid;
  grid.BuildRefractionTable();
  // Halves go to the even neighbour, so 2.5 gives 2 while 3.5 gives 4; NaN is mapped to 0.
  EXPECT_EQ(RoundToInt(2.5f), 2);
  EXPECT_EQ(RoundToInt(3.5f), 4);
  EXPECT_EQ(RoundToInt(-0.5f), 0);
  EXPECT_EQ(RoundToInt(std::nanf("")), 0);
}

TEST(WaterRingGrid, ResizeKeepsEvenCountsAndTheCellCap) {
  // Columns are 128 times the density; rows are that times depth / width times the row factor.
  // Both round down to even: 1.01 gives 129.28, hence 128. If the product passes 65536 the columns
  // give way: density 3 asks for 384 x 384, and 65536 / 384 = 170.7 leaves 170. At 1e30 the rows
  // stop at 65536, one column remains, and rounding to even makes it 0.
  struct Case {
    const char* what;
    float density, width, depth, rowFactor;
    unsigned columns, rows;
  } cases[] = {
      {"density 1 on a square", 1.0f, 30, 30, 1.0f, 128, 128},
      {"density 2: the largest grid", 2.0f, 30, 30, 1.0f, 256, 256},
      {"density 3: the columns reduced", 3.0f, 30, 30, 1.0f, 170, 384},
      {"odd counts round down", 1.01f, 30, 30, 1.0f, 128, 128},
      {"a wide surface has few rows", 1.0f, 30 * 64.0f, 30, 1.0f, 128, 2},
      {"the row factor", 1.0f, 30, 30, 1.5f, 128, 192},
      {"no columns: an empty surface", 0.0f, 30, 30, 1.0f, 0, 0},
      {"a huge density is bounded", 1e30f, 30, 30, 1.0f, 0, 65536},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WaterRingGrid grid;
    grid.Resize(c.density, c.width, c.depth, c.rowFactor);
    EXPECT_EQ(grid.Columns(), c.columns);
    EXPECT_EQ(grid.Rows(), c.rows);
    EXPECT_EQ(grid.CellCount(), c.columns * c.rows);
    EXPECT_LE(grid.CellCount(), kWaterMaxCells);
    // The strip holds two indices for each cell. They are WORDs, which reach cells 0 to 65535, so
    // a grid of more than 65536 cells could not be indexed.
    EXPECT_EQ(grid.IndexCount(), 2 * grid.CellCount());
    EXPECT_EQ(grid.Cells().size(), grid.CellCount());
  }
}

TEST(WaterRingGrid, TheSpiralStrip) {
  // An index is row x 4 + column. The strip runs right along rows 0 and 1, down the right side,
  // left along the bottom, up the left side and then through the middle. Doubled indices such as
  // 7, 7 give triangles without area, which turn the strip at a corner without drawing anything.
  const std::vector<WORD> four = WaterRingGrid::SpiralStrip(4, 4);
  const std::vector<WORD> want = {0, 4, 1,  5,  2,  6,  3,  7,  7, 6, 11, 10, 15, 14, 14, 10,
                                  13, 9, 12, 8, 8, 9, 4, 5, 5, 9, 6, 10, 10, 9, 9,  5};
  EXPECT_EQ(four, want);
  for (auto [c, r] : {std::pair{6u, 4u}, {2u, 6u}, {128u, 128u}, {170u, 384u}}) {
    const std::vector<WORD> strip = WaterRingGrid::SpiralStrip(c, r);
    EXPECT_EQ(strip.size(), 2u * c * r);
    std::set<WORD> used(strip.begin(), strip.end());
    EXPECT_EQ(used.size(), c * r) << c << " x " << r << ": every cell is on the strip";
    EXPECT_LT(*used.rbegin(), c * r);
  }
}

TEST(WaterRingGrid, AFlatGridStaysFlat) {
  WaterRingGrid grid;
  grid.Resize(0.0625f, 30, 30, 1.0f);  // 8 x 8
  ASSERT_EQ(grid.CellCount(), 64u);
  grid.Relax();
  std::vector<WaterVertex> v(grid.CellCount());
  grid.WriteVertices(v.data(), D3DXVECTOR3(0, 120, 0));
  for (const WaterCell& c : grid.Cells()) {
    EXPECT_EQ(c.height, 0.0f);
    EXPECT_EQ(c.velocity, 0.0f);
  }
  for (const WaterVertex& w : v) {
    EXPECT_EQ(w.nx, 0.0f);
    EXPECT_EQ(w.ny, 1.0f);
    EXPECT_EQ(w.nz, 0.0f);
  }
  // The outer vertices lie on the edges of the surface, so 8 columns leave 7 gaps of 30 / 7: the
  // first vertex is at -15 and number 63, the last, at 15.
  EXPECT_FLOAT_EQ(v[0].x, -15.0f);
  EXPECT_FLOAT_EQ(v[0].z, -15.0f);
  EXPECT_NEAR(v[63].x, 15.0f, 1e-4f);
}

TEST(WaterRingGrid, ADropLowersVelocitiesWhereTheSeededDrawsSay) {
  WaterRingGrid grid;
  grid.Resize(0.0625f, 30, 30, 1.0f);  // 8 x 8
  grid.dropStrength = 0.4f;
  // The seed is used twice: first to learn the two draws, then to let AddDrop repeat them, so the
  // order of the draws matters. % 6 + 1 gives 1 to 6, which keeps the nine cells of a drop inside
  // the 8 x 8 grid.
  crt::srand(7);
  const unsigned c = static_cast<unsigned>(crt::rand()) % 6 + 1;  // the column first
  const unsigned r = static_cast<unsigned>(crt::rand()) % 6 + 1;
  crt::srand(7);
  grid.AddDrop();
  for (unsigned row = 0; row < 8; ++row)
    for (unsigned col = 0; col < 8; ++col) {
      const int dr = std::abs(static_cast<int>(row) - static_cast<int>(r));
      const int dc = std::abs(static_cast<int>(col) - static_cast<int>(c));
      float want = 0.0f;
      // With strength 0.4 the centre gets a quarter, each side an eighth and each corner a
      // sixteenth: 0.1 + 4 x 0.05 + 4 x 0.025 = 0.4, so the whole strength is handed out.
      if (dr == 0 && dc == 0) want = -0.1f;
      else if (dr + dc == 1) want = -0.05f;
      else if (dr == 1 && dc == 1) want = -0.025f;
      EXPECT_FLOAT_EQ(grid.Cells()[row * 8 + col].velocity, want) << row << ", " << col;
      EXPECT_EQ(grid.Cells()[row * 8 + col].height, 0.0f);
    }
  // A grid of fewer than three rows takes no drops.
  WaterRingGrid wide;
  // 128 x 30 / 1920 = 2 rows, which leaves no inner row for the centre of a drop.
  wide.Resize(1.0f, 30 * 64.0f, 30, 1.0f);
  wide.AddDrop();
  for (const WaterCell& cell : wide.Cells()) EXPECT_EQ(cell.velocity, 0.0f);
}

// One sub-step on a 4 x 4 grid with cell (1, 1) moving down at 1: the damping, the mean and
// the in-place neighbours, worked out by hand.
TEST(WaterRingGrid, OneSubStepWorkedOutByHand) {
  WaterRingGrid grid;
  grid.Resize(1.0f / 32.0f, 30, 30, 1.0f);
  ASSERT_EQ(grid.Columns(), 4u);
  ASSERT_EQ(grid.Rows(), 4u);
  grid.damping = 0.99f;
  grid.waveGain = 1.0f;
  grid.Cells()[1 * 4 + 1].velocity = -1.0f;
  grid.SubStep();
  // Velocity pass: every height is 0, so v = 0.99 v; the mean is -0.99 / 16.
  const float mean = -0.99f / 16.0f;
  // The mean is -0.061875, so this cell ends at height -0.928125 and the other fifteen at
  // 0.061875, which sum to 0. The mean is taken off the heights only; the velocity keeps -0.99.
  EXPECT_FLOAT_EQ(grid.Cells()[5].velocity, -0.99f);
  EXPECT_FLOAT_EQ(grid.Cells()[5].height, -0.99f - mean);
  for (unsigned i : {0u, 3u, 6u, 7u, 15u}) EXPECT_FLOAT_EQ(grid.Cells()[i].height, -mean) << i;
  grid.SubStep();
  // Cell (1, 2): row 0 is zeroed before it, row 2 still holds -mean, (1, 1) its own height.
  const float h11 = -0.99f - mean, h = -mean;
  // Corner weights of 1/12 and side weights of 1/6 add up to 1, so level water gives a = h and no
  // push. Here a = -0.12375, and 0.25 x (a - 0.061875) = -0.04640625. The velocity was 0 before,
  // so damping does not show.
  const float a = (0.0f + 0.0f + h + h) * 0.083333336f + (h11 + 0.0f + h + h) * 0.16666667f;
  EXPECT_NEAR(grid.Cells()[6].velocity, 0.25f * (a - h), 1e-6f);
  // The last column wraps to column 0 of its row (zeroed in this pass, a border cell).
  const float a13 = (0.0f + 0.0f + h + h) * 0.083333336f + (h + 0.0f + 0.0f + h) * 0.16666667f;
  // a13 comes to h / 2, so the velocity is -h / 8, about -0.00773. Read from a copy of the old
  // heights, all eight neighbours would be h and the velocity 0, so this fails if the pass stops
  // working in place.
  EXPECT_NEAR(grid.Cells()[7].velocity, 0.25f * (a13 - h), 1e-6f);
  for (unsigned i : {0u, 1u, 2u, 3u, 4u}) EXPECT_EQ(grid.Cells()[i].velocity, 0.0f) << "border " << i;
}

// Wide panoramas send rays past the sphere: the square root of a negative value is taken of 0,
// so every texture coordinate stays finite; an empty surface steps and draws nothing.
TEST(WaterRingGrid, WideSurfacesAndEmptySurfaces) {
  WaterRingGrid grid;
  // Width 150 against depth 30 gives 128 x 24 cells: 25.6 rows, rounded down to an even count.
  grid.Resize(1.0f, 30.0f / 0.2f, 30.0f, 1.0f);
  ASSERT_GT(grid.CellCount(), 0u);
  grid.AddDrop();
  grid.Relax();
  std::vector<WaterVertex> v(grid.CellCount());
  grid.WriteVertices(v.data(), D3DXVECTOR3(0, 120, 0));
  for (const WaterVertex& w : v) {
    ASSERT_TRUE(std::isfinite(w.u) && std::isfinite(w.v)) << w.x << ", " << w.z;
  }
  WaterRingGrid empty;
  empty.Resize(0.0f, 30, 30, 1.0f);
  EXPECT_EQ(empty.CellCount(), 0u);
  empty.AddDrop();
  EXPECT_EQ(empty.Step(D3DXVECTOR3(0, 120, 0)), S_OK);
  EXPECT_NE(empty.Draw(), S_OK);
}

// ---- The layer's settings, clock and record ------------------------------------------------

TEST(WaterRingLayer, TheSettingsAsTheValuesGiveThem) {
  // The factor rises in two straight pieces: 0.0018 a step up to 50, then 0.00018. So 49 gives 0.9
  // + 0.0882 = 0.9882, and 105 gives 0.99 + 0.0099 = 0.9999, the ceiling. Velocities are
  // multiplied by it, so at 1 the waves would not be damped at all.
  EXPECT_FLOAT_EQ(WaterDamping(0), 0.9f);
  EXPECT_NEAR(WaterDamping(49), 0.9882f, 1e-6f);
  EXPECT_FLOAT_EQ(WaterDamping(50), 0.99f);
  EXPECT_NEAR(WaterDamping(100), 0.999f, 1e-6f);
  EXPECT_NEAR(WaterDamping(105), 0.9999f, 1e-6f);
  EXPECT_FLOAT_EQ(WaterDamping(1000), 0.9999f) << "no factor reaches 1";
  EXPECT_FLOAT_EQ(WaterDropStrength(50), 0.45f);
  // Value 0 means density 1, that is 128 columns, not the empty surface that Resize makes of a
  // density of 0.
  EXPECT_FLOAT_EQ(WaterDensity(0), 1.0f);
  EXPECT_FLOAT_EQ(WaterRowFactor(50), 1.5f);
  EXPECT_FLOAT_EQ(WaterWaveGain(50), 2.0f);
  EXPECT_FLOAT_EQ(WaterRefractionDepth(20), 0.2f);
}

TEST(WaterRingLayer, DropsFollowTheRate) {
  QM_WaterRingLight layer;
  layer.Surface().Resize(0.0625f, 30, 30, 1.0f);
  // The default rate scales to about 0.5 drops a second, so one is due after 2 seconds: not yet at
  // 1.9, but at 2.1.
  EXPECT_NEAR(1.0f / layer.dropRate.scaled, 1.9999998f, 1e-6f);
  layer.Update(1.9f);
  EXPECT_EQ(layer.LastDropTime(), 0.0f);
  layer.Update(2.1f);
  EXPECT_EQ(layer.LastDropTime(), 2.1f);
  // If the last drop stayed at 2.1, the restarted clock would have to run to 4.1 before the next
  // one.
  layer.Update(1.0f);
  EXPECT_EQ(layer.LastDropTime(), 1.0f) << "a restart moves the last drop down";
  layer.dropRate.Set(0);
  layer.Update(100.0f);
  EXPECT_EQ(layer.LastDropTime(), 1.0f) << "rate 0 makes no drops";
}

class WaterRingRecord : public ::testing::Test {
 protected:
  void SetUp() override { RegisterEffectLayerReaders(); }
  static std::unique_ptr<QM_WaterRingLight> Read(const std::vector<BYTE>& bytes) {
    return test_layers::ReadLayer<QM_WaterRingLight>(bytes);
  }
  static std::vector<BYTE> HandBuilt(int version) {
    return test_fx::OldRecord(
        u"QM_WaterRingLight", version,
        [&](QM_IOF_Virtual& w) {
          // Version 1 has none of these nine values, only the scene mode and the base. The nine
          // differ from one another, so fields read in the wrong order cannot pass.
          if (version >= 2) {
            for (unsigned v : {10u, 20u, 30u, 40u, 60u, 70u}) w.WriteUInt(v);  // 1 to 6
            w.WriteUInt(120);  // 7 drop rate
            w.WriteUInt(50);   // 8 highlight
            w.WriteUInt(25);   // 9 shininess
          }
          w.WriteInt(1);  // 10 scene mode
        },
        [](QM_IOF_Virtual& w) { WriteClassHeader(w, u"QM_2D_Light", 1); });
  }
};

TEST_F(WaterRingRecord, BothVersionsAgainstTheTable) {
  const auto v2 = Read(HandBuilt(2));
  ASSERT_TRUE(v2);
  EXPECT_EQ(v2->waveGain.value, 10u);
  EXPECT_EQ(v2->rowDensity.value, 20u);
  EXPECT_EQ(v2->density.value, 30u);
  EXPECT_EQ(v2->dropStrength.value, 40u);
  EXPECT_EQ(v2->damping.value, 60u);
  EXPECT_EQ(v2->refractionDepth.value, 70u);
  EXPECT_FLOAT_EQ(v2->dropRate.scaled, 2.0f) << "notified";
  EXPECT_FLOAT_EQ(v2->highlight.scaled, 0.5f);
  EXPECT_FLOAT_EQ(v2->shininess.scaled, 20.0f);
  EXPECT_EQ(v2->sceneMode.value, 1);
  EXPECT_TRUE(v2->NeedsSceneTexture());
  // Settings that the record lacks keep their defaults; the scene mode still comes from the
  // record.
  const auto v1 = Read(HandBuilt(1));
  ASSERT_TRUE(v1);
  EXPECT_EQ(v1->waveGain.value, 0u);
  EXPECT_EQ(v1->density.value, 0u);
  EXPECT_EQ(v1->dropStrength.value, 50u);
  EXPECT_EQ(v1->damping.value, 50u);
  EXPECT_EQ(v1->refractionDepth.value, 20u);
  EXPECT_EQ(v1->dropRate.value, 30u);
  EXPECT_EQ(v1->highlight.value, 90u);
  EXPECT_FLOAT_EQ(v1->shininess.scaled, 40.0f);
  EXPECT_EQ(v1->sceneMode.value, 1);
  std::vector<BYTE> saved;
  {
    QM_IOF_W w;
    ASSERT_TRUE(v2->Save(w));
    saved = w.TakeBytes();
  }
  const auto again = Read(saved);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->refractionDepth.value, 70u);
  EXPECT_EQ(again->shininess.value, 25u);
  for (const std::vector<BYTE>& bytes : {saved, HandBuilt(1)}) {
    test_layers::ExpectEveryLayerTruncationRefused(bytes);
  }
}

// ---- Pixels --------------------------------------------------------------------------------

class WaterRingPixels : public test_layer::LayerPixelTest {
 protected:
  void SetUp() override {
    LayerPixelTest::SetUp();
    manager_ = std::make_unique<QM_DocResManager>();
    SetCurrentDocResManager(manager_.get());
    std::vector<DWORD> texels(64 * 64);
    // Colour tells position: red / 4 is the picture's row and green / 4 its column, at most 4 x 63
    // = 252. Blue is the same everywhere.
    for (DWORD y = 0; y < 64; ++y)
      for (DWORD x = 0; x < 64; ++x) texels[y * 64 + x] = 0xFF000000u | ((4 * y) << 16) | ((4 * x) << 8) | 0x40;
    const FileLinkKey key(u"C:\\Show\\ramp.png", 1);
    IDirect3DTexture9* t = MakeTexture(64, 64, texels.data());
    TextureInfo info;
    info.Assign(t, 64, 64);
    t->Release();
    manager_->Tables().textureSets[key].AssignSingle(info);
    water_ = std::make_unique<QM_WaterRingLight>();
    water_->picture.value = key;
    water_->highlight.Set(0);  // the refraction alone
    water_->CreateDeviceObjects();
    TexQuad full;
    full.SetFullScreen();
    water_->Layout(full);
    water_->SetPicPos(kPicPosStretch);
    water_->SetRenderStates();
  }
  void TearDown() override {
    // The layer goes first, while the manager and the device it was built with still exist.
    water_.reset();
    SetCurrentDocResManager(nullptr);
    manager_.reset();
    LayerPixelTest::TearDown();
  }
  d3dtest::Image Draw() {
    dev_->BeginScene();
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    water_->RenderPicture(false);
    dev_->EndScene();
    return d3dtest::ReadBackBuffer(dev_);
  }
  // Pixels whose colour moved by more than 4 from the still water's.
  static int Changed(const d3dtest::Image& a, const d3dtest::Image& b) {
    int n = 0;
    for (UINT y = 0; y < 64; ++y)
      for (UINT x = 0; x < 64; ++x) {
        int d = 0;
        // One picture row or column is worth 4, so a pixel counts once its red and green together
        // have shifted by more than one texel. Blue is left out, being constant in the picture.
        for (int s : {8, 16})
          d += std::abs(static_cast<int>((a.At(x, y) >> s) & 0xFF) - static_cast<int>((b.At(x, y) >> s) & 0xFF));
        n += d > 4 ? 1 : 0;
      }
    return n;
  }

  std::unique_ptr<QM_DocResManager> manager_;
  std::unique_ptr<QM_WaterRingLight> water_;
};

TEST_F(WaterRingPixels, StillWaterShowsThePictureAndRingsSpreadFromADrop) {
  // The slide start dropped one drop: still water first.
  water_->Surface().Cells().assign(water_->Surface().CellCount(), WaterCell{0.0f, 0.0f});
  water_->dropRate.Set(0);
  water_->Update(0.0f);
  const d3dtest::Image still = Draw();
  // Still water refracts the picture evenly: its middle is the picture's middle.
  const DWORD mid = still.At(32, 32);
  EXPECT_NEAR(static_cast<int>((mid >> 16) & 0xFF), 128, 12);
  EXPECT_NEAR(static_cast<int>((mid >> 8) & 0xFF), 128, 12);
  // The seed fixes where the drop falls, so both counts below repeat from run to run.
  crt::srand(3);
  water_->Surface().dropStrength = 8.0f;  // a heavy drop, so that one shows on 64 pixels
  water_->Surface().AddDrop();
  water_->Update(0.0f);
  const int early = Changed(still, Draw());
  // Each Update moves the water on even though the time stays 0. With the rate at 0 no further
  // drop joins in, so the growth comes from this one ring.
  for (int i = 0; i < 6; ++i) water_->Update(0.0f);
  const int later = Changed(still, Draw());
  EXPECT_GT(early, 0) << "the drop shows";
  EXPECT_GT(later, early) << "its ring spreads";
}

}  // namespace

namespace {

// The highlight is the material's specular from light 0 added over the refracted picture: on
// still water it lies on the side the light comes from, and moves across with the light.
TEST_F(WaterRingPixels, TheHighlightFollowsTheLight) {
  // lightX is the way the light travels, not where it stands. The water is levelled and the drops
  // are stopped on each call, so the two images differ in the light alone.
  auto lit = [&](float lightX) {
    water_->highlight.Set(100);
    water_->shininess.Set(10);
    water_->lightDirection[0] = lightX;
    // Needed again because the call in SetUp ran with highlight 0 and the default light.
    water_->SetRenderStates();
    water_->Surface().Cells().assign(water_->Surface().CellCount(), WaterCell{0.0f, 0.0f});
    water_->dropRate.Set(0);
    water_->Update(0.0f);
    return Draw();
  };
  // The sum of red, green and blue over the columns x0..x1.
  auto brightness = [](const d3dtest::Image& image, UINT x0, UINT x1) {
    long sum = 0;
    for (UINT y = 0; y < 64; ++y)
      for (UINT x = x0; x < x1; ++x)
        for (int s : {0, 8, 16}) sum += static_cast<long>((image.At(x, y) >> s) & 0xFF);
    return sum;
  };
  const d3dtest::Image fromRight = lit(0.5f);
  const d3dtest::Image fromLeft = lit(-0.5f);
  // The refracted picture is the same in both images and cancels out, which leaves the highlight.
  // Opposite signs on the two halves rule out that one light is merely brighter everywhere.
  const long leftGain = brightness(fromRight, 0, 32) - brightness(fromLeft, 0, 32);
  const long rightGain = brightness(fromRight, 32, 64) - brightness(fromLeft, 32, 64);
  EXPECT_GT(leftGain, 0) << "light travelling right lights the left side";
  EXPECT_LT(rightGain, 0) << "and travelling left, the right side";
}

}  // namespace
