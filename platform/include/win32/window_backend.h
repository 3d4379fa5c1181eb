// What the drawing layer needs to know about a window, and how it hands frames to one.
#pragma once

#include <cstdint>
#include <vector>

#include "win32/windef.h"

struct SDL_Window;

namespace platform {

// True when windows have no display behind them: no DISPLAY and no WAYLAND_DISPLAY, or
// ORVALIS_HEADLESS=1 (tests can also force it).
bool IsHeadless();

// The SDL window behind one of our windows (created with SDL_WINDOW_OPENGL, double-buffered
// RGBA8 with a 24-bit depth and 8-bit stencil buffer), or nullptr when the window is virtual
// (headless) or not ours.
SDL_Window* SdlWindowOf(HWND hwnd);
// True for a window of ours without an SDL window (headless).
bool IsVirtualWindow(HWND hwnd);

// While a device presents into a window, painting (BeginPaint/EndPaint) still draws into the
// window's canvas but does not show it; the device's frames are what the window shows.
void SetDevicePresenting(HWND hwnd, bool presenting);

// Shows a presented frame on a window with a display without GL (the fast way for a software
// GL, whose own presentation costs a full-screen draw more): BeginWindowFrame gives the pixels to
// write the frame into (4 bytes a pixel, B, G, R, X; top row first; *pitch bytes a row), then
// EndWindowFrame shows them. Null when the window cannot take frames so (not X11, another pixel
// layout, or w x h is not its size): present with GL then.
void* BeginWindowFrame(HWND hwnd, int w, int h, int* pitch);
bool EndWindowFrame(HWND hwnd);

// Hands a presented frame (RGBA, 4 bytes a pixel, top row first, w * h pixels) to a window: for a
// virtual window it becomes what the window shows (tests read it back). Ignored for SDL windows,
// which show what is drawn on them.
void SetWindowFrame(HWND hwnd, int w, int h, const void* rgba);

// The same, read from its presenter only when the window is read (tests do): most presented
// frames are never looked at, and reading one back from GL costs the whole frame. `read` gives
// the presenter's last frame (RGBA, top row first; false when it has none).
using WindowFrameReader = bool (*)(void* presenter, int* w, int* h, std::vector<std::uint8_t>* rgba);
void SetWindowFrameSource(HWND hwnd, WindowFrameReader read, void* presenter);
// The presenter is about to change its last frame for another window's, or to go away: every
// window showing its frame takes a copy of the frame now.
void KeepWindowFrames(void* presenter);

// With a display, MessageBoxW asks this provider first (a dialog toolkit that shows its own boxes
// above its dialogs); when it sets *handled, its result is MessageBoxW's. Null restores SDL's box.
// Headless runs never call it. Every box is captured for tests either way.
using MessageBoxProvider = int (*)(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type, bool* handled);
void SetMessageBoxProvider(MessageBoxProvider provider);

// The monitor handle of display index i (the adapter of a display); null when there is none.
HMONITOR MonitorOfDisplay(int index);
// The display index of a monitor handle, -1 when invalid.
int DisplayOfMonitor(HMONITOR monitor);
// The number of displays.
int DisplayCount();

}  // namespace platform
