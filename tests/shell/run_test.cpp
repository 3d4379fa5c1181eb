// Whole runs from the command line, headless: start-up, then the mode until it ends.
#include <chrono>
#include <thread>

#include "saver_fixture.h"
#include "shell/saver_errors.h"
#include "win32/perfcounter.h"

namespace shelltest {
namespace {

// Runs a script of its own at given frames.
class ScriptedSaver : public TestSaver {
 public:
  // Called at the end of each DrawUnit with the count already raised, so the first frame is 1. It
  // runs inside the frame: what it posts waits in the queue until the frame is over.
  std::function<void(ScriptedSaver&, int frame)> onFrame;
  // The number of frames drawn when each media event arrived, which shows between which frames the
  // shell handled the message.
  std::vector<int> mediaAtFrame;
  // The shell's time at each draw, stored before onFrame runs, so a clock moved by the script
  // shows in the next entry.
  std::vector<float> times;
  D3DCOLOR presentedAtThirdFrame = 0;
  int settingsDialogs = 0;
  int infoDialogs = 0;
  // Starts as a non-null dummy, so a null parent passed to the dialog can be told from a dialog
  // that was never shown.
  HWND infoParent = reinterpret_cast<HWND>(1);

  HRESULT DrawUnit() override {
    TestSaver::DrawUnit();
    times.push_back(absoluteTime_);
    // Drawing comes before presenting, so during the third draw the last presented frame is the
    // second one.
    if (drawCount == 3 && device_) presentedAtThirdFrame = d3dtest::LastPresentedFrame(device_).At(8, 8);
    if (onFrame) onFrame(*this, drawCount);
    return S_OK;
  }
  void OnMediaEvent(LONG code) override {
    TestSaver::OnMediaEvent(code);
    mediaAtFrame.push_back(drawCount);
  }
  void ShowSettingsDialog() override { ++settingsDialogs; }
  void ShowInfoDialog(HWND parent) override {
    ++infoDialogs;
    infoParent = parent;
  }
};

class SaverRunTest : public SaverTest {
 protected:
  // Call SetArgs first, because start-up takes the mode from the command line. The result is what
  // RunMode returns: 0 for a normal end, 1 after an error.
  static int Run(ScriptedSaver& saver) {
    saver.Startup(nullptr);
    return saver.RunMode();
  }
};

TEST_F(SaverRunTest, TestModeDrawsFramesAndEndsOnAPostedClose) {
  SetArgs({"/t"});
  ScriptedSaver saver;
  saver.onFrame = [](ScriptedSaver& s, int frame) {
    // Posted, not sent: the close is handled only after frame 3 is finished, which makes exactly
    // three draws certain.
    if (frame == 3) PostMessageW(s.mainWindow_, WM_SYSCOMMAND, SC_CLOSE, 0);
  };
  // Empties the list of boxes, so the check at the end speaks of this run alone.
  platform::testing::TakeMessageBoxes();
  EXPECT_EQ(Run(saver), 0);
  EXPECT_EQ(saver.mode_, kSaverModeTest);
  EXPECT_EQ(saver.drawCount, 3);
  EXPECT_EQ(saver.presentedAtThirdFrame, kAppColour);
  EXPECT_EQ(saver.Log(), "create restore draw draw draw lose destroy shutdown");
  EXPECT_FALSE(saver.errorFlag_);
  EXPECT_EQ(saver.d3d_, nullptr);
  EXPECT_EQ(saver.adapterCount_, 0u);
  EXPECT_TRUE(platform::testing::TakeMessageBoxes().empty());
}

// Every queued message is handled before the next frame, and the frame clock runs from the loop's start.
TEST_F(SaverRunTest, OneFramePerIdlePass) {
  platform::TestClock clock(2'000'000'000);
  SetArgs({"/t"});
  ScriptedSaver saver;
  saver.onFrame = [&clock](ScriptedSaver& s, int frame) {
    // Moves the clock after the frame's time was stored: frame 1 records 0.0, frame 2 records 0.5,
    // and so on up to 1.5 for frame 4.
    clock.AdvanceSeconds(0.5);
    if (frame == 1)
      for (int i = 0; i < 3; ++i) PostMessageW(s.mainWindow_, WM_APP, 0, 0);
    if (frame == 4) PostMessageW(s.mainWindow_, WM_SYSCOMMAND, SC_CLOSE, 0);
  };
  EXPECT_EQ(Run(saver), 0);
  // All three messages posted in frame 1 arrive while the count is still 1. Handling one message
  // per frame would give 1, 2, 3 instead.
  EXPECT_EQ(saver.mediaAtFrame, (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(saver.times, (std::vector<float>{0.0f, 0.5f, 1.0f, 1.5f}));
}

TEST_F(SaverRunTest, FullScreenEndsOnAKeyWithEveryMonitorCovered) {
  platform::testing::VirtualDisplay a, b;
  b.width = 1280;
  b.height = 1024;
  platform::testing::SetVirtualDisplays({a, b});
  SetArgs({"/s"});
  ScriptedSaver saver;
  saver.onFrame = [](ScriptedSaver& s, int frame) {
    if (frame == 2) PostMessageW(s.mainWindow_, WM_KEYDOWN, VK_SPACE, 0);
  };
  EXPECT_EQ(Run(saver), 0);
  EXPECT_EQ(saver.mode_, kSaverModeFullScreen);
  EXPECT_EQ(saver.drawCount, 2);
  ASSERT_EQ(saver.monitorCount_, 2u);
  EXPECT_NE(saver.monitors_[1].window, nullptr);
  RECT r{};
  GetWindowRect(saver.monitors_[1].window, &r);
  // The second display lies to the right of the first, which keeps its default width of 1920, so
  // its window starts at x = 1920.
  EXPECT_EQ(r.left, 1920);
  EXPECT_EQ(r.right - r.left, 1280);
  EXPECT_EQ(saver.shutdownCount, 1);
}

TEST_F(SaverRunTest, ATerminationSignalEndsTheSaver) {
  SetArgs({"/s"});
  ScriptedSaver saver;
  saver.onFrame = [](ScriptedSaver&, int frame) {
    if (frame == 2) platform::testing::RaiseTermination();
  };
  EXPECT_EQ(Run(saver), 0);
  EXPECT_EQ(saver.shutdownCount, 1);
  // The signal comes in frame 2; the bound leaves room for one more frame before the loop acts on
  // it.
  EXPECT_LE(saver.drawCount, 3);
}

// The preview waits for its start timer before the first frame, and ends with its host window.
TEST_F(SaverRunTest, ThePreviewStartsAfterItsPauseAndEndsWithItsParent) {
  HWND parent = platform::testing::CreateForeignParent(152, 112);
  // The parent's handle travels as a decimal number in an argument of its own.
  SetArgs({"/p", std::to_string(reinterpret_cast<UINT_PTR>(parent))});
  ScriptedSaver saver;
  std::int64_t start = platform::MonotonicNs();
  std::int64_t firstFrame = 0;
  saver.onFrame = [&](ScriptedSaver& s, int frame) {
    if (frame == 1) firstFrame = platform::MonotonicNs();
    if (frame == 3) platform::testing::DestroyForeignParent(parent);
    (void)s;
  };
  EXPECT_EQ(Run(saver), 0);
  EXPECT_EQ(saver.mode_, kSaverModePreview);
  EXPECT_GE(saver.drawCount, 3);
  // The start is taken before start-up, so this is a lower bound on the pause. If no frame were
  // drawn, firstFrame would stay 0 and the difference would be negative, which also fails.
  EXPECT_GE(firstFrame - start, 480'000'000);
  EXPECT_EQ(saver.shutdownCount, 1);
}

// A preview without a usable parent has no window: it ends at once, without a box.
TEST_F(SaverRunTest, APreviewWithoutAParentEndsAtOnce) {
  // No handle, a number that names no window, and a 20-digit number too large for 64 bits.
  const std::vector<std::vector<std::string>> lines = {{"/p"}, {"/p", "999999"}, {"/p", "99999999999999999999"}};
  for (const auto& line : lines) {
    platform::testing::ResetWindowSystem();
    SetArgs(line);
    ScriptedSaver saver;
    platform::testing::TakeMessageBoxes();
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(Run(saver), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    EXPECT_EQ(saver.mode_, kSaverModePreview);
    EXPECT_EQ(saver.mainWindow_, nullptr);
    EXPECT_EQ(saver.drawCount, 0);
    EXPECT_TRUE(platform::testing::TakeMessageBoxes().empty());
  }
}

// Error mode runs until the window is closed, says its text once on standard error, and ends
// with a failure; the devices are released once.
TEST_F(SaverRunTest, ErrorModeRunsUntilClosed) {
  struct FailingSaver : ScriptedSaver {
    // Refusing every device leaves start-up with none to use, which sets the error before the loop
    // begins.
    HRESULT AcceptCaps(D3DCAPS9*, DWORD, D3DFORMAT) override { return E_FAIL; }
  };
  SetArgs({"/t"});
  FailingSaver saver;
  // Start-up and loop are called separately here because the closing thread needs the window
  // handle before the loop blocks.
  saver.Startup(nullptr);
  // Must stay ahead of the thread: a failed assertion returns from the test, and destroying a
  // thread that was not joined terminates the process.
  ASSERT_TRUE(saver.errorFlag_);
  HWND main = saver.mainWindow_;
  // No frame is drawn in error mode, so onFrame cannot close the window; another thread has to
  // post the message while RunMode is running.
  std::thread closer([main] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    PostMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0);
  });
  platform::testing::TakeMessageBoxes();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(saver.RunMode(), 1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  closer.join();
  EXPECT_EQ(err, "Screen Saver: Could not find any compatible Direct3D devices.\n");
  EXPECT_EQ(std::u16string(saver.errorText_), u"Could not find any compatible Direct3D devices.");
  EXPECT_FLOAT_EQ(saver.monitors_[0].errorWidth, 300.0f);
  EXPECT_EQ(saver.drawCount, 0);
  EXPECT_EQ(saver.shutdownCount, 1);
  EXPECT_TRUE(platform::testing::TakeMessageBoxes().empty());
}

// Full screen or test mode whose windows could not be made: the loop returns the stored code at
// once (nothing could be closed to end it), the code is shown in a message box, and the run
// ends with a failure.
TEST_F(SaverRunTest, ErrorModeWithoutAWindowReturns) {
  for (int mode : {kSaverModeFullScreen, kSaverModeTest}) {
    ScriptedSaver saver;
    // The state is set by hand and Startup is skipped, so the saver has an error but no window.
    saver.mode_ = mode;
    saver.errorFlag_ = TRUE;
    saver.errorCode_ = E_FAIL;
    platform::testing::TakeMessageBoxes();
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(saver.RunMode(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    auto boxes = platform::testing::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u) << mode;
    EXPECT_EQ(boxes[0].text, u"There was an unspecified problem with this screen saver.");
  }
}

TEST_F(SaverRunTest, TheOtherModes) {
  struct Case {
    const char* arg;
    int mode;
    int settings;
    int info;
  };
  const Case cases[] = {
      {"", kSaverModeSettings, 1, 0},     {"/c:1234", kSaverModeSettings, 1, 0}, {"/a 99", kSaverModePassword, 0, 0},
      {"/r", kSaverModeNothing, 0, 0},    {"/n", kSaverModeInfo, 0, 1},
  };
  for (const Case& c : cases) {
    // SetUp runs once per test, not once per case, so the loop clears the window system itself.
    platform::testing::ResetWindowSystem();
    // An empty entry means no argument at all, not one empty argument.
    SetArgs(c.arg[0] ? std::vector<std::string>{c.arg} : std::vector<std::string>{});
    ScriptedSaver saver;
    EXPECT_EQ(Run(saver), 0) << c.arg;
    EXPECT_EQ(saver.mode_, c.mode) << c.arg;
    EXPECT_EQ(saver.settingsDialogs, c.settings) << c.arg;
    EXPECT_EQ(saver.infoDialogs, c.info) << c.arg;
    if (c.info) {
      EXPECT_EQ(saver.infoParent, nullptr);
    }
    EXPECT_EQ(saver.mainWindow_, nullptr) << c.arg;
    EXPECT_EQ(saver.drawCount, 0) << c.arg;
    EXPECT_FALSE(saver.errorFlag_) << c.arg;
  }
}

}  // namespace
}  // namespace shelltest
