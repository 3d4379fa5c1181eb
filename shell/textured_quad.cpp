/*
 * Keeps a tree of transform frames and fills four-vertex Direct3D buffers for quads drawn as
 * triangle strips. A frame's update computes its world matrix and passes it down to its children.
 * The quad operations that take a colour or a texture create a buffer of their format, then write
 * positions and colours under separate locks. The remaining setters change part of an existing
 * buffer, so one of its own format must have been created and filled before them. Copies of a quad
 * share its buffer and texture by reference count.
 */
#include "shell/textured_quad.h"

#include <algorithm>
#include <cmath>

#include "crt/checked.h"
#include "d3dx9/d3dx9tex.h"
#include "model/render_device.h"
#include "model/resource_cache.h"
#include "win32/objbase.h"

using platform::ComAssign;
using platform::SafeRelease;

// Identity matrices let a frame that was never placed pass its parent's transform through
// unchanged.
VKI_Frame::VKI_Frame() {
  D3DXMatrixIdentity(&world);
  D3DXMatrixIdentity(&local);
}

// The copy starts without an animator, so its update uses the local matrix. Both frames point to
// the same children.
QM_Frame::QM_Frame(const QM_Frame& other)
    : VKI_Frame(other), flag(other.flag), children(other.children) {
  std::copy(std::begin(other.values), std::end(other.values), values);
}

// This frame keeps the animator it already has; only the matrices, values, flag and child list are
// replaced.
QM_Frame& QM_Frame::operator=(const QM_Frame& other) {
  if (this == &other) return *this;
  world = other.world;
  local = other.local;
  std::copy(std::begin(other.values), std::end(other.values), values);
  flag = other.flag;
  children = other.children;
  return *this;
}

QM_Frame::~QM_Frame() = default;

void QM_Frame::Update(const D3DXMATRIX* parent) {
  if (animator) {
    animator->ComputeWorld(*this, &world);
  } else {
    world = local;
  }
  // Row-vector order: the frame's own transform applies first, then the parent's, and an
  // animator's result is treated the same way. The children need the finished product, so they
  // come after it. The recursion has no cycle check: a frame must not be its own descendant.
  if (parent) world = world * *parent;
  for (QM_Frame* child : children) {
    if (child) child->Update(&world);
  }
}

BYTE AlphaByte(float a) {
  // The negated test also catches NaN. With both ends handled here, the product below stays
  // between 0 and 255 and fits a byte.
  if (!(a > 0.0f)) return 0;
  if (a >= 1.0f) return 255;
  return static_cast<BYTE>(crt::CheckedFloatToInt<int>(a * 255.0f));
}

namespace {
// Replaces the top byte only: 0x80FF0000 with alpha 0x40 becomes 0x40FF0000.
D3DCOLOR WithAlpha(D3DCOLOR c, BYTE a) { return (c & 0x00FFFFFFu) | (static_cast<D3DCOLOR>(a) << 24); }

// The four corners' alphas, given in the order of vertices 0, 2, 1, 3.
template <class Vertex>
void SetCornerAlphaBytes(Vertex* v, float a1, float a2, float a3, float a4) {
  // A template because the colour sits at byte 16 of a ScreenColorVertex but at byte 12 of a
  // ColorVertex.
  v[0].colour = WithAlpha(v[0].colour, AlphaByte(a1));
  v[2].colour = WithAlpha(v[2].colour, AlphaByte(a2));
  v[1].colour = WithAlpha(v[1].colour, AlphaByte(a3));
  v[3].colour = WithAlpha(v[3].colour, AlphaByte(a4));
}
}  // namespace

// The vertices are shared, not duplicated: a write through either quad shows in both until one of
// them creates a new buffer. A lock belongs to the quad that took it, so it is not copied.
TexturedQuad::TexturedQuad(const TexturedQuad& other)
    : QM_Frame(other),
      vertexBuffer(other.vertexBuffer),
      vertexLock(nullptr),
      vertexCount(other.vertexCount),
      primitiveType(other.primitiveType),
      primitiveCount(other.primitiveCount),
      texture(other.texture) {
  if (vertexBuffer) vertexBuffer->AddRef();
  if (texture) texture->AddRef();
}

TexturedQuad& TexturedQuad::operator=(const TexturedQuad& other) {
  if (this == &other) return *this;
  QM_Frame::operator=(other);
  ComAssign(vertexBuffer, other.vertexBuffer);
  ComAssign(texture, other.texture);
  // The old pointer referred to the buffer just replaced.
  vertexLock = nullptr;
  vertexCount = other.vertexCount;
  primitiveType = other.primitiveType;
  primitiveCount = other.primitiveCount;
  return *this;
}

TexturedQuad::~TexturedQuad() { ReleaseBuffers(); }

// Gives up this quad's references only; copies that share the buffer or texture keep theirs. The
// vertex and primitive counts stay as they were.
void TexturedQuad::ReleaseBuffers() {
  SafeRelease(texture);
  SafeRelease(vertexBuffer);
}

// Replaces the buffer, whose new contents are undefined until written. The managed pool lets it
// survive a device reset. Without a device, or when creation fails, the counts are still set, so
// they don't prove that a buffer exists.
void TexturedQuad::CreateBuffer(UINT bytes, DWORD fvf) {
  SafeRelease(vertexBuffer);
  if (IDirect3DDevice9* device = GetCurrentDevice()) {
    if (FAILED(device->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, fvf, D3DPOOL_MANAGED, &vertexBuffer, nullptr))) {
      vertexBuffer = nullptr;
    }
  }
  vertexCount = 4;
  primitiveType = D3DPT_TRIANGLESTRIP;
  primitiveCount = 2;
}

void TexturedQuad::CreateScreenColorBuffer() { CreateBuffer(4 * sizeof(ScreenColorVertex), kFvfScreenColor); }
void TexturedQuad::CreateScreenTexBuffer() { CreateBuffer(4 * sizeof(ScreenTexVertex), kFvfScreenTex); }
void TexturedQuad::CreateColorBuffer() { CreateBuffer(4 * sizeof(ColorVertex), kFvfColor); }

void* TexturedQuad::LockAll(UINT bytes) {
  if (!vertexBuffer) return nullptr;
  // Only the size is compared, not the format: the caller must use the vertex type the buffer was
  // created for. Each non-null result needs one Unlock.
  D3DVERTEXBUFFER_DESC desc{};
  if (FAILED(vertexBuffer->GetDesc(&desc)) || desc.Size < bytes) return nullptr;
  void* p = nullptr;
  if (FAILED(vertexBuffer->Lock(0, 0, &p, 0)) || !p) return nullptr;
  vertexLock = p;
  return p;
}

// Call only after LockAll has succeeded, since the buffer is used without a null check.
void TexturedQuad::Unlock() {
  vertexBuffer->Unlock();
  vertexLock = nullptr;
}

void TexturedQuad::SetScreenPositions(const TexQuad& q) {
  auto* v = static_cast<ScreenColorVertex*>(LockAll(4 * sizeof(ScreenColorVertex)));
  if (!v) return;
  for (int i = 0; i < 4; ++i) {
    v[i].x = q.v[i].x;
    v[i].y = q.v[i].y;
    v[i].z = 0.0f;
    // The quad's z travels as rhw, while the depth written is always 0. Colours are left alone.
    v[i].rhw = q.v[i].z;
  }
  Unlock();
}

// The positions take and release their own lock before the colours are written, so the two locks
// never nest.
void TexturedQuad::SetScreenColor(const TexQuad& q, D3DCOLOR colour) {
  CreateScreenColorBuffer();
  SetScreenPositions(q);
  auto* v = static_cast<ScreenColorVertex*>(LockAll(4 * sizeof(ScreenColorVertex)));
  if (!v) return;
  for (int i = 0; i < 4; ++i) v[i].colour = colour;
  Unlock();
}

// Keeps the red, green and blue already in the buffer, so the colours must have been written
// before.
void TexturedQuad::SetScreenAlpha(float a1, float a2, float a3, float a4) {
  auto* v = static_cast<ScreenColorVertex*>(LockAll(4 * sizeof(ScreenColorVertex)));
  if (!v) return;
  SetCornerAlphaBytes(v, a1, a2, a3, a4);
  Unlock();
}

// Leaves the colour unwritten; on a new buffer the caller must fill it, as SetScreenTextured does.
void TexturedQuad::SetScreenTexVertices(const TexQuad& q) {
  auto* v = static_cast<ScreenTexVertex*>(LockAll(4 * sizeof(ScreenTexVertex)));
  if (!v) return;
  for (int i = 0; i < 4; ++i) {
    v[i].x = q.v[i].x;
    v[i].y = q.v[i].y;
    v[i].z = 0.0f;
    v[i].rhw = q.v[i].z;
    v[i].u = q.v[i].u;
    v[i].v = q.v[i].v;
  }
  Unlock();
}

void TexturedQuad::SetScreenTextured(IDirect3DTexture9* tex, const TexQuad& q) {
  ComAssign(texture, tex);
  CreateScreenTexBuffer();
  SetScreenTexVertices(q);
  auto* v = static_cast<ScreenTexVertex*>(LockAll(4 * sizeof(ScreenTexVertex)));
  if (!v) return;
  // Opaque white is neutral where the texture is multiplied by the vertex colour;
  // SetScreenTexAlpha can later fade it.
  for (int i = 0; i < 4; ++i) v[i].colour = 0xFFFFFFFFu;
  Unlock();
}

namespace {
// A picture of the program's "DDS" resources, unscaled in a power-of-two texture.
IDirect3DTexture9* ProgramPicture(WORD id) {
  const BYTE* data = nullptr;
  DWORD size = 0;
  IDirect3DDevice9* device = GetCurrentDevice();
  // A null result covers no device, no resource and a failed decode alike. A texture returned
  // carries one reference that the caller must release.
  if (!device || !FindResourceBytes(nullptr, id, u"DDS", &data, &size)) return nullptr;
  IDirect3DTexture9* t = nullptr;
  // Default sizes round up to powers of two, and without a filter the picture isn't stretched: 600
  // x 400 sits in the top left of 1024 x 512, the rest transparent black. One mip level is made.
  if (FAILED(D3DXCreateTextureFromFileInMemoryEx(device, data, size, D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN,
                                                 D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, nullptr,
                                                 nullptr, &t))) {
    return nullptr;
  }
  return t;
}
}  // namespace

void TexturedQuad::SetScreenDdsTexture(int /*unused*/, const TexQuad& q) {
  SafeRelease(texture);
  IDirect3DTexture9* t = ProgramPicture(0);
  SetScreenTextured(t, q);
  // SetScreenTextured holds its own reference, so the one from ProgramPicture is given back.
  SafeRelease(t);
}

void TexturedQuad::SetScreenTexAlpha(float alpha) {
  auto* v = static_cast<ScreenTexVertex*>(LockAll(4 * sizeof(ScreenTexVertex)));
  if (!v) return;
  const BYTE a = AlphaByte(alpha);
  for (int i = 0; i < 4; ++i) v[i].colour = WithAlpha(v[i].colour, a);
  Unlock();
}

void TexturedQuad::SetRectColor(const QuadRect& r, D3DCOLOR colour) {
  CreateColorBuffer();
  SetRect(r);
  auto* v = static_cast<ColorVertex*>(LockAll(4 * sizeof(ColorVertex)));
  if (!v) return;
  for (int i = 0; i < 4; ++i) v[i].colour = colour;
  Unlock();
}

// Strip order, left edge then right: x 10, y 20, width 30, height 40 gives (10,60), (10,20),
// (40,60), (40,20).
void TexturedQuad::SetRect(const QuadRect& r) {
  SetPositions({r.x, r.y + r.height, 0.0f}, {r.x, r.y, 0.0f}, {r.x + r.width, r.y + r.height, 0.0f},
               {r.x + r.width, r.y, 0.0f});
}

// The mirror of the alpha setters: each vertex keeps its alpha, so a fade survives a change of
// colour.
void TexturedQuad::SetRgb(D3DCOLOR colour) {
  auto* v = static_cast<ColorVertex*>(LockAll(4 * sizeof(ColorVertex)));
  if (!v) return;
  for (int i = 0; i < 4; ++i) v[i].colour = (v[i].colour & 0xFF000000u) | (colour & 0x00FFFFFFu);
  Unlock();
}

void TexturedQuad::SetCornerAlphas(float a1, float a2, float a3, float a4) {
  auto* v = static_cast<ColorVertex*>(LockAll(4 * sizeof(ColorVertex)));
  if (!v) return;
  SetCornerAlphaBytes(v, a1, a2, a3, a4);
  Unlock();
}

// Writes in strip order and leaves colours alone, so a coloured quad can be moved without being
// refilled.
void TexturedQuad::SetPositions(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2,
                                const D3DXVECTOR3& p3) {
  auto* v = static_cast<ColorVertex*>(LockAll(4 * sizeof(ColorVertex)));
  if (!v) return;
  const D3DXVECTOR3* p[4] = {&p0, &p1, &p2, &p3};
  for (int i = 0; i < 4; ++i) {
    v[i].x = p[i]->x;
    v[i].y = p[i]->y;
    v[i].z = p[i]->z;
  }
  Unlock();
}

// Sets state without drawing. The 28-byte stride requires a quad filled as screen-textured; a null
// texture clears stage 0.
void BindScreenTexQuad(const TexturedQuad& quad) {
  IDirect3DDevice9* device = GetCurrentDevice();
  if (!device) return;
  device->SetTexture(0, quad.texture);
  device->SetFVF(kFvfScreenTex);
  device->SetStreamSource(0, quad.vertexBuffer, 0, sizeof(ScreenTexVertex));
}

void SetupSplashQuad(TexturedQuad& quad, int /*unused*/) {
  SafeRelease(quad.texture);
  // The quad takes over the reference ProgramPicture returns, so nothing is released here.
  quad.texture = ProgramPicture(5);
  quad.CreateScreenTexBuffer();
  const float H = static_cast<float>(BackBufferHeight());
  const float W = static_cast<float>(BackBufferWidth());
  // For a 1920 x 1080 back buffer the side is 720, left 600 and top 180.
  const float L = std::trunc(H) * 2.0f / 3.0f;
  const float left = (std::trunc(W) - L) * 0.5f;
  const float top = (std::trunc(H) - L) * 0.5f;
  TexQuad q;
  q.SetRect({left, top, L, L});
  // These z values become rhw; 1 on all corners maps the texture without perspective.
  q.v[0].z = q.v[1].z = q.v[2].z = q.v[3].z = 1.0f;
  quad.SetScreenTextured(quad.texture, q);
}
