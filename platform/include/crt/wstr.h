// Wide strings: UTF-16 as on Windows, since documents, capacities and buffers count UTF-16 units.
// UTF-8 is used only at the edges (file system, libraries that want it).
#pragma once

#include <string>
#include <string_view>

#include "win32/windef.h"

using vki_string = std::u16string;

namespace crt {

// Converts UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf8FromUtf16(std::u16string_view s);
// Converts UTF-8 to UTF-16; malformed sequences become U+FFFD.
std::u16string Utf16FromUtf8(std::string_view s);

// Length of a terminated wide string (0 for null).
std::size_t WcsLen(const WCHAR* s);

// Lower-cases ASCII letters only, one code unit at a time.
WCHAR AsciiToLower(WCHAR c);
std::u16string AsciiToLower(std::u16string_view s);

// Copies src into dst with capacity cch (in units, terminator included), truncating;
// returns the units copied without the terminator. Nothing is written when cch is 0.
std::size_t WcsCopyTruncate(WCHAR* dst, std::size_t cch, std::u16string_view src);

// printf-style formatting of ASCII formats into a wide string ("%d by %d, %d bit color").
std::u16string FormatW(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace crt
