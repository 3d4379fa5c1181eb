// The geometric bases: direction vectors by angle, the two lines through a centre, the line
// parameters a drawing effect receives, and the three parts of their records.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "model/archive_writer.h"
#include "shaderfx/geometric_bases.h"
#include "shell/picture_layer.h"
#include "shell/render_context.h"
#include "tests/shaderfx/fx_probe.h"

namespace {

// Small probe subclasses make the three bases constructible, so their geometry and records can be
// tested without drawing. The geometry tests go from an angle to a vector, then from a centre in
// pixels and the current picture size to lines a*x + b*y + c = 0 in 0..1 coordinates, and last to
// the values an effect is given. The record tests save a probe to bytes, read it back and check
// what is left over. The render context is shared global state: a test that needs a picture size
// sets it before updating the lines and clears it at the end.
constexpr float kEps = 1e-5f;

// An empty Render and a copying Clone are enough to create the base on its own; Clone goes through
// the copy constructor, the path the copy checks depend on.
class DirectionProbe final : public QM_DirectionBased {
 public:
  DirectionProbe() = default;
  DirectionProbe(const DirectionProbe&) = default;
  void Render(QM_2D_Light*) override {}
  QM_FX_Constructor* Clone() const override { return new DirectionProbe(*this); }
};

class CentralProbe final : public QM_CentralBased {
 public:
  CentralProbe() = default;
  CentralProbe(const CentralProbe&) = default;
  void Render(QM_2D_Light*) override {}
  QM_FX_Constructor* Clone() const override { return new CentralProbe(*this); }
};

class LineProbe final : public QM_LineBased {
 public:
  LineProbe() = default;
  LineProbe(const LineProbe&) = default;
  void Render(QM_2D_Light*) override {}
  QM_FX_Constructor* Clone() const override { return new LineProbe(*this); }
};

TEST(GeometricBases, DirectionVectorsByAngle) {
  struct Case {
    unsigned angle;
    float x, y;
  };
  // The y axis points down, so 90 degrees is up, (0, -1). 450 is a full turn plus 90 and must give
  // the same vector; 360 must come back to that of 0.
  for (const Case c : {Case{0, 1, 0}, Case{90, 0, -1}, Case{180, -1, 0}, Case{270, 0, 1}, Case{450, 0, -1},
                       Case{360, 1, 0}}) {
    SCOPED_TRACE(c.angle);
    const D3DXVECTOR4 v = FxDirectionVector(c.angle);
    EXPECT_NEAR(v.x, c.x, kEps);
    EXPECT_NEAR(v.y, c.y, kEps);
    EXPECT_EQ(v.z, 0.0f);
  }
}

TEST(GeometricBases, TheVectorFollowsTheAngleAndTheCopy) {
  DirectionProbe fx;
  EXPECT_NEAR(fx.directionVector.x, 1.0f, kEps);
  fx.direction.Set(90u);  // the notifying set runs the callback
  EXPECT_NEAR(fx.directionVector.y, -1.0f, kEps);
  fx.direction.value = 270u;  // a direct store, as the reader does, leaves the vector
  EXPECT_NEAR(fx.directionVector.y, -1.0f, kEps);
  // At this point the source holds angle 270 but still the vector of 90. A plain member copy would
  // carry over y = -1; the expected +1 can only come from the stored angle.
  DirectionProbe copy(fx);
  EXPECT_NEAR(copy.directionVector.y, 1.0f, kEps) << "the copy recomputes its vector";
  // If the copied callback still pointed at the source, this set would turn the source's vector to
  // (1, 0) and its y would no longer be -1.
  copy.direction.Set(0u);
  EXPECT_NEAR(copy.directionVector.x, 1.0f, kEps);
  EXPECT_NEAR(fx.directionVector.y, -1.0f, kEps) << "the source's callback is its own";
}

TEST(GeometricBases, LinesThroughTheMiddleForAnySize) {
  for (const auto& size : {std::pair{800.0f, 400.0f}, std::pair{1024.0f, 768.0f}, std::pair{64.0f, 64.0f}}) {
    SCOPED_TRACE(size.first);
    RenderContext context;
    context.pictureSize[0] = size.first;
    context.pictureSize[1] = size.second;
    SetCurrentRenderContext(&context);
    LineProbe fx;
    fx.centre.value = D3DXVECTOR3(size.first / 2, size.second / 2, 0);
    fx.UpdateLines();
    // The centre is divided by the picture size, 400 / 800 = 0.5, so each size gives the same
    // lines: lineN is y = 0.5 and lineT is x = 0.5.
    EXPECT_NEAR(fx.lineN.a, 0.0f, kEps);
    EXPECT_NEAR(fx.lineN.b, 1.0f, kEps);
    EXPECT_NEAR(fx.lineN.c, -0.5f, kEps);
    EXPECT_NEAR(fx.lineT.a, 1.0f, kEps);
    EXPECT_NEAR(fx.lineT.b, 0.0f, kEps);
    EXPECT_NEAR(fx.lineT.c, -0.5f, kEps);
    // The context is a local of the loop body, so the global pointer must be dropped before it
    // goes out of scope.
    SetCurrentRenderContext(nullptr);
  }
}

TEST(GeometricBases, LinesAreSignedDistances) {
  // A tilted line through (200, 100) of a 400 x 400 picture: both of its points lie on it and a
  // point one unit along the normal (in normalised coordinates) is at distance 1.
  const FxLine l = FxLineThrough(200, 100, FxDirectionVector(30), 400, 400);
  // In normalised coordinates the point is 200 / 400 = 0.5 and 100 / 400 = 0.25.
  EXPECT_NEAR(l.a * 0.5f + l.b * 0.25f + l.c, 0.0f, kEps);
  EXPECT_NEAR(l.a * l.a + l.b * l.b, 1.0f, kEps);
  // Stepping by (a, b) adds a * a + b * b to the line's value, which is 1 only for a unit normal.
  EXPECT_NEAR(l.a * (0.5f + l.a) + l.b * (0.25f + l.b) + l.c, 1.0f, kEps);
}

TEST(GeometricBases, NoPictureLeavesTheLines) {
  SetCurrentRenderContext(nullptr);
  LineProbe fx;
  // Values no real update would give, so an untouched line can be told from a recomputed one.
  fx.lineN = FxLine{7, 8, 9};
  fx.UpdateLines();
  fx.UpdatePerspectiveLines();
  EXPECT_EQ(fx.lineN.a, 7.0f);
}

TEST(GeometricBases, PerspectiveLinesKeepTheNormalsLength) {
  RenderContext context;
  context.pictureSize[0] = 800;
  context.pictureSize[1] = 400;
  SetCurrentRenderContext(&context);
  LineProbe fx;
  fx.centre.value = D3DXVECTOR3(400, 200, 0);
  fx.UpdatePerspectiveLines();
  // The factor comes from the already normalised lineN, so it is 1: lineT stays the normal's
  // raw line (a = 1/400, c = -0.5/400).
  EXPECT_NEAR(fx.lineN.b, 1.0f, kEps);
  // The expected values are as small as 0.00125, so kEps would let through errors of nearly one
  // percent; hence the tighter tolerance.
  EXPECT_NEAR(fx.lineT.a, 1.0f / 400.0f, 1e-7f);
  EXPECT_NEAR(fx.lineT.c, -0.5f / 400.0f, 1e-7f);
  SetCurrentRenderContext(nullptr);
}

template <class T>
std::vector<BYTE> Saved(T& fx) {
  QM_IOF_W w;
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and can't be used
  // in a function that returns one.
  EXPECT_TRUE(fx.Save(w));
  return w.TakeBytes();
}

TEST(GeometricBases, DirectionRecordRoundTrips) {
  DirectionProbe source;
  source.magnitude.Set(33u);
  source.direction.Set(123u);
  source.speed.value = 9;
  std::vector<BYTE> bytes = Saved(source);
  ResourceBuffer buffer(bytes.data(), bytes.size());
  QM_IOF_Reader r(&buffer);
  const ClassHeader header = ReadClassHeader(r);
  EXPECT_EQ(header.name, u"QM_DirectionBased");
  EXPECT_EQ(header.version, 1);
  DirectionProbe read;
  // The scale is set before loading, so 33 * 0.5 + 0 = 16.5 appears only if Load refreshes the
  // scaled value as well as the raw one.
  read.magnitude.SetScale(0.5f, 0.0f);
  EXPECT_TRUE(read.Load(r, header.version));
  // Nothing left over means Load also consumed the base's part of the record; a field missed on
  // either side would shift whatever follows it.
  EXPECT_EQ(buffer.Remaining(), 0u);
  EXPECT_EQ(read.magnitude.value, 33u);
  EXPECT_FLOAT_EQ(read.magnitude.scaled, 16.5f) << "the magnitude's view follows";
  EXPECT_EQ(read.direction.value, 123u);
  EXPECT_EQ(read.speed.value, 9u);
}

TEST(GeometricBases, CentralPartHasAHeaderTheLinePartHasNone) {
  CentralProbe central;
  central.centre.value = D3DXVECTOR3(1.5f, 2.5f, 3.5f);
  std::vector<BYTE> cb = Saved(central);
  {
    ResourceBuffer buffer(cb.data(), cb.size());
    QM_IOF_Reader r(&buffer);
    EXPECT_EQ(ReadClassHeader(r).name, u"QM_CentralBased");
    CentralProbe read;
    EXPECT_TRUE(read.Load(r, 1));
    EXPECT_EQ(buffer.Remaining(), 0u);
    EXPECT_EQ(read.centre.value.y, 2.5f);
    EXPECT_EQ(read.centre.value.z, 3.5f);
  }
  LineProbe line;
  line.centre.value = D3DXVECTOR3(10, 20, 30);
  line.lineDirection.Set(45u);
  std::vector<BYTE> lb = Saved(line);
  // Header "QM_LineBased", version, angle, then three floats and at once the base's header.
  ResourceBuffer buffer(lb.data(), lb.size());
  // This first pass walks the raw layout by hand. It uses up its buffer, so the real Load below
  // starts again on a fresh one.
  QM_IOF_Reader peek(&buffer);
  EXPECT_EQ(ReadClassHeader(peek).name, u"QM_LineBased");
  unsigned angle = 0;
  peek.ReadUInt(angle);
  EXPECT_EQ(angle, 45u);
  float xyz[3];
  for (float& f : xyz) peek.ReadFloat(f);
  // A header in front of the centre would put the three floats and this name at the wrong offsets.
  EXPECT_EQ(ReadClassHeader(peek).name, u"QM_FX_Constructor");

  ResourceBuffer again(lb.data(), lb.size());
  QM_IOF_Reader r(&again);
  LineProbe read;
  EXPECT_TRUE(read.Load(r));  // reads its own header
  EXPECT_EQ(again.Remaining(), 0u);
  EXPECT_EQ(read.lineDirection.value, 45u);
  EXPECT_EQ(read.centre.value.x, 10.0f);
  LineProbe copy(read);
  EXPECT_NEAR(copy.lineDirection.direction.x, 0.7071068f, kEps) << "the copy's vectors follow the angle";
}

TEST(GeometricBases, TruncatedLineRecordFails) {
  LineProbe line;
  std::vector<BYTE> lb = Saved(line);
  // The cuts fall before the first byte, inside the header (the 12-character class name can't fit
  // in 10 bytes), midway, and one byte short of the end. A short record must throw, not return
  // false.
  for (size_t n : {size_t{0}, size_t{10}, lb.size() / 2, lb.size() - 1}) {
    SCOPED_TRACE(n);
    ResourceBuffer buffer(lb.data(), n);
    QM_IOF_Reader r(&buffer);
    LineProbe read;
    EXPECT_THROW(read.Load(r), DocumentError);
  }
}

TEST(GeometricBases, LineParametersReachTheEffect) {
  RenderContext context;
  context.pictureSize[0] = 800;
  context.pictureSize[1] = 400;
  SetCurrentRenderContext(&context);
  LineProbe fx;
  fx.centre.value = D3DXVECTOR3(400, 200, 0);
  // The lines depend on both the context's picture size and the centre, so this comes after those
  // two and before the parameters are sent.
  fx.UpdateLines();
  auto* effect = new fx_test::RecordingEffect;
  fx.effect = effect;
  QM_2D_Light layer;
  TextureInfo info;
  info.width = 800;
  info.height = 400;
  layer.PictureQuad().info = info;
  ASSERT_TRUE(fx.SetLineParams(&layer));
  // 400 / 800 and 200 / 400 are exactly 0.5 in binary, so an exact comparison holds.
  EXPECT_EQ(effect->floats["Center"], (std::vector<float>{0.5f, 0.5f}));
  EXPECT_NEAR(effect->floats["Ln"][2], -0.5f, kEps);
  EXPECT_NEAR(effect->floats["Lt"][0], 1.0f, kEps);
  // t and n are perpendicular unit vectors, and n = (1, 0) is the normal of Lt, the line x = 0.5,
  // which runs along t.
  EXPECT_NEAR(effect->floats["t"][0], 0.0f, kEps);
  EXPECT_NEAR(effect->floats["t"][1], -1.0f, kEps);
  EXPECT_NEAR(effect->floats["n"][0], 1.0f, kEps);
  EXPECT_NEAR(effect->floats["n"][1], 0.0f, kEps);
  EXPECT_EQ(effect->floats["Scale"].size(), 4u);
  SetCurrentRenderContext(nullptr);
}

}  // namespace
