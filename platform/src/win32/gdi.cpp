// Painting: update regions, device contexts over the window's canvas, brushes, clipping, text
// (SDL2_ttf with DejaVu Sans), rectangles, message boxes and what a window shows.
#include <SDL_ttf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "crt/wstr.h"
#include "internal.h"
#include "../base/frame_writer.h"
#include "win32/window_backend.h"

namespace platform::win32 {
namespace {

// Emulates GDI painting in software on a pixel canvas held by each window. Invalidated rectangles
// collect in the window's update list; a paint message leads to BeginPaint, which turns that list
// into the clip of a new device context and empties it. Fills and text then write canvas pixels
// inside that clip, and EndPaint or ReleaseDC drops the context and shows the canvas. Contexts
// live in the shared state and are looked up by handle on each call, so a stale handle is refused
// rather than followed. Text layout is kept apart from drawing and takes its measuring function as
// a parameter.
struct Brush {
  COLORREF color;
  bool hollow;
};

// Indexed directly by the stock object number; the last entry is the hollow brush, which paints
// nothing.
Brush g_stock[6] = {{0xFFFFFF, false}, {0xC0C0C0, false}, {0x808080, false},
                    {0x404040, false}, {0x000000, false}, {0, true}};
// Only the addresses of these entries matter: the position in the array is the colour index, and
// the colour is asked of GetSysColor when the brush is used.
Brush g_sys[32];
// The created brushes still alive. A handle is looked up here before it is followed or freed, so
// an unknown pointer is not dereferenced.
std::set<Brush*>& Solid() {
  static std::set<Brush*> s;
  return s;
}

// Tells the kinds of brush handle apart by value. Numbers 1 to 32 are a system colour index plus
// one, so 1 means index 0; the rest are compared with the two tables and the set of created
// brushes. False means there is nothing to paint with: a hollow brush or an unknown handle.
bool ResolveBrush(HBRUSH b, COLORREF* color) {
  auto v = reinterpret_cast<std::uintptr_t>(b);
  if (v >= 1 && v <= 32) {
    *color = GetSysColor(static_cast<int>(v - 1));
    return true;
  }
  Brush* p = reinterpret_cast<Brush*>(b);
  if (p >= g_stock && p < g_stock + 6) {
    *color = p->color;
    return !p->hollow;
  }
  if (p >= g_sys && p < g_sys + 32) {
    *color = GetSysColor(static_cast<int>(p - g_sys));
    return true;
  }
  if (Solid().count(p)) {
    *color = p->color;
    return true;
  }
  return false;
}

DeviceContext* FindDC(HDC dc) {
  auto& m = S().dcs;
  auto it = m.find(reinterpret_cast<std::uintptr_t>(dc));
  return it == m.end() ? nullptr : it->second.get();
}

// Rectangles that do not meet give the all-zero one, not an inverted one: spans 0 to 10 and 20 to
// 30 would have left 20 and right 10.
RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.right <= r.left || r.bottom <= r.top) return RECT{0, 0, 0, 0};
  return r;
}

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT Bounds(const std::vector<RECT>& rs) {
  RECT b{0, 0, 0, 0};
  bool any = false;
  for (const auto& r : rs) {
    // An empty rectangle must not count, or an all-zero one would stretch the box to the origin.
    if (Empty(r)) continue;
    if (!any) b = r, any = true;
    else b = RECT{std::min(b.left, r.left), std::min(b.top, r.top), std::max(b.right, r.right), std::max(b.bottom, r.bottom)};
  }
  return b;
}

// Goes by the number of pieces, so two pieces that together form one rectangle still count as
// complex.
int Kind(const std::vector<RECT>& rs) {
  return rs.empty() ? NULLREGION : rs.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

HDC NewDC(Window& w, std::vector<RECT> clip, bool paint) {
  State& s = S();
  auto dc = std::make_unique<DeviceContext>();
  dc->hwnd = w.handle;
  dc->clip = std::move(clip);
  dc->paint = paint;
  // The handle is a running number, not a pointer. The shared state owns the context until it is
  // erased from the map.
  HDC h = reinterpret_cast<HDC>(s.next_dc);
  s.next_dc += 4;
  s.dcs[reinterpret_cast<std::uintptr_t>(h)] = std::move(dc);
  return h;
}

void FillClipped(Window& w, const DeviceContext& dc, const RECT& r, COLORREF color) {
  EnsureCanvas(w);
  // Clipping to the canvas as well keeps the row arithmetic below inside the pixel buffer,
  // whatever rectangle the caller passes.
  RECT canvas{0, 0, w.canvas.w, w.canvas.h};
  // A COLORREF already has the canvas's byte order, so only full alpha has to be set on top.
  std::uint32_t px = (color & 0x00FFFFFFu) | 0xFF000000u;
  for (const auto& c : dc.clip) {
    RECT i = Intersect(Intersect(c, r), canvas);
    for (LONG y = i.top; y < i.bottom; ++y) {
      std::uint32_t* row = w.canvas.px.data() + static_cast<std::size_t>(y) * w.canvas.w;
      std::fill(row + i.left, row + i.right, px);
    }
  }
}

// ---- Font ----
TTF_Font* g_font = nullptr;
bool g_font_tried = false;

// Tries to load once and remembers failure too, so later calls return null without searching the
// disk again. Callers treat null as no text: widths and line heights become 0 and nothing is
// drawn.
TTF_Font* Font() {
  if (g_font_tried) return g_font;
  g_font_tried = true;
  if (!TTF_WasInit() && TTF_Init() != 0) return nullptr;
  const char* env = std::getenv("ORVALIS_FONT");
  const char* candidates[] = {env, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                              "/usr/share/fonts/TTF/DejaVuSans.ttf", "/usr/share/fonts/dejavu/DejaVuSans.ttf"};
  for (const char* path : candidates) {
    // The environment's font comes first in the list and is null when the variable is not set.
    if (!path || !*path) continue;
    g_font = TTF_OpenFont(path, 13);
    if (g_font) break;
  }
  return g_font;
}

void DrawLine(Window& w, const DeviceContext& dc, const std::u16string& text, int x, int y, int lw,
              const RECT* clip_to) {
  TTF_Font* f = Font();
  if (!f) return;
  int lh = TTF_FontLineSkip(f);
  // The background cell is filled before the empty-text test, and covers the measured width by one
  // line height, not just the glyphs.
  if (dc.bk_mode == OPAQUE) {
    RECT cell{x, y, x + lw, y + lh};
    if (clip_to) cell = Intersect(cell, *clip_to);
    FillClipped(w, dc, cell, dc.bk);
  }
  if (text.empty()) return;
  std::string utf8 = crt::Utf8FromUtf16(text);
  SDL_Color white{255, 255, 255, 255};
  // Rendered in white because only the alpha, the glyph's coverage, is used; the colour comes from
  // the context during blending.
  SDL_Surface* surf = TTF_RenderUTF8_Blended(f, utf8.c_str(), white);
  if (!surf) return;
  // The fixed format puts alpha in the top byte, where the loop below reads it.
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(surf, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(surf);
  if (!argb) return;
  EnsureCanvas(w);
  RECT canvas{0, 0, w.canvas.w, w.canvas.h};
  RECT area{x, y, x + argb->w, y + argb->h};
  if (clip_to) area = Intersect(area, *clip_to);
  // The area starts no further left or up than x and y, so the source offsets py - y and px - x
  // cannot go negative.
  area = Intersect(area, canvas);
  SDL_LockSurface(argb);
  const std::uint32_t tr = GetRValue(dc.text), tg = GetGValue(dc.text), tb = GetBValue(dc.text);
  for (const auto& c : dc.clip) {
    RECT i = Intersect(area, c);
    for (LONG py = i.top; py < i.bottom; ++py) {
      const auto* src = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(argb->pixels) +
                                                               static_cast<std::size_t>(py - y) * argb->pitch);
      std::uint32_t* dst = w.canvas.px.data() + static_cast<std::size_t>(py) * w.canvas.w;
      for (LONG px = i.left; px < i.right; ++px) {
        std::uint32_t a = src[px - x] >> 24;
        if (a == 0) continue;
        std::uint32_t d = dst[px];
        std::uint32_t dr = d & 0xFF, dg = (d >> 8) & 0xFF, db = (d >> 16) & 0xFF;
        // Weighted mean with rounding: text 255 over 0 at coverage 128 gives (32640 + 127) / 255 =
        // 128. The canvas pixel stays opaque.
        dr = (tr * a + dr * (255 - a) + 127) / 255;
        dg = (tg * a + dg * (255 - a) + 127) / 255;
        db = (tb * a + db * (255 - a) + 127) / 255;
        dst[px] = dr | (dg << 8) | (db << 16) | 0xFF000000u;
      }
    }
  }
  SDL_UnlockSurface(argb);
  SDL_FreeSurface(argb);
}

testing::Image ToImage(const Canvas& c) {
  testing::Image img;
  img.width = c.w;
  img.height = c.h;
  img.rgba.resize(static_cast<std::size_t>(c.w) * c.h * 4);
  // Stops at the shorter of the two buffers; bytes not reached keep the zero from resize.
  for (std::size_t i = 0; i < c.px.size() && i * 4 + 3 < img.rgba.size(); ++i) {
    std::uint32_t p = c.px[i];
    img.rgba[i * 4 + 0] = static_cast<std::uint8_t>(p & 0xFF);
    img.rgba[i * 4 + 1] = static_cast<std::uint8_t>((p >> 8) & 0xFF);
    img.rgba[i * 4 + 2] = static_cast<std::uint8_t>((p >> 16) & 0xFF);
    img.rgba[i * 4 + 3] = static_cast<std::uint8_t>((p >> 24) & 0xFF);
  }
  return img;
}

}  // namespace

// The strips above and below take the full width, the side strips only the height of the overlap,
// so the pieces do not overlap. Taking {2,3,5,6} from {0,0,10,10} leaves {0,0,10,3}, {0,6,10,10},
// {0,3,2,6} and {5,3,10,6}: 30 + 40 + 6 + 15 = 91 pixels, which is 100 less 9.
void SubtractRect(const RECT& a, const RECT& b, std::vector<RECT>* out) {
  RECT i = Intersect(a, b);
  if (Empty(i)) {
    if (!Empty(a)) out->push_back(a);
    return;
  }
  if (a.top < i.top) out->push_back(RECT{a.left, a.top, a.right, i.top});
  if (i.bottom < a.bottom) out->push_back(RECT{a.left, i.bottom, a.right, a.bottom});
  if (a.left < i.left) out->push_back(RECT{a.left, i.top, i.left, i.bottom});
  if (i.right < a.right) out->push_back(RECT{i.right, i.top, a.right, i.bottom});
}

void AddUpdate(Window& w, const RECT& r) {
  RECT client{0, 0, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top};
  RECT c = Intersect(r, client);
  if (Empty(c)) return;
  std::vector<RECT> pieces{c};
  // Each existing rectangle is cut out of the new one, so only parts not yet invalid are added and
  // the list stays disjoint. A rectangle already covered adds nothing.
  for (const auto& e : w.update) {
    std::vector<RECT> next;
    for (const auto& p : pieces) SubtractRect(p, e, &next);
    pieces.swap(next);
  }
  w.update.insert(w.update.end(), pieces.begin(), pieces.end());
  // Bounds the cost of later subtraction: beyond 32 pieces the list becomes one enclosing box,
  // which may repaint more than was asked.
  if (w.update.size() > 32) w.update = {Bounds(w.update)};
}

void ShowCanvas(Window& w) {
  // While a device presents into the window, the canvas must not cover its frames.
  if (w.device_presenting) return;
  if (w.sdl) {
    PresentCanvasGl(w);
  } else {
    EnsureCanvas(w);
    // From here on ReadWindow gives the canvas, not the last presented frame.
    w.frame_shown = false;
    // What the virtual window now shows goes to the captured frames, as a device's frames do,
    // so that a run without a screen records an error box as a user would see it.
    if (w.canvas.w > 0 && w.canvas.h > 0 && platform::frames::NextFrameWanted()) {
      // The capture is asked for first, so this copy is made only when a frame is wanted.
      std::vector<std::uint8_t> rgba(w.canvas.px.size() * 4);
      for (std::size_t i = 0; i < w.canvas.px.size(); ++i) {
        const std::uint32_t c = w.canvas.px[i];
        rgba[i * 4] = static_cast<std::uint8_t>(c);
        rgba[i * 4 + 1] = static_cast<std::uint8_t>(c >> 8);
        rgba[i * 4 + 2] = static_cast<std::uint8_t>(c >> 16);
        rgba[i * 4 + 3] = 255;  // the canvas is opaque as shown
      }
      platform::frames::WriteNextFrameIfWanted(static_cast<UINT>(w.canvas.w), static_cast<UINT>(w.canvas.h), rgba);
    }
  }
}

// Brushes not yet deleted are freed here, so their handles and those of open contexts are invalid
// afterwards. The contexts go without showing their canvas.
void ResetGdi() {
  for (Brush* b : Solid()) delete b;
  Solid().clear();
  S().dcs.clear();
}

}  // namespace platform::win32

using namespace platform::win32;

// ---- Rectangles ----
BOOL SetRect(RECT* rect, int left, int top, int right, int bottom) {
  if (!rect) return FALSE;
  *rect = RECT{left, top, right, bottom};
  return TRUE;
}
BOOL SetRectEmpty(RECT* rect) { return SetRect(rect, 0, 0, 0, 0); }
// Null counts as empty, as does an inverted rectangle.
BOOL IsRectEmpty(const RECT* rect) { return (!rect || Empty(*rect)) ? TRUE : FALSE; }
BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b) {
  if (!out || !a || !b) return FALSE;
  *out = Intersect(*a, *b);
  return Empty(*out) ? FALSE : TRUE;
}
// An empty input is left out, so the union with it is the other rectangle alone. False means both
// were empty.
BOOL UnionRect(RECT* out, const RECT* a, const RECT* b) {
  if (!out || !a || !b) return FALSE;
  *out = Bounds({*a, *b});
  return Empty(*out) ? FALSE : TRUE;
}
BOOL OffsetRect(RECT* rect, int dx, int dy) {
  if (!rect) return FALSE;
  rect->left += dx;
  rect->right += dx;
  rect->top += dy;
  rect->bottom += dy;
  return TRUE;
}
// Negative amounts shrink, and may invert: {10,10,20,20} by -6 becomes {16,16,14,14}, which the
// other functions take as empty.
BOOL InflateRect(RECT* rect, int dx, int dy) {
  if (!rect) return FALSE;
  rect->left -= dx;
  rect->right += dx;
  rect->top -= dy;
  rect->bottom += dy;
  return TRUE;
}
// The right and bottom edges lie outside: {0,0,10,10} holds (9,9) but not (10,10).
BOOL PtInRect(const RECT* rect, POINT p) {
  return (rect && p.x >= rect->left && p.x < rect->right && p.y >= rect->top && p.y < rect->bottom) ? TRUE : FALSE;
}
BOOL EqualRect(const RECT* a, const RECT* b) {
  return (a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom) ? TRUE
                                                                                                           : FALSE;
}

// ---- Colours and brushes ----
DWORD GetSysColor(int index) {
  switch (index) {
    case COLOR_BACKGROUND: return RGB(0, 0, 0);
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWFRAME: return RGB(100, 100, 100);
    case COLOR_WINDOWTEXT: return RGB(0, 0, 0);
    case COLOR_BTNFACE: return RGB(240, 240, 240);
    default: return RGB(192, 192, 192);
  }
}

// The brush belongs to the table, not the caller; DeleteObject does not recognise it and returns
// FALSE.
HBRUSH GetSysColorBrush(int index) {
  if (index < 0 || index >= 32) return nullptr;
  return reinterpret_cast<HBRUSH>(&g_sys[index]);
}

HGDIOBJ GetStockObject(int index) {
  // The bound keeps the index inside the stock table.
  if (index < 0 || index > NULL_BRUSH) return nullptr;
  return &g_stock[index];
}

// The caller owns the brush and gives it back through DeleteObject; ResetGdi frees what is left.
HBRUSH CreateSolidBrush(COLORREF color) {
  auto* b = new Brush{color & 0x00FFFFFFu, false};
  Solid().insert(b);
  return reinterpret_cast<HBRUSH>(b);
}

BOOL DeleteObject(HGDIOBJ object) {
  auto* b = static_cast<Brush*>(object);
  if (b >= g_stock && b < g_stock + 6) return TRUE;
  // Erasing from the set decides whether the pointer is ours to free, so a second delete of the
  // same handle returns FALSE. Stock brushes are accepted above without being freed.
  if (Solid().erase(b)) {
    delete b;
    return TRUE;
  }
  return FALSE;
}

// ---- Update regions and painting ----
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  State& s = S();
  // A null window means all of ours.
  if (!hwnd) {
    for (auto& [k, w] : s.windows) {
      AddUpdate(*w, RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top});
      if (erase) w->erase = true;
    }
    return TRUE;
  }
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  RECT r = rect ? *rect : RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  AddUpdate(*w, r);
  // The flag is only raised here. A later call without erase does not take back an earlier
  // request; BeginPaint or validation clears it.
  if (erase) w->erase = true;
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  if (!rect) {
    w->update.clear();
    w->erase = false;
    return TRUE;
  }
  std::vector<RECT> next;
  // Cuts the validated rectangle out of each pending one. The erase request lasts as long as some
  // part remains invalid.
  for (const auto& u : w->update) SubtractRect(u, *rect, &next);
  w->update.swap(next);
  if (w->update.empty()) w->erase = false;
  return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL) {
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  RECT b = Bounds(w->update);
  if (rect) *rect = b;
  return Empty(b) ? FALSE : TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  // The paint message is sent straight to the window procedure, so painting is over when this
  // returns. A hidden window keeps its region.
  if (w->visible && !w->update.empty()) Send(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  Window* w = Find(hwnd);
  if (!w || !ps) return nullptr;
  EnsureCanvas(*w);
  std::memset(ps, 0, sizeof *ps);
  RECT client{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  std::vector<RECT> clip;
  for (const auto& u : w->update) {
    // Clipped again because the client area may have shrunk since the rectangles were added.
    RECT i = Intersect(u, client);
    if (!Empty(i)) clip.push_back(i);
  }
  bool erase = w->erase;
  // Cleared before the erase message is sent, so whatever its handler invalidates stays pending
  // for the next paint instead of being lost.
  w->update.clear();
  w->erase = false;
  ps->rcPaint = Bounds(clip);
  HDC dc = NewDC(*w, std::move(clip), true);
  ps->hdc = dc;
  ps->fErase = FALSE;
  // The handler returns nonzero when it has erased the background; fErase then tells the painter
  // whether that is still to be done.
  if (erase) ps->fErase = Send(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
  return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  if (!ps) return FALSE;
  // The context goes even when the window no longer exists; only showing needs the window.
  S().dcs.erase(reinterpret_cast<std::uintptr_t>(ps->hdc));
  if (Window* w = Find(hwnd)) ShowCanvas(*w);
  return TRUE;
}

HDC GetDC(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w) return nullptr;
  EnsureCanvas(*w);
  // The clip is the whole client area, and the update region stays as it is, so drawing this way
  // does not validate anything.
  return NewDC(*w, {RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top}}, false);
}

int ReleaseDC(HWND hwnd, HDC dc) {
  if (!FindDC(dc)) return 0;
  S().dcs.erase(reinterpret_cast<std::uintptr_t>(dc));
  if (Window* w = Find(hwnd)) ShowCanvas(*w);
  return 1;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  DeviceContext* d = FindDC(dc);
  if (!d || !rect) return 0;
  Window* w = Find(d->hwnd);
  if (!w) return 0;
  COLORREF c;
  // A hollow or unknown brush paints nothing but still counts as success; 0 is kept for a bad
  // context, rectangle or window.
  if (!ResolveBrush(brush, &c)) return 1;
  FillClipped(*w, *d, *rect, c);
  return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
  DeviceContext* d = FindDC(dc);
  if (!d || !rect) return 0;
  Window* w = Find(d->hwnd);
  if (!w) return 0;
  COLORREF c;
  if (!ResolveBrush(brush, &c)) return 1;
  const RECT& r = *rect;
  if (Empty(r)) return 1;
  // Four one-pixel strips inside the rectangle, since right and bottom are exclusive: for
  // {0,0,10,5} the last column is x = 9 and the last row y = 4.
  FillClipped(*w, *d, RECT{r.left, r.top, r.right, r.top + 1}, c);
  FillClipped(*w, *d, RECT{r.left, r.bottom - 1, r.right, r.bottom}, c);
  FillClipped(*w, *d, RECT{r.left, r.top, r.left + 1, r.bottom}, c);
  FillClipped(*w, *d, RECT{r.right - 1, r.top, r.right, r.bottom}, c);
  return 1;
}

int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom) {
  DeviceContext* d = FindDC(dc);
  if (!d) return ERROR;
  std::vector<RECT> next;
  // The pieces come from disjoint rectangles, so the clip stays disjoint. Excluding the whole clip
  // leaves none, and later drawing does nothing.
  for (const auto& c : d->clip) SubtractRect(c, RECT{left, top, right, bottom}, &next);
  d->clip.swap(next);
  return Kind(d->clip);
}

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
  DeviceContext* d = FindDC(dc);
  if (!d) return ERROR;
  std::vector<RECT> next;
  for (const auto& c : d->clip) {
    // The clip can only shrink here, as nothing is added outside the present pieces.
    RECT i = Intersect(c, RECT{left, top, right, bottom});
    if (!Empty(i)) next.push_back(i);
  }
  d->clip.swap(next);
  return Kind(d->clip);
}

int GetClipBox(HDC dc, RECT* rect) {
  DeviceContext* d = FindDC(dc);
  if (!d || !rect) return ERROR;
  *rect = Bounds(d->clip);
  return Kind(d->clip);
}

namespace {
// Sets one of the context's colours (its RGB part), giving the one before.
COLORREF SwapColor(HDC dc, COLORREF DeviceContext::*colour, COLORREF value) {
  DeviceContext* d = FindDC(dc);
  if (!d) return CLR_INVALID;
  const COLORREF old = d->*colour;
  // The top byte is dropped, so a stored colour cannot be mistaken for CLR_INVALID, the failure
  // result.
  d->*colour = value & 0x00FFFFFFu;
  return old;
}
COLORREF ColorOf(HDC dc, COLORREF DeviceContext::*colour) {
  DeviceContext* d = FindDC(dc);
  return d ? d->*colour : CLR_INVALID;
}
}  // namespace

COLORREF SetTextColor(HDC dc, COLORREF color) { return SwapColor(dc, &DeviceContext::text, color); }
COLORREF GetTextColor(HDC dc) { return ColorOf(dc, &DeviceContext::text); }
COLORREF SetBkColor(HDC dc, COLORREF color) { return SwapColor(dc, &DeviceContext::bk, color); }
COLORREF GetBkColor(HDC dc) { return ColorOf(dc, &DeviceContext::bk); }
int SetBkMode(HDC dc, int mode) {
  DeviceContext* d = FindDC(dc);
  // An unknown mode leaves the context unchanged and returns 0, as a bad handle does.
  if (!d || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  int old = d->bk_mode;
  d->bk_mode = mode;
  return old;
}
int GetBkMode(HDC dc) {
  DeviceContext* d = FindDC(dc);
  return d ? d->bk_mode : 0;
}

// ---- Text ----
int DrawTextW(HDC dc, LPCWSTR text, int count, RECT* rect, UINT format) {
  DeviceContext* d = FindDC(dc);
  if (!d || !text || !rect) return 0;
  Window* w = Find(d->hwnd);
  if (!w) return 0;
  // A negative count means the text ends at its terminator; otherwise exactly count characters are
  // read.
  std::size_t n = count < 0 ? crt::WcsLen(text) : static_cast<std::size_t>(count);
  std::u16string raw(text, n);
  std::u16string t;
  t.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char16_t c = raw[i];
    // A single ampersand is dropped and a double one becomes one: "&File" gives "File", "A&&B"
    // gives "A&B". This comes before measuring, so widths match what is drawn.
    if (!(format & DT_NOPREFIX) && c == u'&') {
      if (i + 1 < raw.size() && raw[i + 1] == u'&') t.push_back(u'&'), ++i;
      continue;
    }
    if (c == u'\t') {
      t.append((format & DT_EXPANDTABS) ? u"        " : u" ");
      continue;
    }
    t.push_back(c);
  }
  auto measure = [](std::u16string_view s) { return platform::testing::FontTextWidth(s); };
  int width = rect->right - rect->left;
  std::vector<platform::testing::TextLine> lines;
  if (format & DT_SINGLELINE) {
    std::u16string one;
    for (char16_t c : t)
      if (c != u'\r' && c != u'\n') one.push_back(c);
    lines.push_back({one, measure(one)});
  } else {
    lines = platform::testing::LayoutText(t, width, (format & DT_WORDBREAK) != 0, measure);
  }
  int lh = platform::testing::FontLineHeight();
  int height = static_cast<int>(lines.size()) * lh;
  // Only measures: the rectangle is resized to the widest line and the total height, and nothing
  // is drawn.
  if (format & DT_CALCRECT) {
    int maxw = 0;
    for (const auto& l : lines) maxw = std::max(maxw, l.width);
    rect->right = rect->left + maxw;
    rect->bottom = rect->top + height;
    return height;
  }
  int y = rect->top;
  // Vertical placement applies to single-line text only. With top 0, bottom 40 and a line height
  // of 16, centring gives y = 12.
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) y = rect->top + (rect->bottom - rect->top - lh) / 2;
    else if (format & DT_BOTTOM) y = rect->bottom - lh;
  }
  const RECT* clip_to = (format & DT_NOCLIP) ? nullptr : rect;
  for (const auto& l : lines) {
    int x = rect->left;
    // Each line is aligned by its own width: 40 in a width of 100 starts 30 from the left. A line
    // that is too wide starts left of the rectangle, and the clip cuts it unless DT_NOCLIP is
    // given.
    if (format & DT_CENTER) x = rect->left + (width - l.width) / 2;
    else if (format & DT_RIGHT) x = rect->right - l.width;
    DrawLine(*w, *d, l.text, x, y, l.width, clip_to);
    y += lh;
  }
  return height;
}

// ---- Message boxes ----
namespace {
platform::MessageBoxProvider g_box_provider = nullptr;
}  // namespace

void platform::SetMessageBoxProvider(MessageBoxProvider provider) { g_box_provider = provider; }

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  State& s = S();
  std::u16string t = text ? std::u16string(text, crt::WcsLen(text)) : std::u16string();
  std::u16string c = caption ? std::u16string(caption, crt::WcsLen(caption)) : std::u16string(u"Error");
  // Recorded before anything is shown, so TakeMessageBoxes also reports boxes from headless runs
  // and those the provider handles.
  s.message_boxes.push_back(platform::testing::MessageBoxRecord{owner, t, c, type});
  std::string t8 = crt::Utf8FromUtf16(t), c8 = crt::Utf8FromUtf16(c);
  bool shown = false;
  if (!platform::IsHeadless() && g_box_provider) {
    bool handled = false;
    int r = g_box_provider(owner, t.c_str(), c.c_str(), type, &handled);
    // Only a provider that reports the box as handled decides the answer; otherwise the SDL box
    // follows.
    if (handled) return r;
  }
  if (!platform::IsHeadless()) {
    if (SDL_WasInit(SDL_INIT_VIDEO) || SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
      Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
      UINT icon = type & 0xF0;
      if (icon == MB_ICONERROR) flags = SDL_MESSAGEBOX_ERROR;
      else if (icon == MB_ICONWARNING) flags = SDL_MESSAGEBOX_WARNING;
      Window* w = Find(owner);
      // An owner that is not ours gives a null parent.
      shown = SDL_ShowSimpleMessageBox(flags, c8.c_str(), t8.c_str(), w ? w->sdl : nullptr) == 0;
    }
  }
  // An error box is also said on standard error, where a desktop's session log keeps it.
  if (!shown || (type & 0xF0) == MB_ICONERROR) std::fprintf(stderr, "%s: %s\n", c8.c_str(), t8.c_str());
  // The low four bits choose the buttons. Without a provider's answer the result is fixed: yes for
  // a yes/no box, OK for the others.
  switch (type & 0x0F) {
    case MB_YESNO: return IDYES;
    default: return IDOK;
  }
}

namespace platform::testing {

// Packs the bytes red lowest, as on the canvas. A point outside the image, or beyond the data it
// holds, reads as 0.
std::uint32_t Image::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
  if (i + 3 >= rgba.size()) return 0;
  return static_cast<std::uint32_t>(rgba[i]) | (static_cast<std::uint32_t>(rgba[i + 1]) << 8) |
         (static_cast<std::uint32_t>(rgba[i + 2]) << 16) | (static_cast<std::uint32_t>(rgba[i + 3]) << 24);
}

// Gives what the window shows now: the last presented frame, fetched first, or else the canvas. An
// unknown window gives an empty image.
Image ReadWindow(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w) return {};
  if (w->frame_shown) {
    ReadWindowFrame(*w);
    return ToImage(w->frame);
  }
  EnsureCanvas(*w);
  return ToImage(w->canvas);
}

Image ReadCanvas(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w) return {};
  EnsureCanvas(*w);
  return ToImage(w->canvas);
}

std::vector<MessageBoxRecord> TakeMessageBoxes() {
  std::vector<MessageBoxRecord> out;
  // The swap leaves the shared list empty, so each box is handed out once.
  out.swap(S().message_boxes);
  return out;
}

std::vector<TextLine> LayoutText(std::u16string_view text, int width, bool word_break,
                                 const std::function<int(std::u16string_view)>& measure) {
  std::vector<TextLine> lines;
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
  std::size_t pos = 0;
  // The comparison includes the end so that text ending in a line break gets a last empty line,
  // and empty text gives one line.
  while (pos <= text.size()) {
    std::size_t end = pos;
    while (end < text.size() && text[end] != u'\n' && text[end] != u'\r') ++end;
    std::u16string_view para = text.substr(pos, end - pos);
    if (!word_break) {
      lines.push_back({std::u16string(para), measure(para)});
    } else {
      // Greedy: words join the line while it fits; blanks at a break are dropped.
      std::size_t i = 0;
      std::u16string line;
      bool has_word = false;
      std::size_t lead = 0;
      while (lead < para.size() && blank(para[lead])) ++lead;
      line.assign(para.substr(0, lead));
      i = lead;
      // A paragraph of blanks alone, or an empty one, still takes up a line.
      if (i >= para.size()) lines.push_back({line, measure(line)});
      while (i < para.size()) {
        std::size_t ws = i;
        while (ws < para.size() && !blank(para[ws])) ++ws;
        std::u16string_view word = para.substr(i, ws - i);
        std::size_t next = ws;
        while (next < para.size() && blank(para[next])) ++next;
        std::u16string_view gap = para.substr(ws, next - ws);
        std::u16string candidate = line;
        candidate.append(word);
        // Breaks only when the line already has a word, so a word wider than the limit gets its
        // own line instead of looping or being split. With one unit a character and width 7, "aaa
        // bbb cc" gives "aaa bbb" and "cc".
        if (has_word && measure(candidate) > width) {
          std::u16string trimmed = line;
          while (!trimmed.empty() && blank(trimmed.back())) trimmed.pop_back();
          lines.push_back({trimmed, measure(trimmed)});
          line.assign(word);
        } else {
          line.swap(candidate);
        }
        has_word = true;
        // After the last word the line is stored without the gap behind it, so trailing blanks are
        // dropped.
        if (next >= para.size()) {
          lines.push_back({line, measure(line)});
        } else {
          line.append(gap);
        }
        i = next;
      }
    }
    if (end >= text.size()) break;
    // "\r\n" counts as one break.
    pos = end + ((text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ? 2 : 1);
  }
  return lines;
}

int FontTextWidth(std::u16string_view text) {
  TTF_Font* f = Font();
  if (!f || text.empty()) return 0;
  int w = 0, h = 0;
  std::string utf8 = crt::Utf8FromUtf16(text);
  if (TTF_SizeUTF8(f, utf8.c_str(), &w, &h) != 0) return 0;
  return w;
}

int FontLineHeight() {
  TTF_Font* f = Font();
  return f ? TTF_FontLineSkip(f) : 0;
}

}  // namespace platform::testing
