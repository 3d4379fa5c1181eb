// Presented frames written as PNG files into a folder, every Nth frame, so a show can be seen
// without a screen: the drawing device's frames, and the painted canvas of a virtual window
// that no device presents into (an error box). Set by ORVALIS_FRAME_DIR (the folder) and ORVALIS_FRAME_EVERY (N, default 1),
// or by the test hook.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win32/windef.h"

namespace platform::frames {

void SetFrameOutput(const std::string& folder, unsigned every);
// True when frame number `frame` (counted from 1 per device) is to be written.
bool FrameCaptureWanted(std::uint64_t frame);
// Writes <folder>/frame_<NNNNNN>.png when wanted; RGBA top row first. A link in the frame's
// place is not followed; the first frame that cannot be written says so on standard error.
void WriteFrameIfWanted(std::uint64_t frame, UINT width, UINT height, const std::vector<std::uint8_t>& rgba);
// Writes the next frame after the last one numbered (by a device or here), when wanted: what a
// virtual window shows while no device presents into it (its painted canvas).
void WriteNextFrameIfWanted(UINT width, UINT height, const std::vector<std::uint8_t>& rgba);
// True when that next frame is to be written.
bool NextFrameWanted();
// Writes an RGBA picture as PNG; false on failure.
bool WritePng(const std::string& path, UINT width, UINT height, const std::uint8_t* rgba);

}  // namespace platform::frames
