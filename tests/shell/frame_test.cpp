// One frame: drawing and presenting, a lost device skipped, a device that needs a reset lost,
// reset and restored in order, a failing reset, and closing the devices.
#include "saver_fixture.h"
#include "shell/frame_clock.h"
#include "shell/saver_errors.h"
#include "win32/perfcounter.h"

namespace shelltest {
namespace {

class SaverFrameTest : public SaverTest {
 protected:
  // The shell in `mode` with its windows open, its adapters listed and its devices started over
  // a Direct3D that can be bent.
  void OpenDevices(TestSaver& saver, int mode) {
    ASSERT_NO_FATAL_FAILURE(OpenSaver(saver, mode, &bent_));
    saver.StartDevices();
  }
  // A test-mode shell with its windowed device started.
  void Start(TestSaver& saver) {
    ASSERT_NO_FATAL_FAILURE(OpenDevices(saver, kSaverModeTest));
    ASSERT_FALSE(saver.errorFlag_);
    ASSERT_EQ(saver.unitCount_, 1u);
    saver.log.clear();
  }
  BentDirect3D* bent_ = nullptr;
};

TEST_F(SaverFrameTest, AFrameDrawsAndPresents) {
  TestSaver saver;
  Start(saver);
  IDirect3DDevice9* dev = saver.units_[0].device;
  saver.DrawFrame();
  EXPECT_EQ(saver.Log(), "draw");
  d3dtest::Image frame = d3dtest::LastPresentedFrame(dev);
  ASSERT_EQ(frame.width, 600u);
  ASSERT_EQ(frame.height, 400u);
  EXPECT_EQ(frame.At(10, 10), kAppColour);
  EXPECT_EQ(frame.At(590, 390), kAppColour);
  // The window shows the presented frame.
  platform::testing::Image shown = platform::testing::ReadWindow(saver.mainWindow_);
  ASSERT_EQ(shown.width, 600);
  EXPECT_EQ(shown.Pixel(300, 200), 0xFF40A020u);  // 0xAABBGGRR
  saver.CloseDevices();
}

TEST_F(SaverFrameTest, TheClockGivesTheFrameTimes) {
  platform::TestClock clock(5'000'000'000);
  TestSaver saver;
  Start(saver);
  SaverFrameClock().Reset();
  clock.AdvanceSeconds(0.25);
  saver.DrawFrame();
  EXPECT_FLOAT_EQ(saver.absoluteTime_, 0.25f);
  EXPECT_FLOAT_EQ(saver.frameTime_, 0.25f);
  clock.AdvanceSeconds(0.5);
  saver.DrawFrame();
  EXPECT_FLOAT_EQ(saver.absoluteTime_, 0.75f);
  EXPECT_FLOAT_EQ(saver.frameTime_, 0.5f);
  // The frame rate text appears once more than a second has passed.
  clock.AdvanceSeconds(0.5);
  saver.DrawFrame();
  EXPECT_EQ(std::u16string(saver.units_[0].frameRateText), u"2.40 fps (1920x1080x32)");
  saver.CloseDevices();
}

TEST_F(SaverFrameTest, LostThenNotResetLosesResetsAndRestoresInOrder) {
  TestSaver saver;
  Start(saver);
  IDirect3DDevice9* dev = saver.units_[0].device;
  saver.DrawFrame();
  d3dtest::ForceDeviceLost(dev, 2);
  saver.log.clear();
  saver.DrawFrame();
  saver.DrawFrame();
  // While lost nothing is drawn.
  EXPECT_EQ(saver.Log(), "");
  saver.DrawFrame();
  EXPECT_EQ(saver.Log(), "lose restore draw");
  EXPECT_TRUE(saver.units_[0].restored);
  EXPECT_FALSE(saver.errorFlag_);
  EXPECT_EQ(d3dtest::LastPresentedFrame(dev).At(20, 20), kAppColour);
  saver.log.clear();
  saver.DrawFrame();
  EXPECT_EQ(saver.Log(), "draw");
  saver.CloseDevices();
}

TEST_F(SaverFrameTest, AFailedResetSetsTheErrorWithoutACode) {
  TestSaver saver;
  Start(saver);
  saver.errorCode_ = S_OK;
  // Parameters the device refuses make the reset fail.
  saver.units_[0].params.BackBufferFormat = D3DFMT_R5G6B5;
  d3dtest::ForceDeviceLost(saver.units_[0].device, 0);
  saver.DrawFrame();
  EXPECT_TRUE(saver.errorFlag_);
  EXPECT_EQ(saver.errorCode_, S_OK);
  // The unit is still drawn within that frame.
  EXPECT_EQ(saver.Log(), "lose draw");
  EXPECT_FALSE(saver.units_[0].restored);
  saver.CloseDevices();
}

TEST_F(SaverFrameTest, AFailedRestoreAfterResetSetsTheError) {
  TestSaver saver;
  Start(saver);
  saver.failRestore = true;
  d3dtest::ForceDeviceLost(saver.units_[0].device, 0);
  saver.DrawFrame();
  EXPECT_TRUE(saver.errorFlag_);
  EXPECT_EQ(saver.Log(), "lose restore draw");
  saver.CloseDevices();
}

TEST_F(SaverFrameTest, UnitObjectsFailingAtStartGiveTheirCode) {
  TestSaver saver;
  saver.failCreate = true;
  ASSERT_NO_FATAL_FAILURE(OpenDevices(saver, kSaverModeTest));
  EXPECT_TRUE(saver.errorFlag_);
  EXPECT_EQ(saver.errorCode_, kSaverErrUnitObjects);
  EXPECT_FALSE(saver.units_[0].created);
  saver.CloseDevices();
  EXPECT_EQ(saver.Log(), "create");
}

TEST_F(SaverFrameTest, ClosingLosesThenDestroysAndReleasesDirect3DOnce) {
  TestSaver saver;
  Start(saver);
  BentDirect3D* bent = bent_;
  bent->AddRef();  // keep it alive to count
  saver.CloseDevices();
  EXPECT_EQ(saver.Log(), "lose destroy");
  EXPECT_EQ(saver.unitCount_, 0u);
  EXPECT_EQ(saver.d3d_, nullptr);
  // Closing again, quitting and ending the run release nothing more.
  saver.CloseDevices();
  saver.QuitSaver();
  saver.mode_ = kSaverModeNothing;
  saver.RunMode();
  DrainForQuit();
  EXPECT_EQ(bent->releases, 1);
  EXPECT_EQ(saver.Log(), "lose destroy shutdown");
  bent->Release();
}

// Two units (one per screen when one-screen-only is off): a lost first unit stops the whole frame;
// a lost second unit stops it after the first was drawn, before anything is presented.
TEST_F(SaverFrameTest, ALostUnitEndsTheFrameForAllUnits) {
  platform::testing::VirtualDisplay a, b;
  a.width = 640;
  a.height = 480;
  b.width = 800;
  b.height = 600;
  platform::testing::SetVirtualDisplays({a, b});
  TestSaver saver;
  saver.oneScreenOnly_ = FALSE;
  ASSERT_NO_FATAL_FAILURE(OpenDevices(saver, kSaverModeFullScreen));
  ASSERT_FALSE(saver.errorFlag_);
  ASSERT_EQ(saver.unitCount_, 2u);
  EXPECT_EQ(saver.units_[1].params.BackBufferWidth, 800u);
  EXPECT_EQ(saver.clientRect_.right, 640 + 800);
  saver.log.clear();
  saver.DrawFrame();
  EXPECT_EQ(saver.Log(), "draw draw");
  EXPECT_EQ(d3dtest::LastPresentedFrame(saver.units_[1].device).At(5, 5), kAppColour);

  saver.log.clear();
  d3dtest::ForceDeviceLost(saver.units_[0].device, 1);
  saver.DrawFrame();
  EXPECT_EQ(saver.Log(), "");
  saver.DrawFrame();  // the first unit is reset, both are drawn
  EXPECT_EQ(saver.Log(), "lose restore draw draw");

  saver.log.clear();
  d3dtest::ForceDeviceLost(saver.units_[1].device, 1);
  saver.DrawFrame();
  EXPECT_EQ(saver.Log(), "draw");
  saver.CloseDevices();
  EXPECT_EQ(saver.Log(), "draw lose destroy lose destroy");
}

// The old password check: while it runs the devices are gone; refused, they come back and the
// saver goes on; accepted, the saver ends.
BOOL g_passwordAnswer = FALSE;
int g_passwordChecks = 0;
BOOL FakePasswordCheck(HWND) {
  ++g_passwordChecks;
  return g_passwordAnswer;
}

TEST_F(SaverFrameTest, PasswordCheckPath) {
  for (BOOL answer : {FALSE, TRUE}) {
    platform::testing::ResetWindowSystem();
    TestSaver saver;
    ASSERT_NO_FATAL_FAILURE(OpenDevices(saver, kSaverModeFullScreen));
    ASSERT_EQ(saver.unitCount_, 1u);
    saver.log.clear();
    saver.windows9x_ = TRUE;
    saver.passwordCheck_ = FakePasswordCheck;
    g_passwordAnswer = answer;
    g_passwordChecks = 0;
    saver.mouseMoveCount_ = 3;
    SendMessageW(saver.mainWindow_, WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(g_passwordChecks, 1);
    bool quit = DrainForQuit();
    if (!answer) {
      EXPECT_FALSE(quit);
      EXPECT_EQ(saver.Log(), "lose destroy create restore");
      ASSERT_EQ(saver.unitCount_, 1u);
      EXPECT_NE(saver.units_[0].device, nullptr);
      EXPECT_EQ(saver.mouseMoveCount_, 0u);
      EXPECT_FALSE(saver.errorFlag_);
      // A suspend notice does not end the saver while a password check is loaded.
      SendMessageW(saver.mainWindow_, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
      EXPECT_EQ(g_passwordChecks, 1);
      saver.passwordCheck_ = nullptr;
      saver.CloseDevices();
    } else {
      EXPECT_TRUE(quit);
      EXPECT_EQ(saver.Log(), "lose destroy shutdown");
      EXPECT_EQ(saver.unitCount_, 0u);
    }
  }
}

}  // namespace
}  // namespace shelltest
