// The records the document resource manager and the presentation share: placement
// rectangles (TexQuad), decoded textures with their sizes (TextureInfo, TextureSet,
// FrameTextureSet), the bytes of animation frames (FrameBuffer), keys of snapshot resources
// (ResourceKey), loaded meshes (MeshResource) and the screen layout (ScreenBlock).
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "crt/wstr.h"
#include "d3d9/d3d9.h"
#include "d3dx9/d3dx9math.h"
#include "win32/objbase.h"
#include "win32/windef.h"

struct TextureInfo;

// A rectangle as x, y, width, height (floats).
struct QuadRect {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
};

// Picture-position modes.
enum PicPosMode : int {
  kPicPosStretch = 0,
  kPicPosFit = 1,
  kPicPosFill = 2,
  kPicPosPassThrough = 3,
};

// The rectangle a picture of the view rectangle's shape takes inside a W x H placement:
// Fit keeps the aspect and fits inside (bars on the short side), Fill keeps it and covers the
// placement (offsets negative or 0), every other mode takes the whole placement. A view
// rectangle without a positive width and height has no aspect: it takes the whole placement.
QuadRect PicPosRect(const QuadRect& view, int mode, float W, float H);

struct TexVertex {
  float x, y, z, u, v;
};

// A placement rectangle: four vertices in strip order, 0 left-bottom, 1 left-top,
// 2 right-bottom, 3 right-top, y growing downwards.
struct TexQuad {
  TexVertex v[4];

  TexQuad() { Reset(); }

  // Positions 0, z 1, texture coordinates (0,1), (0,0), (1,1), (1,0).
  void Reset();
  // Reset, then the whole back buffer.
  void SetFullScreen();
  // Reset, then the Fit (or Fill) rectangle of the picture inside W x H.
  void FitInside(const TextureInfo& picture, int W, int H);
  void FillInside(const TextureInfo& picture, int W, int H);
  // Every x times back-buffer width / W, every y times back-buffer height / H.
  void ScaleToTarget(int W, int H);
  // The positions of the rectangle (z and texture coordinates kept).
  void SetRect(const QuadRect& r);

  float X() const { return v[0].x; }
  float Y() const { return v[1].y; }
  float Width() const { return v[3].x - v[0].x; }
  float Height() const { return v[2].y - v[1].y; }
  QuadRect Rect() const { return {X(), Y(), Width(), Height()}; }
};

// A texture (reference held) with the size of its decoded image.
struct TextureInfo {
  IDirect3DTexture9* texture = nullptr;
  UINT width = 0;
  UINT height = 0;
  float aspect = 1.0f;  // height / width

  TextureInfo() = default;
  TextureInfo(const TextureInfo& other);
  TextureInfo& operator=(const TextureInfo& other);
  ~TextureInfo();

  // texture := the given one (reference taken), the size stored, aspect := height / width
  // (1 for a zero width).
  void Assign(IDirect3DTexture9* tex, UINT w, UINT h);
};

// The textures of one image link: one texture per record or frame, the per-texture values,
// the size and aspect of the last decoded image and the current frame.
struct TextureSet {
  std::vector<IDirect3DTexture9*> textures;  // references held; entries may be null
  std::vector<float> floats;
  DWORD width = 0;
  DWORD height = 0;
  float aspect = 1.0f;
  DWORD frameIndex = 0;

  TextureSet() = default;
  TextureSet(const TextureSet& other);
  TextureSet& operator=(const TextureSet& other);
  ~TextureSet();

  bool HasTextures() const { return !textures.empty(); }
  // The texture at the frame index; null when there is none there.
  IDirect3DTexture9* CurrentTexture() const { return frameIndex < textures.size() ? textures[frameIndex] : nullptr; }
  // Releases every texture; the info's texture alone (reference taken), its size and aspect;
  // frame index 0.
  void AssignSingle(const TextureInfo& info);
  // Appends the info's texture and takes its size and aspect.
  void Append(const TextureInfo& info);
  void ReleaseTextures();
};

// The first texture of a set (reference taken; null without one), its size and aspect.
TextureInfo MakeTextureInfo(const TextureSet& set);

// The bytes of one frame of an animated or particle image.
struct FrameBuffer {
  DWORD size = 0;
  std::shared_ptr<std::vector<BYTE>> block;
  float value = 0.0f;
  vki_string name;

  const BYTE* Data() const { return block && !block->empty() ? block->data() : nullptr; }
  // A fresh block of n bytes replaces the buffer's block.
  void Allocate(DWORD n);
  // The whole file into the buffer; unchanged when the file cannot be opened or is larger than
  // kMaxFrameFileBytes.
  bool LoadFile(const vki_string& path);
};
inline constexpr DWORD kMaxFrameFileBytes = 256u << 20;

// The textures of an image's frames.
struct FrameTextureSet {
  DWORD imageWidth = 0;
  DWORD imageHeight = 0;
  DWORD surfaceWidth = 0;
  DWORD surfaceHeight = 0;
  float uScale = 1.0f;  // image width / surface width
  float vScale = 1.0f;  // image height / surface height
  float aspect = 1.0f;  // image height / image width
  std::vector<IDirect3DTexture9*> textures;  // references held; entries may be null
  std::vector<float> floats;                 // per-frame durations in seconds
  DWORD frameIndex = 0;
  float lastSwitch = 0.0f;

  FrameTextureSet() = default;
  // Takes over an image's textures: sizes from the set, extents 1, the set's aspect, copies of
  // its textures (references taken) and values; frame 0, time 0.
  explicit FrameTextureSet(const TextureSet& set);
  FrameTextureSet(const FrameTextureSet& other);
  FrameTextureSet& operator=(const FrameTextureSet& other);
  ~FrameTextureSet();

  bool HasTextures() const { return !textures.empty(); }
  // One texture per frame from the frame's bytes (unscaled, DXT1 for ".gif" images), the
  // frames' values; the surface size and the ratios from the first texture, 0 without one.
  void Build(const std::vector<FrameBuffer>& frames, bool gif);
  // The texture of the current frame; null when the frame index is beyond the textures (the
  // durations and the textures need not be as many).
  IDirect3DTexture9* CurrentTexture() const;
  void ReleaseTextures();
};

// Advances the frame when more than its duration has passed since the last switch; a time
// earlier than the last switch restarts the frame clock. At most one frame per call.
void StepFrameForward(FrameTextureSet& set, float t);
void StepFrameBackward(FrameTextureSet& set, float t);

// The stepping of an animated font's frames, over any record with frame durations (`floats`),
// a last switch time and a frame index: forward, the clock restarting only when t is earlier
// than the last switch.
template <class Record>
void StepFontFrame(Record& r, float t) {
  if (t - r.lastSwitch < 0.0f) r.lastSwitch = t;
  if (r.floats.empty()) return;
  const auto n = static_cast<decltype(r.frameIndex)>(r.floats.size());
  if (r.frameIndex >= n) r.frameIndex %= n;
  if (t - r.lastSwitch > r.floats[r.frameIndex]) {
    r.lastSwitch = t;
    r.frameIndex = (r.frameIndex + 1) % n;
  }
}

// The key of a snapshot resource: GUID, name and flag; ordered by the GUID's 16 bytes.
struct ResourceKey {
  GUID guid = GUID_NULL;
  vki_string name;
  BYTE flag = 1;

  friend bool operator<(const ResourceKey& a, const ResourceKey& b) {
    return std::memcmp(&a.guid, &b.guid, sizeof(GUID)) < 0;
  }
};

// A loaded mesh: its buffers (references held), counts and bounding sphere. Loaded when its
// vertex count is not 0.
struct MeshResource {
  IDirect3DVertexBuffer9* vertexBuffer = nullptr;
  IDirect3DIndexBuffer9* indexBuffer = nullptr;
  DWORD vertexCount = 0;
  DWORD faceCount = 0;
  float radius = 0.0f;
  D3DXVECTOR3 centre{0.0f, 0.0f, 0.0f};

  MeshResource() = default;
  MeshResource(const MeshResource& other);
  MeshResource& operator=(const MeshResource& other);
  ~MeshResource();

  bool Loaded() const { return vertexCount != 0; }
  void Release();
};

// The layout of the current screen: back-buffer to layout scales, the placement quad of the
// picture and the size of the slide's picture.
struct ScreenBlock {
  float scaleX = 0.0f;
  float scaleY = 0.0f;
  TexQuad quad;
  int width = 0;
  int height = 0;
};
