#include "gl_context.h"

#include <SDL.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <cstring>

#ifdef ORVALIS_D3D_WITH_WIN32
#include "win32/window_backend.h"
#include "win32/window_gl_format.h"
#include "win32/winuser.h"
#endif

namespace d3dimpl {

namespace {

int g_forced_headless = -1;

struct Context {
  bool made = false;
  bool failed = false;
  bool sdl = false;
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext egl = EGL_NO_CONTEXT;
  SDL_GLContext sdl_ctx = nullptr;
  SDL_Window* sdl_window = nullptr;
  Uint32 swap_window = 0;  // the id of the window whose swap interval was set last
  int swap_interval = -1;
};

Context& Ctx() {
  static Context c;
  return c;
}

bool MakeEgl(Context& c) {
  if (!epoxy_has_egl()) return false;
  EGLDisplay d = EGL_NO_DISPLAY;
  if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
    d = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  }
  if (d == EGL_NO_DISPLAY) d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (d == EGL_NO_DISPLAY) return false;
  EGLint major = 0, minor = 0;
  if (!eglInitialize(d, &major, &minor)) return false;
  if (!eglBindAPI(EGL_OPENGL_API)) return false;
  const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                            EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  EGLContext ctx = eglCreateContext(d, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
  if (ctx == EGL_NO_CONTEXT) return false;
  if (!eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) {
    eglDestroyContext(d, ctx);
    return false;
  }
  c.display = d;
  c.egl = ctx;
  return true;
}

bool MakeSdl(Context& c, SDL_Window* window) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  // The context lives on a hidden window of its own, so that it outlives every device window;
  // device windows are only presented into. The window layer made its windows with the same
  // pixel format.
  platform::SetWindowGlFormat();
  SDL_Window* home = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  SDL_Window* on = home ? home : window;
  SDL_GLContext ctx = SDL_GL_CreateContext(on);
  if (!ctx) {
    if (home) SDL_DestroyWindow(home);
    return false;
  }
  c.sdl_ctx = ctx;
  c.sdl_window = on;
  c.sdl = true;
  return true;
}

}  // namespace

bool HeadlessMode() {
  if (g_forced_headless >= 0) return g_forced_headless != 0;
  const char* h = std::getenv("ORVALIS_HEADLESS");
  if (h && std::strcmp(h, "1") == 0) return true;
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return !((x && *x) || (w && *w));
}

void ForceHeadless(bool headless) { g_forced_headless = headless ? 1 : 0; }

SDL_Window* WindowOf([[maybe_unused]] HWND hwnd) {
#ifdef ORVALIS_D3D_WITH_WIN32
  if (hwnd && !HeadlessMode()) return platform::SdlWindowOf(hwnd);
#endif
  return nullptr;
}

bool WindowClientSize([[maybe_unused]] HWND hwnd, UINT* width, UINT* height) {
#ifdef ORVALIS_D3D_WITH_WIN32
  RECT r{};
  if (hwnd && GetClientRect(hwnd, &r) && r.right > r.left && r.bottom > r.top) {
    *width = static_cast<UINT>(r.right - r.left);
    *height = static_cast<UINT>(r.bottom - r.top);
    return true;
  }
#endif
  (void)width;
  (void)height;
  return false;
}

bool WindowIsVirtual([[maybe_unused]] HWND hwnd) {
#ifdef ORVALIS_D3D_WITH_WIN32
  return hwnd && platform::IsVirtualWindow(hwnd);
#else
  return false;
#endif
}

void HandFrameToWindow([[maybe_unused]] HWND hwnd, [[maybe_unused]] FrameReader read,
                       [[maybe_unused]] void* presenter) {
#ifdef ORVALIS_D3D_WITH_WIN32
  if (hwnd && platform::IsVirtualWindow(hwnd)) platform::SetWindowFrameSource(hwnd, read, presenter);
#endif
}

void KeepWindowFrames([[maybe_unused]] void* presenter) {
#ifdef ORVALIS_D3D_WITH_WIN32
  platform::KeepWindowFrames(presenter);
#endif
}

void* BeginWindowFrame([[maybe_unused]] HWND hwnd, [[maybe_unused]] int width, [[maybe_unused]] int height,
                       [[maybe_unused]] int* pitch) {
#ifdef ORVALIS_D3D_WITH_WIN32
  if (hwnd && !HeadlessMode()) return platform::BeginWindowFrame(hwnd, width, height, pitch);
#endif
  return nullptr;
}

bool EndWindowFrame([[maybe_unused]] HWND hwnd) {
#ifdef ORVALIS_D3D_WITH_WIN32
  if (hwnd) return platform::EndWindowFrame(hwnd);
#endif
  return false;
}

void MarkWindowPresenting([[maybe_unused]] HWND hwnd, [[maybe_unused]] bool presenting) {
#ifdef ORVALIS_D3D_WITH_WIN32
  if (hwnd) platform::SetDevicePresenting(hwnd, presenting);
#endif
}

bool EnsureContext(SDL_Window* window) {
  Context& c = Ctx();
  if (!c.made && !c.failed) {
    bool ok = false;
    if (window) ok = MakeSdl(c, window);
    if (!ok) ok = MakeEgl(c);
    c.made = ok;
    c.failed = !ok;
  }
  if (!c.made) return false;
  if (c.sdl) {
    // Already current (on the home window or on a window being presented into).
    if (SDL_GL_GetCurrentContext() == c.sdl_ctx) return true;
    return SDL_GL_MakeCurrent(c.sdl_window, c.sdl_ctx) == 0;
  }
  return eglGetCurrentContext() == c.egl || eglMakeCurrent(c.display, EGL_NO_SURFACE, EGL_NO_SURFACE, c.egl);
}

bool ContextIsSdl() { return Ctx().made && Ctx().sdl; }

bool BeginWindowPresent(SDL_Window* window) {
  Context& c = Ctx();
  if (!c.sdl || !window) return false;
  return SDL_GL_MakeCurrent(window, c.sdl_ctx) == 0;
}

void EndWindowPresent(SDL_Window* window, int interval) {
  Context& c = Ctx();
  if (!c.sdl || !window) return;
  // The interval belongs to the window's drawable: set it when it changes or another window
  // presents.
  const Uint32 id = SDL_GetWindowID(window);
  if (c.swap_window != id || c.swap_interval != interval) {
    SDL_GL_SetSwapInterval(interval);
    c.swap_window = id;
    c.swap_interval = interval;
  }
  SDL_GL_SwapWindow(window);
  // The context stays current on the window it presented into: moving it back to the home
  // window after every frame makes a software GL drop and remake the window's buffers each
  // time. When that window is destroyed SDL leaves no context current, and the next use makes
  // it current on the home window again.
}

}  // namespace d3dimpl
