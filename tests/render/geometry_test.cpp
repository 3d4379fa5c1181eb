// Picture rectangles, placement quads, the render context's matrices, the view state,
// frame stepping and the direction helpers; no device is needed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "crt/msrand.h"
#include "model/ab_obj.h"
#include "model/render_device.h"
#include "model/value_types.h"
#include "model/resource_records.h"
#include "shell/render_context.h"

namespace {

// One row of the rectangle table: the picture's size, the placement's size, the mode, and the
// rectangle expected as x, y, width, height.
struct RectCase {
  const char* name;
  float pw, ph;  // picture
  float W, H;    // placement
  int mode;
  QuadRect expected;
};

// The tolerance of 1e-3 covers expected values rounded to three decimals, such as -233.333 for
// -233.3333. The row's name is printed on failure, since all rows share these lines.
void ExpectRect(const QuadRect& r, const QuadRect& e, const char* name) {
  EXPECT_NEAR(r.x, e.x, 1e-3f) << name;
  EXPECT_NEAR(r.y, e.y, 1e-3f) << name;
  EXPECT_NEAR(r.width, e.width, 1e-3f) << name;
  EXPECT_NEAR(r.height, e.height, 1e-3f) << name;
}

// Transforms a point, not a direction, so the matrix's translation counts, and the result is
// divided by w.
D3DXVECTOR3 Apply(const D3DXMATRIX& m, float x, float y) {
  D3DXVECTOR3 in(x, y, 0.0f), out;
  D3DXVec3TransformCoord(&out, &in, &m);
  return out;
}

TEST(PicPosRect, StretchFitFillOverPictureAndScreenShapes) {
  // For 800 x 600 in 1600 x 900 the two scales are 2 and 1.5. Fit takes the smaller: 1200 x 900,
  // with the 400 left over split into 200 on each side. Fill takes the larger: 1600 x 1200, whose
  // 300 of excess height puts y at -150. Rows with a zero size guard the division that forms the
  // aspect.
  const RectCase cases[] = {
      {"4:3 in 16:9 fit", 800, 600, 1600, 900, kPicPosFit, {200, 0, 1200, 900}},
      {"4:3 in 16:9 fill", 800, 600, 1600, 900, kPicPosFill, {0, -150, 1600, 1200}},
      {"4:3 in 16:9 stretch", 800, 600, 1600, 900, kPicPosStretch, {0, 0, 1600, 900}},
      {"4:3 in 16:9 pass-through", 800, 600, 1600, 900, kPicPosPassThrough, {0, 0, 1600, 900}},
      {"same aspect fit", 1600, 900, 1920, 1080, kPicPosFit, {0, 0, 1920, 1080}},
      {"same aspect fill", 1600, 900, 1920, 1080, kPicPosFill, {0, 0, 1920, 1080}},
      {"portrait fit", 600, 800, 800, 600, kPicPosFit, {175, 0, 450, 600}},
      {"portrait fill", 600, 800, 800, 600, kPicPosFill, {0, -233.333f, 800, 1066.667f}},
      {"wide in 4:3 fit", 1600, 900, 800, 600, kPicPosFit, {0, 75, 800, 450}},
      {"wide in 4:3 fill", 1600, 900, 800, 600, kPicPosFill, {-133.333f, 0, 1066.667f, 600}},
      {"unknown mode", 800, 600, 1600, 900, 7, {0, 0, 1600, 900}},
      // A picture without a size has no aspect: the whole placement, no NaN.
      {"zero picture fit", 0, 0, 1600, 900, kPicPosFit, {0, 0, 1600, 900}},
      {"zero width fill", 0, 600, 1600, 900, kPicPosFill, {0, 0, 1600, 900}},
  };
  for (const RectCase& c : cases) {
    ExpectRect(PicPosRect({0, 0, c.pw, c.ph}, c.mode, c.W, c.H), c.expected, c.name);
    TextureInfo pic;
    pic.width = static_cast<UINT>(c.pw);
    pic.height = static_cast<UINT>(c.ph);
    TexQuad q;
    // Fit and fill can also be reached through the quad's own methods, which must agree with
    // PicPosRect. The sizes in the table are whole numbers, so the casts to integers lose nothing.
    if (c.mode == kPicPosFit) {
      q.FitInside(pic, static_cast<int>(c.W), static_cast<int>(c.H));
      ExpectRect(q.Rect(), c.expected, c.name);
    } else if (c.mode == kPicPosFill) {
      q.FillInside(pic, static_cast<int>(c.W), static_cast<int>(c.H));
      ExpectRect(q.Rect(), c.expected, c.name);
    }
  }
}

TEST(TexQuad, ResetAndRectangleAndScaling) {
  TexQuad q;
  // Texture v grows downwards, so the bottom corners have v = 1. The corner order is left-bottom,
  // left-top, right-bottom, right-top.
  const float uv[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(q.v[i].x, 0.0f);
    EXPECT_EQ(q.v[i].z, 1.0f);
    EXPECT_EQ(q.v[i].u, uv[i][0]);
    EXPECT_EQ(q.v[i].v, uv[i][1]);
  }
  q.SetRect({10, 20, 100, 50});
  EXPECT_EQ(q.v[0].y, 70.0f);  // left-bottom
  EXPECT_EQ(q.v[1].y, 20.0f);  // left-top
  EXPECT_EQ(q.v[3].x, 110.0f);
  SetBackBufferSize(200, 100);
  // The factors are back buffer over argument: 200 / 100 = 2 across and 100 / 200 = 0.5 down. So x
  // 10 becomes 20, width 100 becomes 200, y 20 becomes 10 and height 50 becomes 25.
  q.ScaleToTarget(100, 200);
  ExpectRect(q.Rect(), {20, 10, 200, 25}, "scaled");
  q.SetFullScreen();
  ExpectRect(q.Rect(), {0, 0, 200, 100}, "full screen");
  // The back buffer size outlives the test, so it is set back to zero for those that follow.
  SetBackBufferSize(0, 0);
}

TEST(ScreenBlockDefault, ZeroFieldsAndResetQuad) {
  ScreenBlock b;
  EXPECT_EQ(b.scaleX, 0.0f);
  EXPECT_EQ(b.width, 0);
  EXPECT_EQ(b.quad.v[2].u, 1.0f);
  EXPECT_EQ(b.quad.v[2].v, 1.0f);
  EXPECT_EQ(b.quad.v[1].z, 1.0f);
}

class RenderContextTest : public ::testing::Test {
 protected:
  // The test framework builds a new fixture for each test, so no mapping or camera carries over.
  RenderContext ctx;
};

TEST_F(RenderContextTest, ConstructionIsIdentityAndFit) {
  D3DXMATRIX id;
  D3DXMatrixIdentity(&id);
  EXPECT_EQ(ctx.mode, kPicPosFit);
  EXPECT_EQ(ctx.view, id);
  EXPECT_EQ(ctx.camera, id);
  EXPECT_FALSE(ctx.cameraActive);
}

TEST_F(RenderContextTest, ViewMapsViewCornersOntoPictureRectangle) {
  const int modes[] = {kPicPosStretch, kPicPosFit, kPicPosFill, kPicPosPassThrough};
  for (int mode : modes) {
    // The view is 800 x 600 in a 1600 x 900 placement. Two opposite corners are enough to fix both
    // the scale and the offset on each axis.
    ctx.SetMapping({0, 0, 1600, 900}, {0, 0, 800, 600}, mode);
    const QuadRect r = PicPosRect({0, 0, 800, 600}, mode, 1600, 900);
    const D3DXVECTOR3 a = Apply(ctx.view, 0, 0);
    const D3DXVECTOR3 b = Apply(ctx.view, 800, 600);
    EXPECT_NEAR(a.x, r.x, 1e-3f) << mode;
    EXPECT_NEAR(a.y, r.y, 1e-3f) << mode;
    EXPECT_NEAR(b.x, r.x + r.width, 1e-2f) << mode;
    EXPECT_NEAR(b.y, r.y + r.height, 1e-2f) << mode;
    // The inverse must lead from placement coordinates back to view coordinates.
    const D3DXVECTOR3 back = Apply(ctx.inverseView, b.x, b.y);
    EXPECT_NEAR(back.x, 800, 1e-2f);
    EXPECT_NEAR(back.y, 600, 1e-2f);
  }
  // The placement's origin moves the picture rectangle.
  ctx.SetMapping({100, 50, 1600, 900}, {0, 0, 800, 600}, kPicPosFit);
  // Centring the fitted picture gives 200, and the placement's own x adds 100. Down the picture
  // fills the height, so only the placement's 50 remains.
  EXPECT_NEAR(Apply(ctx.view, 0, 0).x, 300.0f, 1e-3f);
  EXPECT_NEAR(Apply(ctx.view, 0, 0).y, 50.0f, 1e-3f);
}

TEST_F(RenderContextTest, ZeroViewSizeGivesFiniteMatrices) {
  // Dividing the placement by a view of 0 x 0 would put infinities or NaN into the matrix and its
  // inverse, so both are checked element by element.
  ctx.SetMapping({0, 0, 1600, 900}, {0, 0, 0, 0}, kPicPosFit);
  for (int i = 0; i < 16; ++i) {
    EXPECT_TRUE(std::isfinite(ctx.view.m[i / 4][i % 4]));
    EXPECT_TRUE(std::isfinite(ctx.inverseView.m[i / 4][i % 4]));
  }
}

TEST_F(RenderContextTest, WorldMatrixByCameraAndMode) {
  ctx.SetMapping({0, 0, 800, 600}, {0, 0, 400, 300}, kPicPosFit);
  D3DXMATRIX local, out;
  D3DXMatrixTranslation(&local, 5, 7, 0);
  // Camera inactive: local × identity.
  ctx.WorldMatrix(&out, &local);
  EXPECT_EQ(out, local);
  // Camera active with centre c and zoom 2: c goes to the view centre, distances double.
  ctx.SetCameraView(800, 600, 100, 80, 2.0f, true);
  // This offset is applied after the camera, so the zoom does not double it: the results below
  // move by 3 and not by 6.
  D3DXMatrixTranslation(&ctx.depthOffset, 3, 0, 0);
  D3DXMATRIX id;
  D3DXMatrixIdentity(&id);
  ctx.WorldMatrix(&out, &id);
  // The view set above is 400 x 300, so its centre is (200, 150). The point 10 to the right of the
  // camera centre lands 20 to the right of it, at 220 before the offset.
  D3DXVECTOR3 p = Apply(out, 100, 80);
  EXPECT_NEAR(p.x, 200 + 3, 1e-3f);
  EXPECT_NEAR(p.y, 150, 1e-3f);
  p = Apply(out, 110, 80);
  EXPECT_NEAR(p.x, 220 + 3, 1e-3f);
  // Half the picture minus the camera centre: 400 - 100 = 300 and 300 - 80 = 220. The zoom of 2
  // has no part in it.
  EXPECT_NEAR(ctx.cameraOffset.x, 300.0f, 1e-4f);
  EXPECT_NEAR(ctx.cameraOffset.y, 220.0f, 1e-4f);
  // Pass-through: the camera is left out, the depth offset stays while the camera is active.
  ctx.mode = kPicPosPassThrough;
  // The mode is read at each call, so changing the field alone is enough and no new mapping is
  // needed.
  ctx.WorldMatrix(&out, &local);
  EXPECT_EQ(out, local * ctx.depthOffset);
  ctx.cameraActive = false;
  ctx.WorldMatrix(&out, &local);
  EXPECT_EQ(out, local);
  // A centre at the picture centre gives no camera offset.
  ctx.SetCameraView(800, 600, 400, 300, 1.0f, false);
  EXPECT_EQ(ctx.cameraOffset.x, 0.0f);
  EXPECT_EQ(ctx.cameraOffset.y, 0.0f);
}

// The scale is the placement over the picture rectangle on each axis. Fit gives a rectangle 1200
// wide in 1600, hence 1600 / 1200 across; fill gives one 1200 high in 900, hence 900 / 1200 down.
// Stretch and pass-through cover the placement exactly, hence 1.
TEST_F(RenderContextTest, PixelScaleByMode) {
  struct Case {
    int mode;
    float sx, sy;
  } cases[] = {{kPicPosStretch, 1, 1}, {kPicPosPassThrough, 1, 1}, {kPicPosFit, 1600.0f / 1200.0f, 1}, {kPicPosFill, 1, 900.0f / 1200.0f}};
  for (const Case& c : cases) {
    ctx.SetMapping({0, 0, 1600, 900}, {0, 0, 800, 600}, c.mode);
    float s[2];
    ctx.PixelScale(s);
    EXPECT_NEAR(s[0], c.sx, 1e-4f) << c.mode;
    EXPECT_NEAR(s[1], c.sy, 1e-4f) << c.mode;
  }
}

TEST_F(RenderContextTest, ScreenSizeAndPointMapperHooks) {
  TexQuad q;
  q.SetRect({0, 0, 1600, 900});
  TextureInfo pic;
  pic.width = 800;
  pic.height = 600;
  ctx.SetViewport(q, pic, pic, kPicPosFit, true);
  float w = 0, h = 0;
  SetCurrentRenderContext(nullptr);
  CurrentScreenSize(&w, &h);
  EXPECT_EQ(w, 0.0f);
  SetCurrentRenderContext(&ctx);
  CurrentScreenSize(&w, &h);
  // The size reported is the picture's 800 x 600 and not the 1600 x 900 of the quad it is shown
  // in.
  EXPECT_EQ(w, 800.0f);
  EXPECT_EQ(h, 600.0f);
  float vx = 0, vy = 0;
  ASSERT_TRUE(GetRectPointMapper()(200, 0, &vx, &vy));  // left edge of the fitted picture
  EXPECT_NEAR(vx, 0.0f, 1e-3f);
  EXPECT_NEAR(vy, 0.0f, 1e-3f);
  // The context belongs to the fixture and goes away with it, so the current pointer must not
  // outlast the test. With none set, the mapper reports failure.
  SetCurrentRenderContext(nullptr);
  EXPECT_FALSE(GetRectPointMapper()(200, 0, &vx, &vy));
}

// The scales sx and sy are those of the correction; the test compares their reciprocals with the
// view state's inverse scales.
struct OrthoCase {
  int mode;
  bool flag;
  float sx, sy;
};

TEST(ViewStateTest, SetOrthoFitsAndCorrects) {
  SetBackBufferSize(1600, 900);
  TextureInfo pic;
  pic.width = 800;
  pic.height = 600;
  // The fitted picture is 1200 wide in 1600. Stretching needs 1600 / 1200 across only, while fill
  // needs the same factor on both axes to keep the aspect. For fit and fill the flag changes none
  // of the checked values.
  const OrthoCase cases[] = {{kPicPosFit, true, 1, 1},        {kPicPosFit, false, 1, 1},
                             {kPicPosStretch, true, 1600.0f / 1200.0f, 1},
                             {kPicPosPassThrough, false, 1600.0f / 1200.0f, 1},
                             {kPicPosFill, true, 1600.0f / 1200.0f, 1600.0f / 1200.0f},
                             {kPicPosFill, false, 1600.0f / 1200.0f, 1600.0f / 1200.0f}};
  for (const OrthoCase& c : cases) {
    ViewState vs;
    vs.SetOrtho(1600, 900, pic, c.mode, c.flag);
    // These are edges and not a size: left, top, right, bottom, so the right edge is 200 + 1200 =
    // 1400. The rectangle is the fitted one in every mode; the mode shows only in the correction.
    EXPECT_EQ(vs.fittedRect[0], 200);
    EXPECT_EQ(vs.fittedRect[1], 0);
    EXPECT_EQ(vs.fittedRect[2], 1400);
    EXPECT_EQ(vs.fittedRect[3], 900);
    // Picture units per target pixel: 600 picture rows over 900 pixels.
    EXPECT_NEAR(vs.pictureUnits, 600.0f / 900.0f, 1e-5f);
    EXPECT_NEAR(vs.inverseScaleX, 1.0f / c.sx, 1e-4f) << c.mode;
    EXPECT_NEAR(vs.inverseScaleY, 1.0f / c.sy, 1e-4f) << c.mode;
    // The fit matrix takes the picture's corners to the fitted rectangle.
    const D3DXVECTOR3 tl = Apply(vs.fit, 0, 0);
    const D3DXVECTOR3 br = Apply(vs.fit, 800, 600);
    EXPECT_NEAR(tl.x, 200, 1e-2f);
    EXPECT_NEAR(br.x, 1400, 1e-1f);
    EXPECT_NEAR(br.y, 900, 1e-1f);
    // The correction scales about the picture centre.
    const D3DXVECTOR3 centre = Apply(vs.correction, 400, 300);
    EXPECT_NEAR(centre.x, 400, 1e-2f) << c.mode;
    EXPECT_NEAR(centre.y, 300, 1e-2f) << c.mode;
  }
  // A picture without a size lays out as the placement: finite values, no NaN in the ints.
  ViewState vs;
  vs.SetOrtho(1600, 900, TextureInfo{}, kPicPosFill, true);
  EXPECT_EQ(vs.fittedRect[2], 1600);
  EXPECT_TRUE(std::isfinite(vs.fit._11));
  SetBackBufferSize(0, 0);
}

TEST(FrameStepping, ForwardBackwardAndRestart) {
  FrameTextureSet set;
  set.floats = {0.1f, 0.1f, 0.1f};
  // At 0.05 the first 0.1 has not passed. The times 0.15 and 0.26 step to frames 1 and 2, and 0.37
  // wraps round from the last frame to 0.
  const float times[] = {0.05f, 0.15f, 0.26f, 0.37f};
  const DWORD expected[] = {0, 1, 2, 0};
  for (int i = 0; i < 4; ++i) {
    StepFrameForward(set, times[i]);
    EXPECT_EQ(set.frameIndex, expected[i]) << times[i];
  }
  // An earlier time restarts the clock without stepping.
  StepFrameForward(set, 0.1f);
  EXPECT_EQ(set.frameIndex, 0u);
  EXPECT_EQ(set.lastSwitch, 0.1f);

  FrameTextureSet back;
  back.floats = {0.1f, 0.1f, 0.1f};
  // Stepping back from frame 0 wraps to the last one, 2. The second call, at an earlier time, only
  // sets the clock.
  StepFrameBackward(back, 0.15f);
  EXPECT_EQ(back.frameIndex, 2u);
  StepFrameBackward(back, 0.10f);
  EXPECT_EQ(back.frameIndex, 2u);
  EXPECT_EQ(back.lastSwitch, 0.10f);
  // The font stepping restarts its clock only on an earlier time; an equal time is kept.
  FrameTextureSet font;
  font.floats = {0.1f, 0.1f};
  font.lastSwitch = 0.5f;
  StepFontFrame(font, 0.5f);
  EXPECT_EQ(font.lastSwitch, 0.5f);
  // 0.15 has passed since the switch at 0.5, more than the frame's 0.1, so the index moves on.
  StepFontFrame(font, 0.65f);
  EXPECT_EQ(font.frameIndex, 1u);
  StepFontFrame(font, 0.2f);
  EXPECT_EQ(font.lastSwitch, 0.2f);
  EXPECT_EQ(font.frameIndex, 1u);
  // Durations without textures: the current texture is null, not read beyond the list.
  EXPECT_EQ(back.CurrentTexture(), nullptr);
}

TEST(RenderDirections, ArcConeAndRotations) {
  crt::srand(1);
  D3DXVECTOR3 v;
  // Equal limits leave a single direction whatever is drawn. At 90 degrees it is (0, -10), which
  // is up on a screen whose y runs downwards.
  RandomDirectionInArc(&v, 10, 90, 90);
  EXPECT_NEAR(v.x, 0.0f, 1e-4f);
  EXPECT_NEAR(v.y, -10.0f, 1e-4f);
  // The cone draws twice.
  crt::srand(1);
  RandomDirectionInCone(&v, 10, 0, 0);
  // The check is on how many values are used up, since later random results depend on the position
  // in the sequence. Two are drawn even though both angles are 0.
  EXPECT_EQ(crt::rand(), 6334);  // the third value of seed 1
  D3DXMATRIX m;
  // The matrix turns the last argument onto the one before it: (1, 0, 0) becomes (0, 1, 0).
  RotationFromTo(&m, D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(1, 0, 0));
  D3DXVECTOR3 b = Apply(m, 1, 0);
  EXPECT_NEAR(b.x, 0.0f, 1e-5f);
  EXPECT_NEAR(b.y, 1.0f, 1e-5f);
  // Opposite vectors: the half turn.
  RotationFromTo(&m, D3DXVECTOR3(-1, 0, 0), D3DXVECTOR3(1, 0, 0));
  b = Apply(m, 1, 0);
  EXPECT_NEAR(b.x, -1.0f, 1e-5f);
  // A zero vector: identity.
  RotationFromTo(&m, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0));
  D3DXMATRIX id;
  D3DXMatrixIdentity(&id);
  EXPECT_EQ(m, id);
  const D3DXVECTOR3 centre(10, 10, 0), axis(0, 0, 1);
  // The angle is in degrees. The centre stays in place, and (11, 10), which lies (1, 0) from it,
  // turns to (0, 1) from it, that is (10, 11).
  RotationAboutPoint(&m, &centre, &axis, 90);
  EXPECT_NEAR(Apply(m, 10, 10).x, 10.0f, 1e-4f);
  EXPECT_NEAR(Apply(m, 11, 10).y, 11.0f, 1e-4f);
}

TEST(AlphaBytes, ClampedConversion) {
  EXPECT_EQ(AlphaByte(1.0f), 255);
  // 0.5 x 255 = 127.5 is cut off to 127, not rounded up to 128.
  EXPECT_EQ(AlphaByte(0.5f), 127);
  EXPECT_EQ(AlphaByte(1.2f), 255);
  EXPECT_EQ(AlphaByte(-0.1f), 0);
  // NaN fails every ordered comparison, so a clamp has to be written so that it ends at 0 here.
  EXPECT_EQ(AlphaByte(NAN), 0);
}

}  // namespace

namespace {

TEST(FrameBufferFile, RegularFilesOnly) {
  const std::string path = ::testing::TempDir() + "render_frame.bin";
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // fputs leaves out the terminating zero, so the file holds exactly five bytes. It is closed
    // before the load so that they have reached the file.
    std::fputs("frame", f);
    std::fclose(f);
  }
  FrameBuffer b;
  EXPECT_TRUE(b.LoadFile(crt::Utf16FromUtf8(path)));
  EXPECT_EQ(b.size, 5u);
  EXPECT_EQ((*b.block)[4], 'e');
  // A device, a folder and a missing file leave the buffer as it was.
  EXPECT_FALSE(b.LoadFile(u"/dev/zero"));
  EXPECT_FALSE(b.LoadFile(crt::Utf16FromUtf8(::testing::TempDir())));
  EXPECT_FALSE(b.LoadFile(u"C:\\no\\such\\file.gif"));
  // The size from the first load is still there after three refusals.
  EXPECT_EQ(b.size, 5u);
  std::remove(path.c_str());
}

}  // namespace
