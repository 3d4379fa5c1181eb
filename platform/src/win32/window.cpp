// Window classes and windows: creation, destruction, geometry, visibility, text and longs.
#include <algorithm>
#include <cstring>

#include "crt/wstr.h"
#include "internal.h"
#include "win32/window_backend.h"
#include "win32/window_gl_format.h"

namespace platform::win32 {
namespace {

// Class names match without regard to ASCII case, so the map is keyed by the lower-cased name. The
// name must be a real string; callers rule out null and atoms first.
std::u16string ClassKey(LPCWSTR name) { return crt::AsciiToLower(std::u16string_view(name, crt::WcsLen(name))); }

std::shared_ptr<WindowClass> FindClass(LPCWSTR name) {
  State& s = S();
  if (!name) return nullptr;
  // A class may also be named by its atom, a small integer carried in the pointer, which must not
  // be read as a string. The map is keyed by name, so atoms need a linear search.
  if (IS_INTRESOURCE(name)) {
    auto atom = static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name));
    for (auto& [k, c] : s.classes)
      if (c->atom == atom) return c;
    return nullptr;
  }
  auto it = s.classes.find(ClassKey(name));
  return it == s.classes.end() ? nullptr : it->second;
}

bool IsForeignParent(HWND h, int* w, int* hgt) {
  EnsureInit();
  State& s = S();
  auto v = reinterpret_cast<std::uintptr_t>(h);
  // Registered parents are looked up before X is asked. One marked destroyed is refused at once,
  // even while its entry waits for ReapForeignChildren.
  auto it = s.foreign_parents.find(v);
  if (it != s.foreign_parents.end()) {
    if (it->second.destroyed) return false;
    if (w) *w = it->second.w;
    if (hgt) *hgt = it->second.h;
    return true;
  }
  // Only a live SDL video layer can have real foreign windows; our own handles and null never
  // reach the X query. When the answer is false, the outputs stay untouched.
  if (!s.sdl_video || IsOurs(h) || v == 0) return false;
  int pw = 0, ph = 0;
  if (!X11ParentClientSize(v, &pw, &ph)) return false;
  if (w) *w = pw;
  if (hgt) *hgt = ph;
  return true;
}

// The SDL position of desktop coordinates (the primary display is the origin).
void DesktopToSdl(int* x, int* y) {
  State& s = S();
  // Undoes the shift of MovePrimaryToOrigin: with the primary at SDL position (1920, 0), desktop
  // (100, 50) becomes (2020, 50). If the bounds cannot be read, the point stays as it is.
  if (!s.displays.empty() && s.displays[0].sdl_index >= 0) {
    SDL_Rect b;
    if (SDL_GetDisplayBounds(s.displays[0].sdl_index, &b) == 0) {
      *x += b.x;
      *y += b.y;
    }
  }
}

// A full-screen popup: a popup whose rectangle is exactly one display's.
int CoveredDisplay(const Window& w) {
  if (!(w.style & WS_POPUP) || (w.style & WS_CHILD)) return -1;
  const auto& d = S().displays;
  for (std::size_t i = 0; i < d.size(); ++i) {
    const RECT& r = d[i].rect;
    // All four edges must match; a popup one pixel short is treated as an ordinary window.
    if (r.left == w.rect.left && r.top == w.rect.top && r.right == w.rect.right && r.bottom == w.rect.bottom)
      return static_cast<int>(i);
  }
  return -1;
}

void SyncSdlGeometry(Window& w) {
  if (!w.sdl || (w.style & WS_CHILD)) return;
  int covered = CoveredDisplay(w);
  if (covered >= 0) {
    // Full screen is left first so that the new position and size take hold. SDL's desktop full
    // screen fills the display the window is on, so the window has to be moved there before the
    // mode is switched on again.
    SDL_SetWindowFullscreen(w.sdl, 0);
    int x = w.rect.left, y = w.rect.top;
    DesktopToSdl(&x, &y);
    SDL_SetWindowPosition(w.sdl, x, y);
    SDL_SetWindowSize(w.sdl, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top);
    SDL_SetWindowFullscreen(w.sdl, SDL_WINDOW_FULLSCREEN_DESKTOP);
    return;
  }
  if (SDL_GetWindowFlags(w.sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP) SDL_SetWindowFullscreen(w.sdl, 0);
  int x = w.rect.left, y = w.rect.top;
  DesktopToSdl(&x, &y);
  SDL_SetWindowPosition(w.sdl, x, y);
  // SDL wants at least one pixel each way, while w.rect may keep a width or height of zero.
  SDL_SetWindowSize(w.sdl, std::max<LONG>(1, w.rect.right - w.rect.left), std::max<LONG>(1, w.rect.bottom - w.rect.top));
}

void Activate(Window& w) {
  State& s = S();
  if (w.style & WS_CHILD) return;
  HWND previous = nullptr;
  // Focus flags are settled for all windows before any message goes out, so a procedure that looks
  // at them finds the new state.
  for (auto& [k, o] : s.windows) {
    if (o->has_focus && o.get() != &w) previous = o->handle;
    o->has_focus = false;
  }
  w.has_focus = true;
  // Only handles are used from here on, since a procedure may destroy either window; Send looks
  // each one up again and does nothing for one that is gone.
  HWND h = w.handle;
  if (!s.app_active) {
    s.app_active = true;
    Send(h, WM_ACTIVATEAPP, TRUE, 0);
  }
  if (previous) Send(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(h), 0);
  Send(h, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(previous));
  Send(h, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
}

void SetVisible(HWND h, bool show) {
  Window* w = Find(h);
  // No change of state means no messages, and a message-only window is never shown.
  if (!w || w->visible == show || w->message_only) return;
  Send(h, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
  // WM_SHOWWINDOW goes out before the state changes, and its handler may destroy the window, hence
  // the second lookup.
  w = Find(h);
  if (!w) return;
  w->visible = show;
  if (show) w->style |= WS_VISIBLE; else w->style &= ~WS_VISIBLE;
  if (w->sdl && w->x11_embed) {
    X11ShowEmbedded(*w, show);  // never blocks on a parent that holds the map back
  } else if (w->sdl) {
    if (show) SDL_ShowWindow(w->sdl); else SDL_HideWindow(w->sdl);
  }
  if (show) {
    // Showing invalidates the whole client area, in client coordinates: a 640 by 480 window gets
    // (0, 0, 640, 480).
    RECT all{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    AddUpdate(*w, all);
    w->erase = true;
    // A window without an SDL window gets no focus events from SDL, so it is activated here;
    // Activate ignores children.
    if (S().headless || !w->sdl) Activate(*w);
  }
}

void Cleanup(HWND h) {
  State& s = S();
  auto it = s.windows.find(reinterpret_cast<std::uintptr_t>(h));
  if (it == s.windows.end()) return;
  Window& w = *it->second;
  s.timers.erase(std::remove_if(s.timers.begin(), s.timers.end(), [&](const Timer& t) { return t.hwnd == h; }),
                 s.timers.end());
  {
    // The live set is changed under the mutex, unlike s.windows, which this code uses without it.
    std::lock_guard<std::mutex> lock(s.mu);
    s.live.erase(reinterpret_cast<std::uintptr_t>(h));
  }
  for (auto dc = s.dcs.begin(); dc != s.dcs.end();) {
    if (dc->second->hwnd == h) dc = s.dcs.erase(dc); else ++dc;
  }
  X11Forget(w);
  if (w.sdl) SDL_DestroyWindow(w.sdl);
  w.sdl = nullptr;
  w.canvas = Canvas{};
  w.frame = Canvas{};
  w.update.clear();
  // The record moves to the graveyard instead of being freed, so a Window pointer still held
  // further up the call stack, as in a procedure that destroys its own window, does not dangle at
  // once. SDL window and pixels are released already.
  s.graveyard.push_back(std::move(it->second));
  s.windows.erase(it);
}

void DestroyTree(HWND h) {
  State& s = S();
  Window* w = Find(h);
  if (!w) return;
  // Set before the first message, so a DestroyWindow call from a handler returns without starting
  // a second teardown.
  w->destroying = true;
  // An embedded one may be dead already, and one destroyed by another client is.
  if (w->sdl && !w->x11_embed && !X11WindowGone(*w)) SDL_HideWindow(w->sdl);
  Send(h, WM_DESTROY, 0, 0);
  // Handles are collected first because destroying a child erases from s.windows, which would
  // break the loop over it.
  std::vector<HWND> children;
  for (auto& [k, o] : s.windows)
    if (o->parent == h && !o->foreign_parent && (o->style & WS_CHILD) && !o->destroying) children.push_back(o->handle);
  // The order is WM_DESTROY for the parent, then each child's whole teardown, then WM_NCDESTROY
  // for the parent. Children can therefore still find their parent while they end.
  for (HWND c : children) DestroyTree(c);
  Send(h, WM_NCDESTROY, 0, 0);
  Cleanup(h);
}

}  // namespace

// Keeps the overlap at the top left and fills the rest with 0xFF000000. From 3x2 to 2x3, the left
// two pixels of both rows survive and the third row is fill. The old w and h must stay until the
// copy is done, as they index the old pixels.
void Canvas::Resize(int nw, int nh) {
  nw = std::max(0, nw);
  nh = std::max(0, nh);
  if (nw == w && nh == h) return;
  std::vector<std::uint32_t> n(static_cast<std::size_t>(nw) * nh, 0xFF000000u);
  for (int y = 0; y < std::min(h, nh); ++y)
    for (int x = 0; x < std::min(w, nw); ++x) n[static_cast<std::size_t>(y) * nw + x] = px[static_cast<std::size_t>(y) * w + x];
  w = nw;
  h = nh;
  px.swap(n);
}

// The canvas has the size of the whole window rectangle, since windows here have no frame of their
// own.
void EnsureCanvas(Window& w) {
  int cw = w.rect.right - w.rect.left, ch = w.rect.bottom - w.rect.top;
  w.canvas.Resize(cw, ch);
}

// Returns a borrowed pointer, null for an unknown or destroyed handle. Any Send may destroy the
// window, so look it up again afterwards rather than keep the pointer.
Window* Find(HWND hwnd) {
  auto& ws = S().windows;
  auto it = ws.find(reinterpret_cast<std::uintptr_t>(hwnd));
  return it == ws.end() ? nullptr : it->second.get();
}

bool IsOurs(HWND hwnd) { return Find(hwnd) != nullptr; }

// Ids are SDL's for windows with an SDL window; the others carry numbers from 0x10000000 up, given
// in CreateWindowExW.
Window* FindByWindowId(std::uint32_t id) {
  for (auto& [k, w] : S().windows)
    if (w->window_id == id) return w.get();
  return nullptr;
}

// Climbs the parent links and stops at the first window that is not a child or has a foreign
// parent. The cap of 64 levels keeps a loop in the links from hanging it; anything deeper counts
// as unrelated.
bool IsDescendant(HWND parent, HWND child) {
  for (int depth = 0; depth < 64; ++depth) {
    Window* w = Find(child);
    if (!w || !(w->style & WS_CHILD) || w->foreign_parent) return false;
    if (w->parent == parent) return true;
    child = w->parent;
  }
  return false;
}

// A child's rectangle is relative to its parent, so origins add up on the way to the top: a window
// at (100, 100), a child at (10, 20) and its child at (5, 5) give (115, 125). Under a foreign
// parent the rectangle stays relative to that parent.
RECT ScreenRect(const Window& w) {
  RECT r = w.rect;
  if ((w.style & WS_CHILD) && !w.foreign_parent) {
    if (Window* p = Find(w.parent)) {
      RECT pr = ScreenRect(*p);
      OffsetRect(&r, pr.left, pr.top);
    }
  }
  return r;
}

// Calls the procedure directly, on the caller's thread. The pointer is copied first, as the
// handler may replace it or destroy the window. Zero is also the answer for an unknown window, so
// a caller cannot tell the two apart.
LRESULT Send(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = Find(hwnd);
  if (!w || !w->proc) return 0;
  WNDPROC proc = w->proc;
  return proc(hwnd, msg, wp, lp);
}

// Unlike DestroyWindow, this runs no window procedure, so no code of the windows' users sees the
// teardown.
void DestroyAllSilently() {
  State& s = S();
  for (auto& [k, w] : s.windows) {
    X11Forget(*w);
    if (w->sdl) SDL_DestroyWindow(w->sdl);
    w->sdl = nullptr;
  }
  s.windows.clear();
  s.graveyard.clear();
  s.dcs.clear();
  std::lock_guard<std::mutex> lock(s.mu);
  s.live.clear();
}

void FreeGraveyard() {
  // Destroyed windows keep their (small) records until the layer is reset, so that a handle
  // never names a new window while an old caller still holds it; their pixels are gone already.
  auto& g = S().graveyard;
  // The oldest records are at the front: on reaching 4097, the first 2048 go and 2049 stay.
  if (g.size() > 4096) g.erase(g.begin(), g.begin() + 2048);
}

void ReapForeignChildren() {
  State& s = S();
  // Two sources feed one list: windows X reported as destroyed, and registered parents marked by
  // DestroyForeignParent.
  std::vector<std::uintptr_t> gone = X11TakeDestroyed();
  for (auto& [id, fp] : s.foreign_parents)
    if (fp.destroyed) gone.push_back(id);
  for (auto id : gone) s.foreign_parents.erase(id);
  // The children of foreign parents that are gone, and windows of ours whose X window another
  // client destroyed: each ends as a window destroyed here (WM_DESTROY), as when it is closed.
  for (auto id : gone) {
    std::vector<HWND> ended;
    for (auto& [k, w] : s.windows) {
      if (w->foreign_parent && reinterpret_cast<std::uintptr_t>(w->parent) == id) ended.push_back(w->handle);
      if (w->x11_window == id) ended.push_back(w->handle);
    }
    // Runs on collected handles, because DestroyWindow erases from s.windows. A handle that went
    // with an earlier one is simply not found.
    for (HWND c : ended) DestroyWindow(c);
  }
}

}  // namespace platform::win32

using namespace platform::win32;

ATOM RegisterClassW(const WNDCLASSW* wc) {
  if (!wc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) || !wc->lpfnWndProc) return 0;
  State& s = S();
  std::u16string key = ClassKey(wc->lpszClassName);
  // A name already taken, in whatever case, is refused with 0, and the first registration stays.
  if (key.empty() || s.classes.count(key)) return 0;
  auto c = std::make_shared<WindowClass>();
  c->name = std::u16string(wc->lpszClassName, crt::WcsLen(wc->lpszClassName));
  c->wc = *wc;
  c->wc.lpszClassName = nullptr;  // the caller's string need not outlive the call
  c->wc.lpszMenuName = nullptr;
  c->atom = s.next_atom++;
  s.classes[key] = c;
  return c->atom;
}

BOOL UnregisterClassW(LPCWSTR class_name, HINSTANCE) {
  auto c = FindClass(class_name);
  if (!c) return FALSE;
  // A class in use cannot go. Destroyed windows no longer count, since Cleanup takes them out of
  // s.windows; their records share ownership of the class.
  for (auto& [k, w] : S().windows)
    if (w->cls == c) return FALSE;
  // The key comes from the stored name, since class_name may be an atom.
  S().classes.erase(crt::AsciiToLower(c->name));
  return TRUE;
}

// Checks class and parent, builds the record, adds an SDL window where one is needed, registers
// the handle, then sends WM_NCCREATE, WM_CREATE, WM_SIZE and WM_MOVE before showing the window.
// Handlers can destroy it at each step, so the handle is checked again on the way and null is
// returned if it is gone.
HWND CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR window_name, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  EnsureInit();
  State& s = S();
  auto cls = FindClass(class_name);
  if (!cls) return nullptr;
  bool message_only = parent == HWND_MESSAGE;
  // With parent and child style removed, the code below treats it as top-level; the message_only
  // flag keeps it from getting an SDL window.
  if (message_only) {
    parent = nullptr;
    style &= ~WS_CHILD;
  }
  bool child = (style & WS_CHILD) != 0;
  bool foreign = false;
  int fw = 0, fh = 0;
  if (child) {
    if (!parent) return nullptr;
    if (!IsOurs(parent)) {
      if (!IsForeignParent(parent, &fw, &fh)) return nullptr;
      foreign = true;
    }
  }
  // The default in x also replaces y, and the default in width also replaces height, whatever the
  // caller passed there.
  if (x == CW_USEDEFAULT) {
    x = child ? 0 : 100;
    y = child ? 0 : 100;
  }
  if (width == CW_USEDEFAULT) {
    width = 640;
    height = 480;
  }
  width = std::max(0, width);
  height = std::max(0, height);

  auto w = std::make_unique<Window>();
  HWND h = reinterpret_cast<HWND>(s.next_handle);
  // Handles only go up, so one that was destroyed never names a later window.
  s.next_handle += 4;
  w->handle = h;
  w->cls = cls;
  w->proc = cls->wc.lpfnWndProc;
  // WS_VISIBLE is held back until SetVisible at the end, so the creation messages reach a window
  // that is still hidden.
  w->style = style & ~WS_VISIBLE;
  w->ex_style = ex_style;
  w->parent = child ? parent : nullptr;
  w->foreign_parent = foreign;
  w->message_only = message_only;
  // For a window that is not a child, the parent argument means its owner. It is kept only if it
  // is one of ours; DestroyWindow later takes owned windows down with it.
  w->owner = child ? nullptr : (IsOurs(parent) ? parent : nullptr);
  w->rect = RECT{x, y, x + width, y + height};
  if (window_name) w->text.assign(window_name, crt::WcsLen(window_name));
  w->instance = instance;
  w->order = s.next_order++;
  w->window_id = 0x10000000u + s.next_virtual_id++;

  // Top-level windows and children of foreign parents get an SDL window. Children of our own
  // windows do not.
  if (s.sdl_video && (!child || foreign) && !message_only) {
    // SDL reads the GL attributes when it creates the window, so they must be set before.
    platform::SetWindowGlFormat();
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    if (!(style & WS_CAPTION) || child) flags |= SDL_WINDOW_BORDERLESS;
    if (ex_style & WS_EX_TOPMOST) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    if (ex_style & WS_EX_TOOLWINDOW) flags |= SDL_WINDOW_SKIP_TASKBAR;
    int sx = x, sy = y;
    if (child) sx = sy = 0; else DesktopToSdl(&sx, &sy);
    std::string title = crt::Utf8FromUtf16(w->text);
    w->sdl = SDL_CreateWindow(title.c_str(), sx, sy, std::max(1, width), std::max(1, height), flags);
    if (!w->sdl) return nullptr;
    w->window_id = SDL_GetWindowID(w->sdl);
    // The record is not registered yet, so Cleanup cannot release the SDL window; it is destroyed
    // by hand here. No message has been sent at this point.
    if (foreign && !X11Embed(*w, reinterpret_cast<std::uintptr_t>(parent))) {
      SDL_DestroyWindow(w->sdl);
      return nullptr;
    }
    X11WatchWindow(*w);
  }
  Window* raw = w.get();
  // Registration must come before the first message: Send finds the window by handle, and its 0
  // for an unknown one would read as a refused WM_NCCREATE.
  s.windows[reinterpret_cast<std::uintptr_t>(h)] = std::move(w);
  {
    std::lock_guard<std::mutex> lock(s.mu);
    s.live.insert(reinterpret_cast<std::uintptr_t>(h));
  }
  if (raw->sdl) SyncSdlGeometry(*raw);

  CREATESTRUCTW cs{};
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.cx = width;
  cs.cy = height;
  cs.x = x;
  cs.y = y;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = window_name;
  cs.lpszClass = class_name;
  cs.dwExStyle = ex_style;
  // A refusal here ends with WM_NCDESTROY alone, whereas -1 from WM_CREATE goes through
  // DestroyWindow and so sends WM_DESTROY too.
  if (!Send(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    Send(h, WM_NCDESTROY, 0, 0);
    Cleanup(h);
    return nullptr;
  }
  if (!Find(h)) return nullptr;
  if (Send(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(h);
    return nullptr;
  }
  if (!Find(h)) return nullptr;
  // Size and position travel as two 16-bit halves, width or x in the low one: 640 by 480 becomes
  // 0x01E00280.
  Send(h, WM_SIZE, 0, MAKELPARAM(static_cast<WORD>(width), static_cast<WORD>(height)));
  Send(h, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
  if ((style & WS_VISIBLE) && Find(h)) SetVisible(h, true);
  return Find(h) ? h : nullptr;
}

BOOL DestroyWindow(HWND hwnd) {
  State& s = S();
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  // A teardown already under way counts as success, which also stops handlers from recursing.
  if (w->destroying) return TRUE;
  std::vector<HWND> owned;
  for (auto& [k, o] : s.windows)
    if (o->owner == hwnd && !o->destroying) owned.push_back(o->handle);
  // Owned windows go before their owner, each through DestroyWindow so that windows they own
  // follow as well.
  for (HWND o : owned) DestroyWindow(o);
  DestroyTree(hwnd);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  if (IsOurs(hwnd)) return TRUE;
  return IsForeignParent(hwnd, nullptr, nullptr) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
  // A window is visible only if all its ancestors of ours are too. The walk ends at a top-level
  // window or a foreign parent, and gives up after 64 levels.
  for (int depth = 0; depth < 64; ++depth) {
    Window* w = Find(hwnd);
    if (!w || !w->visible) return FALSE;
    if (!(w->style & WS_CHILD) || w->foreign_parent) return TRUE;
    hwnd = w->parent;
  }
  return FALSE;
}

HWND GetParent(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w) return nullptr;
  return (w->style & WS_CHILD) ? w->parent : w->owner;
}

// Windows here have no frame, so client and window rectangles have the same size and the rectangle
// is left as it is.
BOOL AdjustWindowRect(RECT* rect, DWORD, BOOL) { return rect ? TRUE : FALSE; }
BOOL AdjustWindowRectEx(RECT* rect, DWORD, BOOL, DWORD) { return rect ? TRUE : FALSE; }

namespace {
// A rectangle of one of our windows, taken by `of`; of a foreign parent window, its size at
// the origin.
template <class Of>
BOOL RectOfWindow(HWND hwnd, RECT* rect, Of of) {
  if (!rect) return FALSE;
  if (Window* w = Find(hwnd)) {
    *rect = of(*w);
    return TRUE;
  }
  int fw = 0, fh = 0;
  // A foreign window's position is not known here, so both rectangle queries report it at the
  // origin.
  if (IsForeignParent(hwnd, &fw, &fh)) {
    *rect = RECT{0, 0, fw, fh};
    return TRUE;
  }
  return FALSE;
}
}  // namespace

BOOL GetClientRect(HWND hwnd, RECT* rect) {
  return RectOfWindow(hwnd, rect, [](const Window& w) {
    return RECT{0, 0, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top};
  });
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  return RectOfWindow(hwnd, rect, [](const Window& w) { return ScreenRect(w); });
}

BOOL ClientToScreen(HWND hwnd, POINT* point) {
  Window* w = Find(hwnd);
  if (!w || !point) return FALSE;
  RECT r = ScreenRect(*w);
  point->x += r.left;
  point->y += r.top;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point) {
  Window* w = Find(hwnd);
  if (!w || !point) return FALSE;
  RECT r = ScreenRect(*w);
  point->x -= r.left;
  point->y -= r.top;
  return TRUE;
}

// A null window stands for the screen. From a window at (100, 100) to one at (30, 40), each point
// moves by (70, 60), and that offset is returned packed in two 16-bit halves. An unknown window
// gives 0, as does a zero offset.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
  LONG fx = 0, fy = 0, tx = 0, ty = 0;
  if (from) {
    Window* w = Find(from);
    if (!w) return 0;
    RECT r = ScreenRect(*w);
    fx = r.left;
    fy = r.top;
  }
  if (to) {
    Window* w = Find(to);
    if (!w) return 0;
    RECT r = ScreenRect(*w);
    tx = r.left;
    ty = r.top;
  }
  LONG dx = fx - tx, dy = fy - ty;
  for (UINT i = 0; points && i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  return static_cast<int>(MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy)));
}

BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  // Of the stacking order only the topmost state is kept; other values of insert_after change
  // nothing.
  if (!(flags & SWP_NOZORDER)) {
    if (insert_after == HWND_TOPMOST) w->ex_style |= WS_EX_TOPMOST;
    if (insert_after == HWND_NOTOPMOST) w->ex_style &= ~WS_EX_TOPMOST;
    if (w->sdl && (insert_after == HWND_TOPMOST || insert_after == HWND_NOTOPMOST))
      SDL_SetWindowAlwaysOnTop(w->sdl, (w->ex_style & WS_EX_TOPMOST) ? SDL_TRUE : SDL_FALSE);
  }
  RECT old = w->rect;
  RECT r = old;
  // Moving keeps the size, and the size below is measured from the new corner, so the two flags
  // work independently.
  if (!(flags & SWP_NOMOVE)) OffsetRect(&r, x - r.left, y - r.top);
  if (!(flags & SWP_NOSIZE)) {
    r.right = r.left + std::max(0, cx);
    r.bottom = r.top + std::max(0, cy);
  }
  // Stored before the sync and the messages, because SyncSdlGeometry and handlers read the
  // rectangle from the window.
  w->rect = r;
  bool moved = r.left != old.left || r.top != old.top;
  bool sized = (r.right - r.left) != (old.right - old.left) || (r.bottom - r.top) != (old.bottom - old.top);
  if ((moved || sized) && w->sdl) SyncSdlGeometry(*w);
  if (sized) {
    // An unused canvas stays empty. Old update areas are dropped, as the whole new client area is
    // marked below.
    if (!w->canvas.px.empty()) EnsureCanvas(*w);
    w->update.clear();
    AddUpdate(*w, RECT{0, 0, r.right - r.left, r.bottom - r.top});
    w->erase = true;
    Send(hwnd, WM_SIZE, 0, MAKELPARAM(static_cast<WORD>(r.right - r.left), static_cast<WORD>(r.bottom - r.top)));
  }
  // The WM_SIZE handler may have destroyed the window, so it is looked up before the move is
  // reported; SetVisible does its own lookup.
  if (moved && Find(hwnd)) Send(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(r.left), static_cast<WORD>(r.top)));
  if (flags & SWP_SHOWWINDOW) SetVisible(hwnd, true);
  if (flags & SWP_HIDEWINDOW) SetVisible(hwnd, false);
  return TRUE;
}

BOOL ShowWindow(HWND hwnd, int cmd) {
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  // Read before anything changes, since the result is the earlier visibility, not success.
  BOOL was = w->visible ? TRUE : FALSE;
  if (cmd == SW_HIDE) {
    SetVisible(hwnd, false);
    return was;
  }
  if (cmd == SW_MAXIMIZE && !(w->style & WS_CHILD)) {
    HMONITOR m = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST);
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    if (GetMonitorInfoW(m, &mi)) {
      const RECT& r = mi.rcMonitor;
      // Maximizing is a plain move to the monitor's rectangle, done before showing so that the
      // window appears at its final size.
      SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER);
    }
  }
  if (cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED) {
    if (Find(hwnd) && Find(hwnd)->sdl) SDL_MinimizeWindow(Find(hwnd)->sdl);
  }
  SetVisible(hwnd, true);
  return was;
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
  if (!Find(hwnd)) return FALSE;
  // Text goes through the window procedure, so a class can handle it in its own way; the two
  // getters below do the same.
  return Send(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowTextW(HWND hwnd, LPWSTR text, int cch) {
  if (!Find(hwnd) || !text || cch <= 0) return 0;
  return static_cast<int>(Send(hwnd, WM_GETTEXT, static_cast<WPARAM>(cch), reinterpret_cast<LPARAM>(text)));
}

int GetWindowTextLengthW(HWND hwnd) {
  if (!Find(hwnd)) return 0;
  return static_cast<int>(Send(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
  Window* w = Find(hwnd);
  if (!w) return 0;
  switch (index) {
    // The visible flag is the one source for WS_VISIBLE. Setting the style strips that bit, so
    // showing and hiding stay with SetVisible and its messages.
    case GWL_STYLE: return static_cast<LONG_PTR>(w->style | (w->visible ? WS_VISIBLE : 0));
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->ex_style);
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_USERDATA: return w->userdata;
    default: return 0;
  }
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  Window* w = Find(hwnd);
  if (!w) return 0;
  LONG_PTR old = GetWindowLongPtrW(hwnd, index);
  switch (index) {
    case GWL_STYLE: w->style = static_cast<DWORD>(value) & ~WS_VISIBLE; break;
    case GWL_EXSTYLE: w->ex_style = static_cast<DWORD>(value); break;
    // Takes effect with the next Send. The old procedure is returned, so a replacement can pass
    // messages on to it.
    case GWLP_WNDPROC: w->proc = reinterpret_cast<WNDPROC>(value); break;
    case GWLP_HINSTANCE: w->instance = reinterpret_cast<HINSTANCE>(value); break;
    case GWLP_USERDATA: w->userdata = value; break;
    default: return 0;
  }
  return old;
}

namespace platform {

SDL_Window* SdlWindowOf(HWND hwnd) {
  Window* w = Find(hwnd);
  return w ? w->sdl : nullptr;
}

bool IsVirtualWindow(HWND hwnd) {
  Window* w = Find(hwnd);
  // True for any window of ours without an SDL window: headless, message-only, or a child of
  // another of our windows.
  return w && !w->sdl;
}

void SetDevicePresenting(HWND hwnd, bool presenting) {
  if (Window* w = Find(hwnd)) w->device_presenting = presenting;
}

void* BeginWindowFrame(HWND hwnd, int w, int h, int* pitch) {
  Window* win = Find(hwnd);
  // Frames take one of two ways: windows with an SDL window go through X11 here, and the others
  // keep theirs in memory through SetWindowFrame or SetWindowFrameSource.
  if (!win || !win->sdl || !pitch) return nullptr;
  return X11BeginFrame(*win, w, h, pitch);
}

bool EndWindowFrame(HWND hwnd) {
  Window* win = Find(hwnd);
  return win && win->sdl && X11EndFrame(*win);
}

void SetWindowFrame(HWND hwnd, int w, int h, const void* rgba) {
  Window* win = Find(hwnd);
  if (!win || win->sdl || w <= 0 || h <= 0 || !rgba) return;
  win->frame.w = w;
  win->frame.h = h;
  win->frame.px.resize(static_cast<std::size_t>(w) * h);
  // The source must hold w * h * 4 bytes with no gap between rows: 1,228,800 for 640 by 480.
  std::memcpy(win->frame.px.data(), rgba, win->frame.px.size() * 4);
  win->frame_shown = true;
  // Detaches the reader, so that a later ReadWindowFrame does not overwrite the frame just stored.
  win->frame_reader = nullptr;
  win->frame_presenter = nullptr;
}

void SetWindowFrameSource(HWND hwnd, WindowFrameReader read, void* presenter) {
  Window* win = Find(hwnd);
  if (!win || win->sdl || !read) return;
  // Nothing is copied yet: ReadWindowFrame fetches the pixels when they are wanted. The presenter
  // must therefore stay usable until it is replaced or KeepWindowFrames lets go of it.
  win->frame_reader = read;
  win->frame_presenter = presenter;
  win->frame_shown = true;
}

void win32::ReadWindowFrame(Window& w) {
  if (!w.frame_reader) return;
  int fw = 0, fh = 0;
  std::vector<std::uint8_t> rgba;
  // A failed read, an empty size or too short a buffer leaves the previous frame in place. The
  // casts come before the product so that large sizes do not overflow int.
  if (w.frame_reader(w.frame_presenter, &fw, &fh, &rgba) && fw > 0 && fh > 0 &&
      rgba.size() >= static_cast<std::size_t>(fw) * static_cast<std::size_t>(fh) * 4) {
    w.frame.w = fw;
    w.frame.h = fh;
    w.frame.px.resize(static_cast<std::size_t>(fw) * fh);
    std::memcpy(w.frame.px.data(), rgba.data(), w.frame.px.size() * 4);
  }
}

void KeepWindowFrames(void* presenter) {
  for (auto& [id, w] : S().windows) {
    if (!w || w->frame_reader == nullptr || w->frame_presenter != presenter) continue;
    // Fetches the last picture while the presenter can still give it, then drops both pointers.
    // Call it before the presenter goes away; its windows keep their frames.
    ReadWindowFrame(*w);
    w->frame_reader = nullptr;
    w->frame_presenter = nullptr;
  }
}

namespace testing {

HWND CreateForeignParent(int width, int height) {
  EnsureInit();
  State& s = S();
  std::uintptr_t id = s.next_foreign++;
  s.foreign_parents[id] = ForeignParent{std::max(0, width), std::max(0, height), false};
  return reinterpret_cast<HWND>(id);
}

void DestroyForeignParent(HWND parent) {
  auto it = S().foreign_parents.find(reinterpret_cast<std::uintptr_t>(parent));
  // Only marks the entry. IsForeignParent refuses it from now on, and ReapForeignChildren later
  // destroys its children and removes it.
  if (it != S().foreign_parents.end()) it->second.destroyed = true;
}

}  // namespace testing
}  // namespace platform
