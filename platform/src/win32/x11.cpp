// Embedding a preview window in a foreign X11 window: the child SDL window is reparented into
// the parent, and the parent's destruction is watched on a connection of our own.
#include "internal.h"

#if defined(ORVALIS_HAVE_X11)
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstring>

namespace platform::win32 {
namespace {

::Display* g_dpy = nullptr;
bool g_dpy_tried = false;
bool g_x_error = false;
std::vector<std::uintptr_t> g_watched;
std::vector<std::uintptr_t> g_dead;  // watched parents that were destroyed

int OnXError(::Display*, XErrorEvent*) {
  g_x_error = true;
  return 0;
}

// Windows embedded in a foreign parent die with it, behind SDL's back: errors about them (or
// about the parents) are dropped instead of ending the process; others go to the handler before.
std::vector<unsigned long> g_embed_ids;
XErrorHandler g_previous = nullptr;
bool g_persistent = false;

int OnXErrorEmbedded(::Display* d, XErrorEvent* e) {
  if (std::find(g_embed_ids.begin(), g_embed_ids.end(), e->resourceid) != g_embed_ids.end()) return 0;
  return g_previous ? g_previous(d, e) : 0;
}

void InstallPersistentHandler() {
  if (g_persistent) return;
  g_persistent = true;
  g_previous = XSetErrorHandler(OnXErrorEmbedded);
}

::Display* Dpy() {
  if (!g_dpy_tried) {
    g_dpy_tried = true;
    const char* name = SDL_getenv("DISPLAY");
    if (name && *name) g_dpy = XOpenDisplay(nullptr);
  }
  return g_dpy;
}

// Runs f with X errors turned into a false result instead of ending the process.
template <typename F>
bool Guarded(::Display* d, F f) {
  XSync(d, False);
  g_x_error = false;
  auto old = XSetErrorHandler(OnXError);
  bool ok = f();
  XSync(d, False);
  XSetErrorHandler(old);
  return ok && !g_x_error;
}

}  // namespace

bool X11EmbedSupported() { return Dpy() != nullptr; }

bool X11ParentClientSize(std::uintptr_t xid, int* w, int* h) {
  ::Display* d = Dpy();
  if (!d || xid == 0 || xid > 0xFFFFFFFFu) return false;
  XWindowAttributes a{};
  bool ok = Guarded(d, [&] { return XGetWindowAttributes(d, static_cast<::Window>(xid), &a) != 0; });
  if (!ok) return false;
  *w = a.width;
  *h = a.height;
  return true;
}

bool X11Embed(Window& w, std::uintptr_t xid) {
  ::Display* d = Dpy();
  if (!d || !w.sdl) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(w.sdl, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  ::Display* sd = info.info.x11.display;
  ::Window child = info.info.x11.window;
  auto parent = static_cast<::Window>(xid);
  InstallPersistentHandler();
  g_embed_ids.push_back(static_cast<unsigned long>(child));
  g_embed_ids.push_back(static_cast<unsigned long>(parent));
  if (g_embed_ids.size() > 4096) g_embed_ids.erase(g_embed_ids.begin(), g_embed_ids.begin() + 2048);
  bool ok = Guarded(sd, [&] {
    XReparentWindow(sd, child, parent, 0, 0);
    XMapWindow(sd, child);
    return true;
  });
  if (!ok) return false;
  Guarded(d, [&] {
    XSelectInput(d, parent, StructureNotifyMask);
    return true;
  });
  XFlush(d);
  g_watched.push_back(xid);
  w.x11_embed = reinterpret_cast<void*>(xid);
  return true;
}

void X11Unembed(Window& w) {
  auto xid = reinterpret_cast<std::uintptr_t>(w.x11_embed);
  g_watched.erase(std::remove(g_watched.begin(), g_watched.end(), xid), g_watched.end());
  w.x11_embed = nullptr;
  if (!w.sdl || std::find(g_dead.begin(), g_dead.end(), xid) == g_dead.end()) return;
  // The X window died with its parent. Destroying the SDL window hides it first, and hiding
  // waits for an unmap notice that will never come: hand SDL that notice ourselves.
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(w.sdl, &info) || info.subsystem != SDL_SYSWM_X11) return;
  XEvent e;
  std::memset(&e, 0, sizeof e);
  e.xunmap.type = UnmapNotify;
  e.xunmap.display = info.info.x11.display;
  e.xunmap.event = info.info.x11.window;
  e.xunmap.window = info.info.x11.window;
  XPutBackEvent(info.info.x11.display, &e);
}

std::vector<std::uintptr_t> X11TakeDestroyedParents() {
  std::vector<std::uintptr_t> gone;
  ::Display* d = g_dpy;
  if (!d || g_watched.empty()) return gone;
  while (XPending(d) > 0) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == DestroyNotify) {
      auto id = static_cast<std::uintptr_t>(e.xdestroywindow.window);
      if (std::find(g_watched.begin(), g_watched.end(), id) != g_watched.end()) {
        gone.push_back(id);
        g_dead.push_back(id);
        if (g_dead.size() > 1024) g_dead.erase(g_dead.begin(), g_dead.begin() + 512);
      }
    }
  }
  return gone;
}

}  // namespace platform::win32

#else

namespace platform::win32 {

bool X11EmbedSupported() { return false; }
bool X11ParentClientSize(std::uintptr_t, int*, int*) { return false; }
bool X11Embed(Window&, std::uintptr_t) { return false; }
void X11Unembed(Window& w) { w.x11_embed = nullptr; }
std::vector<std::uintptr_t> X11TakeDestroyedParents() { return {}; }

}  // namespace platform::win32

#endif
