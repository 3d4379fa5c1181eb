/*
 * Maps a failure code to the number of its string-table text by a linear search of a fixed table.
 */
#include "shell/saver_errors.h"

namespace {

struct ErrorString {
  HRESULT code;
  unsigned id;
};

constexpr ErrorString kErrorStrings[] = {
    {E_FAIL, 2100},
    {kSaverErrNoDirect3D, 2101},
    {kSaverErrInitFailed, 2102},
    {kSaverErrCreateDevice, 2103},
    {kSaverErrNoCompatibleDevice, 2104},
    {kSaverErrNoHardwareDevice, 2105},
    {kSaverErrHardwareCaps, 2106},
    {kSaverErrHardwareDesktopCaps, 2107},
    {kSaverErrMediaNotFound, 2108},
    {kSaverErrResetFailed, 2109},
    {E_OUTOFMEMORY, 2110},
    {kSaverErrOutOfVideoMemory, 2111},
    {kSaverErrNoPreview, 2112},
};

}  // namespace

unsigned SaverErrorStringId(HRESULT code, bool* listed) {
  for (const ErrorString& e : kErrorStrings) {
    if (e.code == code) {
      if (listed) *listed = true;
      return e.id;
    }
  }
  // The fallback shares its number with E_FAIL, so a returned 2100 alone cannot tell the two
  // apart; *listed does.
  if (listed) *listed = false;
  return 2100;
}
