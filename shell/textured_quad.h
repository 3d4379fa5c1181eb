// The transform node of every mesh record (QM_Frame) and the four-vertex meshes of the
// presentation (TexturedQuad): screen quads in pre-transformed vertices, coloured quads in
// placement coordinates, and the splash quad.
#pragma once

#include <memory>
#include <vector>

#include "d3d9/d3d9.h"
#include "d3dx9/d3dx9math.h"
#include "model/resource_records.h"

class QM_Frame;

// Computes the world matrix of a frame it animates.
class FrameAnimator {
 public:
  virtual ~FrameAnimator() = default;
  virtual void ComputeWorld(const QM_Frame& frame, D3DXMATRIX* out) = 0;
};

class VKI_Frame {
 public:
  VKI_Frame();
  D3DXMATRIX world;
  D3DXMATRIX local;
};

class QM_Frame : public VKI_Frame {
 public:
  QM_Frame() = default;
  // Copies the matrices, the four values, the flag and the child list; the animator is owned
  // by the original alone.
  QM_Frame(const QM_Frame& other);
  QM_Frame& operator=(const QM_Frame& other);
  ~QM_Frame();

  // world := the animator's result or the local matrix, times the parent when given; then
  // every child with this world as its parent, in list order.
  void Update(const D3DXMATRIX* parent);
  void AddChild(QM_Frame* child) { children.push_back(child); }
  void SetAnimator(std::unique_ptr<FrameAnimator> a) { animator = std::move(a); }

  float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  std::unique_ptr<FrameAnimator> animator;
  int flag = 1;
  std::vector<QM_Frame*> children;  // not owned
};

// Vertex formats of the quads.
struct ScreenColorVertex {  // FVF 0x44
  float x, y, z, rhw;
  D3DCOLOR colour;
};
struct ScreenTexVertex {  // FVF 0x144
  float x, y, z, rhw;
  D3DCOLOR colour;
  float u, v;
};
struct ColorVertex {  // FVF 0x42
  float x, y, z;
  D3DCOLOR colour;
};
struct XyzTexVertex {  // FVF 0x102
  float x, y, z, u, v;
};
static_assert(sizeof(ScreenColorVertex) == 20 && sizeof(ScreenTexVertex) == 28 && sizeof(ColorVertex) == 16 &&
              sizeof(XyzTexVertex) == 20);

inline constexpr DWORD kFvfScreenColor = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
inline constexpr DWORD kFvfScreenTex = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
inline constexpr DWORD kFvfColor = D3DFVF_XYZ | D3DFVF_DIFFUSE;
inline constexpr DWORD kFvfXyzTex = D3DFVF_XYZ | D3DFVF_TEX1;

// The alpha byte of a value from 0 to 1 (values outside are clamped, NaN gives 0).
BYTE AlphaByte(float a);

// A mesh record of four vertices whose format the operation that fills it chooses. Writers lock
// the whole buffer; a missing buffer, a failed lock, or a buffer too small for four vertices of
// the writer's format leaves it unwritten.
class TexturedQuad : public QM_Frame {
 public:
  TexturedQuad() = default;
  // Shares the buffer and the texture (references added).
  TexturedQuad(const TexturedQuad& other);
  TexturedQuad& operator=(const TexturedQuad& other);
  ~TexturedQuad();

  void CreateScreenColorBuffer();
  void CreateScreenTexBuffer();
  void CreateColorBuffer();

  void SetScreenPositions(const TexQuad& q);
  void SetScreenColor(const TexQuad& q, D3DCOLOR colour);
  // Alphas of vertex 0, 2, 1 and 3 (left-bottom, right-bottom, left-top, right-top).
  void SetScreenAlpha(float a1, float a2, float a3, float a4);
  void SetScreenTexVertices(const TexQuad& q);
  void SetScreenTextured(IDirect3DTexture9* tex, const TexQuad& q);
  // Looks up the program's "DDS" resource 0, which the program does not hold: the quad is
  // built untextured.
  void SetScreenDdsTexture(int unused, const TexQuad& q);
  void SetScreenTexAlpha(float alpha);
  void SetRectColor(const QuadRect& r, D3DCOLOR colour);
  void SetRect(const QuadRect& r);
  void SetRgb(D3DCOLOR colour);
  void SetCornerAlphas(float a1, float a2, float a3, float a4);
  void SetPositions(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, const D3DXVECTOR3& p3);
  void ReleaseBuffers();

  IDirect3DVertexBuffer9* vertexBuffer = nullptr;
  void* vertexLock = nullptr;
  UINT vertexCount = 0;
  D3DPRIMITIVETYPE primitiveType = D3DPT_TRIANGLESTRIP;
  UINT primitiveCount = 0;
  IDirect3DTexture9* texture = nullptr;

 protected:
  void CreateBuffer(UINT bytes, DWORD fvf);
  // The locked vertices when the buffer holds at least `bytes`; null otherwise.
  void* LockAll(UINT bytes);
  void Unlock();
};

// Texture, FVF 0x144 and the stream of a screen quad.
void BindScreenTexQuad(const TexturedQuad& quad);
// The splash picture ("DDS" 5 of the program, unscaled) on a centred square whose side is two
// thirds of the back-buffer height.
void SetupSplashQuad(TexturedQuad& quad, int unused = 0);
