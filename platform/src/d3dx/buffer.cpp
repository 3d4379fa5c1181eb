// ID3DXBuffer: a block of bytes owned by the object.
#include "platform/src/d3dx/buffer.h"

#include <cstring>
#include <new>

namespace platform::fx {

ID3DXBuffer* MakeBuffer(const void* bytes, std::size_t size) {
  if (size > 0xFFFFFFFFu) return nullptr;
  auto* b = new (std::nothrow) Buffer(size);
  if (b && bytes && size) std::memcpy(b->GetBufferPointer(), bytes, size);
  return b;
}

ID3DXBuffer* MakeTextBuffer(const std::string& text) {
  return MakeBuffer(text.c_str(), text.size() + 1);  // with its NUL
}

}  // namespace platform::fx

HRESULT D3DXCreateBuffer(DWORD size, ID3DXBuffer** buffer) {
  if (!buffer) return D3DERR_INVALIDCALL;
  *buffer = platform::fx::MakeBuffer(nullptr, size);
  return *buffer ? S_OK : E_OUTOFMEMORY;
}
