// The byte buffers handed out by the effect and mesh calls.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "d3dx9/d3dx9core.h"

namespace platform::fx {

class Buffer final : public platform::ComObject<ID3DXBuffer> {
 public:
  explicit Buffer(std::size_t size) : bytes_(size) {}
  void* GetBufferPointer() override { return bytes_.empty() ? nullptr : bytes_.data(); }
  DWORD GetBufferSize() override { return static_cast<DWORD>(bytes_.size()); }

 private:
  std::vector<BYTE> bytes_;
};

// A buffer holding a copy of the bytes (zeros when `bytes` is null); null when out of memory.
ID3DXBuffer* MakeBuffer(const void* bytes, std::size_t size);
// A buffer holding the text and its terminating NUL.
ID3DXBuffer* MakeTextBuffer(const std::string& text);

}  // namespace platform::fx
