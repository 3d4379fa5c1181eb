// Shared state of the window layer. Windows, paint and timers belong to the main thread; the
// posted queue, the quit flag and the set of live handles are guarded by the state's mutex.
#pragma once

#include <SDL.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "testing/win32_testing.h"
#include "win32/window_backend.h"
#include "win32/winuser.h"

namespace platform::win32 {

struct Canvas {
  int w = 0;
  int h = 0;
  std::vector<std::uint32_t> px;  // RGBA bytes, red lowest: the same as a COLORREF with alpha on top
  void Resize(int nw, int nh);
};

struct WindowClass {
  std::u16string name;
  WNDCLASSW wc{};
  ATOM atom = 0;
};

struct Window {
  HWND handle = nullptr;
  std::shared_ptr<WindowClass> cls;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD ex_style = 0;
  HWND parent = nullptr;        // one of ours, or a foreign handle when foreign_parent
  bool foreign_parent = false;
  bool message_only = false;    // created with HWND_MESSAGE as its parent
  HWND owner = nullptr;
  RECT rect{};                  // screen coordinates, or the parent's client coordinates for a child
  std::u16string text;
  LONG_PTR userdata = 0;
  HINSTANCE instance = nullptr;
  bool visible = false;
  bool destroying = false;
  std::vector<RECT> update;     // the invalid region, client coordinates
  bool erase = false;
  Canvas canvas;
  Canvas frame;                 // the last presented frame (virtual windows)
  bool frame_shown = false;     // what the window shows: the frame (true) or the canvas
  WindowFrameReader frame_reader = nullptr;  // where the frame is read from when it is read
  void* frame_presenter = nullptr;
  bool device_presenting = false;
  SDL_Window* sdl = nullptr;
  std::uint32_t window_id = 0;  // SDL's id, or our own for a virtual window
  bool has_focus = false;
  std::uint64_t order = 0;      // creation order
  void* x11_embed = nullptr;    // the foreign X11 parent of an embedded child
  std::uintptr_t x11_window = 0;  // the X11 window behind `sdl`, watched for its destruction
  struct X11Frame* x11_frame = nullptr;  // the image frames are shown through without GL
};

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  std::int64_t elapse_ns;
  std::int64_t due_ns;
  TIMERPROC proc;
};

struct Display {
  RECT rect{};  // desktop coordinates: display 0 starts at (0, 0)
  std::u16string adapter;
  std::u16string monitor;
  struct Mode {
    int w, h, bpp, hz;
  };
  std::vector<Mode> modes;  // largest first; the desktop mode is one of them
  int bpp = 32;
  int hz = 60;
  int sdl_index = -1;
  bool attached = true;   // has a monitor on the desktop
  bool mirroring = false;
  bool HasMonitor() const { return attached && !mirroring; }
};

struct ForeignParent {
  int w = 0;
  int h = 0;
  bool destroyed = false;  // reported at the next pump
};

// A device context: the window it paints, its clip region and its text settings.
struct DeviceContext {
  HWND hwnd = nullptr;
  std::vector<RECT> clip;  // client coordinates, disjoint
  COLORREF text = 0x000000;
  COLORREF bk = 0xFFFFFF;
  int bk_mode = 2;  // OPAQUE
  bool paint = false;  // from BeginPaint
};

struct State {
  std::mutex mu;                 // guards posted, quit, quit_code, live
  std::condition_variable cv;
  std::deque<MSG> posted;
  bool quit = false;
  int quit_code = 0;
  std::uint64_t post_seq = 0;    // grows with every post and quit request
  std::set<std::uintptr_t> live;

  // Main thread only below.
  bool initialised = false;
  std::optional<bool> forced_headless;
  bool headless = true;
  bool sdl_video = false;
  std::deque<MSG> input;
  std::vector<SDL_Event> injected;  // test events, pumped as SDL's
  std::map<std::uintptr_t, std::unique_ptr<Window>> windows;
  std::vector<std::unique_ptr<Window>> graveyard;  // destroyed, freed at the next pump
  std::map<std::u16string, std::shared_ptr<WindowClass>> classes;  // by lower-case name
  ATOM next_atom = 0xC000;
  std::uintptr_t next_handle = 0x40000010;
  std::uint32_t next_virtual_id = 1;
  std::uint64_t next_order = 1;
  std::vector<Timer> timers;
  std::vector<Display> displays;
  std::vector<testing::VirtualDisplay> virtual_displays;
  std::map<std::uintptr_t, ForeignParent> foreign_parents;
  std::uintptr_t next_foreign = 0x00E00001;
  bool app_active = false;
  bool focus_check = false;
  std::uint64_t focus_lost_ms = 0;  // when no window of ours had the focus any more (SDL ticks)
  HCURSOR cursor = nullptr;
  bool cursor_set = false;
  int show_cursor_count = 0;
  POINT cursor_pos{0, 0};
  DWORD message_time = 0;
  std::vector<testing::MessageBoxRecord> message_boxes;
  std::function<bool(const std::vector<std::string>&)> spawn_hook;
  std::map<std::uintptr_t, std::unique_ptr<DeviceContext>> dcs;
  std::uintptr_t next_dc = 0x00D00010;
  std::uint8_t keys[256] = {};   // virtual-key states: bit 7 down, bit 0 toggled
};

State& S();
// Brings up the layer once: headless or SDL video, the displays, the signal handlers.
void EnsureInit();
Window* Find(HWND hwnd);
// Takes the frame a virtual window shows from its presenter, when it is read from one.
void ReadWindowFrame(Window& w);
bool IsOurs(HWND hwnd);
void RefreshDisplays();
// The window's rectangle in screen coordinates.
RECT ScreenRect(const Window& w);
// Shows the canvas (after painting) unless a device presents into the window.
void ShowCanvas(Window& w);
void FreeGraveyard();
// Allocates the canvas of the window's client size when missing.
void EnsureCanvas(Window& w);
// Sends a message to a window procedure (main thread).
LRESULT Send(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// Adds a rectangle (client coordinates, clipped to the client area) to the update region.
void AddUpdate(Window& w, const RECT& r);
// Splits `a` minus `b` into at most four rectangles appended to out.
void SubtractRect(const RECT& a, const RECT& b, std::vector<RECT>* out);
// Presents a canvas on an SDL window through a small GL context of the layer's own.
void PresentCanvasGl(Window& w);
void ReleasePainter();
// The thread that brought the layer up.
bool OnMainThread();
// The thread id of the thread that brought the layer up (0 before).
DWORD MainThreadId();
// Handles a termination request on the main thread (the handler, once per signal).
void CheckTermination();
void RaiseTerminationSignal();
// True when `child` is a descendant of `parent`.
bool IsDescendant(HWND parent, HWND child);
// Destroys the windows that were children of foreign parents now gone (at a pump).
void ReapForeignChildren();
// Translates an SDL event into queued messages (and updates focus, regions and sizes).
void TranslateSdlEvent(const SDL_Event& e, std::vector<MSG>* out);
void CheckActivation(std::vector<MSG>* out);
Window* FindByWindowId(std::uint32_t id);
void ApplyCursor();
void InstallSignalHandlers();
void ResetGdi();
void DestroyAllSilently();
void ResetDisplays();
// X11 (with a display). Our own X error handler: errors are logged (the first few) and the
// program goes on, since windows can be destroyed behind SDL's back.
void X11InstallErrorHandler();
// Embedding of a preview window in a foreign parent.
bool X11EmbedSupported();
bool X11ParentClientSize(std::uintptr_t xid, int* w, int* h);
// Reparents the window's X window into the foreign parent (unmapped) and watches the parent.
bool X11Embed(Window& w, std::uintptr_t xid);
// Maps or unmaps an embedded window. A map waits a bounded time for the parent to let it
// happen; false when it did not (the window stays unmapped until its parent maps it).
bool X11ShowEmbedded(Window& w, bool show);
// Watches the window's own X window for its destruction by another client.
void X11WatchWindow(Window& w);
// True when the window's X window, or its foreign parent, was destroyed.
bool X11WindowGone(const Window& w);
// Shows the window's canvas on its X window without GL (when no GL context can be had).
bool X11PutCanvas(Window& w);
// A frame shown without GL: the pixels of an image of the window's size to write the frame
// into (blue lowest, top row first, *pitch bytes a row), then shown; null when the window
// cannot take frames so (not X11, another pixel layout, another size).
void* X11BeginFrame(Window& w, int width, int height, int* pitch);
bool X11EndFrame(Window& w);
// Stops watching (and lets go of the frame image) before the SDL window is destroyed.
void X11Forget(Window& w);
// The watched X windows (foreign parents and our own) destroyed since the last call.
std::vector<std::uintptr_t> X11TakeDestroyed();

}  // namespace platform::win32
