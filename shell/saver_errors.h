// The failure codes of the screensaver and the string-table texts that show them.
#pragma once

#include "win32/winerror.h"

// Codes the shell and the application store when something fails.
constexpr HRESULT kSaverErrNoDirect3D = static_cast<HRESULT>(0x82000001u);
constexpr HRESULT kSaverErrNoCompatibleDevice = static_cast<HRESULT>(0x82000003u);
constexpr HRESULT kSaverErrNoHardwareDevice = static_cast<HRESULT>(0x82000005u);
constexpr HRESULT kSaverErrHardwareCaps = static_cast<HRESULT>(0x82000006u);
constexpr HRESULT kSaverErrInitFailed = static_cast<HRESULT>(0x82000007u);
constexpr HRESULT kSaverErrHardwareDesktopCaps = static_cast<HRESULT>(0x82000009u);
constexpr HRESULT kSaverErrMediaNotFound = static_cast<HRESULT>(0x8200000Bu);
constexpr HRESULT kSaverErrResetFailed = static_cast<HRESULT>(0x8200000Cu);
constexpr HRESULT kSaverErrUnitObjects = static_cast<HRESULT>(0x8200000Du);
constexpr HRESULT kSaverErrCreateDevice = static_cast<HRESULT>(0x8200000Eu);
constexpr HRESULT kSaverErrNoPreview = static_cast<HRESULT>(0x8200000Fu);
constexpr HRESULT kSaverErrOutOfVideoMemory = static_cast<HRESULT>(0x8876017Cu);

// The string of the program's string table that holds the text of a code. Codes that have no
// text of their own (0x8200000D among them) give the unspecified-problem string, 2100, and
// *listed becomes false.
unsigned SaverErrorStringId(HRESULT code, bool* listed);
