// Windows base types with their Windows widths, handles and small helpers.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using INT = std::int32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using CHAR = char;
using UCHAR = unsigned char;
using BOOL = std::int32_t;
using BOOLEAN = BYTE;
using FLOAT = float;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using INT64 = std::int64_t;
using UINT64 = std::uint64_t;
using DWORD64 = std::uint64_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = ULONG_PTR;
using SIZE_T = std::size_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using ATOM = WORD;
using COLORREF = DWORD;

using WCHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using LPCVOID = const void*;
using PVOID = void*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef MAX_PATH
#define MAX_PATH 260
#endif

// Opaque handles: each is a pointer to a distinct incomplete struct, as on Windows.
#define ORVALIS_DECLARE_HANDLE(name) struct name##__; using name = name##__*
// Each use makes its own pointer type, so passing an HDC where an HWND is expected does not
// compile. The check is lost once a handle becomes a HANDLE, HGDIOBJ or HGLOBAL, which are plain
// void pointers.
ORVALIS_DECLARE_HANDLE(HWND);
ORVALIS_DECLARE_HANDLE(HINSTANCE);
ORVALIS_DECLARE_HANDLE(HMONITOR);
ORVALIS_DECLARE_HANDLE(HKEY);
ORVALIS_DECLARE_HANDLE(HDC);
ORVALIS_DECLARE_HANDLE(HBRUSH);
ORVALIS_DECLARE_HANDLE(HICON);
ORVALIS_DECLARE_HANDLE(HRSRC);
ORVALIS_DECLARE_HANDLE(HMENU);
ORVALIS_DECLARE_HANDLE(HFONT);
#undef ORVALIS_DECLARE_HANDLE
using HMODULE = HINSTANCE;
using HCURSOR = HICON;
using HGDIOBJ = void*;
using HGLOBAL = void*;
using HANDLE = void*;

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using LPRECT = RECT*;

struct POINT {
  LONG x;
  LONG y;
};

struct SIZE {
  LONG cx;
  LONG cy;
};

// Both views share the same 8 bytes, and the halves match QuadPart only on a little-endian
// machine. A QuadPart of -1 reads as LowPart 0xFFFFFFFF and HighPart -1, since only the high half
// is signed.
union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};

constexpr WORD LOWORD(DWORD_PTR v) { return static_cast<WORD>(v & 0xFFFF); }
// The argument may be 64 bits wide; bits 32 and up are dropped, so this is the upper half of the
// low DWORD, not of the whole value.
constexpr WORD HIWORD(DWORD_PTR v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr BYTE LOBYTE(DWORD_PTR v) { return static_cast<BYTE>(v & 0xFF); }
// The high word is widened to DWORD before the shift because a WORD would be promoted to signed
// int. MAKELONG(0x1234, 0x8000) gives 0x80001234.
constexpr DWORD MAKELONG(WORD lo, WORD hi) { return static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16); }
// The DWORD is zero-extended, so with a 64-bit LPARAM the result is not negative even when the
// high word has its top bit set.
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) { return static_cast<LPARAM>(MAKELONG(lo, hi)); }
// The cast through SHORT restores the sign that LOWORD loses: a low word of 0xFFF6 gives -10, not
// 65526.
constexpr int GET_X_LPARAM(LPARAM lp) { return static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lp))); }
constexpr int GET_Y_LPARAM(LPARAM lp) { return static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lp))); }

// A COLORREF keeps red in its low byte.
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  // RGB(0x11, 0x22, 0x33) gives 0x00332211; the top byte stays zero.
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }

constexpr DWORD MAKEFOURCC(char a, char b, char c, char d) {
  // Going through BYTE stops a negative char from sign-extending over the other bytes. The first
  // character lands in the lowest byte: 'R', 'I', 'F', 'F' gives 0x46464952.
  return static_cast<DWORD>(static_cast<BYTE>(a)) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 8) |
         (static_cast<DWORD>(static_cast<BYTE>(c)) << 16) | (static_cast<DWORD>(static_cast<BYTE>(d)) << 24);
}

// A resource named by a number is passed as a pointer whose value is the number.
inline LPCWSTR MAKEINTRESOURCEW(UINT_PTR id) { return reinterpret_cast<LPCWSTR>(static_cast<UINT_PTR>(static_cast<WORD>(id))); }
// Null counts as a number too, id 0. MAKEINTRESOURCEW cuts ids to 16 bits, so its results pass
// this test.
inline bool IS_INTRESOURCE(LPCWSTR p) { return (reinterpret_cast<UINT_PTR>(p) >> 16) == 0; }
