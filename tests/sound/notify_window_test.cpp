// The end of a stream reaches the application's window as a posted message, through the window
// layer's queue, from the audio device's thread.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "crt/wstr.h"
#include "dshow/dshow.h"
#include "sound_fixtures.h"
#include "testing/sound_testing.h"
#include "testing/win32_testing.h"
#include "win32/winuser.h"

namespace {

using namespace sound_fixtures;

// Plays a short WAV through a filter graph and waits for the completion message in a real window's
// queue. The window system is reset and the window created first, then the graph is given that
// window before it runs, so the event cannot come before there is somewhere to post it. The test
// thread polls the queue while playback goes on by itself, and fetches the event from the graph
// once the message arrives.
LRESULT Proc(HWND h, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(h, m, wp, lp); }

TEST(GraphNotifyWindow, EndOfStreamPostsToTheWindowQueue) {
  platform::testing::SetHeadless(true);
  platform::testing::ResetWindowSystem();
  platform::sound::SetNotifyPoster(nullptr);  // the window layer's PostMessageW
  // Nothing below steps the mix by hand, so playback has to advance on its own.
  platform::sound::testing::SetManualMix(false);
  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = u"SoundNotify";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND hwnd = CreateWindowExW(0, u"SoundNotify", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  // Messages left over from creating the window are drained before playback starts.
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);

  TempDir dir;
  // 2205 frames at 44100 Hz last 0.05 s, far inside the 10 s deadline below.
  const std::u16string path = crt::Utf16FromUtf8(dir.Write("short.wav", Wav16(Ramp(2205))));
  IGraphBuilder* graph = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                             reinterpret_cast<void**>(&graph)),
            S_OK);
  IMediaControl* control = nullptr;
  IMediaEventEx* events = nullptr;
  ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)), S_OK);
  ASSERT_EQ(graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events)), S_OK);
  // The 9 comes back as the message's lParam. The event code is not in the message and has to be
  // fetched with GetEvent.
  ASSERT_EQ(events->SetNotifyWindow(reinterpret_cast<OAHWND>(hwnd), WM_APP, 9), S_OK);
  ASSERT_EQ(graph->RenderFile(path.c_str(), nullptr), S_OK);
  ASSERT_EQ(control->Run(), S_OK);

  bool got = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!got && std::chrono::steady_clock::now() < deadline) {
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_APP) {
        // Tested before the flag is set, so a second WM_APP in the same drain fails.
        EXPECT_FALSE(got) << "one message per event";
        got = true;
        EXPECT_EQ(m.hwnd, hwnd);
        EXPECT_EQ(m.wParam, 0u);
        EXPECT_EQ(m.lParam, 9);
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        // With a timeout of 0 the event must already be queued when its message is seen.
        EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
      }
      DispatchMessageW(&m);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(got);
  OAFilterState state = State_Stopped;
  EXPECT_EQ(control->GetState(100, &state), S_OK);
  // Reaching the end does not stop the graph; it stays running until told otherwise.
  EXPECT_EQ(state, State_Running);
  control->Release();
  events->Release();
  graph->Release();
  DestroyWindow(hwnd);
  platform::testing::ResetWindowSystem();
}

}  // namespace
