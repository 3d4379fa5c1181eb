// The window layer with a real display (run under Xvfb): SDL windows, painting through the
// layer's own GL context, full-screen popups, and a preview embedded in a foreign X11 window.
// Without a display every case is skipped.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "d3d9/d3d9.h"
#include "testing/d3d_testing.h"
#include "testing/win32_testing.h"
#include "win32/window_backend.h"
#include "win32/winuser.h"
// Last: Xlib's macros (None, Bool, ...) would clash with the headers above.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

std::vector<UINT> g_seen;
LRESULT Proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  g_seen.push_back(m);
  return DefWindowProcW(h, m, wp, lp);
}

// The colour (0xRRGGBB) the X server shows at (x, y) of one of our windows; 0xFF000000 when it
// cannot be read.
unsigned long ShownPixel(HWND h, int x, int y) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(platform::SdlWindowOf(h), &info)) return 0xFF000000u;
  XSync(info.info.x11.display, False);
  XImage* img = XGetImage(info.info.x11.display, info.info.x11.window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!img) return 0xFF000000u;
  unsigned long p = XGetPixel(img, 0, 0) & 0xFFFFFF;
  XDestroyImage(img);
  return p;
}

bool HaveDisplay() {
  const char* forced = std::getenv("ORVALIS_HEADLESS");
  const char* d = std::getenv("DISPLAY");
  return !(forced && std::strcmp(forced, "1") == 0) && d && *d;
}

class Win32DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveDisplay()) GTEST_SKIP() << "no display";
    platform::testing::ResetWindowSystem();
    g_seen.clear();
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = u"DisplayClass";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    ASSERT_NE(RegisterClassW(&wc), 0);
  }
  void TearDown() override {
    if (HaveDisplay()) platform::testing::ResetWindowSystem();
  }
  void Pump() {
    MSG m;
    for (int i = 0; i < 20; ++i) {
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
      SDL_Delay(10);
    }
  }
  // Another client destroys the X window `x`: our window `h` ends, destroyed (WM_DESTROY).
  void ExpectEndsWhenDestroyed(Display* d, unsigned long x, HWND h) {
    g_seen.clear();
    XDestroyWindow(d, x);
    XSync(d, False);
    for (int i = 0; i < 50 && IsWindow(h); ++i) Pump();
    EXPECT_FALSE(IsWindow(h));
    EXPECT_NE(std::find(g_seen.begin(), g_seen.end(), WM_DESTROY), g_seen.end());
  }
};

TEST_F(Win32DisplayTest, CaptionedWindowIsAnSdlGlWindowAndPaints) {
  EXPECT_FALSE(platform::IsHeadless());
  ASSERT_GE(platform::DisplayCount(), 1);
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  ASSERT_TRUE(GetMonitorInfoW(platform::MonitorOfDisplay(0), &mi));
  EXPECT_EQ(mi.rcMonitor.left, 0);
  EXPECT_EQ(mi.rcMonitor.top, 0);
  HWND h = CreateWindowExW(0, u"DisplayClass", u"Test", WS_VISIBLE | WS_CAPTION | WS_SYSMENU, 50, 50, 600, 400,
                           nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  SDL_Window* w = platform::SdlWindowOf(h);
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(platform::IsVirtualWindow(h));
  EXPECT_TRUE(SDL_GetWindowFlags(w) & SDL_WINDOW_OPENGL);
  Pump();
  // Painting leaves no context of ours current.
  HDC dc = GetDC(h);
  RECT r{0, 0, 600, 400};
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  ReleaseDC(h, dc);
  EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);
  EXPECT_EQ(platform::testing::ReadCanvas(h).Pixel(10, 10), 0xFFFFFFFFu);
  // The X window shows the canvas.
  EXPECT_EQ(ShownPixel(h, 10, 10), 0xFFFFFFu);
  EXPECT_EQ(ShownPixel(h, 599, 399), 0xFFFFFFu);
  DestroyWindow(h);
  EXPECT_EQ(platform::SdlWindowOf(h), nullptr);
}

TEST_F(Win32DisplayTest, AMessageBoxProviderShowsTheBoxes) {
  static std::u16string seen;
  platform::SetMessageBoxProvider([](HWND, LPCWSTR text, LPCWSTR, UINT, bool* handled) {
    seen = text;
    *handled = true;
    return IDCANCEL;
  });
  EXPECT_EQ(MessageBoxW(nullptr, u"hello", u"caption", MB_OKCANCEL), IDCANCEL);
  platform::SetMessageBoxProvider(nullptr);
  EXPECT_EQ(seen, u"hello");
  EXPECT_EQ(platform::testing::TakeMessageBoxes().size(), 1u);
}

TEST_F(Win32DisplayTest, FullScreenPopupCoversItsDisplay) {
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  ASSERT_TRUE(GetMonitorInfoW(platform::MonitorOfDisplay(0), &mi));
  const RECT& m = mi.rcMonitor;
  HWND h = CreateWindowExW(WS_EX_TOPMOST, u"DisplayClass", u"", WS_POPUP | WS_VISIBLE, m.left, m.top,
                           m.right - m.left, m.bottom - m.top, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  SetWindowPos(h, HWND_TOPMOST, m.left, m.top, m.right - m.left, m.bottom - m.top, SWP_NOACTIVATE);
  Pump();
  RECT c;
  GetClientRect(h, &c);
  EXPECT_EQ(c.right, m.right - m.left);
  EXPECT_EQ(MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), platform::MonitorOfDisplay(0));
  SetCursor(nullptr);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
}

::Window XOf(HWND h) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(platform::SdlWindowOf(h), &info)) return 0;
  return info.info.x11.window;
}

TEST_F(Win32DisplayTest, FocusBetweenOurWindowsIsNoDeactivation) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  HWND a = CreateWindowExW(0, u"DisplayClass", u"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, nullptr, nullptr, nullptr,
                           nullptr);
  HWND b = CreateWindowExW(0, u"DisplayClass", u"", WS_POPUP | WS_VISIBLE, 300, 0, 200, 200, a, nullptr, nullptr,
                           nullptr);
  ASSERT_TRUE(a && b);
  Pump();
  XSetInputFocus(d, XOf(a), RevertToNone, CurrentTime);
  XSync(d, False);
  Pump();
  g_seen.clear();
  auto count_deactivations = [] {
    return std::count(g_seen.begin(), g_seen.end(), static_cast<UINT>(WM_ACTIVATEAPP));
  };
  XSetInputFocus(d, XOf(b), RevertToNone, CurrentTime);
  XSync(d, False);
  Pump();
  Pump();
  EXPECT_EQ(count_deactivations(), 0);
  // Focus leaving for a window that is not ours deactivates: every top-level window hears of it.
  ::Window other = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 50, 50, 0, 0, 0);
  XMapWindow(d, other);
  XSync(d, False);
  SDL_Delay(50);
  XSetInputFocus(d, other, RevertToNone, CurrentTime);
  XSync(d, False);
  for (int i = 0; i < 5; ++i) Pump();
  EXPECT_EQ(count_deactivations(), 2);
  XDestroyWindow(d, other);
  XCloseDisplay(d);
}

TEST_F(Win32DisplayTest, PreviewEmbedsInAForeignWindowAndDiesWithIt) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  Window parent = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 152, 112, 0, 0, 0);
  XMapWindow(d, parent);
  XSync(d, False);
  auto ph = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(parent));
  RECT r;
  ASSERT_TRUE(GetClientRect(ph, &r));
  EXPECT_EQ(r.right, 152);
  EXPECT_EQ(r.bottom, 112);
  HWND child = CreateWindowExW(0, u"DisplayClass", u"", WS_CHILD | WS_VISIBLE, 0, 0, r.right, r.bottom, ph, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(child, nullptr);
  EXPECT_NE(platform::SdlWindowOf(child), nullptr);
  Pump();
  ExpectEndsWhenDestroyed(d, parent, child);
  // An id that names no window is refused.
  EXPECT_EQ(CreateWindowExW(0, u"DisplayClass", u"", WS_CHILD, 0, 0, 10, 10, ph, nullptr, nullptr, nullptr), nullptr);
  XCloseDisplay(d);
}

TEST_F(Win32DisplayTest, AWindowDestroyedByAnotherClientEndsAsDestroyed) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  HWND h = CreateWindowExW(0, u"DisplayClass", u"Test", WS_VISIBLE | WS_CAPTION | WS_SYSMENU, 50, 50, 600, 400,
                           nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  Pump();
  // Xlib's default handler would end the process at the first error about the dead window.
  ExpectEndsWhenDestroyed(d, XOf(h), h);
  Pump();
  XCloseDisplay(d);
}

TEST_F(Win32DisplayTest, AnXErrorIsLoggedAndTheProgramGoesOn) {
  HWND h = CreateWindowExW(0, u"DisplayClass", u"", WS_POPUP | WS_VISIBLE, 0, 0, 64, 64, nullptr, nullptr, nullptr,
                           nullptr);
  ASSERT_NE(h, nullptr);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(platform::SdlWindowOf(h), &info));
  Display* sd = info.info.x11.display;
  ::testing::internal::CaptureStderr();
  XMapWindow(sd, 0x3FFFFFFF);  // a window that does not exist
  XSync(sd, False);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("X error ignored"), std::string::npos) << err;
  EXPECT_TRUE(IsWindow(h));
  DestroyWindow(h);
}

// A device presents into a real window: a back buffer of the window's size is copied there
// without GL drawing, one of another size is stretched by GL; either way its top row is the
// window's top row.
TEST_F(Win32DisplayTest, APresentedFrameShowsOnTheWindowTheRightWayUp) {
  d3dtest::SetHeadless(false);
  HWND h = CreateWindowExW(0, u"DisplayClass", u"", WS_POPUP | WS_VISIBLE, 0, 0, 64, 48, nullptr, nullptr, nullptr,
                           nullptr);
  ASSERT_NE(h, nullptr);
  Pump();
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  for (UINT size : {64u, 32u}) {
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = size;
    pp.BackBufferHeight = size * 3 / 4;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_COPY;
    pp.Windowed = TRUE;
    pp.hDeviceWindow = h;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    IDirect3DDevice9* dev = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, h, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev), D3D_OK);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    const D3DRECT top{0, 0, static_cast<LONG>(size), static_cast<LONG>(size * 3 / 8)};
    dev->Clear(1, &top, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(ShownPixel(h, 5, 5), 0x00FF00u) << size;
    EXPECT_EQ(ShownPixel(h, 60, 44), 0xFF0000u) << size;
    // Only GL's presentation makes the context current on the window.
    EXPECT_EQ(SDL_GL_GetCurrentWindow() == platform::SdlWindowOf(h), size != 64u) << size;
    dev->Release();
  }
  d3d->Release();
  DestroyWindow(h);
}

// With no GL driver to load (each case runs in a process of its own, so GL is not loaded yet),
// making a GL context fails with an X error: the program goes on and the canvas still shows.
TEST_F(Win32DisplayTest, WithoutAUsableGlTheCanvasStillShows) {
  setenv("LIBGL_DRIVERS_PATH", "/nonexistent", 1);
  HWND h = CreateWindowExW(0, u"DisplayClass", u"Test", WS_VISIBLE | WS_CAPTION | WS_SYSMENU, 50, 50, 200, 100,
                           nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  Pump();
  HDC dc = GetDC(h);
  RECT r{0, 0, 200, 100};
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  RECT box{10, 10, 20, 20};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &box, red);
  DeleteObject(red);
  ReleaseDC(h, dc);
  EXPECT_EQ(ShownPixel(h, 100, 50), 0xFFFFFFu);
  EXPECT_EQ(ShownPixel(h, 15, 15), 0xFF0000u);
  DestroyWindow(h);
}

// A parent that redirects its children's map requests (as a tool selecting every event does)
// and never grants them.
TEST_F(Win32DisplayTest, APreviewWhoseParentHoldsItsMapBackDoesNotHangAndEndsWithTheParent) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  Window parent = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 152, 112, 0, 0, 0);
  XSelectInput(d, parent, SubstructureRedirectMask | SubstructureNotifyMask);
  XMapWindow(d, parent);
  XSync(d, False);
  auto ph = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(parent));
  HWND child = CreateWindowExW(0, u"DisplayClass", u"", WS_CHILD | WS_VISIBLE, 0, 0, 152, 112, ph, nullptr, nullptr,
                               nullptr);
  ASSERT_NE(child, nullptr);
  Pump();
  XSync(d, False);
  bool asked = false;
  XEvent e;
  while (XCheckTypedEvent(d, MapRequest, &e)) asked = asked || e.xmaprequest.window == XOf(child);
  EXPECT_TRUE(asked);
  XWindowAttributes a{};
  ASSERT_TRUE(XGetWindowAttributes(d, XOf(child), &a));
  EXPECT_EQ(a.map_state, IsUnmapped);
  ExpectEndsWhenDestroyed(d, parent, child);
  XCloseDisplay(d);
}

}  // namespace
