// Shows a window's canvas on its SDL window through a small legacy GL context of the layer's own,
// so that painting works with no drawing device (and after one is gone). The context that was
// current before is made current again afterwards.
#include "internal.h"

namespace platform::win32 {
namespace {

using GLenum = unsigned int;
using GLint = int;
using GLsizei = int;
using GLbitfield = unsigned int;
using GLfloat = float;

constexpr GLenum kRgba = 0x1908;
constexpr GLenum kUnsignedByte = 0x1401;
constexpr GLenum kUnpackAlignment = 0x0CF5;
constexpr GLenum kScissorTest = 0x0C11;
constexpr GLenum kDepthTest = 0x0B71;
constexpr GLenum kBlend = 0x0BE2;
constexpr GLbitfield kColorBufferBit = 0x00004000;

// Entry points looked up at run time by MakePainter. The flag ok is set only when all of them were
// found, and PresentCanvasGl draws only then.
struct Gl {
  void (*Viewport)(GLint, GLint, GLsizei, GLsizei) = nullptr;
  void (*WindowPos2i)(GLint, GLint) = nullptr;
  void (*PixelZoom)(GLfloat, GLfloat) = nullptr;
  void (*DrawPixels)(GLsizei, GLsizei, GLenum, GLenum, const void*) = nullptr;
  void (*PixelStorei)(GLenum, GLint) = nullptr;
  void (*Disable)(GLenum) = nullptr;
  void (*ClearColor)(GLfloat, GLfloat, GLfloat, GLfloat) = nullptr;
  void (*Clear)(GLbitfield) = nullptr;
  bool ok = false;
};

SDL_GLContext g_ctx = nullptr;
// Remembers a failed context creation, so that later paints go straight to the X11 path instead of
// trying again each time. ReleasePainter clears it.
bool g_failed = false;
Gl g_gl;

// F is deduced from the member's own function pointer type, so the cast always fits the slot it
// fills. A name that is not found leaves null.
template <typename F>
void Load(F* f, const char* name) {
  *f = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
}

bool MakePainter(SDL_Window* win) {
  if (g_ctx) return true;
  if (g_failed) return false;
  // SDL's GL attributes are global and apply to the next context created. They are saved here and
  // put back after creation, whether or not it worked, so that other contexts keep the settings
  // chosen for them.
  int major = 0, minor = 0, profile = 0, flags = 0;
  SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &major);
  SDL_GL_GetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, &minor);
  SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
  SDL_GL_GetAttribute(SDL_GL_CONTEXT_FLAGS, &flags);
  // Version 2.1 still has glDrawPixels and glPixelZoom, which core profiles dropped.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
  g_ctx = SDL_GL_CreateContext(win);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, major);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minor);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, profile);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, flags);
  if (!g_ctx) {
    g_failed = true;
    return false;
  }
  // The lookups come after creation because SDL makes the new context current, and some platforms
  // resolve GL functions only for a current context.
  Load(&g_gl.Viewport, "glViewport");
  Load(&g_gl.WindowPos2i, "glWindowPos2i");
  Load(&g_gl.PixelZoom, "glPixelZoom");
  Load(&g_gl.DrawPixels, "glDrawPixels");
  Load(&g_gl.PixelStorei, "glPixelStorei");
  Load(&g_gl.Disable, "glDisable");
  Load(&g_gl.ClearColor, "glClearColor");
  Load(&g_gl.Clear, "glClear");
  g_gl.ok = g_gl.Viewport && g_gl.WindowPos2i && g_gl.PixelZoom && g_gl.DrawPixels && g_gl.PixelStorei &&
            g_gl.Disable && g_gl.ClearColor && g_gl.Clear;
  return true;
}

}  // namespace

void PresentCanvasGl(Window& w) {
  if (!w.sdl) return;
  EnsureCanvas(w);
  // This must be read before MakePainter, which changes the current context when it creates one.
  SDL_Window* prev_win = SDL_GL_GetCurrentWindow();
  SDL_GLContext prev_ctx = SDL_GL_GetCurrentContext();
  // Without a usable GL the canvas still shows, drawn straight on the X window.
  if (!MakePainter(w.sdl) || SDL_GL_MakeCurrent(w.sdl, g_ctx) != 0) {
    X11PutCanvas(w);
    return;
  }
  if (g_gl.ok) {
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(w.sdl, &dw, &dh);
    g_gl.Viewport(0, 0, dw, dh);
    // The scissor test would also limit the clear below, and depth testing or blending could drop
    // or mix the canvas pixels.
    g_gl.Disable(kScissorTest);
    g_gl.Disable(kDepthTest);
    g_gl.Disable(kBlend);
    g_gl.ClearColor(0, 0, 0, 1);
    g_gl.Clear(kColorBufferBit);
    // RGBA rows are a multiple of four bytes long, so this alignment adds no padding between them.
    g_gl.PixelStorei(kUnpackAlignment, 4);
    // The canvas's top row goes to the top of the drawable.
    float zx = w.canvas.w > 0 ? static_cast<float>(dw) / static_cast<float>(w.canvas.w) : 1.0f;
    float zy = w.canvas.h > 0 ? static_cast<float>(dh) / static_cast<float>(w.canvas.h) : 1.0f;
    // GL counts rows from the bottom, so drawing starts at the top edge and the negative zoom runs
    // downwards. An 800x600 canvas on a 1600x1200 drawable starts at (0, 1200) with zoom 2 and -2.
    g_gl.WindowPos2i(0, dh);
    g_gl.PixelZoom(zx, -zy);
    if (!w.canvas.px.empty()) g_gl.DrawPixels(w.canvas.w, w.canvas.h, kRgba, kUnsignedByte, w.canvas.px.data());
    SDL_GL_SwapWindow(w.sdl);
  }
  // If nothing was current before, the painter's context is released from the thread rather than
  // left current.
  if (prev_ctx) SDL_GL_MakeCurrent(prev_win, prev_ctx); else SDL_GL_MakeCurrent(w.sdl, nullptr);
}

void ReleasePainter() {
  if (g_ctx) SDL_GL_DeleteContext(g_ctx);
  g_ctx = nullptr;
  g_failed = false;
}

}  // namespace platform::win32
