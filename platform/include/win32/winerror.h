// HRESULT and the status codes the system uses.
#pragma once

#include "win32/windef.h"

using HRESULT = std::int32_t;

// The parts are not masked, so a code above 0xFFFF would spill into the facility bits.
// MAKE_HRESULT(1, 7, 5) gives 0x80070005, which is E_ACCESSDENIED.
constexpr HRESULT MAKE_HRESULT(DWORD sev, DWORD fac, DWORD code) {
  return static_cast<HRESULT>((sev << 31) | (fac << 16) | code);
}
// Only the sign bit decides, so S_FALSE succeeds as well; comparing with S_OK is a stricter test.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
// This value and the next three have the form HRESULT_FROM_WIN32 produces, here for codes 5, 6, 14
// and 87.
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);

// Win32 error codes (returned by the registry functions, GetLastError).
constexpr LONG ERROR_SUCCESS = 0;
// These codes are positive, so FAILED is false for them; convert them with HRESULT_FROM_WIN32
// before testing them as an HRESULT.
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_INSUFFICIENT_BUFFER = 122;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr LONG ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
constexpr LONG ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
constexpr LONG ERROR_MOD_NOT_FOUND = 126;

constexpr HRESULT HRESULT_FROM_WIN32(LONG e) {
  // Zero stays S_OK and a negative value, already a failing HRESULT, passes unchanged. A positive
  // code keeps its low 16 bits: 2 gives 0x80070002.
  return e <= 0 ? static_cast<HRESULT>(e) : static_cast<HRESULT>((static_cast<DWORD>(e) & 0xFFFF) | 0x80070000u);
}
