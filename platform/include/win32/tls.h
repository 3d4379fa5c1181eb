// Thread-local slots.
#pragma once

#include "win32/windef.h"

constexpr DWORD TLS_OUT_OF_INDEXES = 0xFFFFFFFFu;

// Allocates a slot that starts out null in every thread; TLS_OUT_OF_INDEXES when none is left.
DWORD TlsAlloc();
BOOL TlsFree(DWORD index);
LPVOID TlsGetValue(DWORD index);
BOOL TlsSetValue(DWORD index, LPVOID value);
