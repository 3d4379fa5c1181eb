// Test hooks of the window layer: virtual displays, input injection, reading what a window shows,
// and captures of the things that would leave the process (message boxes, started programs).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "win32/winuser.h"

union SDL_Event;

namespace platform::testing {

// Forces windows to be virtual (or not) from now on; call before the first window.
void SetHeadless(bool headless);

struct VirtualDisplay {
  int width = 1920;
  int height = 1080;
  // Desktop position; by default each display sits to the right of the one before.
  int x = 0;
  int y = 0;
  bool auto_position = true;
  std::u16string name;            // monitor description; "Virtual monitor <n>" when empty
  std::vector<std::pair<int, int>> modes;  // extra display modes; the desktop size is always one
  int bits_per_pixel = 32;
  int refresh_hz = 60;
  // A display device not attached to the desktop, or a mirroring driver: it is listed as a display
  // device but has no monitor (no HMONITOR, no desktop rectangle). Display 0 is always attached.
  bool attached = true;
  bool mirroring = false;
};
// Replaces the displays of headless mode (at least one; an empty list means one 1920 x 1080).
void SetVirtualDisplays(const std::vector<VirtualDisplay>& displays);

// Destroys every window without messages and clears the queue, the timers, the quit flag, the
// window classes, the cursor state, the virtual displays, captures and hooks.
void ResetWindowSystem();

// ---- Input, through the same translation as SDL's events ----
// An SDL keycode (SDLK_*) with SDL modifiers (KMOD_*).
void InjectKey(HWND hwnd, int sdl_keycode, int sdl_mods, bool down, bool repeat = false);
void InjectMouseMove(HWND hwnd, int x, int y);
// An SDL button number (SDL_BUTTON_LEFT, ...).
void InjectMouseButton(HWND hwnd, int sdl_button, bool down, int x, int y);
void InjectMouseWheel(HWND hwnd, int steps);
void InjectFocus(HWND hwnd, bool gained);
// The window manager's close button.
void InjectCloseRequest(HWND hwnd);
void InjectExpose(HWND hwnd);
// Turns one SDL event into the queued messages it gives (what the pump does), without queueing.
std::vector<MSG> TranslateEvent(const SDL_Event& event);

// As if SIGTERM had arrived.
void RaiseTermination();

// ---- What a window shows ----
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // top row first
  // 0xAABBGGRR of the pixel (red in the low byte), 0 outside.
  std::uint32_t Pixel(int x, int y) const;
};
// What the window shows: its last presented frame or its canvas, whichever came last.
Image ReadWindow(HWND hwnd);
// The window's GDI canvas.
Image ReadCanvas(HWND hwnd);

// ---- A foreign parent window (the preview's host) ----
// A handle that is not one of our windows, with a client size, usable as a child's parent.
HWND CreateForeignParent(int width, int height);
// Destroys it: our child windows in it are destroyed (their window procedures see WM_DESTROY).
void DestroyForeignParent(HWND parent);

// ---- Captures ----
struct MessageBoxRecord {
  HWND owner;
  std::u16string text;
  std::u16string caption;
  UINT type;
};
// Message boxes shown since the last call (they are also written to standard error).
std::vector<MessageBoxRecord> TakeMessageBoxes();

// Replaces starting a program: gets the program and its arguments (UTF-8) and returns whether
// the start succeeded. An empty function restores real starts.
void SetSpawnHook(std::function<bool(const std::vector<std::string>& argv)> hook);

// ---- Text ----
struct TextLine {
  std::u16string text;
  int width = 0;
};
// Splits a text into lines as DrawTextW does: at '\n' (a "\r\n" pair counts once) and, with word
// breaking, before a word that would pass the width; blanks at a break are dropped, and a word
// wider than the whole width stands alone on its line.
std::vector<TextLine> LayoutText(std::u16string_view text, int width, bool word_break,
                                 const std::function<int(std::u16string_view)>& measure);
// The width of a text in the device context's font, and the font's line height (0 without font).
int FontTextWidth(std::u16string_view text);
int FontLineHeight();

}  // namespace platform::testing
