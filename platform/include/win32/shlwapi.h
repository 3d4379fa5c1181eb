// Path helpers.
#pragma once

#include "win32/windef.h"

// True when a file or folder exists at the path (converted to UTF-8; a Windows drive path
// never exists here).
BOOL PathFileExistsW(LPCWSTR path);
