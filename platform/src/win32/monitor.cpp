// Monitors and display devices from the displays (SDL's, or the virtual ones when headless).
#include <algorithm>
#include <climits>
#include <cstring>

#include "crt/wstr.h"
#include "internal.h"

namespace platform::win32 {
namespace {

// A handle is the display's index plus one, so display 0 becomes 1 and null stays free to mean no
// monitor. DisplayOf and GetMonitorInfoW subtract the one again.
HMONITOR Handle(int index) { return reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(index + 1)); }

const Display* DisplayOf(HMONITOR m) {
  EnsureInit();
  auto v = reinterpret_cast<std::uintptr_t>(m);
  const auto& d = S().displays;
  // The range test runs before the list is indexed, since v - 1 would wrap for a null handle. With
  // two displays, 1 and 2 pass and 3 gives null.
  if (v == 0 || v > d.size() || !d[v - 1].HasMonitor()) return nullptr;
  return &d[v - 1];
}

// Names count from one, so index 0 ends in DISPLAY1. EnumDisplayDevicesW hands these names out and
// DisplayByName compares against them, so an adapter name from the one can be passed to the other.
std::u16string DeviceName(int index) { return crt::FormatW("\\\\.\\DISPLAY%d", index + 1); }

// The display named "\\.\DISPLAY<n>" (any case), -1 for none; a null name is the primary display.
int DisplayByName(LPCWSTR name) {
  EnsureInit();
  const auto& d = S().displays;
  if (!name) return d.empty() ? -1 : 0;
  std::u16string n = crt::AsciiToLower(std::u16string_view(name, crt::WcsLen(name)));
  for (std::size_t i = 0; i < d.size(); ++i)
    if (n == crt::AsciiToLower(DeviceName(static_cast<int>(i)))) return static_cast<int>(i);
  return -1;
}

LONG Area(const RECT& a, const RECT& b) {
  LONG w = std::min(a.right, b.right) - std::max(a.left, b.left);
  LONG h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  // Both sides must be positive, because two negative sides of rectangles that lie apart
  // diagonally would multiply to a positive area. A square 0..100 and a square 50..200 overlap in
  // 50 * 50 = 2500; squares that only touch give 0.
  return (w > 0 && h > 0) ? w * h : 0;
}

// The distance is 0 inside the rectangle. Right and bottom are exclusive, hence the + 1: for a
// rectangle 0..100, x = 99 is inside and x = 100 is one pixel away.
long long DistanceSq(const RECT& r, POINT p) {
  long long dx = p.x < r.left ? r.left - p.x : (p.x >= r.right ? p.x - r.right + 1 : 0);
  long long dy = p.y < r.top ? r.top - p.y : (p.y >= r.bottom ? p.y - r.bottom + 1 : 0);
  return dx * dx + dy * dy;
}

HMONITOR Fallback(const RECT& r, DWORD flags) {
  const auto& d = S().displays;
  if (d.empty() || flags == MONITOR_DEFAULTTONULL) return nullptr;
  if (flags == MONITOR_DEFAULTTOPRIMARY) return Handle(0);
  // The distance is taken from the centre. MonitorFromPoint passes an empty rectangle, whose
  // centre is the point itself.
  POINT c{r.left + (r.right - r.left) / 2, r.top + (r.bottom - r.top) / 2};
  int best = 0;
  long long best_d = LLONG_MAX;
  for (std::size_t i = 0; i < d.size(); ++i) {
    if (!d[i].HasMonitor()) continue;
    long long dist = DistanceSq(d[i].rect, c);
    // The strict comparison leaves a tie with the lower index.
    if (dist < best_d) best_d = dist, best = static_cast<int>(i);
  }
  return Handle(best);
}

}  // namespace
}  // namespace platform::win32

using namespace platform::win32;

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags) {
  EnsureInit();
  if (!rect) return nullptr;
  const auto& d = S().displays;
  RECT r = *rect;
  // An empty or inverted rectangle can overlap nothing, so its left and top are looked up as a
  // point instead.
  if (r.right <= r.left || r.bottom <= r.top) {
    return MonitorFromPoint(POINT{r.left, r.top}, flags);
  }
  int best = -1;
  LONG best_a = 0;
  for (std::size_t i = 0; i < d.size(); ++i) {
    if (!d[i].HasMonitor()) continue;
    LONG a = Area(d[i].rect, r);
    // As best_a starts at 0, a display that merely touches the rectangle is not chosen, and equal
    // overlaps go to the first display.
    if (a > best_a) best_a = a, best = static_cast<int>(i);
  }
  if (best >= 0) return Handle(best);
  return Fallback(r, flags);
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
  EnsureInit();
  const auto& d = S().displays;
  for (std::size_t i = 0; i < d.size(); ++i) {
    if (!d[i].HasMonitor()) continue;
    const RECT& r = d[i].rect;
    // The exclusive right and bottom edges give a shared border to one display: with 0..1920
    // beside 1920..3840, x = 1920 belongs to the second.
    if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom) return Handle(static_cast<int>(i));
  }
  return Fallback(RECT{point.x, point.y, point.x, point.y}, flags);
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
  EnsureInit();
  RECT r;
  if (!GetWindowRect(hwnd, &r)) return flags == MONITOR_DEFAULTTONULL ? nullptr : Fallback(RECT{0, 0, 0, 0}, flags);
  return MonitorFromRect(&r, flags);
}

BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info) {
  const Display* d = DisplayOf(monitor);
  if (!d || !info) return FALSE;
  // The caller sets cbSize to say which structure it passed. Only the larger one has room for
  // szDevice, so the size must match exactly before anything is written.
  if (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEXW)) return FALSE;
  int index = static_cast<int>(reinterpret_cast<std::uintptr_t>(monitor) - 1);
  info->rcMonitor = d->rect;
  // No space is set aside for a taskbar, so the work area is the whole monitor.
  info->rcWork = d->rect;
  info->dwFlags = index == 0 ? MONITORINFOF_PRIMARY : 0;
  if (info->cbSize == sizeof(MONITORINFOEXW))
    crt::WcsCopyTruncate(static_cast<MONITORINFOEXW*>(info)->szDevice, CCHDEVICENAME, DeviceName(index));
  return TRUE;
}

BOOL EnumDisplayDevicesW(LPCWSTR device, DWORD index, DISPLAY_DEVICEW* out, DWORD) {
  EnsureInit();
  // A structure that ends just before DeviceID is accepted too. Any size below the full one counts
  // as that short form, and then neither the clearing nor the copies go past DeviceString.
  if (!out || out->cb < offsetof(DISPLAY_DEVICEW, DeviceID)) return FALSE;
  const auto& d = S().displays;
  DWORD cb = out->cb;
  bool full = cb >= sizeof(DISPLAY_DEVICEW);
  if (!device) {
    if (index >= d.size()) return FALSE;
    std::memset(out, 0, full ? sizeof(DISPLAY_DEVICEW) : offsetof(DISPLAY_DEVICEW, DeviceID));
    // The clearing above wiped the caller's size, so it is put back.
    out->cb = cb;
    crt::WcsCopyTruncate(out->DeviceName, 32, DeviceName(static_cast<int>(index)));
    crt::WcsCopyTruncate(out->DeviceString, 128, d[index].adapter);
    const Display& dev = d[index];
    // Displays without a monitor are listed here as well, unlike in the monitor lookups; the flags
    // tell them apart.
    out->StateFlags = (dev.attached ? DISPLAY_DEVICE_ATTACHED_TO_DESKTOP : 0) |
                      (dev.mirroring ? DISPLAY_DEVICE_MIRRORING_DRIVER : 0) |
                      (index == 0 ? DISPLAY_DEVICE_PRIMARY_DEVICE : 0);
    if (full) crt::WcsCopyTruncate(out->DeviceID, 128, crt::FormatW("ORVALIS\\DISPLAY%u", index + 1));
    return TRUE;
  }
  int di = DisplayByName(device);
  // A display has at most one monitor, so only index 0 can succeed.
  if (di < 0 || index != 0 || !d[static_cast<std::size_t>(di)].HasMonitor()) return FALSE;
  std::memset(out, 0, full ? sizeof(DISPLAY_DEVICEW) : offsetof(DISPLAY_DEVICEW, DeviceID));
  out->cb = cb;
  crt::WcsCopyTruncate(out->DeviceName, 32, DeviceName(di) + u"\\Monitor0");
  crt::WcsCopyTruncate(out->DeviceString, 128, d[static_cast<std::size_t>(di)].monitor);
  out->StateFlags = DISPLAY_DEVICE_ACTIVE | DISPLAY_DEVICE_MULTI_DRIVER;
  if (full) crt::WcsCopyTruncate(out->DeviceID, 128, crt::FormatW("MONITOR\\ORVALIS%d", di + 1));
  return TRUE;
}

BOOL EnumDisplaySettingsW(LPCWSTR device, DWORD mode, DEVMODEW* out) {
  if (!out) return FALSE;
  int di = DisplayByName(device);
  if (di < 0) return FALSE;
  const Display& d = S().displays[static_cast<std::size_t>(di)];
  int w = 0, h = 0, bpp = d.bpp, hz = d.hz;
  DWORD fields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
  // These two constants are tested before the list lookup because they are not list indexes. Both
  // take the size and position from the desktop rectangle, while listed modes carry no position.
  if (mode == ENUM_CURRENT_SETTINGS || mode == ENUM_REGISTRY_SETTINGS) {
    if (!d.HasMonitor()) return FALSE;  // not on the desktop: no current settings
    w = d.rect.right - d.rect.left;
    h = d.rect.bottom - d.rect.top;
    fields |= DM_POSITION;
  } else {
    // Running past the end gives FALSE, which lets a caller count mode up from 0 until the list is
    // done.
    if (mode >= d.modes.size()) return FALSE;
    w = d.modes[mode].w;
    h = d.modes[mode].h;
    bpp = d.modes[mode].bpp;
    hz = d.modes[mode].hz;
  }
  std::memset(out, 0, sizeof *out);
  crt::WcsCopyTruncate(out->dmDeviceName, 32, DeviceName(di));
  out->dmSize = sizeof(DEVMODEW);
  out->dmFields = fields;
  if (fields & DM_POSITION) out->dmPosition = POINTL{d.rect.left, d.rect.top};
  out->dmBitsPerPel = static_cast<DWORD>(bpp);
  out->dmPelsWidth = static_cast<DWORD>(w);
  out->dmPelsHeight = static_cast<DWORD>(h);
  out->dmDisplayFrequency = static_cast<DWORD>(hz);
  return TRUE;
}

BOOL SystemParametersInfoW(UINT, UINT, PVOID, UINT) { return TRUE; }

int GetSystemMetrics(int index) {
  EnsureInit();
  const auto& d = S().displays;
  switch (index) {
    // The first display counts as the primary one, as in GetMonitorInfoW.
    case SM_CXSCREEN: return d.empty() ? 0 : d[0].rect.right - d[0].rect.left;
    case SM_CYSCREEN: return d.empty() ? 0 : d[0].rect.bottom - d[0].rect.top;
    case SM_CMONITORS:
      return static_cast<int>(std::count_if(d.begin(), d.end(), [](const Display& x) { return x.HasMonitor(); }));
    default: return 0;
  }
}
