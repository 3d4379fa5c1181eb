// Bounds-checked little-endian reads from a byte span.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "win32/windef.h"

namespace res::detail {

class ByteView {
 public:
  explicit ByteView(std::span<const BYTE> b) : b_(b) {}

  std::size_t size() const { return b_.size(); }
  const BYTE* data() const { return b_.data(); }

  // True when [off, off + len) lies inside the bytes (64-bit arithmetic, no overflow).
  bool Has(std::uint64_t off, std::uint64_t len) const {
    return off <= b_.size() && len <= b_.size() - off;
  }
  std::optional<WORD> U16(std::uint64_t off) const {
    if (!Has(off, 2)) return std::nullopt;
    return static_cast<WORD>(b_[off] | (b_[off + 1] << 8));
  }
  std::optional<DWORD> U32(std::uint64_t off) const {
    if (!Has(off, 4)) return std::nullopt;
    return static_cast<DWORD>(b_[off]) | (static_cast<DWORD>(b_[off + 1]) << 8) |
           (static_cast<DWORD>(b_[off + 2]) << 16) | (static_cast<DWORD>(b_[off + 3]) << 24);
  }

 private:
  std::span<const BYTE> b_;
};

}  // namespace res::detail
