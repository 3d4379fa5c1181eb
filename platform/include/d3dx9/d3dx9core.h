// D3DX core objects shared by the effect and mesh calls: byte buffers, macros, include handlers.
#pragma once

#include "d3d9/d3d9.h"
#include "d3dx9/d3dx9tex.h"  // D3DXERR_INVALIDDATA
#include "win32/objbase.h"

constexpr HRESULT D3DXERR_INVALIDMESH = MAKE_D3DHRESULT(2901);

// A block of bytes handed out by D3DX (compiler messages, adjacency, remaps).
struct ID3DXBuffer : IUnknown {
  static constexpr IID kIID = {0x8BA5FB08, 0x5195, 0x40E2, {0xAC, 0x58, 0x0D, 0x98, 0x9C, 0x3A, 0x01, 0x02}};
  virtual void* GetBufferPointer() = 0;
  virtual DWORD GetBufferSize() = 0;
};
using LPD3DXBUFFER = ID3DXBuffer*;

// A buffer of `size` zero bytes.
HRESULT D3DXCreateBuffer(DWORD size, ID3DXBuffer** buffer);

struct D3DXMACRO {
  const char* Name;
  const char* Definition;
};

// Include handlers are accepted and never called (effects are single texts).
struct ID3DXInclude;
using LPD3DXINCLUDE = ID3DXInclude*;
