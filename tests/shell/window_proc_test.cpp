// The saver window procedure: what each message does in each mode.
#include <string>

#include "saver_fixture.h"

namespace shelltest {
namespace {

// kQuit expects a quit message and one shutdown, kNothing neither of them. kDestroyedOnly expects
// the window to be gone while the message loop is not told to end.
enum class Outcome { kNothing, kQuit, kDestroyedOnly };

// One message sent to a new window in the given mode, with an lparam of 0. The text is printed
// when a check fails.
struct MessageCase {
  int mode;
  UINT msg;
  WPARAM wparam;
  Outcome outcome;
  const char* what;
};

const MessageCase kMessageCases[] = {
    // Keys: WM_KEYDOWN ends full screen; system keys (Alt held, F10) do not.
    {kSaverModeFullScreen, WM_KEYDOWN, VK_SPACE, Outcome::kQuit, "key in full screen"},
    {kSaverModeFullScreen, WM_SYSKEYDOWN, VK_F10, Outcome::kNothing, "system key in full screen"},
    {kSaverModeTest, WM_KEYDOWN, VK_SPACE, Outcome::kNothing, "key in test mode"},
    {kSaverModePreview, WM_KEYDOWN, VK_SPACE, Outcome::kNothing, "key in the preview"},
    // Buttons.
    {kSaverModeFullScreen, WM_LBUTTONDOWN, 0, Outcome::kQuit, "left button"},
    {kSaverModeFullScreen, WM_RBUTTONDOWN, 0, Outcome::kQuit, "right button"},
    {kSaverModeFullScreen, WM_MBUTTONDOWN, 0, Outcome::kQuit, "middle button"},
    {kSaverModeFullScreen, WM_XBUTTONDOWN, 0, Outcome::kNothing, "extra button"},
    {kSaverModeFullScreen, WM_MOUSEWHEEL, 0, Outcome::kNothing, "wheel"},
    {kSaverModeTest, WM_LBUTTONDOWN, 0, Outcome::kNothing, "button in test mode"},
    // Deactivation.
    {kSaverModeFullScreen, WM_ACTIVATEAPP, 0, Outcome::kQuit, "deactivated in full screen"},
    {kSaverModeFullScreen, WM_ACTIVATEAPP, 1, Outcome::kNothing, "activated in full screen"},
    {kSaverModeTest, WM_ACTIVATEAPP, 0, Outcome::kNothing, "deactivated in test mode"},
    // Suspend.
    {kSaverModeTest, WM_POWERBROADCAST, PBT_APMSUSPEND, Outcome::kQuit, "suspend in test mode"},
    {kSaverModeFullScreen, WM_POWERBROADCAST, PBT_APMSUSPEND, Outcome::kQuit, "suspend in full screen"},
    {kSaverModeFullScreen, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, Outcome::kNothing, "resume"},
    // System commands: full screen swallows the four, compared whole.
    {kSaverModeFullScreen, WM_SYSCOMMAND, SC_CLOSE, Outcome::kNothing, "close in full screen"},
    {kSaverModeFullScreen, WM_SYSCOMMAND, SC_SCREENSAVE, Outcome::kNothing, "screensave in full screen"},
    {kSaverModeFullScreen, WM_SYSCOMMAND, SC_NEXTWINDOW, Outcome::kNothing, "next window"},
    {kSaverModeFullScreen, WM_SYSCOMMAND, SC_PREVWINDOW, Outcome::kNothing, "previous window"},
    {kSaverModeFullScreen, WM_SYSCOMMAND, SC_CLOSE + 1, Outcome::kDestroyedOnly, "close plus one"},
    {kSaverModeTest, WM_SYSCOMMAND, SC_CLOSE, Outcome::kQuit, "close in test mode"},
    // Destruction ends the preview and test mode only.
    {kSaverModePreview, WM_DESTROY, 0, Outcome::kQuit, "preview destroyed"},
    {kSaverModeTest, WM_DESTROY, 0, Outcome::kQuit, "test window destroyed"},
    {kSaverModeFullScreen, WM_DESTROY, 0, Outcome::kNothing, "full-screen window destroyed"},
};

class SaverWindowProcTest : public SaverTest {
 protected:
  // The mode is set before the window exists because creation already sends messages to the
  // procedure. The saver goes along as the creation parameter, the procedure's link from window to
  // object, so it must outlive the window's use.
  HWND MakeWindow(TestSaver& saver, int mode) {
    saver.mode_ = mode;
    WNDCLASSW wc{};
    wc.lpfnWndProc = SaverWindowProc;
    wc.lpszClassName = kSaverWindowClass;
    // The result is not checked: a second call within one test finds the class registered already,
    // with the same procedure, and the window is still made.
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, kSaverWindowClass, u"t", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                                nullptr, &saver);
    saver.mainWindow_ = hwnd;
    // Removes what creation queued, so a later quit message can only come from the message under
    // test.
    DrainForQuit();
    return hwnd;
  }
};

TEST_F(SaverWindowProcTest, ModeByMessage) {
  for (const MessageCase& c : kMessageCases) {
    platform::testing::ResetWindowSystem();
    TestSaver saver;
    HWND hwnd = MakeWindow(saver, c.mode);
    ASSERT_NE(hwnd, nullptr);
    // Sending runs the procedure before the call returns; a quit it asks for is then waiting in
    // the queue for DrainForQuit.
    LRESULT r = SendMessageW(hwnd, c.msg, c.wparam, 0);
    bool quit = DrainForQuit();
    switch (c.outcome) {
      case Outcome::kQuit:
        EXPECT_TRUE(quit) << c.what;
        EXPECT_EQ(saver.shutdownCount, 1) << c.what;
        break;
      case Outcome::kNothing:
        EXPECT_FALSE(quit) << c.what;
        EXPECT_EQ(saver.shutdownCount, 0) << c.what;
        // The destroy notice is sent by hand, so that row says nothing about the window handle.
        if (c.msg != WM_DESTROY) {
          EXPECT_TRUE(IsWindow(hwnd)) << c.what;
        }
        if (c.msg == WM_SYSCOMMAND) {
          // Zero marks the command as handled.
          EXPECT_EQ(r, 0) << c.what;
        }
        break;
      case Outcome::kDestroyedOnly:
        EXPECT_FALSE(quit) << c.what;
        // SC_CLOSE + 1 is not equal to any swallowed command, so it goes on to default handling,
        // which ignores the low four bits and closes the window: 0xF061 becomes 0xF060.
        // Destruction in full screen then posts no quit.
        EXPECT_FALSE(IsWindow(hwnd)) << c.what;
        break;
    }
  }
}

TEST_F(SaverWindowProcTest, EraseAndCursor) {
  const int modes[] = {kSaverModePreview, kSaverModeFullScreen, kSaverModeTest};
  for (int mode : modes) {
    platform::testing::ResetWindowSystem();
    TestSaver saver;
    HWND hwnd = MakeWindow(saver, mode);
    // A nonzero answer tells the system that the background needs no erasing.
    EXPECT_EQ(SendMessageW(hwnd, WM_ERASEBKGND, 0, 0), 1) << mode;
    LRESULT cursor = SendMessageW(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(HTCLIENT, 0));
    if (mode == kSaverModeFullScreen) {
      // TRUE stops further cursor handling, so no default cursor is put back. The other modes'
      // answer is left open.
      EXPECT_EQ(cursor, TRUE);
    }
  }
}

TEST_F(SaverWindowProcTest, TheSixthMoveToANewPlaceEndsFullScreen) {
  TestSaver saver;
  HWND hwnd = MakeWindow(saver, kSaverModeFullScreen);
  // The first six give the counts 1, 1, 2, 2, 3, 4: a repeated position adds nothing.
  const POINT moves[] = {{10, 10}, {10, 10}, {11, 10}, {11, 10}, {12, 10}, {13, 10}, {14, 10}};
  // The first move counts (the remembered position starts at -1, -1); repeats do not.
  for (int i = 0; i < 6; ++i) {
    SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(static_cast<WORD>(moves[i].x), static_cast<WORD>(moves[i].y)));
    EXPECT_FALSE(DrainForQuit()) << "move " << i;
  }
  EXPECT_EQ(saver.mouseMoveCount_, 4u);
  // The fifth new place is still tolerated; the next one, a single pixel away, is the sixth and
  // ends the saver.
  SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(20, 20));
  EXPECT_FALSE(DrainForQuit());
  SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(21, 20));
  EXPECT_TRUE(DrainForQuit());
  EXPECT_EQ(saver.shutdownCount, 1);
}

TEST_F(SaverWindowProcTest, MovesAreSignedAndIgnoredInTestMode) {
  TestSaver saver;
  HWND hwnd = MakeWindow(saver, kSaverModeTest);
  for (int i = 0; i < 10; ++i) SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(static_cast<WORD>(i), 0));
  EXPECT_FALSE(DrainForQuit());
  EXPECT_EQ(saver.mouseMoveCount_, 0u);

  // (-1, -1) as the words 0xFFFF is the starting position: it does not count.
  TestSaver full;
  HWND w2 = MakeWindow(full, kSaverModeFullScreen);
  // Each word must be read as signed: 0xFFFF is then -1 and equals the remembered position, while
  // 65535 would count as a new place. That position must still be (-1, -1) here, although the
  // test-mode window has just received moves up to (9, 0).
  SendMessageW(w2, WM_MOUSEMOVE, 0, MAKELPARAM(0xFFFF, 0xFFFF));
  EXPECT_EQ(full.mouseMoveCount_, 0u);
}

TEST_F(SaverWindowProcTest, MediaNoticeAsksTheMusicForItsEvent) {
  TestSaver saver;
  HWND hwnd = MakeWindow(saver, kSaverModeTest);
  LONG next = 1;
  // Captures by reference, so changing next between messages changes the event the shell is given.
  saver.nextMusicEvent = [&] { return next; };
  SendMessageW(hwnd, WM_APP, 0, 0);
  next = -1;
  SendMessageW(hwnd, WM_APP, 0, 0);
  // With no source of events the notice still reaches OnMediaEvent, with -1, which gives the third
  // entry.
  saver.nextMusicEvent = nullptr;
  SendMessageW(hwnd, WM_APP, 0, 0);
  EXPECT_EQ(saver.mediaEvents, (std::vector<LONG>{1, -1, -1}));
}

// An exception that escapes the message handling stops in the window procedure, which returns 1.
TEST_F(SaverWindowProcTest, EscapingExceptionReturnsOne) {
  struct ThrowingSaver : TestSaver {
    // Thrown from inside the WM_APP handling, the same path that delivers media events above.
    void OnMediaEvent(LONG) override { throw std::runtime_error("media"); }
  };
  ThrowingSaver saver;
  HWND hwnd = MakeWindow(saver, kSaverModeTest);
  EXPECT_EQ(SendMessageW(hwnd, WM_APP, 0, 0), 1);
}

TEST_F(SaverWindowProcTest, PreviewTimerEndsThePause) {
  TestSaver saver;
  HWND hwnd = MakeWindow(saver, kSaverModePreview);
  // Set by hand, so the test needs no real timer: the message with timer id 1 alone has to clear
  // it.
  saver.previewPaused_ = TRUE;
  SendMessageW(hwnd, WM_TIMER, 1, 0);
  EXPECT_FALSE(saver.previewPaused_);
}

}  // namespace
}  // namespace shelltest
