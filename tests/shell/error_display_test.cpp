// The error display: the texts of the codes, the moving box of the saver modes, the preview's
// still box, the box painted in the window that owns it, and the settings mode's message box.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/src/d3d/picture.h"
#include "saver_fixture.h"
#include "testing/d3d_testing.h"
#include "shell/saver_errors.h"
#include "win32/perfcounter.h"

namespace shelltest {
namespace {

struct TextCase {
  HRESULT code;
  // The expected return value of ErrorText: whether the code has an entry of its own. E_FAIL and
  // an unlisted code share the same text, so only this flag tells them apart.
  BOOL listed;
  const char16_t* text;
};

const TextCase kTexts[] = {
    {E_FAIL, TRUE, u"There was an unspecified problem with this screen saver."},
    {kSaverErrNoDirect3D, TRUE,
     u"Direct3D 8.0 could not be initialized.  Please install the latest version of DirectX."},
    {kSaverErrInitFailed, TRUE, u"Could not initialize the screen saver."},
    {kSaverErrCreateDevice, TRUE, u"Could not create the Direct3D device."},
    {kSaverErrNoCompatibleDevice, TRUE, u"Could not find any compatible Direct3D devices."},
    {kSaverErrNoHardwareDevice, TRUE, u"No hardware-accelerated Direct3D devices were found."},
    {kSaverErrHardwareCaps, TRUE,
     u"This screen saver requires functionality that is not available on your Direct3D hardware accelerator."},
    {kSaverErrHardwareDesktopCaps, TRUE,
     u"This screen saver requires functionality that is not available on your Direct3D hardware accelerator with "
     u"the current desktop display settings."},
    {kSaverErrMediaNotFound, TRUE, u"Could not load required media."},
    {kSaverErrResetFailed, TRUE, u"Could not reset the Direct3D device."},
    {E_OUTOFMEMORY, TRUE, u"Not enough memory."},
    {kSaverErrOutOfVideoMemory, TRUE, u"Not enough video memory."},
    {kSaverErrNoPreview, TRUE, u"No preview available"},
    // Codes without a text of their own.
    {kSaverErrUnitObjects, FALSE, u"There was an unspecified problem with this screen saver."},
    {static_cast<HRESULT>(0x80070057u), FALSE, u"There was an unspecified problem with this screen saver."},
    {S_OK, FALSE, u"There was an unspecified problem with this screen saver."},
};

class SaverErrorTest : public SaverTest {
 protected:
  // A shell in error mode with its windows open.
  void OpenInErrorMode(TestSaver& saver, int mode, HRESULT code) {
    // The mode comes first because it decides which windows are opened. The error is set only
    // after they are open, so the opening itself runs as in a normal start.
    saver.mode_ = mode;
    saver.ListMonitors();
    ASSERT_EQ(saver.OpenWindows(), S_OK);
    saver.errorFlag_ = TRUE;
    saver.errorCode_ = code;
  }
  // Stops when the queue is empty, or after 1000 messages, so a window that keeps asking to be
  // painted cannot hang the test.
  static void Pump() {
    MSG msg;
    for (int i = 0; i < 1000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) DispatchMessageW(&msg);
  }
  // Counts the pixels of a rectangle that are neither black nor the box's colour.
  static int InkPixels(const platform::testing::Image& img, RECT r, std::uint32_t box) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) {
        std::uint32_t p = img.Pixel(x, y) | 0xFF000000u;
        if (p != 0xFF000000u && p != (box | 0xFF000000u)) ++n;
      }
    return n;
  }
};

TEST_F(SaverErrorTest, TheTextsOfTheCodes) {
  TestSaver saver;
  for (const TextCase& c : kTexts) {
    WCHAR text[512];
    EXPECT_EQ(saver.ErrorText(c.code, text, 512), c.listed) << std::hex << c.code;
    EXPECT_EQ(std::u16string(text), c.text) << std::hex << c.code;
  }
  // A small buffer takes what fits.
  WCHAR shortText[8];
  // Eight characters leave room for seven and the terminator, hence "No prev".
  saver.ErrorText(kSaverErrNoPreview, shortText, 8);
  EXPECT_EQ(std::u16string(shortText), u"No prev");
}

TEST_F(SaverErrorTest, TheFullScreenBoxStartsCentredAndBounces) {
  platform::TestClock clock(1'000'000'000);
  TestSaver saver;
  OpenInErrorMode(saver, kSaverModeFullScreen, kSaverErrNoCompatibleDevice);
  // The first call only places the box: (1920 - 300) / 2 = 810 and (1080 - 150) / 2 = 465. It also
  // loads the text and sets the speeds, in pixels per second.
  saver.AnimateErrorBox();
  const MonitorRecord& m = saver.monitors_[0];
  EXPECT_FLOAT_EQ(m.errorX, 810.0f);
  EXPECT_FLOAT_EQ(m.errorY, 465.0f);
  EXPECT_FLOAT_EQ(m.errorWidth, 300.0f);
  EXPECT_FLOAT_EQ(m.errorHeight, 150.0f);
  EXPECT_FLOAT_EQ(m.errorSpeedX, 192.0f);
  EXPECT_FLOAT_EQ(m.errorSpeedY, 54.0f);
  EXPECT_EQ(std::u16string(saver.errorText_), u"Could not find any compatible Direct3D devices.");
  // One second at 192 and 54 pixels per second gives 810 + 192 = 1002 and 465 + 54 = 519.
  clock.AdvanceSeconds(1.0);
  saver.AnimateErrorBox();
  EXPECT_FLOAT_EQ(m.errorX, 1002.0f);
  EXPECT_FLOAT_EQ(m.errorY, 519.0f);
  // 4 s more would take the box's right edge past 1920: it turns and moves left.
  clock.AdvanceSeconds(4.0);
  // Going on would put the right edge at 1002 + 768 + 300 = 2070. The speed is turned round and
  // the whole step is taken backwards from 1002, giving 234, so the box does not stop at the edge
  // first. Downwards, 519 + 216 + 150 = 885 stays within 1080, and that speed keeps its sign.
  saver.AnimateErrorBox();
  EXPECT_FLOAT_EQ(m.errorSpeedX, -192.0f);
  EXPECT_FLOAT_EQ(m.errorX, 1002.0f - 768.0f);
  EXPECT_FLOAT_EQ(m.errorSpeedY, 54.0f);
  EXPECT_FLOAT_EQ(m.errorY, 519.0f + 216.0f);
  // The text stays the first one loaded.
  saver.errorCode_ = kSaverErrMediaNotFound;
  clock.AdvanceSeconds(0.1);
  saver.AnimateErrorBox();
  EXPECT_EQ(std::u16string(saver.errorText_), u"Could not find any compatible Direct3D devices.");
}

TEST_F(SaverErrorTest, TheBoxIsPaintedWithItsTextOverBlack) {
  platform::TestClock clock(1'000'000'000);
  TestSaver saver;
  OpenInErrorMode(saver, kSaverModeTest, kSaverErrMediaNotFound);
  saver.AnimateErrorBox();  // placed in the middle of the 600 x 400 client area
  const MonitorRecord& m = saver.monitors_[0];
  EXPECT_FLOAT_EQ(m.errorX, 150.0f);
  EXPECT_FLOAT_EQ(m.errorY, 125.0f);
  // Time has to pass between the two calls, or the box would not move.
  clock.AdvanceSeconds(0.1);
  saver.AnimateErrorBox();  // moved: repainted
  Pump();
  platform::testing::Image img = platform::testing::ReadCanvas(saver.mainWindow_);
  ASSERT_EQ(img.width, 600);
  ASSERT_EQ(img.height, 400);
  // Read after the move, since the box is no longer at 150, 125. The fractions are cut off to get
  // whole pixels.
  int x = static_cast<int>(m.errorX), y = static_cast<int>(m.errorY);
  // Five pixels in from the corner lies past the frame, so this samples the fill. InkPixels then
  // takes it as the colour to ignore.
  std::uint32_t box = img.Pixel(x + 5, y + 5);
  EXPECT_NE(box | 0xFF000000u, 0xFF000000u);       // the box is not black
  EXPECT_EQ(img.Pixel(x, y) | 0xFF000000u, 0xFF000000u);  // its frame is
  EXPECT_EQ(img.Pixel(5, 5) | 0xFF000000u, 0xFF000000u);  // outside is black
  EXPECT_EQ(img.Pixel(590, 390) | 0xFF000000u, 0xFF000000u);
  // Without a usable font no text can be drawn, so the ink is counted only when there is one.
  if (platform::testing::FontLineHeight() > 0) {
    EXPECT_GT(InkPixels(img, RECT{x + 2, y + 2, x + 298, y + 148}, box), 50);
  }
}

// Without a screen the moving box goes into the captured frames as the window shows it, and its
// text is said once on standard error.
TEST_F(SaverErrorTest, HeadlessTheBoxGoesToTheCapturedFramesAndItsTextToStandardError) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's frames, and the
  // removal below clears anything left by an earlier process with the same id.
  const fs::path dir = fs::temp_directory_path() / ("orvalis-error-frames-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Must be switched on before the box is painted, or its frames would not be written.
  d3dtest::SetFrameOutput(dir.string(), 1);
  platform::TestClock clock(1'000'000'000);
  TestSaver saver;
  OpenInErrorMode(saver, kSaverModeTest, kSaverErrCreateDevice);
  ::testing::internal::CaptureStderr();
  saver.AnimateErrorBox();
  // Three moves after the placing call, each painted by Pump, give several frames and several
  // chances to repeat the text.
  for (int i = 0; i < 3; ++i) {
    clock.AdvanceSeconds(0.1);
    saver.AnimateErrorBox();
    Pump();
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Switched off before the first ASSERT, which leaves the test at once on failure and would let
  // later tests go on writing frames.
  d3dtest::SetFrameOutput("", 1);
  // One line break in all, though AnimateErrorBox ran four times.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("Could not create the Direct3D device."), std::string::npos) << err;
  std::vector<fs::path> frames;
  for (const auto& e : fs::directory_iterator(dir)) frames.push_back(e.path());
  // Directory order is unspecified, so the names are sorted before the last one is taken as the
  // newest frame.
  std::sort(frames.begin(), frames.end());
  ASSERT_FALSE(frames.empty());
  std::ifstream in(frames.back(), std::ios::binary);
  const std::vector<std::uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  UINT w = 0, h = 0;
  bool alpha = false;
  std::vector<std::uint8_t> rgba;
  ASSERT_TRUE(d3dimpl::DecodePicture(png.data(), static_cast<UINT>(png.size()), &w, &h, &alpha, &rgba));
  ASSERT_EQ(w, 600u);
  ASSERT_EQ(h, 400u);
  const MonitorRecord& m = saver.monitors_[0];
  // Row times width plus column, five pixels inside the box. It counts pixels, so the checks below
  // multiply by 4 for the RGBA bytes.
  const std::size_t inside = (static_cast<std::size_t>(m.errorY) + 5) * w + static_cast<std::size_t>(m.errorX) + 5;
  // Joining the three colour bytes with OR gives zero only if the pixel is wholly black.
  EXPECT_NE(rgba[inside * 4] | rgba[inside * 4 + 1] | rgba[inside * 4 + 2], 0) << "the box is drawn";
  EXPECT_EQ(rgba[(5 * w + 5) * 4] | rgba[(5 * w + 5) * 4 + 1], 0) << "outside is black";
  fs::remove_all(dir);
}

TEST_F(SaverErrorTest, ThePreviewFillsItsWindowAndStaysStill) {
  platform::TestClock clock(1'000'000'000);
  TestSaver saver;
  // The parent must be set before the windows are opened, as the preview takes its size, 152 x
  // 112, from it.
  saver.parentWindow_ = platform::testing::CreateForeignParent(152, 112);
  OpenInErrorMode(saver, kSaverModePreview, kSaverErrNoPreview);
  saver.AnimateErrorBox();
  const MonitorRecord& m = saver.monitors_[0];
  EXPECT_FLOAT_EQ(m.errorX, 0.0f);
  EXPECT_FLOAT_EQ(m.errorY, 0.0f);
  EXPECT_FLOAT_EQ(m.errorWidth, 152.0f);
  EXPECT_FLOAT_EQ(m.errorHeight, 112.0f);
  // Two seconds would carry a moving box well away, so an unchanged position shows that the
  // preview does not animate.
  clock.AdvanceSeconds(2.0);
  saver.AnimateErrorBox();
  EXPECT_FLOAT_EQ(m.errorX, 0.0f);
  Pump();
  platform::testing::Image img = platform::testing::ReadCanvas(saver.mainWindow_);
  ASSERT_EQ(img.width, 152);
  std::uint32_t box = img.Pixel(76, 5);
  EXPECT_NE(box | 0xFF000000u, 0xFF000000u);
  if (platform::testing::FontLineHeight() > 0) {
    // The rectangle leaves out the outermost pixel on each side, where the box meets the edge of
    // its window.
    EXPECT_GT(InkPixels(img, RECT{1, 1, 151, 111}, box), 30);
  }
}

// A test window that lies on the second monitor still paints the box its record holds.
TEST_F(SaverErrorTest, TheBoxIsFoundByItsWindowOnAnyMonitor) {
  platform::testing::VirtualDisplay a, b;
  platform::testing::SetVirtualDisplays({a, b});
  platform::TestClock clock(1'000'000'000);
  TestSaver saver;
  OpenInErrorMode(saver, kSaverModeTest, kSaverErrMediaNotFound);
  ASSERT_EQ(saver.monitorCount_, 2u);
  // Moves the window without resizing it. The assertion below confirms that it now lies on the
  // second monitor, without which the test would show nothing.
  SetWindowPos(saver.mainWindow_, nullptr, 2000, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ASSERT_EQ(MonitorFromWindow(saver.mainWindow_, MONITOR_DEFAULTTONEAREST), saver.monitors_[1].monitor);
  saver.AnimateErrorBox();
  clock.AdvanceSeconds(0.1);
  saver.AnimateErrorBox();
  InvalidateRect(saver.mainWindow_, nullptr, FALSE);
  // Paints at once, without going through the message loop, so the canvas can be read on the next
  // line.
  UpdateWindow(saver.mainWindow_);
  platform::testing::Image img = platform::testing::ReadCanvas(saver.mainWindow_);
  // The box is kept in the first record although the window now lies on the second monitor.
  // Looking the record up by the monitor under the window would find the wrong one.
  const MonitorRecord& m = saver.monitors_[0];
  EXPECT_NE(img.Pixel(static_cast<int>(m.errorX) + 5, static_cast<int>(m.errorY) + 5) | 0xFF000000u, 0xFF000000u);
}

// No compatible device: settings mode shows one message box; full screen goes to error mode.
TEST_F(SaverErrorTest, NoCompatibleDeviceInSettingsAndFullScreen) {
  struct RefusingSaver : TestSaver {
    int dialogs = 0;
    HRESULT AcceptCaps(D3DCAPS9*, DWORD, D3DFORMAT) override { return E_FAIL; }
    // Counts the calls and opens nothing, so the test can tell whether the settings dialog was
    // reached.
    void ShowSettingsDialog() override { ++dialogs; }
  };
  {
    // With no switch on the command line the mode becomes settings.
    SetArgs({});
    RefusingSaver saver;
    saver.Startup(nullptr);
    EXPECT_EQ(saver.mode_, kSaverModeSettings);
    EXPECT_TRUE(saver.errorFlag_);
    EXPECT_EQ(saver.errorCode_, kSaverErrNoCompatibleDevice);
    // Empties the list first, so that the single box counted below comes from RunMode and not from
    // Startup.
    platform::testing::TakeMessageBoxes();
    saver.RunMode();
    auto boxes = platform::testing::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Could not find any compatible Direct3D devices.");
    EXPECT_EQ(boxes[0].caption, u"Screen Saver");
    EXPECT_EQ(boxes[0].type, MB_ICONERROR);
    EXPECT_EQ(boxes[0].owner, nullptr);
    // The message box takes the place of the dialog, so the user is not offered settings for a
    // device that does not exist.
    EXPECT_EQ(saver.dialogs, 0);
  }
  {
    SetArgs({"/s"});
    RefusingSaver saver;
    saver.Startup(nullptr);
    EXPECT_EQ(saver.mode_, kSaverModeFullScreen);
    EXPECT_TRUE(saver.errorFlag_);
    // The window is opened even though no device can be made, because the error box needs a place
    // to be drawn.
    EXPECT_NE(saver.mainWindow_, nullptr);
    // Called directly in place of RunMode, which is enough to load the text for the code that
    // Startup stored.
    saver.AnimateErrorBox();
    EXPECT_EQ(std::u16string(saver.errorText_), u"Could not find any compatible Direct3D devices.");
    EXPECT_EQ(saver.unitCount_, 0u);
  }
}

}  // namespace
}  // namespace shelltest
