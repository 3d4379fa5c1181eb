/*
 * Places pictures in screen rectangles, keeps the reference counts of textures and mesh buffers
 * balanced across copies, reads frame files and steps animation frames by time. The quads get
 * their corners from PicPosRect through SetRect and can then be scaled to the back buffer. Texture
 * sets own one reference per non-null list entry: copying adds them, assignment and destruction
 * drop the old ones. A FrameTextureSet can start from a TextureSet, and the step functions then
 * move the frameIndex that CurrentTexture reads.
 */
#include "model/resource_records.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "model/render_device.h"

namespace {

void AddRefAll(const std::vector<IDirect3DTexture9*>& list) {
  for (IDirect3DTexture9* t : list) {
    if (t) t->AddRef();
  }
}

void ReleaseAll(std::vector<IDirect3DTexture9*>& list) {
  for (IDirect3DTexture9*& t : list) platform::SafeRelease(t);
  list.clear();
}

// NaN fails the first comparison, infinity the second test.
bool Positive(float v) { return v > 0.0f && std::isfinite(v); }

}  // namespace

QuadRect PicPosRect(const QuadRect& view, int mode, float W, float H) {
  const QuadRect whole{0.0f, 0.0f, W, H};
  if ((mode != kPicPosFit && mode != kPicPosFill) || !Positive(view.width) || !Positive(view.height) ||
      !Positive(W) || !Positive(H)) {
    return whole;
  }
  // A 200 x 100 picture in a 400 x 400 placement has a = 0.5 against H / W = 1, so it is not
  // taller: Fit gives y 100 and height 200, Fill gives x -200 and width 800.
  const float a = view.height / view.width;
  const bool taller = a > H / W;
  // Fit: a taller picture spans the height; Fill: it spans the width.
  if (taller == (mode == kPicPosFit)) {
    const float w = H / a;
    return {(W - w) * 0.5f, 0.0f, w, H};
  }
  const float h = a * W;
  return {0.0f, (H - h) * 0.5f, W, h};
}

void TexQuad::Reset() {
  static constexpr float kUV[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
  for (int i = 0; i < 4; ++i) v[i] = {0.0f, 0.0f, 1.0f, kUV[i][0], kUV[i][1]};
}

void TexQuad::SetRect(const QuadRect& r) {
  v[0].x = r.x;
  v[0].y = r.y + r.height;
  v[1].x = r.x;
  v[1].y = r.y;
  v[2].x = r.x + r.width;
  v[2].y = r.y + r.height;
  v[3].x = r.x + r.width;
  v[3].y = r.y;
}

void TexQuad::SetFullScreen() {
  Reset();
  SetRect({0.0f, 0.0f, static_cast<float>(BackBufferWidth()), static_cast<float>(BackBufferHeight())});
}

void TexQuad::FitInside(const TextureInfo& picture, int W, int H) {
  Reset();
  SetRect(PicPosRect({0.0f, 0.0f, static_cast<float>(picture.width), static_cast<float>(picture.height)}, kPicPosFit,
                     static_cast<float>(W), static_cast<float>(H)));
}

void TexQuad::FillInside(const TextureInfo& picture, int W, int H) {
  Reset();
  SetRect(PicPosRect({0.0f, 0.0f, static_cast<float>(picture.width), static_cast<float>(picture.height)}, kPicPosFill,
                     static_cast<float>(W), static_cast<float>(H)));
}

// Multiplies the positions in place, so a second call scales them again. With a back buffer 1920
// wide and W 960, x 100 becomes 200.
void TexQuad::ScaleToTarget(int W, int H) {
  // A zero layout size leaves the quad as it is rather than scaling it to infinity.
  const float sx = W != 0 ? static_cast<float>(BackBufferWidth()) / static_cast<float>(W) : 1.0f;
  const float sy = H != 0 ? static_cast<float>(BackBufferHeight()) / static_cast<float>(H) : 1.0f;
  for (TexVertex& p : v) {
    p.x *= sx;
    p.y *= sy;
  }
}

TextureInfo::TextureInfo(const TextureInfo& other)
    : texture(other.texture), width(other.width), height(other.height), aspect(other.aspect) {
  if (texture) texture->AddRef();
}

TextureInfo& TextureInfo::operator=(const TextureInfo& other) {
  platform::ComAssign(texture, other.texture);
  width = other.width;
  height = other.height;
  aspect = other.aspect;
  return *this;
}

TextureInfo::~TextureInfo() { platform::SafeRelease(texture); }

void TextureInfo::Assign(IDirect3DTexture9* tex, UINT w, UINT h) {
  platform::ComAssign(texture, tex);
  width = w;
  height = h;
  aspect = w != 0 ? static_cast<float>(h) / static_cast<float>(w) : 1.0f;
}

TextureSet::TextureSet(const TextureSet& other)
    : textures(other.textures),
      floats(other.floats),
      width(other.width),
      height(other.height),
      aspect(other.aspect),
      frameIndex(other.frameIndex) {
  AddRefAll(textures);
}

TextureSet& TextureSet::operator=(const TextureSet& other) {
  // ReleaseAll clears the list, so a self-assignment would leave nothing to copy.
  if (this == &other) return *this;
  // The new references are taken before the old ones go; a texture held only by these two lists
  // could otherwise be destroyed in between.
  AddRefAll(other.textures);
  ReleaseAll(textures);
  textures = other.textures;
  floats = other.floats;
  width = other.width;
  height = other.height;
  aspect = other.aspect;
  frameIndex = other.frameIndex;
  return *this;
}

TextureSet::~TextureSet() { ReleaseAll(textures); }

void TextureSet::ReleaseTextures() { ReleaseAll(textures); }

// The info holds its own reference, so its texture survives the release even when the set held it
// too. The floats stay as they were.
void TextureSet::AssignSingle(const TextureInfo& info) {
  ReleaseAll(textures);
  frameIndex = 0;
  Append(info);
}

void TextureSet::Append(const TextureInfo& info) {
  if (info.texture) info.texture->AddRef();
  // A null texture is stored too, so list positions still follow the order of the Append calls.
  textures.push_back(info.texture);
  width = info.width;
  height = info.height;
  aspect = info.aspect;
}

TextureInfo MakeTextureInfo(const TextureSet& set) {
  TextureInfo info;
  if (!set.textures.empty()) platform::ComAssign(info.texture, set.textures.front());
  info.width = set.width;
  info.height = set.height;
  info.aspect = set.aspect;
  return info;
}

// Makes a new block instead of resizing, so copies of this buffer that share the previous block
// keep their bytes. The n bytes start at zero.
void FrameBuffer::Allocate(DWORD n) {
  block = std::make_shared<std::vector<BYTE>>(n);
  size = n;
}

bool FrameBuffer::LoadFile(const vki_string& path) {
  // Only regular files: a device or a pipe named by a document could block or never end.
  const std::string name = crt::Utf8FromUtf16(path);
  std::error_code ec;
  if (name.empty() || !std::filesystem::is_regular_file(name, ec)) return false;
  std::ifstream in(name, std::ios::binary | std::ios::ate);
  if (!in) return false;
  // The stream was opened at its end, so the position is the file size, or -1 on failure.
  const std::streamoff end = in.tellg();
  // The limit of 268435456 bytes also keeps the later cast to DWORD lossless.
  if (end < 0 || static_cast<std::uint64_t>(end) > kMaxFrameFileBytes) return false;
  Allocate(static_cast<DWORD>(end));
  in.seekg(0);
  // An empty file still succeeds, with a zero-length block for which Data() returns null.
  if (end > 0) in.read(reinterpret_cast<char*>(block->data()), end);
  return true;
}

// Image and surface sizes start equal, so both scales keep their default of 1. The set's own
// frameIndex is not carried over.
FrameTextureSet::FrameTextureSet(const TextureSet& set)
    : imageWidth(set.width),
      imageHeight(set.height),
      surfaceWidth(set.width),
      surfaceHeight(set.height),
      aspect(set.aspect),
      textures(set.textures),
      floats(set.floats) {
  AddRefAll(textures);
}

FrameTextureSet::FrameTextureSet(const FrameTextureSet& other)
    : imageWidth(other.imageWidth),
      imageHeight(other.imageHeight),
      surfaceWidth(other.surfaceWidth),
      surfaceHeight(other.surfaceHeight),
      uScale(other.uScale),
      vScale(other.vScale),
      aspect(other.aspect),
      textures(other.textures),
      floats(other.floats),
      frameIndex(other.frameIndex),
      lastSwitch(other.lastSwitch) {
  AddRefAll(textures);
}

FrameTextureSet& FrameTextureSet::operator=(const FrameTextureSet& other) {
  if (this == &other) return *this;
  AddRefAll(other.textures);
  ReleaseAll(textures);
  imageWidth = other.imageWidth;
  imageHeight = other.imageHeight;
  surfaceWidth = other.surfaceWidth;
  surfaceHeight = other.surfaceHeight;
  uScale = other.uScale;
  vScale = other.vScale;
  aspect = other.aspect;
  textures = other.textures;
  floats = other.floats;
  frameIndex = other.frameIndex;
  lastSwitch = other.lastSwitch;
  return *this;
}

FrameTextureSet::~FrameTextureSet() { ReleaseAll(textures); }

void FrameTextureSet::ReleaseTextures() { ReleaseAll(textures); }

IDirect3DTexture9* FrameTextureSet::CurrentTexture() const {
  return frameIndex < textures.size() ? textures[frameIndex] : nullptr;
}

void StepFrameForward(FrameTextureSet& set, float t) {
  if (t - set.lastSwitch <= 0.0f) set.lastSwitch = t;
  if (set.floats.empty()) return;
  const DWORD n = static_cast<DWORD>(set.floats.size());
  // Keeps the floats lookup below in range: index 7 with 3 durations becomes 1.
  if (set.frameIndex >= n) set.frameIndex %= n;
  if (t - set.lastSwitch > set.floats[set.frameIndex]) {
    // The clock restarts at t, not when the duration ran out, so the overshoot is dropped: with
    // 0.1 s frames, a call 0.35 s after the last switch moves one frame, not three.
    set.lastSwitch = t;
    set.frameIndex = (set.frameIndex + 1) % n;
  }
}

void StepFrameBackward(FrameTextureSet& set, float t) {
  if (t - set.lastSwitch < 0.0f) set.lastSwitch = t;
  if (set.floats.empty()) return;
  const DWORD n = static_cast<DWORD>(set.floats.size());
  if (set.frameIndex >= n) set.frameIndex %= n;
  if (t - set.lastSwitch > set.floats[set.frameIndex]) {
    set.lastSwitch = t;
    // The index is unsigned, so 0 - 1 would wrap to a huge value; frame 0 goes to n - 1 instead.
    set.frameIndex = set.frameIndex == 0 ? n - 1 : set.frameIndex - 1;
  }
}

MeshResource::MeshResource(const MeshResource& other)
    : vertexBuffer(other.vertexBuffer),
      indexBuffer(other.indexBuffer),
      vertexCount(other.vertexCount),
      faceCount(other.faceCount),
      radius(other.radius),
      centre(other.centre) {
  if (vertexBuffer) vertexBuffer->AddRef();
  if (indexBuffer) indexBuffer->AddRef();
}

MeshResource& MeshResource::operator=(const MeshResource& other) {
  platform::ComAssign(vertexBuffer, other.vertexBuffer);
  platform::ComAssign(indexBuffer, other.indexBuffer);
  vertexCount = other.vertexCount;
  faceCount = other.faceCount;
  radius = other.radius;
  centre = other.centre;
  return *this;
}

MeshResource::~MeshResource() { Release(); }

// Only the two buffers go; the counts, radius and centre keep their values, so Loaded() does not
// change.
void MeshResource::Release() {
  platform::SafeRelease(vertexBuffer);
  platform::SafeRelease(indexBuffer);
}
