// Presentation without a screen: frames handed to a virtual window and written as PNG files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>

#include "d3d_fixture.h"
#include "d3d9/d3d9.h"
#include "testing/d3d_testing.h"
#include "testing/win32_testing.h"
#include "win32/winuser.h"

namespace {

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

// A popup window of w x h, headless.
HWND VirtualWindow(int w, int h) {
  platform::testing::SetHeadless(true);
  d3dtest::SetHeadless(true);
  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = u"d3d-present-test";
  RegisterClassW(&wc);
  return CreateWindowExW(0, u"d3d-present-test", u"", WS_POPUP, 0, 0, w, h, nullptr, nullptr, nullptr, nullptr);
}

// A windowed device presenting into the window, its back buffer the window's size.
IDirect3DDevice9* WindowDevice(IDirect3D9* d3d, HWND hwnd, D3DPRESENT_PARAMETERS* pp) {
  *pp = {};
  pp->BackBufferFormat = D3DFMT_UNKNOWN;  // the desktop's, in a window
  pp->SwapEffect = D3DSWAPEFFECT_COPY;
  pp->hDeviceWindow = hwnd;
  pp->Windowed = TRUE;
  IDirect3DDevice9* dev = nullptr;
  if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, pp, &dev))) return nullptr;
  return dev;
}

TEST(D3DPresent, VirtualWindowShowsTheFrameAndFramesAreWritten) {
  HWND hwnd = VirtualWindow(48, 32);
  ASSERT_NE(hwnd, nullptr);
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("d3d_frames_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  d3dtest::SetFrameOutput(dir.string(), 2);

  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  D3DPRESENT_PARAMETERS pp;
  IDirect3DDevice9* dev = WindowDevice(d3d, hwnd, &pp);
  ASSERT_NE(dev, nullptr);
  // A zero size takes the window's client size.
  EXPECT_EQ(pp.BackBufferWidth, 48u);
  EXPECT_EQ(pp.BackBufferHeight, 32u);
  EXPECT_EQ(pp.BackBufferFormat, D3DFMT_X8R8G8B8);
  for (int i = 0; i < 4; ++i) {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, i % 2 ? 0xFF00FF00 : 0xFFFF0000, 1.0f, 0);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  }
  platform::testing::Image shown = platform::testing::ReadWindow(hwnd);
  ASSERT_EQ(shown.width, 48);
  ASSERT_EQ(shown.height, 32);
  EXPECT_EQ(shown.Pixel(10, 10) & 0xFFFFFF, 0x00FF00u);  // 0xAABBGGRR: green
  EXPECT_TRUE(std::filesystem::exists(dir / "frame_000002.png"));
  EXPECT_TRUE(std::filesystem::exists(dir / "frame_000004.png"));
  EXPECT_FALSE(std::filesystem::exists(dir / "frame_000003.png"));
  d3dtest::SetFrameOutput("", 1);
  dev->Release();
  d3d->Release();
  DestroyWindow(hwnd);
  std::filesystem::remove_all(dir);
}

// The frame a window shows is read from the device only when the window is read, yet it is the
// frame presented into that window: presenting into another window, further frames and the
// device's release leave it as it was.
TEST(D3DPresent, AWindowKeepsItsFrameWhenTheDevicePresentsElsewhereOrGoes) {
  HWND first = VirtualWindow(32, 16);
  HWND second = VirtualWindow(32, 16);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  D3DPRESENT_PARAMETERS pp;
  IDirect3DDevice9* dev = WindowDevice(d3d, first, &pp);
  ASSERT_NE(dev, nullptr);
  auto shows = [](HWND w) { return platform::testing::ReadWindow(w).Pixel(5, 5) & 0xFFFFFFu; };  // 0xBBGGRR
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
  ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);  // red into the first
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
  ASSERT_EQ(dev->Present(nullptr, nullptr, second, nullptr), D3D_OK);  // green into the second
  EXPECT_EQ(shows(first), 0x0000FFu);
  EXPECT_EQ(shows(second), 0x00FF00u);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
  ASSERT_EQ(dev->Present(nullptr, nullptr, second, nullptr), D3D_OK);  // blue into the second
  EXPECT_EQ(shows(first), 0x0000FFu);
  EXPECT_EQ(shows(second), 0xFF0000u);
  dev->Release();
  d3d->Release();
  EXPECT_EQ(shows(first), 0x0000FFu);
  EXPECT_EQ(shows(second), 0xFF0000u);
  DestroyWindow(first);
  DestroyWindow(second);
}

class FrameWriterTest : public DeviceTest {};

// A link in a frame's place is not followed (what it names stays as it was), and frames that
// cannot be written say so once on standard error, however many there are.
TEST_F(FrameWriterTest, FramesRefuseLinksAndSayOnceWhenTheyCannotBeWritten) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("d3d_frame_links_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "frames");
  { std::ofstream(dir / "target") << "keep"; }
  fs::create_symlink(dir / "target", dir / "frames" / "frame_000001.png");
  d3dtest::SetFrameOutput((dir / "frames").string(), 1);
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(dev_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("link"), std::string::npos) << err;
  {
    std::ifstream in(dir / "target");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "keep");
  }
  EXPECT_TRUE(fs::is_symlink(dir / "frames" / "frame_000001.png"));
  EXPECT_TRUE(fs::is_regular_file(dir / "frames" / "frame_000002.png"));
  // A folder that is not there: one line for all the frames.
  d3dtest::SetFrameOutput((dir / "missing").string(), 1);
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(dev_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  d3dtest::SetFrameOutput("", 1);
  fs::remove_all(dir);
}

}  // namespace
