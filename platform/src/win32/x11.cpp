// The X11 side of the windows: a preview window embedded in a foreign X11 window (the child SDL
// window is reparented into the parent), the destruction of parents and of our own windows by
// other clients, watched on a connection of our own, and an X error handler that logs and goes on.
#include "internal.h"

#if defined(ORVALIS_HAVE_X11)
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform::win32 {
namespace {

::Display* g_dpy = nullptr;
bool g_dpy_tried = false;
bool g_x_error = false;
std::vector<std::uintptr_t> g_watched;  // foreign parents and our own X windows
std::vector<std::uintptr_t> g_dead;     // watched windows that were destroyed

// Windows die behind SDL's back (another client destroys one of ours, or a foreign parent dies
// with our child in it), and the requests SDL, the input extension or GL still make about them
// fail. Xlib's default handler would end the process on the first such error: ours logs the
// first few errors and goes on, the request having simply failed.
int g_logged = 0;
constexpr int kMaxLogged = 16;

int OnXErrorLogAndGoOn(::Display* d, XErrorEvent* e) {
  if (g_logged < kMaxLogged) {
    ++g_logged;
    char text[128] = {};
    XGetErrorText(d, e->error_code, text, sizeof text);
    std::fprintf(stderr, "X error ignored: %s (request %d.%d, resource 0x%lx)%s\n", text, e->request_code,
                 e->minor_code, e->resourceid, g_logged == kMaxLogged ? "; further ones are not shown" : "");
  }
  return 0;
}

void FreeFrame(X11Frame* f);

int OnXError(::Display*, XErrorEvent*) {
  g_x_error = true;
  return 0;
}

::Display* Dpy() {
  if (!g_dpy_tried) {
    g_dpy_tried = true;
    const char* name = SDL_getenv("DISPLAY");
    if (name && *name) g_dpy = XOpenDisplay(nullptr);
  }
  return g_dpy;
}

// Runs f with X errors turned into a false result.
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

// SDL's display and X window of an SDL window on X11.
bool SdlX11(SDL_Window* sdl, ::Display** display, ::Window* window) {
  if (!sdl) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  *display = info.info.x11.display;
  *window = info.info.x11.window;
  return true;
}

bool Contains(const std::vector<std::uintptr_t>& v, std::uintptr_t id) {
  return std::find(v.begin(), v.end(), id) != v.end();
}

void Remember(std::vector<std::uintptr_t>& v, std::uintptr_t id) {
  v.push_back(id);
  if (v.size() > 4096) v.erase(v.begin(), v.begin() + 2048);
}

void Watch(std::uintptr_t id) {
  ::Display* d = Dpy();
  if (!d) return;
  Guarded(d, [&] {
    XSelectInput(d, static_cast<::Window>(id), StructureNotifyMask);
    return true;
  });
  Remember(g_watched, id);
}

// True while an event that `take` wants waits on our connection (it is left there).
bool Pending(::Display* d, Bool (*take)(::Display*, XEvent*, XPointer), XPointer arg) {
  XEvent e;
  struct Probe {
    Bool (*take)(::Display*, XEvent*, XPointer);
    XPointer arg;
    bool seen;
  } probe{take, arg, false};
  XCheckIfEvent(
      d, &e,
      [](::Display* dd, XEvent* ev, XPointer p) -> Bool {
        auto* pr = reinterpret_cast<Probe*>(p);
        if (pr->take(dd, ev, pr->arg)) pr->seen = true;
        return False;
      },
      reinterpret_cast<XPointer>(&probe));
  return probe.seen;
}

Bool IsWatchedDestroy(::Display*, XEvent* e, XPointer) {
  return e->type == DestroyNotify && Contains(g_watched, static_cast<std::uintptr_t>(e->xdestroywindow.window));
}

}  // namespace

void X11InstallErrorHandler() { XSetErrorHandler(OnXErrorLogAndGoOn); }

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

void X11WatchWindow(Window& w) {
  ::Display* sd = nullptr;
  ::Window xw = 0;
  if (!Dpy() || !SdlX11(w.sdl, &sd, &xw)) return;
  w.x11_window = static_cast<std::uintptr_t>(xw);
  Watch(w.x11_window);
}

bool X11Embed(Window& w, std::uintptr_t xid) {
  ::Display* sd = nullptr;
  ::Window child = 0;
  if (!Dpy() || !SdlX11(w.sdl, &sd, &child)) return false;
  auto parent = static_cast<::Window>(xid);
  // Reparented only: it is mapped when it is shown.
  bool ok = Guarded(sd, [&] {
    XReparentWindow(sd, child, parent, 0, 0);
    return true;
  });
  if (!ok) return false;
  Watch(xid);
  w.x11_embed = reinterpret_cast<void*>(xid);
  return true;
}

bool X11ShowEmbedded(Window& w, bool show) {
  ::Display* sd = nullptr;
  ::Window child = 0;
  ::Display* d = Dpy();
  if (!w.x11_embed || !d || !SdlX11(w.sdl, &sd, &child)) return false;
  if (!show) {
    XUnmapWindow(sd, child);
    XFlush(sd);
    return true;
  }
  XMapWindow(sd, child);
  XFlush(sd);
  // A parent that redirects map requests (a window manager's frame, or a tool selecting every
  // event) may never map the child: wait a bounded time for the map, and no longer once the
  // parent or the child is gone. SDL learns of the map from its own connection.
  constexpr int kWaitMs = 500;
  const Uint64 start = SDL_GetTicks64();
  for (;;) {
    XEvent e;
    if (XCheckTypedWindowEvent(d, child, MapNotify, &e)) return true;
    if (Pending(d, IsWatchedDestroy, nullptr)) return false;
    const Uint64 spent = SDL_GetTicks64() - start;
    if (spent >= static_cast<Uint64>(kWaitMs)) return false;
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, static_cast<int>(std::min<Uint64>(20, kWaitMs - spent)));
  }
}

bool X11WindowGone(const Window& w) {
  if (w.x11_window && Contains(g_dead, w.x11_window)) return true;
  return w.x11_embed && Contains(g_dead, reinterpret_cast<std::uintptr_t>(w.x11_embed));
}

void X11Forget(Window& w) {
  FreeFrame(w.x11_frame);
  w.x11_frame = nullptr;
  const bool gone = X11WindowGone(w);
  for (std::uintptr_t id : {reinterpret_cast<std::uintptr_t>(w.x11_embed), w.x11_window}) {
    if (id) g_watched.erase(std::remove(g_watched.begin(), g_watched.end(), id), g_watched.end());
  }
  w.x11_embed = nullptr;
  w.x11_window = 0;
  ::Display* sd = nullptr;
  ::Window xw = 0;
  if (!gone || !SdlX11(w.sdl, &sd, &xw)) return;
  // The X window is gone. Destroying the SDL window hides it first, and hiding waits for an
  // unmap notice that may never come: hand SDL that notice ourselves.
  XEvent e;
  std::memset(&e, 0, sizeof e);
  e.xunmap.type = UnmapNotify;
  e.xunmap.display = sd;
  e.xunmap.event = xw;
  e.xunmap.window = xw;
  XPutBackEvent(sd, &e);
}

bool X11PutCanvas(Window& w) {
  ::Display* d = Dpy();
  ::Display* sd = nullptr;
  ::Window xw = 0;
  const Canvas& c = w.canvas;
  if (!d || c.w <= 0 || c.h <= 0 || !SdlX11(w.sdl, &sd, &xw)) return false;
  XWindowAttributes a{};
  if (!Guarded(d, [&] { return XGetWindowAttributes(d, xw, &a) != 0; })) return false;
  // Only the usual true-colour layout: blue in the lowest byte of a 32-bit pixel.
  if ((a.depth != 24 && a.depth != 32) || !a.visual || a.visual->red_mask != 0xFF0000 ||
      a.visual->green_mask != 0xFF00 || a.visual->blue_mask != 0xFF)
    return false;
  XImage* img = XCreateImage(d, a.visual, static_cast<unsigned>(a.depth), ZPixmap, 0, nullptr,
                             static_cast<unsigned>(c.w), static_cast<unsigned>(c.h), 32, 0);
  if (!img) return false;
  if (img->bits_per_pixel != 32 || img->byte_order != LSBFirst) {
    XDestroyImage(img);
    return false;
  }
  std::vector<std::uint32_t> px(static_cast<std::size_t>(c.w) * c.h);
  for (std::size_t i = 0; i < px.size(); ++i) {
    const std::uint32_t v = c.px[i];  // red lowest
    px[i] = 0xFF000000u | ((v & 0xFFu) << 16) | (v & 0xFF00u) | ((v >> 16) & 0xFFu);
  }
  img->data = reinterpret_cast<char*>(px.data());
  GC gc = XCreateGC(d, xw, 0, nullptr);
  XPutImage(d, xw, gc, img, 0, 0, 0, 0, static_cast<unsigned>(c.w), static_cast<unsigned>(c.h));
  XFreeGC(d, gc);
  XSync(d, False);
  img->data = nullptr;  // ours, not Xlib's to free
  XDestroyImage(img);
  return true;
}

// A frame shown on a window without GL: an image of the window's size in memory shared with
// the X server (or, without MIT-SHM, in ours), on our own connection.
struct X11Frame {
  XImage* img = nullptr;
  XShmSegmentInfo shm{};
  bool shared = false;
  GC gc = nullptr;
  ::Window window = 0;
};

namespace {

void FreeFrame(X11Frame* f) {
  if (!f) return;
  if (f->img) {
    if (f->shared) {
      XShmDetach(g_dpy, &f->shm);
      XSync(g_dpy, False);
      shmdt(f->shm.shmaddr);
    } else {
      std::free(f->img->data);
    }
    f->img->data = nullptr;
    XDestroyImage(f->img);
  }
  if (f->gc) XFreeGC(g_dpy, f->gc);
  delete f;
}

// A blue-lowest 32-bit true-colour visual of depth 24: the layout frames come in.
bool TakesFrames(::Display* d, ::Window xw, XWindowAttributes* a) {
  if (!Guarded(d, [&] { return XGetWindowAttributes(d, xw, a) != 0; })) return false;
  return a->depth == 24 && a->visual && a->visual->red_mask == 0xFF0000 && a->visual->green_mask == 0xFF00 &&
         a->visual->blue_mask == 0xFF;
}

X11Frame* MakeFrame(::Display* d, ::Window xw, const XWindowAttributes& a, int w, int h) {
  auto* f = new X11Frame;
  f->window = xw;
  if (XShmQueryExtension(d)) {
    f->img = XShmCreateImage(d, a.visual, 24, ZPixmap, nullptr, &f->shm, static_cast<unsigned>(w),
                             static_cast<unsigned>(h));
    if (f->img) {
      f->shm.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(f->img->bytes_per_line) * h, IPC_CREAT | 0600);
      f->shm.shmaddr = f->shm.shmid >= 0 ? static_cast<char*>(shmat(f->shm.shmid, nullptr, 0)) : nullptr;
      f->shm.readOnly = False;
      bool attached = f->shm.shmaddr && f->shm.shmaddr != reinterpret_cast<char*>(-1) &&
                      Guarded(d, [&] { return XShmAttach(d, &f->shm) != 0; });
      // Removed now: the segment lives on while attached, and goes when both ends let go.
      if (f->shm.shmid >= 0) shmctl(f->shm.shmid, IPC_RMID, nullptr);
      if (attached) {
        f->img->data = f->shm.shmaddr;
        f->shared = true;
      } else {
        if (f->shm.shmaddr && f->shm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(f->shm.shmaddr);
        XDestroyImage(f->img);
        f->img = nullptr;
      }
    }
  }
  if (!f->img) {
    f->img = XCreateImage(d, a.visual, 24, ZPixmap, 0, nullptr, static_cast<unsigned>(w), static_cast<unsigned>(h),
                          32, 0);
    if (f->img) f->img->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(f->img->bytes_per_line) * h));
  }
  if (!f->img || !f->img->data || f->img->bits_per_pixel != 32 || f->img->byte_order != LSBFirst) {
    FreeFrame(f);
    return nullptr;
  }
  f->gc = XCreateGC(d, xw, 0, nullptr);
  return f;
}

}  // namespace

void* X11BeginFrame(Window& w, int width, int height, int* pitch) {
  ::Display* d = Dpy();
  ::Display* sd = nullptr;
  ::Window xw = 0;
  if (!d || width <= 0 || height <= 0 || X11WindowGone(w) || !SdlX11(w.sdl, &sd, &xw)) return nullptr;
  X11Frame* f = w.x11_frame;
  if (!f || f->window != xw || f->img->width != width || f->img->height != height) {
    FreeFrame(f);
    w.x11_frame = nullptr;
    XWindowAttributes a{};
    if (!TakesFrames(d, xw, &a) || a.width != width || a.height != height) return nullptr;
    f = w.x11_frame = MakeFrame(d, xw, a, width, height);
    if (!f) return nullptr;
  }
  *pitch = f->img->bytes_per_line;
  return f->img->data;
}

bool X11EndFrame(Window& w) {
  X11Frame* f = w.x11_frame;
  if (!f || !g_dpy) return false;
  const auto fw = static_cast<unsigned>(f->img->width), fh = static_cast<unsigned>(f->img->height);
  if (f->shared)
    XShmPutImage(g_dpy, f->window, f->gc, f->img, 0, 0, 0, 0, fw, fh, False);
  else
    XPutImage(g_dpy, f->window, f->gc, f->img, 0, 0, 0, 0, fw, fh);
  // The server has read the image once this returns: the next frame may be written into it.
  XSync(g_dpy, False);
  return true;
}

std::vector<std::uintptr_t> X11TakeDestroyed() {
  std::vector<std::uintptr_t> gone;
  ::Display* d = g_dpy;
  if (!d || g_watched.empty()) return gone;
  while (XPending(d) > 0) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type != DestroyNotify) continue;
    auto id = static_cast<std::uintptr_t>(e.xdestroywindow.window);
    if (!Contains(g_watched, id) || Contains(g_dead, id)) continue;
    gone.push_back(id);
    Remember(g_dead, id);
  }
  return gone;
}

}  // namespace platform::win32

#else

namespace platform::win32 {

void X11InstallErrorHandler() {}
bool X11EmbedSupported() { return false; }
bool X11ParentClientSize(std::uintptr_t, int*, int*) { return false; }
void X11WatchWindow(Window&) {}
bool X11Embed(Window&, std::uintptr_t) { return false; }
bool X11ShowEmbedded(Window&, bool) { return false; }
bool X11WindowGone(const Window&) { return false; }
bool X11PutCanvas(Window&) { return false; }
void* X11BeginFrame(Window&, int, int, int*) { return nullptr; }
bool X11EndFrame(Window&) { return false; }
void X11Forget(Window& w) {
  w.x11_embed = nullptr;
  w.x11_window = 0;
}
std::vector<std::uintptr_t> X11TakeDestroyed() { return {}; }

}  // namespace platform::win32

#endif
