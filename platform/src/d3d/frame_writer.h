// Presented frames written as PNG files into a folder, every Nth frame, so a show can be seen
// without a screen. Set by ORVALIS_FRAME_DIR (the folder) and ORVALIS_FRAME_EVERY (N, default 1),
// or by the test hook.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win32/windef.h"

namespace d3dimpl {

void SetFrameOutput(const std::string& folder, unsigned every);
// True when frame number `frame` (counted from 1 per device) is to be written.
bool FrameCaptureWanted(std::uint64_t frame);
// Writes <folder>/frame_<NNNNNN>.png when wanted; RGBA top row first. A link in the frame's
// place is not followed; the first frame that cannot be written says so on standard error.
void WriteFrameIfWanted(std::uint64_t frame, UINT width, UINT height, const std::vector<std::uint8_t>& rgba);
// Writes an RGBA picture as PNG; false on failure.
bool WritePng(const std::string& path, UINT width, UINT height, const std::uint8_t* rgba);

}  // namespace d3dimpl
