// The .res file reader and the name matching shared by every resource look-up.
//
// A .res file is a sequence of entries, each on a 4-byte boundary:
//   DWORD dataSize, DWORD headerSize,
//   type  (0xFFFF + WORD number, or a NUL-terminated UTF-16 string),
//   name  (the same), padding to 4 bytes,
//   DWORD dataVersion, WORD memoryFlags, WORD language, DWORD version, DWORD characteristics,
//   then dataSize bytes of data at entry + headerSize, padded to 4 bytes.
// The first entry is an empty one (type 0, name 0) that marks the format.
#include "res/resources.h"

#include "byte_view.h"

namespace res {

using detail::ByteView;

namespace {

WCHAR UpperAscii(WCHAR c) { return (c >= u'a' && c <= u'z') ? static_cast<WCHAR>(c - u'a' + u'A') : c; }

// Reads a type or name field at `off`, inside [.., end). Advances off past it.
bool ReadResId(const ByteView& v, std::uint64_t& off, std::uint64_t end, ResId& out) {
  auto first = v.U16(off);
  if (!first || off + 2 > end) return false;
  if (*first == 0xFFFF) {
    auto n = v.U16(off + 2);
    if (!n || off + 4 > end) return false;
    out = ResId::Number(*n);
    off += 4;
    return true;
  }
  std::u16string s;
  for (;;) {
    auto c = v.U16(off);
    if (!c || off + 2 > end) return false;
    off += 2;
    if (*c == 0) break;
    s.push_back(static_cast<WCHAR>(*c));
  }
  out = ResId::Text(std::move(s));
  return true;
}

}  // namespace

bool ResId::Matches(LPCWSTR arg) const {
  if (arg == nullptr) return false;
  if (IS_INTRESOURCE(arg)) {
    return isNumber && number == static_cast<WORD>(reinterpret_cast<UINT_PTR>(arg));
  }
  if (arg[0] == u'#') {
    // "#123": a number given as text.
    DWORD n = 0;
    std::size_t i = 1;
    for (; arg[i] != 0; ++i) {
      if (arg[i] < u'0' || arg[i] > u'9') return false;
      n = n * 10 + static_cast<DWORD>(arg[i] - u'0');
      if (n > 0xFFFF) return false;
    }
    if (i == 1) return false;
    return isNumber && number == n;
  }
  if (isNumber) return false;
  std::size_t i = 0;
  for (; arg[i] != 0; ++i) {
    if (i >= text.size() || UpperAscii(arg[i]) != UpperAscii(text[i])) return false;
  }
  return i == text.size();
}

const ResourceEntry* FindEntry(const std::vector<ResourceEntry>& entries, LPCWSTR name, LPCWSTR type) {
  for (const ResourceEntry& e : entries) {
    if (e.type.Matches(type) && e.name.Matches(name)) return &e;
  }
  return nullptr;
}

std::optional<std::vector<ResourceEntry>> ParseResFile(std::span<const BYTE> bytes) {
  const ByteView v(bytes);
  std::vector<ResourceEntry> out;
  std::uint64_t off = 0;
  bool first = true;
  while (off < v.size()) {
    // Trailing padding after the last entry.
    if (v.size() - off < 8) {
      for (std::uint64_t i = off; i < v.size(); ++i) {
        if (bytes[i] != 0) return std::nullopt;
      }
      break;
    }
    const DWORD dataSize = *v.U32(off);
    const DWORD headerSize = *v.U32(off + 4);
    // The fixed fields alone take 8 + 4 + 4 + 16 bytes.
    if (headerSize < 32 || headerSize % 4 != 0) return std::nullopt;
    if (!v.Has(off, headerSize)) return std::nullopt;
    const std::uint64_t headerEnd = off + headerSize;
    if (!v.Has(headerEnd, dataSize)) return std::nullopt;

    ResourceEntry e;
    std::uint64_t p = off + 8;
    if (!ReadResId(v, p, headerEnd, e.type)) return std::nullopt;
    if (!ReadResId(v, p, headerEnd, e.name)) return std::nullopt;
    p = (p + 3) & ~std::uint64_t{3};
    if (p + 16 > headerEnd) return std::nullopt;
    e.language = *v.U16(p + 6);
    e.data = bytes.data() + headerEnd;
    e.size = dataSize;

    const bool empty = e.type.isNumber && e.type.number == 0 && e.name.isNumber && e.name.number == 0;
    if (first && !empty) return std::nullopt;  // not a .res file
    if (!empty) out.push_back(std::move(e));
    first = false;

    off = (headerEnd + dataSize + 3) & ~std::uint64_t{3};
  }
  if (first) return std::nullopt;
  return out;
}

}  // namespace res
