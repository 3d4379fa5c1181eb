// Fuzz target of the compiled-resource readers: the input is parsed as a .res file and as a
// PE image; every entry found must lie inside the input, and the look-ups over the entries and
// the string-table reader must stay inside them too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "res/resources.h"
#include "win32/winres.h"

namespace {

void Check(const std::vector<res::ResourceEntry>& entries, const std::uint8_t* data, std::size_t size) {
  for (const res::ResourceEntry& e : entries) {
    if (e.data < data || e.size > size || e.data + e.size > data + size) std::abort();
  }
  res::FindEntry(entries, MAKEINTRESOURCEW(107), u"DDS");
  res::FindEntry(entries, u"#10", RT_RCDATA);
  res::FindEntry(entries, u"SHADER", u"#10");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const BYTE> bytes(data, size);
  if (auto entries = res::ParseResFile(bytes)) {
    Check(*entries, data, size);
    // The string-table reader over program resources made of these bytes.
    res::SetProgramResources(bytes);
    WCHAR buf[64];
    for (UINT id : {0u, 7u, 1000u, 2108u, 65535u}) LoadStringW(nullptr, id, buf, 64);
    res::SetProgramResources({});
  }
  if (auto entries = res::ParsePeResources(bytes)) Check(*entries, data, size);
  return 0;
}
