// COM basics: GUIDs, IUnknown and a reference-counted base for our own objects.
#pragma once

#include <atomic>
#include <compare>
#include <cstring>
#include <functional>

#include "win32/windef.h"
#include "win32/winerror.h"

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];

  friend constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
      if (a.Data4[i] != b.Data4[i]) return false;
    return true;
  }
  // A strict order over the 16 bytes (fields first, then the tail bytes).
  friend constexpr std::strong_ordering operator<=>(const GUID& a, const GUID& b) {
    if (auto c = a.Data1 <=> b.Data1; c != 0) return c;
    if (auto c = a.Data2 <=> b.Data2; c != 0) return c;
    if (auto c = a.Data3 <=> b.Data3; c != 0) return c;
    for (int i = 0; i < 8; ++i)
      if (auto c = a.Data4[i] <=> b.Data4[i]; c != 0) return c;
    return std::strong_ordering::equal;
  }
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using LPGUID = GUID*;

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
inline bool IsEqualIID(REFIID a, REFIID b) { return a == b; }

template <>
struct std::hash<GUID> {
  std::size_t operator()(const GUID& g) const noexcept {
    std::uint64_t a = 0, b = 0;
    std::memcpy(&a, &g, 8);
    std::memcpy(&b, reinterpret_cast<const BYTE*>(&g) + 8, 8);
    return std::hash<std::uint64_t>{}(a * 0x9E3779B97F4A7C15ull ^ b);
  }
};

// A fresh random GUID (version 4) from the system's random source.
HRESULT CoCreateGuid(GUID* out);
// Braced upper-case text, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}": 38 characters and the
// terminator. Returns the characters written with the terminator, or 0 when cch is too small.
int StringFromGUID2(REFGUID guid, LPWSTR out, int cch);
// Parses the braced form (either case). On failure the result is GUID_NULL and
// CO_E_CLASSSTRING is returned.
HRESULT CLSIDFromString(LPCWSTR text, CLSID* out);

HRESULT CoInitialize(LPVOID reserved);
void CoUninitialize();

inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;

namespace platform {

// The reference count and QueryInterface of one of our COM objects implementing interface I
// (and, through I, its bases). I may declare `static constexpr IID kIID`; QueryInterface
// answers IID_IUnknown, I::kIID, and whatever QueryExtra adds. The count starts at 1.
template <class I>
class ComObject : public I {
 public:
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || MatchesOwnIid(riid)) {
      *ppv = static_cast<I*>(this);
    } else if (void* extra = QueryExtra(riid)) {
      *ppv = extra;
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG RefCount() const { return refs_; }

 protected:
  ComObject() = default;
  ~ComObject() override = default;
  // Further interfaces of a derived object; return the pointer or null.
  virtual void* QueryExtra(REFIID) { return nullptr; }

 private:
  static bool MatchesOwnIid(REFIID riid) {
    if constexpr (requires { I::kIID; }) {
      return riid == I::kIID;
    } else {
      return false;
    }
  }
  std::atomic<ULONG> refs_{1};
};

// Releases a COM pointer and clears it.
template <class T>
inline void SafeRelease(T*& p) {
  if (p) {
    p->Release();
    p = nullptr;
  }
}

// COM assignment: AddRef the new object, Release the old one, nothing on self-assignment.
template <class T>
inline void ComAssign(T*& dst, T* src) {
  if (dst == src) return;
  if (src) src->AddRef();
  if (dst) dst->Release();
  dst = src;
}

}  // namespace platform
