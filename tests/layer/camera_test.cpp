/*
 * Drives a QMM_Camera through its clock, the random pan, the key-point path, the choice of view
 * size and its saved record. The motion tests set a mode, give a picture size or key points and
 * call Reset; then PickTarget checks single moves, or Update runs the clock and publishes the
 * result to the current render context. That context and the random generator are shared state, so
 * the fixture installs the one and restores the other around each test. The record tests read back
 * what Save or a hand-written layout produced, including old versions and broken data.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "crt/msrand.h"
#include "model/archive.h"
#include "model/archive_writer.h"
#include "shell/camera.h"
#include "shell/render_context.h"

namespace {

// The picture size the camera works on, without a device.
void SetPicture(QMM_Camera& cam, unsigned w, unsigned h) {
  // Apply fills these two from the texture it is given. The tests that set them directly do so
  // before Reset.
  cam.pictureWidth = w;
  cam.pictureHeight = h;
}

void AddKey(QMM_Camera& cam, float x, float y, float duration, unsigned zoom) {
  // A null second argument appends, so keys keep the order of the calls. Duration and zoom must be
  // set on the returned point, since the one passed in is a temporary. The cast relies on the
  // camera's path creating DX_CamPathPnt objects.
  DX_SmartPnt* p = cam.path.InsertPoint(DX_SmartPnt(D3DXVECTOR3(x, y, 0)), nullptr);
  auto* key = static_cast<DX_CamPathPnt*>(p);
  key->duration.value = duration;
  key->zoomPercent.value = zoom;
}

class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pan tests reseed the generator, so its state is put back afterwards and other tests in
    // the process keep their sequence.
    saved_ = crt::RandState();
    SetCurrentRenderContext(&context_);
  }
  void TearDown() override {
    // The context is a member of the fixture, so the global pointer must be cleared before the
    // fixture is destroyed.
    SetCurrentRenderContext(nullptr);
    crt::SetRandState(saved_);
  }
  RenderContext context_;
  std::uint32_t saved_ = 0;
};

TEST_F(CameraTest, Defaults) {
  QMM_Camera cam;
  EXPECT_EQ(cam.mode.value, 0);
  // Later tests lean on these defaults: a zoom of 1.2 sets the pan's range, and a speed factor of
  // 1 lets the local clock follow the given time.
  EXPECT_FLOAT_EQ(cam.zoom.scaled, 1.2f);
  EXPECT_FLOAT_EQ(cam.speed.scaled, 1.0f);
  EXPECT_EQ(cam.imageLink.value.name, u"common_res.dll");
  EXPECT_EQ(cam.imageLink.value.key, 6);
  DX_CamPathPnt key(DX_SmartPnt(D3DXVECTOR3(1, 2, 3)));
  EXPECT_EQ(key.duration.value, 5.0f);
  EXPECT_EQ(key.zoomPercent.value, 100u);
}

// The generator of the C runtime, restated from its definition to know the draws a seed gives.
std::vector<int> Draws(unsigned seed, int n) {
  std::uint32_t s = seed;
  std::vector<int> out;
  for (int i = 0; i < n; ++i) {
    // The unsigned product wraps at 32 bits, as the generator needs. Seed 1 gives 2745024, and its
    // bits 16 to 30 are 41, the first draw.
    s = s * 214013u + 2531011u;
    out.push_back(static_cast<int>((s >> 16) & 0x7FFF));
  }
  return out;
}

TEST_F(CameraTest, RandomPanTargetsFromAFixedSeed) {
  QMM_Camera cam;
  cam.mode.value = kCameraRandomPan;
  cam.motion.value = 1;
  SetPicture(cam, 1000, 800);
  cam.Reset();
  crt::srand(1);
  const std::vector<int> r = Draws(1, 12);
  ASSERT_EQ(r[0], 41);  // odd: a move, three more draws

  std::size_t next = 0;
  // Both branches get exercised: 41 and 19169 are odd and start moves of four draws each, then
  // 26962 and 24464 are even and rest for one draw each. Ten of the twelve draws are used.
  for (int move = 0; move < 4; ++move) {
    const float start = cam.speed.localTime;
    const D3DXVECTOR3 from = cam.toPosition;
    cam.PickTarget(start);
    ASSERT_LT(next, r.size());
    // An even draw is a rest: the target stays where it was for half a second and nothing more is
    // drawn.
    if ((r[next] & 1) == 0) {
      EXPECT_FLOAT_EQ(cam.toTime, start + 0.5f);
      EXPECT_EQ(cam.toPosition, from);
      next += 1;
    } else {
      const double z = 1.2;
      // At zoom 1.2 the factor (1 - z) / z is -1/6, so x stays within 500 / 6 of the centre, from
      // 416.67 to 583.33. The draw 18467 maps to 0.127 in the range -1 to 1 and gives x = 489.4.
      const double x = ((1 - z) * (r[next + 1] / 32767.0 * 2 - 1) / z + 1) * 500.0;
      const double y = ((r[next + 2] / 32767.0 * 2 - 1) * (1 - z) / z + 1) * 400.0;
      EXPECT_NEAR(cam.toPosition.x, x, 1e-3);
      EXPECT_NEAR(cam.toPosition.y, y, 1e-3);
      // The third draw of a move sets its length, between 5 and 7 seconds.
      EXPECT_NEAR(cam.toTime, r[next + 3] / 32767.0 * 2 + 5 + start, 1e-4);
      EXPECT_GE(cam.toPosition.x, 416.66f);
      EXPECT_LE(cam.toPosition.x, 583.34f);
      EXPECT_GE(cam.toPosition.y, 333.33f);
      EXPECT_LE(cam.toPosition.y, 466.67f);
      next += 4;
    }
    // Replays the generator from the seed for the draws counted so far. Equal states prove that
    // PickTarget drew exactly that many numbers; one extra draw would shift every later move.
    EXPECT_EQ(crt::RandState(), [&] {
      std::uint32_t s = 1;
      for (std::size_t i = 0; i < next; ++i) s = s * 214013u + 2531011u;
      return s;
    }());
  }
}

TEST_F(CameraTest, RandomPanRectangleOverTime) {
  QMM_Camera cam;
  cam.mode.value = kCameraRandomPan;
  cam.motion.value = 1;
  SetPicture(cam, 1000, 800);
  cam.Reset();
  crt::srand(1);
  // First update at t = 0: picks the move drawn from 41, 18467, 6334, 26500.
  cam.Update(0.0f);
  EXPECT_EQ(cam.position, D3DXVECTOR3(500, 400, 0));
  const D3DXVECTOR3 target = cam.toPosition;
  const float end = cam.toTime;
  ASSERT_GT(end, 5.0f);
  // Halfway through the move the camera is at the midpoint (clock steps of 0.1 s).
  float t = 0.0f;
  // The clock is stepped because one large jump would be cut short and never reach the middle of
  // the move.
  while (t + 0.1f <= end * 0.5f) {
    t += 0.1f;
    cam.Update(t);
  }
  // The easing (1 - cos(pi * p)) / 2 runs from 0 to 1 and is slow at both ends. The loop stops
  // just before halfway, so the expected share is computed from the local clock, not taken as 0.5.
  const float s = static_cast<float>((1.0 - std::cos(static_cast<double>(cam.speed.localTime) * 3.14159265358979 / end)) * 0.5);
  EXPECT_NEAR(cam.position.x, 500 + (target.x - 500) * s, 1e-3);
  EXPECT_NEAR(cam.position.y, 400 + (target.y - 400) * s, 1e-3);
  EXPECT_TRUE(context_.cameraActive);
  // The offset is the centre minus the position: a camera moving right shifts the picture left.
  EXPECT_NEAR(context_.cameraOffset.x, 500 - cam.position.x, 1e-3);
  EXPECT_EQ(cam.currentZoom, 1.0f);  // the pan zooms through the view size only
}

TEST_F(CameraTest, ClockStepsAreCappedAndScaledAndRestartBackwards) {
  QMM_Camera cam;
  cam.speed.Set(100u);  // factor 2
  cam.Update(1.0f);
  // A whole second at factor 2 adds 0.4, not 2, so a long gap between frames cannot jump through a
  // move. The next step of 0.1 is short enough to count in full and adds 0.2.
  EXPECT_FLOAT_EQ(cam.speed.localTime, 0.4f);
  cam.Update(1.1f);
  EXPECT_NEAR(cam.speed.localTime, 0.6f, 1e-6);
  cam.Update(0.0f);
  // Time running backwards adds nothing, and the local clock keeps its value. It has advanced up
  // to here although mode 0 leaves the camera inactive.
  EXPECT_NEAR(cam.speed.localTime, 0.6f, 1e-6);
  EXPECT_FALSE(cam.active);  // mode 0
}

TEST_F(CameraTest, ZoomOneRestsAtTheCentre) {
  QMM_Camera cam;
  cam.mode.value = kCameraRandomPan;
  cam.motion.value = 1;
  cam.zoom.Set(100u);
  SetPicture(cam, 640, 480);
  cam.Reset();
  crt::srand(7);
  // At zoom 1 the factor (1 - z) is zero, so each target is the centre whatever is drawn. Nearly
  // 20 seconds cover more than one move of at most 7 seconds.
  for (int i = 0; i < 200; ++i) {
    cam.Update(i * 0.1f);
    EXPECT_NEAR(cam.position.x, 320.0f, 1e-3);
    EXPECT_NEAR(cam.position.y, 240.0f, 1e-3);
  }
}

TEST_F(CameraTest, KeyPointsBackAndForth) {
  QMM_Camera cam;
  cam.mode.value = kCameraPath;
  cam.motion.value = 1;
  AddKey(cam, 0, 0, 2, 100);
  AddKey(cam, 100, 0, 3, 200);
  AddKey(cam, 100, 100, 4, 50);
  cam.Reset();
  EXPECT_EQ(cam.position, D3DXVECTOR3(0, 0, 0));
  struct Move {
    int to;
    float duration;
    float zoom;
  };
  // The cursor turns round at either end. A move takes its duration from the lower-numbered key of
  // its segment in both directions: 2 to 1 lasts 3 seconds like 1 to 2, and the last key's 4 is
  // not used. The zoom comes from the key being approached.
  const Move moves[] = {{1, 2, 2.0f}, {2, 3, 0.5f}, {1, 3, 2.0f}, {0, 2, 1.0f}, {1, 2, 2.0f}};
  float t = 0.0f;
  for (const Move& m : moves) {
    cam.PickTarget(t);
    EXPECT_EQ(cam.cursor, m.to);
    EXPECT_FLOAT_EQ(cam.toTime - t, m.duration);
    EXPECT_FLOAT_EQ(cam.toZoom, m.zoom);
    EXPECT_EQ(cam.toPosition, cam.path.At(static_cast<std::size_t>(m.to))->value);
    t = cam.toTime;
  }
}

TEST_F(CameraTest, KeyPointMoveEasesPositionAndZoom) {
  QMM_Camera cam;
  cam.mode.value = kCameraPath;
  cam.motion.value = 1;
  AddKey(cam, 0, 0, 2, 100);
  AddKey(cam, 100, 50, 2, 300);
  cam.Reset();
  cam.Update(0.0f);  // picks the move 0 -> 1
  // Ten steps of 0.1 reach the middle of the 2 second move, where the easing gives exactly half:
  // (50, 25), and a zoom midway between 1 and 3.
  for (int i = 1; i <= 10; ++i) cam.Update(i * 0.1f);
  EXPECT_NEAR(cam.position.x, 50.0f, 1e-3);
  EXPECT_NEAR(cam.position.y, 25.0f, 1e-3);
  EXPECT_NEAR(cam.currentZoom, 2.0f, 1e-4);
}

TEST_F(CameraTest, DegenerateMovesStayFinite) {
  struct Row {
    const char* name;
    int keys;
    float duration;
    unsigned zoomValue;
    unsigned speedValue;
  };
  // A zero duration threatens a division of zero by zero. NaN compares false with everything, so a
  // test such as duration <= 0 does not catch it.
  const Row rows[] = {
      {"empty path", 0, 5, 120, 50},   {"one key", 1, 5, 120, 50},    {"zero duration", 3, 0, 120, 50},
      {"NaN duration", 3, NAN, 120, 50}, {"zero speed", 3, 5, 120, 0}, {"negative duration", 2, -3, 120, 50},
  };
  for (const Row& r : rows) {
    for (int mode : {int{kCameraPath}, int{kCameraRandomPan}, 5}) {
      QMM_Camera cam;
      cam.mode.value = mode;
      cam.motion.value = 1;
      cam.zoom.Set(r.zoomValue);
      cam.speed.Set(r.speedValue);
      SetPicture(cam, 300, 200);
      for (int k = 0; k < r.keys; ++k) AddKey(cam, 10.0f * k, 20, r.duration, 100);
      cam.Reset();
      crt::srand(3);
      for (int i = 0; i < 50; ++i) {
        cam.Update(i * 0.05f);
        ASSERT_TRUE(std::isfinite(cam.position.x) && std::isfinite(cam.position.y)) << r.name << " mode " << mode;
        ASSERT_TRUE(std::isfinite(cam.currentZoom)) << r.name;
      }
      // With a single key there is nowhere to move, so the camera rests on it at that key's zoom.
      if (mode == kCameraPath && r.keys == 1) {
        EXPECT_EQ(cam.position, D3DXVECTOR3(0, 20, 0));
        EXPECT_EQ(cam.currentZoom, 1.0f);
      }
      // Without keys the path mode falls back to the centre of the 300 by 200 picture.
      if (mode == kCameraPath && r.keys == 0) {
        EXPECT_EQ(cam.position, D3DXVECTOR3(150, 100, 0));
      }
    }
  }
}

TEST_F(CameraTest, ZoomValueZeroActsAsOneAndKeyZoomZeroAsOnePercent) {
  QMM_Camera cam;
  cam.mode.value = kCameraRandomPan;
  cam.motion.value = 1;
  cam.zoom.Set(0u);
  // The pan divides by this zoom, so a stored 0 has to act as 1, which also pins the target to the
  // centre.
  EXPECT_EQ(cam.PanZoom(), 1.0f);
  SetPicture(cam, 300, 200);
  cam.Reset();
  // Seed 1 draws 41 first, an odd number, so the position checked below comes from a real move and
  // not from a rest.
  crt::srand(1);
  cam.PickTarget(0.0f);
  EXPECT_EQ(cam.toPosition, D3DXVECTOR3(150, 100, 0));

  QMM_Camera path;
  path.mode.value = kCameraPath;
  AddKey(path, 0, 0, 1, 0);
  AddKey(path, 5, 0, 1, 0);
  path.Reset();
  EXPECT_FLOAT_EQ(path.fromZoom, 0.01f);
}

TextureInfo Picture(UINT w, UINT h) {
  TextureInfo info;
  info.Assign(nullptr, w, h);
  return info;
}

TEST_F(CameraTest, ApplyChoosesTheViewSize) {
  struct Row {
    int mode;
    int motion;
    int picMode;
    float w, h;
  };
  // The pan with motion on divides the size by the zoom and drops the fraction: 1000 / 1.2 =
  // 833.33 gives 833, and 800 / 1.2 = 666.67 gives 666. The path uses the stored view size, 0.8 of
  // what SetViewSize was given. The other rows keep the full picture.
  const Row rows[] = {
      {kCameraRandomPan, 1, kPicPosFit, 833, 666},  {kCameraRandomPan, 0, kPicPosFit, 1000, 800},
      {kCameraRandomPan, 1, kPicPosPassThrough, 1000, 800}, {kCameraPath, 1, kPicPosStretch, 800, 640},
      {kCameraNone, 1, kPicPosFill, 1000, 800},
  };
  for (const Row& r : rows) {
    QMM_Camera cam;
    cam.mode.value = r.mode;
    cam.motion.value = r.motion;
    cam.SetViewSize(1000, 800);
    TexQuad q;
    cam.Apply(q, Picture(1000, 800), r.picMode, false);
    EXPECT_EQ(context_.viewSize[0], r.w) << r.mode << "/" << r.motion << "/" << r.picMode;
    EXPECT_EQ(context_.viewSize[1], r.h);
    EXPECT_EQ(cam.pictureWidth, 1000u);
  }
  // A path-mode view of no size falls back to the picture.
  QMM_Camera cam;
  cam.mode.value = kCameraPath;
  cam.motion.value = 1;
  TexQuad q;
  cam.Apply(q, Picture(320, 200), kPicPosFit, false);
  EXPECT_EQ(context_.viewSize[0], 320.0f);
}

std::unique_ptr<QMM_Camera> Reload(const std::vector<BYTE>& bytes) {
  ResourceBuffer buf(bytes.data(), bytes.size());
  QM_IOF_R<ResourceBuffer> ar(&buf);
  std::unique_ptr<QMM_Camera> cam(ReadCamera(ar));
  // Nothing may be left over, which catches a reader that skips a field at the end of an old
  // layout.
  EXPECT_EQ(buf.Remaining(), 0u);
  return cam;
}

TEST_F(CameraTest, RecordRoundTripsAndOldVersions) {
  QMM_Camera cam;
  cam.mode.value = kCameraPath;
  cam.SetViewSize(640, 480);
  AddKey(cam, 1, 2, 3.5f, 150);
  AddKey(cam, 4, 5, 6.5f, 80);
  cam.zoom.Set(140u);
  cam.speed.Set(75u);
  QM_IOF_W w;
  cam.Save(w);
  std::unique_ptr<QMM_Camera> back = Reload(w.Bytes());
  EXPECT_EQ(back->mode.value, kCameraPath);
  // SetViewSize stores 0.8 of its arguments, so 640 by 480 comes back as 512 by 384.
  EXPECT_EQ(back->viewWidth.value, 512u);
  EXPECT_EQ(back->viewHeight.value, 384u);
  ASSERT_EQ(back->path.GetPointCount(), 2);
  EXPECT_EQ(back->path.At(1)->value, D3DXVECTOR3(4, 5, 0));
  EXPECT_EQ(back->path.At(1)->duration.value, 6.5f);
  EXPECT_EQ(back->path.At(1)->zoomPercent.value, 80u);
  EXPECT_FLOAT_EQ(back->zoom.scaled, 1.4f);
  EXPECT_EQ(back->speed.value, 75u);
  EXPECT_EQ(back->imageLink.value.name, u"common_res.dll");

  // Version 2: a switch instead of the mode, no view size or points.
  QM_IOF_W v2;
  WriteClassHeader(v2, u"QMM_Camera", 2);
  // The 7 is an old switch value, not a mode, and has to load as the random pan. Zoom, speed and
  // the picture link follow.
  v2.WriteLong(7);
  v2.WriteUInt(110);
  v2.WriteUInt(50);
  v2.WriteWString(u"pic.png");
  v2.WriteQWord(9);
  back = Reload(v2.Bytes());
  EXPECT_EQ(back->mode.value, kCameraRandomPan);
  EXPECT_EQ(back->path.GetPointCount(), 0);
  EXPECT_EQ(back->imageLink.value.name, u"pic.png");

  // Version 3 with a key point of version 0: no zoom field.
  QM_IOF_W v3;
  WriteClassHeader(v3, u"QMM_Camera", 3);
  v3.WriteLong(2);
  v3.WriteUInt(10);
  v3.WriteUInt(10);
  v3.WriteInt(1);
  // The point starts with its own version, 0, followed by x, y, z and the duration. The missing
  // zoom has to load as 100.
  v3.WriteLong(0);
  for (float f : {1.0f, 2.0f, 3.0f, 4.0f}) v3.WriteFloat(f);
  v3.WriteUInt(120);
  v3.WriteUInt(50);
  v3.WriteWString(u"");
  v3.WriteQWord(0);
  back = Reload(v3.Bytes());
  ASSERT_EQ(back->path.GetPointCount(), 1);
  EXPECT_EQ(back->path.At(0)->duration.value, 4.0f);
  EXPECT_EQ(back->path.At(0)->zoomPercent.value, 100u);
}

TEST_F(CameraTest, HostilePointCountFailsTheLoad) {
  QM_IOF_W w;
  WriteClassHeader(w, u"QMM_Camera", 3);
  w.WriteLong(2);
  w.WriteUInt(10);
  w.WriteUInt(10);
  // The count promises 50 million points and the data ends right after it. The reader has to fail
  // with DocumentError.
  w.WriteInt(50000000);
  std::vector<BYTE> bytes = w.TakeBytes();
  ResourceBuffer buf(bytes.data(), bytes.size());
  QM_IOF_R<ResourceBuffer> ar(&buf);
  EXPECT_THROW(delete ReadCamera(ar), DocumentError);
}

TEST_F(CameraTest, EveryTruncatedRecordFailsCleanly) {
  QMM_Camera cam;
  cam.mode.value = kCameraPath;
  AddKey(cam, 1, 2, 3, 150);
  AddKey(cam, 4, 5, 6, 80);
  QM_IOF_W w;
  cam.Save(w);
  const std::vector<BYTE> bytes = w.TakeBytes();
  // Takes each proper prefix, the empty one included; the full length is left out because it is a
  // valid record.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    ResourceBuffer buf(bytes.data(), n);
    QM_IOF_R<ResourceBuffer> ar(&buf);
    // If the read wrongly succeeds, the delete frees the camera it returned.
    EXPECT_THROW(delete ReadCamera(ar), DocumentError) << n;
  }
}

TEST_F(CameraTest, AssignSharesKeyPointsAndRecomputesScales) {
  QMM_Camera src;
  src.mode.value = kCameraPath;
  src.zoom.value = 150;  // stored without notification, as a reader does
  src.speed.value = 100;
  AddKey(src, 1, 1, 1, 100);
  QMM_Camera dst;
  dst.Assign(src);
  EXPECT_EQ(dst.mode.value, kCameraPath);
  // Copying the scaled members as they are would carry over stale defaults, so Assign has to
  // derive them: 150 gives 1.5 and a speed of 100 gives 2.
  EXPECT_FLOAT_EQ(dst.zoom.scaled, 1.5f);
  EXPECT_FLOAT_EQ(dst.speed.scaled, 2.0f);
  ASSERT_EQ(dst.path.GetPointCount(), 1);
  EXPECT_TRUE(dst.path.points[0].SharesWith(src.path.points[0]));
}

}  // namespace
