// libFuzzer target of the picture decoder behind D3DX's texture loader: any bytes are refused or
// decoded within the size caps, never read past, never allocated without bound.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "d3dx9/d3dx9tex.h"
#include "platform/src/d3d/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 24)) return 0;
  UINT w = 0, h = 0;
  bool alpha = false;
  std::vector<std::uint8_t> rgba;
  if (d3dimpl::DecodePicture(data, static_cast<UINT>(size), &w, &h, &alpha, &rgba)) {
    if (rgba.size() != static_cast<std::size_t>(w) * h * 4) __builtin_trap();
  }
  D3DXIMAGE_INFO info;
  D3DXGetImageInfoFromFileInMemory(data, static_cast<UINT>(size), &info);
  return 0;
}
