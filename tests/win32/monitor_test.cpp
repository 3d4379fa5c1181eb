// Displays and monitors from the virtual displays of headless mode.
#include <gtest/gtest.h>

#include "crt/wstr.h"
#include "testing/win32_testing.h"
#include "win32/window_backend.h"
#include "win32/winuser.h"

namespace {

// Sets up virtual displays and checks that the Win32 calls on devices, modes, monitors and windows
// describe the same desktop. The fixture lays out a 1920 by 1080 primary display with a 1280 by
// 1024 one to its right, so the second begins at x = 1920. Each test goes from a device name, a
// rectangle or a window to a monitor and compares it with the platform's own display index.
// Devices that mirror or are detached replace the layout in one test, to show that they are listed
// but have no monitor.
class Win32MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::SetHeadless(true);
    platform::testing::ResetWindowSystem();
    platform::testing::VirtualDisplay a, b;
    a.width = 1920;
    a.height = 1080;
    // These come after the current mode when the settings are enumerated, so the primary display
    // has three entries, 0 to 2.
    a.modes = {{1280, 720}, {800, 600}};
    b.width = 1280;
    b.height = 1024;
    b.name = u"Side";
    platform::testing::SetVirtualDisplays({a, b});
  }
  void TearDown() override { platform::testing::ResetWindowSystem(); }
};

TEST_F(Win32MonitorTest, DevicesSettingsAndMonitorsAgree) {
  ASSERT_EQ(platform::DisplayCount(), 2);
  DISPLAY_DEVICEW dd{};
  // Win32 structures carry their own size, which has to be set before the call.
  dd.cb = sizeof dd;
  ASSERT_TRUE(EnumDisplayDevicesW(nullptr, 0, &dd, 0));
  EXPECT_EQ(std::u16string(dd.DeviceName), u"\\\\.\\DISPLAY1");
  EXPECT_TRUE(dd.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE);
  ASSERT_TRUE(EnumDisplayDevicesW(nullptr, 1, &dd, 0));
  EXPECT_FALSE(dd.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE);
  EXPECT_TRUE(dd.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP);
  DISPLAY_DEVICEW mon{};
  mon.cb = sizeof mon;
  // dd still describes the second adapter. Passing its name lists the monitors on it, where a null
  // name lists the adapters.
  ASSERT_TRUE(EnumDisplayDevicesW(dd.DeviceName, 0, &mon, 0));
  EXPECT_EQ(std::u16string(mon.DeviceString), u"Side");
  EXPECT_FALSE(EnumDisplayDevicesW(dd.DeviceName, 1, &mon, 0));
  // Enumeration ends with a failure at the first index past the last device.
  EXPECT_FALSE(EnumDisplayDevicesW(nullptr, 2, &dd, 0));

  DEVMODEW dm{};
  dm.dmSize = sizeof dm;
  // The device name is matched without regard to case.
  ASSERT_TRUE(EnumDisplaySettingsW(u"\\\\.\\display2", ENUM_CURRENT_SETTINGS, &dm));
  EXPECT_EQ(dm.dmPosition.x, 1920);
  EXPECT_EQ(dm.dmPelsWidth, 1280u);
  EXPECT_EQ(dm.dmPelsHeight, 1024u);
  // A null name means the primary display. Index 0 is its current 1920 mode, index 2 the 800 one,
  // and index 3 is past the end.
  ASSERT_TRUE(EnumDisplaySettingsW(nullptr, 0, &dm));
  EXPECT_EQ(dm.dmPelsWidth, 1920u);
  ASSERT_TRUE(EnumDisplaySettingsW(nullptr, 2, &dm));
  EXPECT_EQ(dm.dmPelsWidth, 800u);
  EXPECT_FALSE(EnumDisplaySettingsW(nullptr, 3, &dm));

  RECT r{1920, 0, 3200, 1024};
  HMONITOR m = MonitorFromRect(&r, MONITOR_DEFAULTTONULL);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(platform::DisplayOfMonitor(m), 1);
  MONITORINFOEXW mi{};
  mi.cbSize = sizeof mi;
  ASSERT_TRUE(GetMonitorInfoW(m, &mi));
  EXPECT_EQ(mi.rcMonitor.left, 1920);
  EXPECT_EQ(mi.dwFlags, 0u);
  EXPECT_EQ(std::u16string(mi.szDevice), u"\\\\.\\DISPLAY2");
  RECT off{-500, -500, -400, -400};
  EXPECT_EQ(MonitorFromRect(&off, MONITOR_DEFAULTTONULL), nullptr);
  // The rectangle touches no display, so the flag decides between null and the closest one.
  EXPECT_EQ(MonitorFromRect(&off, MONITOR_DEFAULTTONEAREST), platform::MonitorOfDisplay(0));
  RECT straddle{1800, 0, 2100, 100};  // more of it on the second display
  // The rectangle has 1920 - 1800 = 120 columns on the first display and 2100 - 1920 = 180 on the
  // second.
  EXPECT_EQ(MonitorFromRect(&straddle, MONITOR_DEFAULTTONULL), platform::MonitorOfDisplay(1));
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
}

TEST_F(Win32MonitorTest, MirroringAndDetachedDevicesHaveNoMonitor) {
  platform::testing::VirtualDisplay main, mirror, detached, side;
  mirror.mirroring = true;
  detached.attached = false;
  side.width = 800;
  side.height = 600;
  // Four devices are listed, but the mirroring and the detached one get no monitor and no current
  // settings. Indices therefore count devices, not monitors, and the side display keeps index 3.
  platform::testing::SetVirtualDisplays({main, mirror, detached, side});
  DISPLAY_DEVICEW dd{};
  dd.cb = sizeof dd;
  struct Expect {
    DWORD flags;
    bool monitor;
  } expect[] = {{DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE, true},
                {DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_MIRRORING_DRIVER, false},
                {0, false},
                {DISPLAY_DEVICE_ATTACHED_TO_DESKTOP, true}};
  for (DWORD i = 0; i < 4; ++i) {
    ASSERT_TRUE(EnumDisplayDevicesW(nullptr, i, &dd, 0));
    EXPECT_EQ(dd.StateFlags, expect[i].flags) << i;
    EXPECT_EQ(platform::MonitorOfDisplay(static_cast<int>(i)) != nullptr, expect[i].monitor) << i;
    DEVMODEW dm{};
    dm.dmSize = sizeof dm;
    EXPECT_EQ(EnumDisplaySettingsW(dd.DeviceName, ENUM_CURRENT_SETTINGS, &dm) != FALSE, expect[i].monitor) << i;
  }
  // The side display sits right of the primary one: the others take no desktop space.
  RECT r{1920, 0, 2720, 600};
  EXPECT_EQ(MonitorFromRect(&r, MONITOR_DEFAULTTONULL), platform::MonitorOfDisplay(3));
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
}

LRESULT Proc(HWND h, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(h, m, wp, lp); }

TEST_F(Win32MonitorTest, WindowsFindTheirMonitor) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = u"MonClass";
  RegisterClassW(&wc);
  HWND h = CreateWindowExW(WS_EX_TOPMOST, u"MonClass", u"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                           nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  // The window is created on the first display and moved afterwards, so the lookup has to use its
  // present position.
  SetWindowPos(h, HWND_TOPMOST, 1920, 0, 1280, 1024, SWP_NOACTIVATE);
  EXPECT_EQ(MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), platform::MonitorOfDisplay(1));
  RECT c;
  GetClientRect(h, &c);
  // A plain popup has no border or caption, so its client area is as wide as the window.
  EXPECT_EQ(c.right, 1280);
  POINT p{1920 + 5, 7};
  // Subtracts the window's origin in place: (1925, 7) less (1920, 0) is (5, 7).
  ScreenToClient(h, &p);
  EXPECT_EQ(p.x, 5);
  EXPECT_EQ(p.y, 7);
}

}  // namespace
