// Files: the private temporary folder, copies and deletion. Paths are UTF-16 here and UTF-8 on disk.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "win32/windef.h"

// The per-user private temporary folder with a trailing '/': $ORVALIS_TEMP_DIR when set, else
// $XDG_RUNTIME_DIR/orvalis/, else ${TMPDIR:-/tmp}/orvalis-<uid>/. It is created with mode 0700 and
// used only when it is a real directory (not a link) owned by us and closed to others. Returns the
// length without the terminator, the size needed (terminator included) when the buffer is too
// small, and 0 on failure.
DWORD GetTempPathW(DWORD cch, LPWSTR buffer);
// Copies a file; the target is replaced unless fail_if_exists, and never followed as a link.
BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL fail_if_exists);
BOOL DeleteFileW(LPCWSTR path);

namespace platform {

// The file name that a stored path (possibly a Windows path) gives inside the temporary folder:
// the part after its last '\' or '/'. Empty names, "." and "..", and names with control characters
// are refused (false).
bool TempFileNameFromPath(std::u16string_view stored_path, std::u16string* name);
// The full temporary path for a stored path: the temporary folder followed by its file name.
bool TempPathForStoredPath(std::u16string_view stored_path, std::u16string* full_path);
// Writes bytes to a file of the temporary folder named after a stored path, replacing a file of
// that name (a link there is not followed). Returns false and writes nothing for a refused name.
bool WriteTempFileForStoredPath(std::u16string_view stored_path, const void* bytes, std::size_t size,
                                std::u16string* full_path);

}  // namespace platform
