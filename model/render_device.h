// The process-wide drawing state of the render unit being drawn: its device, the size of its
// back buffer and the scale factor of the off-screen targets. The application switches them
// whenever it makes a unit current; everything that creates device objects reads them.
#pragma once

#include "d3d9/d3d9.h"

// The current device; null before a unit with a device was made current. Not owned.
IDirect3DDevice9* GetCurrentDevice();
void SetCurrentDevice(IDirect3DDevice9* device);

// Width and height of back buffer 0 of the current device, in pixels.
int BackBufferWidth();
int BackBufferHeight();
void SetBackBufferSize(int width, int height);

// Factor of the off-screen targets (3 while a unit is bound).
int OffscreenScale();
void SetOffscreenScale(int scale);
