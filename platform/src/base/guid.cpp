/*
 * Makes random GUIDs and converts GUIDs to and from the 38-character braced text form. Parsing
 * checks length and punctuation first, then reads hex digits at fixed positions through the two
 * helpers into a local value, so a text that fails halfway leaves GUID_NULL and never a partly
 * filled result. The COM start and stop calls keep no state here, so nothing in this code depends
 * on them.
 */
#include <sys/random.h>

#include <cerrno>
#include <cstdio>

#include "win32/objbase.h"

HRESULT CoCreateGuid(GUID* out) {
  if (!out) return E_INVALIDARG;
  BYTE b[16];
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked, or be interrupted by a signal, so the loop goes
  // on from got until all 16 are filled.
  while (got < sizeof b) {
    ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      *out = GUID_NULL;
      return E_FAIL;
    }
    got += static_cast<std::size_t>(n);
  }
  b[6] = static_cast<BYTE>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<BYTE>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // Shifts join the bytes most significant first, whatever the machine's byte order: 12 34 56 78
  // gives 0x12345678.
  out->Data1 = static_cast<DWORD>(b[0]) << 24 | static_cast<DWORD>(b[1]) << 16 | static_cast<DWORD>(b[2]) << 8 | b[3];
  out->Data2 = static_cast<WORD>(b[4] << 8 | b[5]);
  out->Data3 = static_cast<WORD>(b[6] << 8 | b[7]);
  for (int i = 0; i < 8; ++i) out->Data4[i] = b[8 + i];
  return S_OK;
}

int StringFromGUID2(REFGUID g, LPWSTR out, int cch) {
  constexpr int kLen = 38;
  // cch counts the terminator, so 39 is the smallest buffer that works; a smaller one is left
  // untouched.
  if (!out || cch < kLen + 1) return 0;
  char buf[kLen + 1];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  for (int i = 0; i <= kLen; ++i) out[i] = static_cast<WCHAR>(static_cast<unsigned char>(buf[i]));
  return kLen + 1;
}

namespace {
int HexValue(WCHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}
// Reads `digits` hex digits at text[pos]; false when any is not a hex digit.
bool ReadHex(LPCWSTR text, int pos, int digits, std::uint32_t* v) {
  std::uint32_t r = 0;
  for (int i = 0; i < digits; ++i) {
    int h = HexValue(text[pos + i]);
    if (h < 0) return false;
    r = r << 4 | static_cast<std::uint32_t>(h);
  }
  *v = r;
  return true;
}
}  // namespace

HRESULT CLSIDFromString(LPCWSTR text, CLSID* out) {
  if (!out) return E_INVALIDARG;
  *out = GUID_NULL;
  if (!text) return CO_E_CLASSSTRING;
  // Check the length first so that no read passes the terminator.
  for (int i = 0; i < 38; ++i)
    if (text[i] == 0) return CO_E_CLASSSTRING;
  if (text[38] != 0) return CO_E_CLASSSTRING;
  if (text[0] != u'{' || text[9] != u'-' || text[14] != u'-' || text[19] != u'-' || text[24] != u'-' || text[37] != u'}')
    return CO_E_CLASSSTRING;
  GUID g{};
  std::uint32_t v = 0;
  if (!ReadHex(text, 1, 8, &v)) return CO_E_CLASSSTRING;
  g.Data1 = v;
  if (!ReadHex(text, 10, 4, &v)) return CO_E_CLASSSTRING;
  g.Data2 = static_cast<WORD>(v);
  if (!ReadHex(text, 15, 4, &v)) return CO_E_CLASSSTRING;
  g.Data3 = static_cast<WORD>(v);
  // Where the eight byte pairs of Data4 start; the step from 22 to 25 passes the dash at 24.
  static constexpr int kTail[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(text, kTail[i], 2, &v)) return CO_E_CLASSSTRING;
    g.Data4[i] = static_cast<BYTE>(v);
  }
  *out = g;
  return S_OK;
}

HRESULT CoInitialize(LPVOID) { return S_OK; }
void CoUninitialize() {}
