// Readers of compiled resources: .res files (as windres writes them) and the resource
// directory of PE images. Both take untrusted bytes: every offset and length is checked, and a
// file that does not parse whole is rejected.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "win32/windef.h"

namespace res {

// A resource type or name: a 16-bit number or a string (kept as stored).
struct ResId {
  bool isNumber = true;
  WORD number = 0;
  std::u16string text;

  static ResId Number(WORD n) { return ResId{true, n, {}}; }
  static ResId Text(std::u16string s) { return ResId{false, 0, std::move(s)}; }

  // Matches a Win32 name argument: MAKEINTRESOURCEW(n), "#n" (decimal), or a string compared
  // without regard to ASCII case.
  bool Matches(LPCWSTR arg) const;
};

struct ResourceEntry {
  ResId type;
  ResId name;
  WORD language = 0;
  // The resource's bytes inside the image they were read from.
  const BYTE* data = nullptr;
  DWORD size = 0;
};

// Parses a .res file; nullopt when it is malformed. The entries point into `bytes`.
std::optional<std::vector<ResourceEntry>> ParseResFile(std::span<const BYTE> bytes);

// Parses the resource directory of a PE image (PE32 or PE32+); nullopt when the image or its
// resource directory is malformed. An image without resources gives an empty list.
// The entries point into `bytes`.
std::optional<std::vector<ResourceEntry>> ParsePeResources(std::span<const BYTE> bytes);

// The first entry matching type and name, in file order; nullptr when none.
const ResourceEntry* FindEntry(const std::vector<ResourceEntry>& entries, LPCWSTR name, LPCWSTR type);

// Largest module file LoadLibraryExW will read.
constexpr std::size_t kMaxModuleFileSize = 256u * 1024u * 1024u;

// Folders searched, in order, for a module named without a folder. The default is the
// program's own folder, then the current folder.
void SetModuleSearchPath(std::vector<std::string> folders);
std::vector<std::string> ModuleSearchPath();

// Replaces the program's resources by a copy of the given .res bytes (tests). An empty span
// restores the resources linked into the program. Malformed bytes leave the program without
// resources. Handles from FindResourceW(NULL, ...) taken before become invalid.
void SetProgramResources(std::span<const BYTE> resFile);

}  // namespace res
