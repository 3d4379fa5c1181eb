// The queue's order, timers on the test clock, posts from other threads, the default procedure's
// close chain, creation messages and orderly termination.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

#include "testing/win32_testing.h"
#include "win32/perfcounter.h"
#include "win32/processthreads.h"
#include "win32/window_backend.h"
#include "win32/winuser.h"

namespace {

// Records what a window procedure receives and compares it with what comes off the queue.
// CALLBACK_Record appends each message to g_seen before handling it, which also catches messages
// sent directly and never queued. Drain returns the retrieved messages, while the fixture's Seen
// method returns the recorded ones for one window. Tests clear g_seen between phases so that
// creation messages don't mix with later ones. Those about timers set up a TestClock before
// SetTimer and advance it by hand, so no real time has to pass.
struct Seen {
  HWND hwnd;
  UINT msg;
  WPARAM wp;
};
std::vector<Seen> g_seen;
// The answer to WM_ERASEBKGND, where nonzero means the background is done. SetUp does not reset
// it, so a test that changes it has to put 1 back.
LRESULT g_erase_result = 1;

LRESULT CALLBACK_Record(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  // Recording comes first so that messages sent from inside the default procedure follow their
  // cause, as WM_ERASEBKGND follows WM_PAINT.
  g_seen.push_back({h, m, wp});
  if (m == WM_ERASEBKGND) return g_erase_result;
  return DefWindowProcW(h, m, wp, lp);
}

class Win32MessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::SetHeadless(true);
    platform::testing::ResetWindowSystem();
    g_seen.clear();
    WNDCLASSW wc{};
    wc.lpfnWndProc = CALLBACK_Record;
    wc.lpszClassName = u"TestClass";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    ASSERT_NE(RegisterClassW(&wc), 0);
  }
  void TearDown() override { platform::testing::ResetWindowSystem(); }

  HWND Make(DWORD style = WS_POPUP | WS_VISIBLE, int w = 200, int h = 100) {
    return CreateWindowExW(0, u"TestClass", u"title", style, 0, 0, w, h, nullptr, nullptr, nullptr, nullptr);
  }
  // Drains every waiting message, dispatching; returns the message ids in order.
  std::vector<UINT> Drain() {
    std::vector<UINT> out;
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      out.push_back(m.message);
      // Stops without dispatching and leaves the rest in the queue, so a second Drain shows what
      // comes after the quit.
      if (m.message == WM_QUIT) break;
      DispatchMessageW(&m);
    }
    return out;
  }
  // Inside the fixture this name hides the struct of the same name.
  std::vector<UINT> Seen(HWND h) {
    std::vector<UINT> out;
    for (auto& s : g_seen)
      if (s.hwnd == h) out.push_back(s.msg);
    return out;
  }
};

TEST_F(Win32MessageTest, CreationSendsTheWin32SequenceAndQueuesAPaint) {
  HWND h = Make();
  ASSERT_NE(h, nullptr);
  // All of these reach the procedure during CreateWindowExW, before anything has been dispatched.
  std::vector<UINT> expected{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW, WM_ACTIVATEAPP, WM_ACTIVATE,
                             WM_SETFOCUS};
  EXPECT_EQ(Seen(h), expected);
  g_seen.clear();
  EXPECT_EQ(Drain(), std::vector<UINT>{WM_PAINT});
  // The default paint erased with the class brush and validated the window.
  EXPECT_EQ(Seen(h), (std::vector<UINT>{WM_PAINT, WM_ERASEBKGND}));
  // A window left invalid would produce WM_PAINT again and again, and Drain would not end.
  EXPECT_TRUE(Drain().empty());
  EXPECT_EQ(platform::testing::ReadWindow(h).Pixel(5, 5), 0xFF000000u);
}

TEST_F(Win32MessageTest, PostedComeBeforeInputQuitPaintAndTimers) {
  platform::TestClock clock(1'000'000'000);
  HWND h = Make();
  Drain();
  ASSERT_NE(SetTimer(h, 1, 500, nullptr), 0u);
  // One second is well past the 500 ms period, so the timer is due before anything else is queued.
  // The sources are then filled in the reverse of the expected order, which shows that their rank
  // decides and not their time of arrival.
  clock.AdvanceSeconds(1.0);
  InvalidateRect(h, nullptr, FALSE);
  platform::testing::InjectKey(h, 'a', 0, true);
  PostQuitMessage(3);
  PostMessageW(h, WM_USER, 7, 0);
  PostMessageW(h, WM_APP, 8, 0);
  MSG m;
  std::vector<UINT> order;
  // Written out instead of calling Drain because the quit code in wParam has to be checked.
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    order.push_back(m.message);
    if (m.message == WM_QUIT) {
      EXPECT_EQ(m.wParam, 3u);
      break;
    }
    DispatchMessageW(&m);
  }
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER, WM_APP, WM_KEYDOWN, WM_QUIT}));
  // After WM_QUIT: the paint, then the due timer.
  EXPECT_EQ(Drain(), (std::vector<UINT>{WM_PAINT, WM_TIMER}));
}

TEST_F(Win32MessageTest, TimersFollowTheTestClockAndKillTimerStopsThem) {
  platform::TestClock clock(5'000'000'000);
  HWND h = Make();
  Drain();
  SetTimer(h, 1, 500, nullptr);
  // One millisecond short of the 500 ms period; the next step reaches it exactly.
  clock.AdvanceNs(499'000'000);
  EXPECT_TRUE(Drain().empty());
  clock.AdvanceNs(1'000'000);
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_TIMER);
  EXPECT_EQ(m.hwnd, h);
  EXPECT_EQ(m.wParam, 1u);
  // Re-armed from the retrieval: not due again at once.
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  clock.AdvanceNs(500'000'000);
  // PM_NOREMOVE leaves the timer due, so the last check proves that KillTimer also withdraws a
  // tick that was waiting to be fetched.
  EXPECT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_TRUE(KillTimer(h, 1));
  EXPECT_FALSE(KillTimer(h, 1));
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Win32MessageTest, TimerProcsRunOnDispatchAndWindowlessTimersGetIdsOfTheirOwn) {
  platform::TestClock clock(0);
  // A TIMERPROC is a plain function pointer, so the lambda cannot capture and records into a
  // static.
  static std::vector<UINT_PTR> fired;
  fired.clear();
  TIMERPROC proc = [](HWND, UINT, UINT_PTR id, DWORD) { fired.push_back(id); };
  // With no window the id passed in is not used; the returned one is needed to kill the timer.
  UINT_PTR a = SetTimer(nullptr, 0, 100, proc);
  UINT_PTR b = SetTimer(nullptr, 0, 100, proc);
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  clock.AdvanceNs(100'000'000);
  Drain();
  EXPECT_EQ(fired.size(), 2u);
  EXPECT_TRUE(KillTimer(nullptr, a));
  EXPECT_TRUE(KillTimer(nullptr, b));
  // A timer of a window is replaced by the same id, and dies with its window.
  HWND h = Make();
  Drain();
  SetTimer(h, 5, 100, nullptr);
  // The same id replaces the 100 ms timer. After 500 ms the old one would have fired, while the
  // new one still has 500 ms to go.
  SetTimer(h, 5, 1000, nullptr);
  clock.AdvanceNs(500'000'000);
  EXPECT_TRUE(Drain().empty());
  DestroyWindow(h);
  EXPECT_FALSE(KillTimer(h, 5));
}

TEST_F(Win32MessageTest, PostFromAnotherThreadWakesGetMessage) {
  HWND h = Make();
  Drain();
  std::thread t([h] {
    // The pause gives the main thread time to block in GetMessageW, so the first post has to wake
    // it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (int i = 0; i < 100; ++i) PostMessageW(h, WM_APP, static_cast<WPARAM>(i), 0);
  });
  MSG m;
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), TRUE);
    EXPECT_EQ(m.message, WM_APP);
    // Posts from one thread keep their order.
    EXPECT_EQ(m.wParam, static_cast<WPARAM>(i));
  }
  t.join();
  PostQuitMessage(0);
  // GetMessageW returns FALSE for WM_QUIT but still fills in the message.
  EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), FALSE);
  EXPECT_EQ(m.message, WM_QUIT);
}

TEST_F(Win32MessageTest, PostToAMissingWindowFailsAndAFilterWindowGetsQuit) {
  EXPECT_FALSE(PostMessageW(reinterpret_cast<HWND>(0x1234), WM_USER, 0, 0));
  HWND a = Make();
  HWND b = Make();
  Drain();
  // Posted first on purpose: a filter on the other window has to pass over this message and leave
  // it queued for the later peek.
  PostMessageW(b, WM_USER, 0, 0);
  PostMessageW(a, WM_USER, 1, 0);
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, a, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.hwnd, a);
  EXPECT_FALSE(PeekMessageW(&m, a, 0, 0, PM_REMOVE));
  // A bad window gives -1 and not 0, so a loop that tests only for nonzero would take it for a
  // message.
  EXPECT_EQ(GetMessageW(&m, reinterpret_cast<HWND>(0x1234), 0, 0), -1);
  ASSERT_TRUE(PeekMessageW(&m, b, 0, 0, PM_REMOVE));
  // WM_QUIT reaches a loop that filters on one window.
  PostQuitMessage(0);
  EXPECT_EQ(GetMessageW(&m, a, 0, 0), FALSE);
}

TEST_F(Win32MessageTest, CloseRequestRunsTheDefaultChainToDestroy) {
  HWND h = Make(WS_VISIBLE | WS_CAPTION | WS_SYSMENU);
  Drain();
  g_seen.clear();
  platform::testing::InjectCloseRequest(h);
  Drain();
  // The request enters as WM_SYSCOMMAND, and the default procedure carries it through WM_CLOSE to
  // the destruction.
  EXPECT_EQ(Seen(h), (std::vector<UINT>{WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(PostMessageW(h, WM_USER, 0, 0));
}

TEST_F(Win32MessageTest, MessageOnlyWindowsAreNeverShownYetTakeMessages) {
  HWND top = Make();
  // The HWND_MESSAGE parent outweighs WS_VISIBLE in the style, and GetParent reports no parent for
  // such a window.
  HWND m = CreateWindowExW(0, u"TestClass", u"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, HWND_MESSAGE, nullptr,
                           nullptr, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(platform::IsVirtualWindow(m));
  EXPECT_EQ(GetParent(m), nullptr);
  EXPECT_FALSE(IsWindowVisible(m));
  // ShowWindow returns the earlier visibility, so the state is checked again after it.
  EXPECT_FALSE(ShowWindow(m, SW_SHOW));
  EXPECT_FALSE(IsWindowVisible(m));
  HWND control = CreateWindowExW(0, u"TestClass", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, m, nullptr, nullptr,
                                 nullptr);
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(GetParent(control), m);
  g_seen.clear();
  EXPECT_EQ(Drain(), std::vector<UINT>{WM_PAINT});  // the visible window's first paint, nothing else
  PostMessageW(m, WM_USER, 0, 0);
  EXPECT_EQ(Drain(), std::vector<UINT>{WM_USER});
  // Deactivation is told to the shown top-level window only.
  platform::testing::InjectFocus(top, false);
  MSG msg;
  std::vector<HWND> told;
  while (PeekMessageW(&msg, nullptr, WM_ACTIVATEAPP, WM_ACTIVATEAPP, PM_REMOVE)) told.push_back(msg.hwnd);
  EXPECT_EQ(told, std::vector<HWND>{top});
  DestroyWindow(m);
  // The control goes with its parent, although neither was ever shown.
  EXPECT_FALSE(IsWindow(control));
}

TEST_F(Win32MessageTest, DestroyingAForeignParentDestroysTheChild) {
  HWND parent = platform::testing::CreateForeignParent(320, 240);
  RECT r;
  ASSERT_TRUE(GetClientRect(parent, &r));
  EXPECT_EQ(r.right, 320);
  HWND child = CreateWindowExW(0, u"TestClass", u"", WS_CHILD | WS_VISIBLE, 0, 0, r.right, r.bottom, parent, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(child, nullptr);
  EXPECT_TRUE(platform::IsVirtualWindow(child));
  EXPECT_EQ(GetParent(child), parent);
  Drain();
  g_seen.clear();
  // The parent is destroyed from outside, so the child learns of it only while messages are being
  // processed; Drain gives it that chance.
  platform::testing::DestroyForeignParent(parent);
  Drain();
  EXPECT_EQ(Seen(child), (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
  EXPECT_FALSE(IsWindow(child));
  // A child of a handle that is no window is refused.
  EXPECT_EQ(CreateWindowExW(0, u"TestClass", u"", WS_CHILD, 0, 0, 1, 1, reinterpret_cast<HWND>(0x777777), nullptr,
                            nullptr, nullptr),
            nullptr);
}

TEST_F(Win32MessageTest, TerminationPostsQuitOrCallsTheHandler) {
  Make();
  Drain();
  platform::testing::RaiseTermination();
  EXPECT_EQ(Drain(), std::vector<UINT>{WM_QUIT});
  static int calls = 0;
  calls = 0;
  // With a handler set, the request runs it once and posts no quit. The second Drain shows that
  // the request is used up, though TerminationRequested still reports it.
  platform::SetTerminationHandler([] { ++calls; });
  platform::testing::RaiseTermination();
  Drain();
  EXPECT_EQ(calls, 1);
  Drain();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(platform::TerminationRequested());
}

TEST_F(Win32MessageTest, AFilteredWaitSleepsWhileOtherWindowsHaveMessages) {
  HWND a = Make();
  HWND b = Make();
  Drain();
  // This message stays queued during the whole wait. A wait that returned whenever the queue held
  // anything would loop on it until the other thread posts.
  PostMessageW(b, WM_USER, 0, 0);
  std::thread t([a] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    PostMessageW(a, WM_APP, 1, 0);
  });
  // std::clock counts processor time, so sleeping costs almost nothing, while spinning for the 200
  // ms would go over the limit of 0.1 s.
  std::clock_t cpu = std::clock();
  MSG m;
  ASSERT_EQ(GetMessageW(&m, a, 0, 0), TRUE);
  double used = static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC;
  t.join();
  EXPECT_EQ(m.message, WM_APP);
  EXPECT_LT(used, 0.1);  // it waited, it did not spin
  ASSERT_TRUE(PeekMessageW(&m, b, 0, 0, PM_REMOVE));
}

TEST_F(Win32MessageTest, ARealSigtermWakesGetMessageWithQuit) {
  Make();
  Drain();
  std::thread t([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    kill(getpid(), SIGTERM);
  });
  MSG m;
  auto start = std::chrono::steady_clock::now();
  BOOL r;
  while ((r = GetMessageW(&m, nullptr, 0, 0)) > 0) DispatchMessageW(&m);
  t.join();
  // The loop also ends on -1, so the result is checked to be a real quit.
  EXPECT_EQ(r, FALSE);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(Win32MessageTest, EraseResultDecidesFEraseAndOwnedWindowsGoFirst) {
  HWND main = Make();
  // A popup without WS_CHILD treats the parent argument as its owner, and GetParent returns that
  // owner.
  HWND owned = CreateWindowExW(0, u"TestClass", u"", WS_POPUP, 0, 0, 10, 10, main, nullptr, nullptr, nullptr);
  ASSERT_NE(owned, nullptr);
  EXPECT_EQ(GetParent(owned), main);
  // Zero says that the background was not erased, so BeginPaint leaves fErase set for the painter.
  g_erase_result = 0;
  InvalidateRect(main, nullptr, TRUE);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(main, &ps);
  ASSERT_NE(dc, nullptr);
  EXPECT_TRUE(ps.fErase);
  EXPECT_EQ(ps.rcPaint.right, 200);
  EndPaint(main, &ps);
  g_erase_result = 1;
  g_seen.clear();
  DestroyWindow(main);
  // At least WM_DESTROY and WM_NCDESTROY for each of the two windows, with the owned one's first.
  ASSERT_GE(g_seen.size(), 4u);
  EXPECT_EQ(g_seen[0].hwnd, owned);
  EXPECT_FALSE(IsWindow(owned));
}

}  // namespace
