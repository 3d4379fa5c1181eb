// GDI: brushes, clipping and text colours of a device context.
// A device context paints into the window's CPU canvas (RGBA, top row first), which the window shows.
#pragma once

#include "win32/windef.h"

using HRGN = void*;

// Stock objects.
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;

// Region kinds returned by the clipping functions.
constexpr int ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;

// Background modes.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

HGDIOBJ GetStockObject(int index);
HBRUSH CreateSolidBrush(COLORREF color);
// Stock objects are never deleted; a solid brush is.
BOOL DeleteObject(HGDIOBJ object);

// Removes the rectangle (logical coordinates, right and bottom excluded) from the clip region.
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
// Intersects the clip region with the rectangle.
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
// The bounding rectangle of the clip region.
int GetClipBox(HDC dc, RECT* rect);

COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
