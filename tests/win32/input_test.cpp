// SDL events become the messages the program expects: keys (Alt and F10 are system keys), mouse
// positions in client coordinates, buttons, the wheel, and activation leaving all our windows.
#include <SDL.h>
#include <gtest/gtest.h>

#include "testing/win32_testing.h"
#include "win32/winuser.h"

namespace {

// Injects SDL input into a headless window and checks the Win32 messages that come off the queue.
// The fixture places the window at (100, 50) and dispatches its creation messages first, so the
// next message a test retrieves is one it caused itself. Tests of translation only remove messages
// and look at their fields. The Alt+F4 test dispatches them as well, since there the default
// procedure has to do the work.
LRESULT Proc(HWND h, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(h, m, wp, lp); }

class Win32InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::SetHeadless(true);
    platform::testing::ResetWindowSystem();
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = u"InputClass";
    RegisterClassW(&wc);
    hwnd = CreateWindowExW(0, u"InputClass", u"", WS_POPUP | WS_VISIBLE, 100, 50, 640, 480, nullptr, nullptr,
                           nullptr, nullptr);
    // A fatal failure in SetUp keeps the test body from running with a null window.
    ASSERT_NE(hwnd, nullptr);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }
  void TearDown() override { platform::testing::ResetWindowSystem(); }
  HWND hwnd = nullptr;
};

// The first three fields are what is injected; the last two are what must come out.
struct KeyCase {
  int sym;
  int mods;
  bool down;
  UINT msg;
  WPARAM vk;
};

TEST_F(Win32InputTest, KeysTranslateToVirtualKeysAndSystemKeys) {
  // Shift and Ctrl leave both the message kind and the key code alone, so a lower-case SDLK_a
  // always gives 'A'. Alt turns any key pressed with it into a system key, while F10 and Alt
  // itself are system keys with no modifier set.
  const KeyCase cases[] = {
      {SDLK_a, 0, true, WM_KEYDOWN, 'A'},
      {SDLK_a, KMOD_LSHIFT, true, WM_KEYDOWN, 'A'},
      {SDLK_7, 0, true, WM_KEYDOWN, '7'},
      {SDLK_ESCAPE, 0, true, WM_KEYDOWN, VK_ESCAPE},
      {SDLK_SPACE, 0, false, WM_KEYUP, VK_SPACE},
      {SDLK_RETURN, KMOD_LCTRL, true, WM_KEYDOWN, VK_RETURN},
      {SDLK_F1, 0, true, WM_KEYDOWN, VK_F1},
      {SDLK_F10, 0, true, WM_SYSKEYDOWN, VK_F10},
      {SDLK_F10, 0, false, WM_SYSKEYUP, VK_F10},
      {SDLK_x, KMOD_LALT, true, WM_SYSKEYDOWN, 'X'},
      {SDLK_F4, KMOD_RALT, true, WM_SYSKEYDOWN, VK_F4},
      {SDLK_LALT, 0, true, WM_SYSKEYDOWN, VK_MENU},
      {SDLK_LSHIFT, 0, true, WM_KEYDOWN, VK_SHIFT},
      {SDLK_LEFT, 0, true, WM_KEYDOWN, VK_LEFT},
      {SDLK_KP_5, 0, true, WM_KEYDOWN, VK_NUMPAD0 + 5},
      {SDLK_DELETE, 0, true, WM_KEYDOWN, VK_DELETE},
  };
  for (const auto& c : cases) {
    platform::testing::InjectKey(hwnd, c.sym, c.mods, c.down);
    MSG m;
    // Stops the test when nothing arrived, because m would then be read uninitialised.
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) << c.sym;
    EXPECT_EQ(m.hwnd, hwnd);
    EXPECT_EQ(m.message, c.msg) << "key " << c.sym << " mods " << c.mods;
    EXPECT_EQ(m.wParam, c.vk) << "key " << c.sym;
    // Key-up messages carry the transition bits.
    EXPECT_EQ((static_cast<DWORD>(m.lParam) >> 31) & 1u, c.down ? 0u : 1u);
    // The low word is the repeat count, 1 for a single press or release.
    EXPECT_EQ(static_cast<DWORD>(m.lParam) & 0xFFFFu, 1u);
  }
}

TEST_F(Win32InputTest, MouseCarriesClientCoordinatesAndButtons) {
  // The negative x lies left of the client area and tests that the sign survives packing.
  platform::testing::InjectMouseMove(hwnd, -3, 17);
  platform::testing::InjectMouseButton(hwnd, SDL_BUTTON_LEFT, true, 10, 20);
  platform::testing::InjectMouseButton(hwnd, SDL_BUTTON_RIGHT, true, 11, 21);
  platform::testing::InjectMouseButton(hwnd, SDL_BUTTON_MIDDLE, true, 12, 22);
  platform::testing::InjectMouseButton(hwnd, SDL_BUTTON_LEFT, false, 13, 23);
  platform::testing::InjectMouseWheel(hwnd, -1);
  struct Expect {
    UINT msg;
    int x, y;
  } expect[] = {{WM_MOUSEMOVE, -3, 17},     {WM_LBUTTONDOWN, 10, 20}, {WM_RBUTTONDOWN, 11, 21},
                {WM_MBUTTONDOWN, 12, 22},   {WM_LBUTTONUP, 13, 23}};
  MSG m;
  for (const auto& e : expect) {
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, e.msg);
    // These macros sign-extend each half: -3 is packed as 0xFFFD, which LOWORD would return as
    // 65533.
    EXPECT_EQ(GET_X_LPARAM(m.lParam), e.x);
    EXPECT_EQ(GET_Y_LPARAM(m.lParam), e.y);
  }
  // The wheel message is checked apart from the table because its lParam holds screen coordinates,
  // unlike the others.
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_MOUSEWHEEL);
  // The turn is signed and sits in the high word, so the cast is needed to get -120 back from
  // 0xFF88.
  EXPECT_EQ(static_cast<SHORT>(HIWORD(m.wParam)), -WHEEL_DELTA);
  // The right and middle buttons are still held.
  EXPECT_EQ(LOWORD(m.wParam), MK_RBUTTON | MK_MBUTTON);
  // The cursor position is in screen coordinates.
  POINT p;
  // The last button event was at client (13, 23); adding the window's origin (100, 50) gives (113,
  // 73).
  GetCursorPos(&p);
  EXPECT_EQ(p.x, 113);
  EXPECT_EQ(p.y, 73);
}

TEST_F(Win32InputTest, MouseMoveAsksForTheCursorFirst) {
  static int setcursor = 0;
  // The static outlives the test, so it is cleared for a repeated run in the same process.
  setcursor = 0;
  // The unary plus turns the lambda into a plain function pointer, which the cast to an integer
  // requires. This works only while it captures nothing.
  SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_SETCURSOR) {
      ++setcursor;
      SetCursor(nullptr);
      return TRUE;
    }
    return DefWindowProcW(h, m, wp, lp);
  }));
  platform::testing::InjectMouseMove(hwnd, 5, 5);
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_MOUSEMOVE);
  // WM_SETCURSOR is sent straight to the procedure and not queued: it was counted although nothing
  // has been dispatched, and the mouse move was still the first message retrieved.
  EXPECT_EQ(setcursor, 1);
}

TEST_F(Win32InputTest, ActivationLeavingAllWindowsGivesActivateAppFalse) {
  HWND second = CreateWindowExW(0, u"InputClass", u"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  // Focus moving between our own windows is no deactivation.
  platform::testing::InjectFocus(second, false);
  // The loss and the gain are injected with no retrieval between them, so they are judged as one
  // change of focus.
  platform::testing::InjectFocus(hwnd, true);
  EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_ACTIVATEAPP, WM_ACTIVATEAPP, PM_REMOVE));
  platform::testing::InjectFocus(hwnd, false);
  std::vector<HWND> told;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_ACTIVATEAPP) {
      EXPECT_EQ(m.wParam, static_cast<WPARAM>(FALSE));
      told.push_back(m.hwnd);
    }
  }
  // No window of ours took the focus this time, so both are told, in the order they were created.
  EXPECT_EQ(told, (std::vector<HWND>{hwnd, second}));
  platform::testing::InjectFocus(second, true);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_ACTIVATEAPP);
  EXPECT_EQ(m.wParam, static_cast<WPARAM>(TRUE));
}

TEST_F(Win32InputTest, AltF4ClosesThroughTheDefaultProcedure) {
  // The key arrives as WM_SYSKEYDOWN, and it is the default procedure that turns it into a close.
  // The loop runs until the queue is empty so that any message queued on the way is handled too.
  platform::testing::InjectKey(hwnd, SDLK_F4, KMOD_LALT, true);
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  EXPECT_FALSE(IsWindow(hwnd));
}

}  // namespace
