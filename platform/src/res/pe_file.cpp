// The resource directory of a PE image, read from the file's bytes.
//
// Layout used: the DOS header's "MZ" and its offset of the PE header (at 0x3C); "PE\0\0"; the
// file header (machine, section count, optional header size); the optional header (PE32 magic
// 0x10B or PE32+ magic 0x20B) with its data directories, of which entry 2 is the resource
// directory; the section table that maps addresses to file offsets.
// The resource directory is a tree of three levels (type, name, language). Each directory is a
// 16-byte header (named-entry count at 12, number-entry count at 14) followed by 8-byte
// entries {name or string offset (high bit), subdirectory offset (high bit) or data entry
// offset}; offsets are relative to the start of the resource directory. A data entry is
// {address, size, code page, reserved}; its address is an image address like any other.
#include "res/resources.h"

#include "byte_view.h"

namespace res {

using detail::ByteView;

namespace {

struct Section {
  DWORD va;
  DWORD vsize;
  DWORD rawSize;
  DWORD rawPtr;
};

class PeImage {
 public:
  explicit PeImage(std::span<const BYTE> b) : bytes_(b), v_(b) {}

  std::optional<std::vector<ResourceEntry>> Parse() {
    if (!v_.Has(0, 64) || bytes_[0] != 'M' || bytes_[1] != 'Z') return std::nullopt;
    const DWORD peOff = *v_.U32(0x3C);
    if (!v_.Has(peOff, 24)) return std::nullopt;
    if (bytes_[peOff] != 'P' || bytes_[peOff + 1] != 'E' || bytes_[peOff + 2] != 0 || bytes_[peOff + 3] != 0)
      return std::nullopt;
    const std::uint64_t fileHeader = std::uint64_t{peOff} + 4;
    const WORD sectionCount = *v_.U16(fileHeader + 2);
    const WORD optSize = *v_.U16(fileHeader + 16);
    const std::uint64_t opt = fileHeader + 20;
    if (!v_.Has(opt, optSize) || optSize < 2) return std::nullopt;
    const WORD magic = *v_.U16(opt);
    std::uint64_t countOff = 0;
    std::uint64_t dirsOff = 0;
    if (magic == 0x10B) {
      countOff = 92;
      dirsOff = 96;
    } else if (magic == 0x20B) {
      countOff = 108;
      dirsOff = 112;
    } else {
      return std::nullopt;
    }
    if (optSize < countOff + 4) return std::nullopt;
    const DWORD dirCount = *v_.U32(opt + countOff);

    const std::uint64_t sectionTable = opt + optSize;
    if (!v_.Has(sectionTable, std::uint64_t{sectionCount} * 40)) return std::nullopt;
    for (WORD i = 0; i < sectionCount; ++i) {
      const std::uint64_t s = sectionTable + std::uint64_t{i} * 40;
      sections_.push_back(Section{*v_.U32(s + 12), *v_.U32(s + 8), *v_.U32(s + 16), *v_.U32(s + 20)});
    }

    std::vector<ResourceEntry> out;
    // No resource directory entry, or an empty one: a module without resources.
    if (dirCount <= 2 || optSize < dirsOff + 3 * 8) return out;
    const DWORD rsrcRva = *v_.U32(opt + dirsOff + 16);
    const DWORD rsrcSize = *v_.U32(opt + dirsOff + 20);
    if (rsrcRva == 0 && rsrcSize == 0) return out;
    const BYTE* dir = Map(rsrcRva, rsrcSize);
    if (dir == nullptr) return std::nullopt;
    rsrc_ = std::span<const BYTE>(dir, rsrcSize);
    // Every directory entry visited takes 8 bytes of a well-formed tree; more visits than
    // that mean directories shared between branches.
    budget_ = rsrcSize / 8 + 1;
    if (!Walk(0, 0, ResId{}, ResId{}, out)) return std::nullopt;
    return out;
  }

 private:
  // File bytes of the image range [rva, rva + size), or null when they are not all present in
  // the raw data of one section.
  const BYTE* Map(DWORD rva, DWORD size) const {
    for (const Section& s : sections_) {
      if (rva < s.va) continue;
      const std::uint64_t inSection = rva - s.va;
      const std::uint64_t limit = s.rawSize;  // bytes beyond the raw data are not in the file
      if (inSection > limit || size > limit - inSection) continue;
      if (s.vsize != 0 && (inSection > s.vsize || size > std::uint64_t{s.vsize} - inSection)) continue;
      const std::uint64_t fileOff = std::uint64_t{s.rawPtr} + inSection;
      if (!v_.Has(fileOff, size)) return nullptr;
      return bytes_.data() + fileOff;
    }
    return nullptr;
  }

  bool ReadName(DWORD field, ResId& out) const {
    if ((field & 0x80000000u) == 0) {
      if (field > 0xFFFF) return false;
      out = ResId::Number(static_cast<WORD>(field));
      return true;
    }
    const ByteView r(rsrc_);
    const std::uint64_t off = field & 0x7FFFFFFFu;
    auto len = r.U16(off);
    if (!len || !r.Has(off + 2, std::uint64_t{*len} * 2)) return false;
    std::u16string s(*len, u'\0');
    for (WORD i = 0; i < *len; ++i) s[i] = static_cast<WCHAR>(*r.U16(off + 2 + 2 * std::uint64_t{i}));
    out = ResId::Text(std::move(s));
    return true;
  }

  // level 0: types, 1: names, 2: languages.
  bool Walk(DWORD dirOff, int level, const ResId& type, const ResId& name, std::vector<ResourceEntry>& out) {
    const ByteView r(rsrc_);
    if (!r.Has(dirOff, 16)) return false;
    const std::uint64_t count = std::uint64_t{*r.U16(dirOff + 12)} + *r.U16(dirOff + 14);
    if (!r.Has(std::uint64_t{dirOff} + 16, count * 8)) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
      if (budget_ == 0) return false;
      --budget_;
      const std::uint64_t e = std::uint64_t{dirOff} + 16 + i * 8;
      const DWORD nameField = *r.U32(e);
      const DWORD target = *r.U32(e + 4);
      const bool isDir = (target & 0x80000000u) != 0;
      const DWORD targetOff = target & 0x7FFFFFFFu;
      ResId id;
      if (!ReadName(nameField, id)) return false;
      if (level < 2) {
        if (!isDir) return false;
        if (level == 0) {
          if (!Walk(targetOff, 1, id, ResId{}, out)) return false;
        } else {
          if (!Walk(targetOff, 2, type, id, out)) return false;
        }
        continue;
      }
      if (isDir || !id.isNumber) return false;
      if (!r.Has(targetOff, 16)) return false;
      const DWORD dataRva = *r.U32(targetOff);
      const DWORD dataSize = *r.U32(targetOff + 4);
      const BYTE* data = Map(dataRva, dataSize);
      if (data == nullptr) return false;
      out.push_back(ResourceEntry{type, name, id.number, data, dataSize});
    }
    return true;
  }

  std::span<const BYTE> bytes_;
  ByteView v_;
  std::vector<Section> sections_;
  std::span<const BYTE> rsrc_;
  std::uint64_t budget_ = 0;
};

}  // namespace

std::optional<std::vector<ResourceEntry>> ParsePeResources(std::span<const BYTE> bytes) {
  return PeImage(bytes).Parse();
}

}  // namespace res
