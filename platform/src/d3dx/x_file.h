// Reader of X files (text, binary and their MSZIP-compressed forms) for the geometry D3DX
// loads: every Mesh of every Frame, in file order, moved by the frame transforms, with its
// texture coordinates and normals. Templates, materials, animations and other objects are
// skipped. Every count is checked against the bytes that remain before anything is reserved.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "win32/windef.h"

namespace platform::fx {

struct XVertex {
  float pos[3];
  float normal[3];
  float uv[2];
};

struct XGeometry {
  std::vector<XVertex> vertices;
  std::vector<DWORD> indices;  // triangles; polygons are fanned from their first corner
};

// Limits on what a file may hold; larger inputs are refused.
inline constexpr std::size_t kMaxXBytes = 64u * 1024u * 1024u;
inline constexpr std::size_t kMaxXVertices = 1u << 20;
inline constexpr std::size_t kMaxXIndices = 3u << 20;
inline constexpr int kMaxXDepth = 64;

// nullopt with a one-line reason in `error` when the data is not a well-formed X file.
std::optional<XGeometry> ReadXFile(std::span<const BYTE> bytes, std::string& error);

}  // namespace platform::fx
