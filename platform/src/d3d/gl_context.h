// The one OpenGL 3.3 core context of the process: EGL surfaceless (Mesa llvmpipe) when headless,
// or an SDL2 context made on the first device window otherwise. Every device draws into FBOs
// of this context; only Present touches a window.
#pragma once

#include <cstdint>
#include <vector>

#include "win32/windef.h"

struct SDL_Window;

namespace d3dimpl {

// Headless: forced by the test hook, else ORVALIS_HEADLESS=1 or no DISPLAY and no
// WAYLAND_DISPLAY.
bool HeadlessMode();
void ForceHeadless(bool headless);

// The SDL window of a device window (null for virtual windows, or without the window layer).
SDL_Window* WindowOf(HWND hwnd);
// The client size of a window; false when unknown.
bool WindowClientSize(HWND hwnd, UINT* width, UINT* height);
// A window of the window layer without a display behind it.
bool WindowIsVirtual(HWND hwnd);
// Makes a presenter's last frame what a virtual window of the window layer shows, read from the
// presenter (RGBA, top row first) only when the window is read.
using FrameReader = bool (*)(void* presenter, int* width, int* height, std::vector<std::uint8_t>* rgba);
void HandFrameToWindow(HWND hwnd, FrameReader read, void* presenter);
// Windows showing the presenter's frame take a copy of it now.
void KeepWindowFrames(void* presenter);
void MarkWindowPresenting(HWND hwnd, bool presenting);

// Frames shown on a window without GL (see platform::BeginWindowFrame).
void* BeginWindowFrame(HWND hwnd, int width, int height, int* pitch);
bool EndWindowFrame(HWND hwnd);

// Makes the context current, creating it on first use (window = the SDL window to create an
// SDL context on, or null for EGL). False when no context can be had.
bool EnsureContext(SDL_Window* window);
// True for an SDL context (presentation to real windows is possible).
bool ContextIsSdl();
// Makes the context current on a window for presentation and swaps it afterwards.
bool BeginWindowPresent(SDL_Window* window);
void EndWindowPresent(SDL_Window* window, int interval);

}  // namespace d3dimpl
