/*
 * Implements a Direct3D 9 device for the fixed-function pipeline on top of OpenGL. Setters record
 * values in state_ or take references to bound resources, and GL sees them when a draw translates
 * them. The four draw entry points check counts and byte ranges, then meet in Draw, which attaches
 * the targets, describes the vertex layout, picks a program from a key built out of the state,
 * uploads uniforms and issues the GL call. Present shows the back buffer and keeps a GL copy of
 * it, which is read back to memory on demand. Init must succeed before drawing, and Reset rebuilds
 * the swap surfaces and returns all state to its defaults.
 */
#include "device.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "formats.h"
#include "d3d9/gl_bridge.h"
#include "../base/frame_writer.h"
#include "gl_context.h"

namespace d3dimpl {

namespace {

// Render states are DWORDs, so float-valued ones are kept as raw bits: 1.0f is stored as
// 0x3F800000. Copying the bytes avoids the undefined behaviour of a pointer cast, and BitsFloat is
// the exact inverse.
DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}
float BitsFloat(DWORD d) {
  float f;
  std::memcpy(&f, &d, 4);
  return f;
}

D3DMATRIX Identity() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

// Direct3D multiplies row vectors from the left, so in Mul(a, b) the transform a acts first and b
// second. Mul(world, view) therefore takes a model point to view space.
D3DMATRIX Mul(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
      r.m[i][j] = s;
    }
  return r;
}

// Describes where each vertex component lies. Offsets are in bytes from the start of the vertex,
// and -1 means the component is absent. The tex_size entries count floats, not bytes. Read size
// only when valid is set, since LayoutOf fills both at its very end.
struct FvfLayout {
  bool valid = false;
  bool rhw = false;
  UINT pos_floats = 3;
  int normal = -1, diffuse = -1, specular = -1;
  int tex[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  UINT tex_size[8] = {};
  UINT size = 0;
};

// Walks the components in the fixed order in which Direct3D packs them, adding up the offset. For
// XYZ, NORMAL, DIFFUSE and one two-float texture set: position at 0, normal at 12, diffuse at 24,
// texture coordinates at 28, size 36. A change in the order of these steps would shift every later
// component.
FvfLayout LayoutOf(DWORD fvf) {
  FvfLayout l;
  UINT off = 0;
  switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ: off = 12; break;
    case D3DFVF_XYZRHW: off = 16; l.rhw = true; l.pos_floats = 4; break;
    case D3DFVF_XYZW: off = 16; l.pos_floats = 4; break;
    // Blend weights follow the three position floats. They move the offset on, 12 + 4 = 16 for one
    // weight, but pos_floats stays 3, so they are stepped over and not sent to the shader.
    case D3DFVF_XYZB1: off = 16; break;
    case D3DFVF_XYZB2: off = 20; break;
    case D3DFVF_XYZB3: off = 24; break;
    case D3DFVF_XYZB4: off = 28; break;
    case D3DFVF_XYZB5: off = 32; break;
    default: return l;
  }
  if (fvf & D3DFVF_NORMAL) {
    l.normal = static_cast<int>(off);
    off += 12;
  }
  // The point size takes four bytes in the vertex; its offset is not recorded.
  if (fvf & D3DFVF_PSIZE) off += 4;
  if (fvf & D3DFVF_DIFFUSE) {
    l.diffuse = static_cast<int>(off);
    off += 4;
  }
  if (fvf & D3DFVF_SPECULAR) {
    l.specular = static_cast<int>(off);
    off += 4;
  }
  UINT count = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  // The count field can hold values above the eight sets the arrays have room for. Returning here
  // leaves valid false, so the offsets gathered so far must not be used.
  if (count > 8) return l;
  for (UINT i = 0; i < count; ++i) {
    // Each texture set has a two-bit size code, starting at bit 16. The codes are not the sizes
    // themselves: code 0 means two floats, which is why 2 is the fallback of the chain below.
    UINT code = (fvf >> (16 + 2 * i)) & 3;
    UINT n = code == D3DFVF_TEXTUREFORMAT1 ? 1 : code == D3DFVF_TEXTUREFORMAT3 ? 3 : code == D3DFVF_TEXTUREFORMAT4 ? 4 : 2;
    l.tex[i] = static_cast<int>(off);
    l.tex_size[i] = n;
    off += 4 * n;
  }
  l.size = off;
  l.valid = true;
  return l;
}

// Works in 64 bits so that 3 * p cannot wrap for a large primitive count; callers check the result
// before narrowing it. An unknown type gives 0, which they reject. Strips and fans give a nonzero
// count even for zero primitives, so a zero primitive count has to be handled separately.
std::uint64_t VertexCountOf(D3DPRIMITIVETYPE type, UINT prims) {
  std::uint64_t p = prims;
  switch (type) {
    case D3DPT_POINTLIST: return p;
    case D3DPT_LINELIST: return 2 * p;
    case D3DPT_LINESTRIP: return p + 1;
    case D3DPT_TRIANGLELIST: return 3 * p;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return p + 2;
    default: return 0;
  }
}

// The default covers triangle lists. Unknown types do not reach a draw, because VertexCountOf
// returns 0 for them and the entry points refuse that.
GLenum GlPrimitive(D3DPRIMITIVETYPE type) {
  switch (type) {
    case D3DPT_POINTLIST: return GL_POINTS;
    case D3DPT_LINELIST: return GL_LINES;
    case D3DPT_LINESTRIP: return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
  }
}

GLenum GlCompare(DWORD f) {
  switch (f) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
  }
}

// Maps one blend factor. The two BOTH... factors set source and destination together, so
// ApplyRenderStates replaces them before it calls this. The BLENDFACTOR cases refer to the
// constant colour that the same method sets with glBlendColor.
GLenum GlBlend(DWORD b) {
  switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR: return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
  }
}

GLenum GlBlendOp(DWORD op) {
  switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

// GL_INCR and GL_DECR stop at the ends of the range, while the _WRAP forms run over from one end
// to the other. The value 1, which SetDefaults stores for all three stencil operations, falls
// through to GL_KEEP.
GLenum GlStencilOp(DWORD op) {
  switch (op) {
    case 2: return GL_ZERO;
    case 3: return GL_REPLACE;
    case 4: return GL_INCR;
    case 5: return GL_DECR;
    case 6: return GL_INVERT;
    case 7: return GL_INCR_WRAP;
    case 8: return GL_DECR_WRAP;
    default: return GL_KEEP;
  }
}

// Wrapping is the default, so an address mode that matches no case repeats the texture.
GLint GlAddress(DWORD a) {
  switch (a) {
    case D3DTADDRESS_MIRROR:
    case D3DTADDRESS_MIRRORONCE: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    default: return GL_REPEAT;
  }
}

// A D3DCOLOR holds alpha in the top byte, then red, green and blue, while GL wants red first.
// 0x80FF0000 becomes 1, 0, 0 and 128 / 255, about 0.502.
void ColorOf(D3DCOLOR c, float* out) {
  out[0] = ((c >> 16) & 0xFF) / 255.0f;
  out[1] = ((c >> 8) & 0xFF) / 255.0f;
  out[2] = (c & 0xFF) / 255.0f;
  out[3] = ((c >> 24) & 0xFF) / 255.0f;
}

// Whether a stage operation reads the stage's texture through one of the arguments it uses
// (args[0] is ARG0, args[1] ARG1, args[2] ARG2).
bool ReadsMissingTexture(DWORD op, const std::uint8_t* args) {
  // The mask removes the modifier bits, so a complemented or alpha-replicated texture argument
  // still counts as a texture read.
  auto is_texture = [](std::uint8_t a) { return (a & D3DTA_SELECTMASK) == D3DTA_TEXTURE; };
  if (op == D3DTOP_DISABLE) return false;
  // SELECTARG2 ignores ARG1, and SELECTARG1 ignores ARG2, so a texture named in the ignored
  // argument does not matter. A stage at its default ARG1 of TEXTURE that selects ARG2 thus keeps
  // its operation.
  if (is_texture(args[1]) && op != D3DTOP_SELECTARG2) return true;
  if (is_texture(args[2]) && op != D3DTOP_SELECTARG1) return true;
  // ARG0 takes part in the two three-argument operations alone; for others its value is left over
  // and must not count.
  return is_texture(args[0]) && (op == D3DTOP_MULTIPLYADD || op == D3DTOP_LERP);
}

// The half-pixel shift is on unless the variable is exactly "0". An unset variable or any other
// text leaves it on.
bool HalfPixelOn() {
  const char* e = std::getenv("ORVALIS_D3D_HALF_PIXEL");
  return !(e && std::strcmp(e, "0") == 0);
}

// A budget of 0 means no limit. Because 0 is a meaningful value, a separate flag records whether
// the budget has been settled.
std::uint64_t g_texel_budget = 0;
bool g_budget_read = false;

}  // namespace

// Reads the environment on the first call and keeps the answer. Text that does not begin with a
// number parses as 0, which turns the limit off.
std::uint64_t TexelBudget() {
  if (!g_budget_read) {
    g_budget_read = true;
    if (const char* e = std::getenv("ORVALIS_TEXEL_BUDGET")) g_texel_budget = std::strtoull(e, nullptr, 10);
  }
  return g_texel_budget;
}
// Sets the flag as well, so a later TexelBudget call does not overwrite this value from the
// environment.
void SetTexelBudgetValue(std::uint64_t texels) {
  g_budget_read = true;
  g_texel_budget = texels;
}

// ---------------------------------------------------------------------------------------------
// Life

Device::Device(Direct3D* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior)
    : d3d_(d3d), link_(std::make_shared<DeviceLink>()), adapter_(adapter), type_(type), focus_(focus),
      behavior_(behavior) {
  // The device keeps its Direct3D object alive; the matching Release is the last statement of the
  // destructor.
  d3d_->AddRef();
  // Resources are created with this shared link. The destructor sets its device to null, so a
  // holder that outlives the device finds null in place of a dangling pointer.
  link_->device = this;
  TrackDevice(this, true);
}

// The order matters. The device is untracked and the link cleared first, then references are
// dropped, and GL names are deleted while a context is current. If no context can be made current,
// the GL deletions are skipped, since GL calls need one.
Device::~Device() {
  TrackDevice(this, false);
  link_->device = nullptr;
  ReleaseBindings();
  platform::SafeRelease(back_buffer_);
  platform::SafeRelease(auto_depth_);
  if (EnsureContext(nullptr)) {
    // Windows showing the last frame keep it.
    if (frame_window_) KeepWindowFrames(this);
    cache_.Clear();
    foreign_.clear();
    if (fbo_) glDeleteFramebuffers(1, &fbo_);
    if (vao_) glDeleteVertexArrays(1, &vao_);
    if (up_vbo_) glDeleteBuffers(1, &up_vbo_);
    if (up_ibo_) glDeleteBuffers(1, &up_ibo_);
    if (dummy_tex_) glDeleteTextures(1, &dummy_tex_);
    if (front_tex_) glDeleteTextures(1, &front_tex_);
    if (front_fbo_) glDeleteFramebuffers(1, &front_fbo_);
    for (GLuint s : samplers_)
      if (s) glDeleteSamplers(1, &s);
  }
  MarkWindowPresenting(window_, false);
  d3d_->Release();
}

// Drops the references held by the binding slots. back_buffer_ and auto_depth_ have references of
// their own, so the swap surfaces survive this and can be bound again by SetDefaults.
void Device::ReleaseBindings() {
  for (auto& t : targets_) platform::SafeRelease(t);
  platform::SafeRelease(depth_);
  for (auto& t : textures_) platform::SafeRelease(t);
  platform::SafeRelease(stream_vb_);
  platform::SafeRelease(indices_);
}

// Replaces the swap surfaces with new ones. The sizes in pp must already be settled. One colour
// surface is made whatever BackBufferCount says, and auto_depth_ stays null when no automatic
// depth buffer is wanted, which other methods use as the test for having one.
HRESULT Device::MakeSwapSurfaces(const D3DPRESENT_PARAMETERS& pp) {
  platform::SafeRelease(back_buffer_);
  platform::SafeRelease(auto_depth_);
  D3DFORMAT f = pp.BackBufferFormat == D3DFMT_A8R8G8B8 ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
  back_buffer_ = new Surface(link_, pp.BackBufferWidth, pp.BackBufferHeight, f, D3DPOOL_DEFAULT, true, false);
  if (pp.EnableAutoDepthStencil) {
    auto_depth_ = new Surface(link_, pp.BackBufferWidth, pp.BackBufferHeight, pp.AutoDepthStencilFormat, false);
  }
  return D3D_OK;
}

// Works on a copy of the parameters, so a failing return leaves the caller's structure as it was.
// On success the filled-in sizes, format and count are written back.
HRESULT Device::Init(D3DPRESENT_PARAMETERS* params) {
  D3DPRESENT_PARAMETERS pp = *params;
  window_ = pp.hDeviceWindow ? pp.hDeviceWindow : focus_;
  if (pp.BackBufferWidth == 0 || pp.BackBufferHeight == 0) {
    UINT w = 0, h = 0;
    // A zero dimension is filled from the window's client area when windowed, otherwise from 640 x
    // 480. Each one is filled separately: a request for 800 x 0 on a 1024 x 768 client area
    // becomes 800 x 768.
    if (!pp.Windowed || !WindowClientSize(window_, &w, &h)) {
      w = 640;
      h = 480;
    }
    if (pp.BackBufferWidth == 0) pp.BackBufferWidth = w;
    if (pp.BackBufferHeight == 0) pp.BackBufferHeight = h;
  }
  if (pp.BackBufferWidth > 16384 || pp.BackBufferHeight > 16384) return D3DERR_INVALIDCALL;
  // An unknown format is accepted for windowed use alone and becomes X8R8G8B8. This has to come
  // before the format check below, which would refuse it.
  if (pp.BackBufferFormat == D3DFMT_UNKNOWN) {
    if (!pp.Windowed) return D3DERR_INVALIDCALL;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  }
  if (pp.BackBufferFormat != D3DFMT_X8R8G8B8 && pp.BackBufferFormat != D3DFMT_A8R8G8B8) return D3DERR_NOTAVAILABLE;
  if (pp.BackBufferCount == 0) pp.BackBufferCount = 1;
  if (pp.EnableAutoDepthStencil && !IsDepthFormat(pp.AutoDepthStencilFormat)) return D3DERR_INVALIDCALL;
  // The context must be current before the first glGen call below. All parameter checks come
  // earlier, so a bad request creates no GL objects.
  if (!EnsureContext(WindowOf(window_))) return D3DERR_NOTAVAILABLE;
  glGenFramebuffers(1, &fbo_);
  glGenVertexArrays(1, &vao_);
  glGenBuffers(1, &up_vbo_);
  glGenBuffers(1, &up_ibo_);
  glGenSamplers(kFfStages, samplers_.data());
  glGenTextures(1, &dummy_tex_);
  glBindTexture(GL_TEXTURE_2D, dummy_tex_);
  // One transparent black texel. BindStageTextures binds this texture when a stage would sample
  // the current render target or when a texture yields no GL name.
  const std::uint8_t black[4] = {0, 0, 0, 0};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, black);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  pp_ = pp;
  *params = pp;
  MakeSwapSurfaces(pp_);
  // Comes after the surfaces exist, because it binds them and takes the viewport from their size,
  // and before Clear, which clips to that viewport.
  SetDefaults();
  // A new depth buffer starts cleared to 1.0, the colour buffer to black.
  Clear(0, nullptr, D3DCLEAR_TARGET | (auto_depth_ ? D3DCLEAR_ZBUFFER : 0), 0, 1.0f, 0);
  MarkWindowPresenting(window_, true);
  return D3D_OK;
}

// Puts the device into the state Direct3D defines for a new or reset device, then binds the swap
// surfaces. Init and Reset share it and must call MakeSwapSurfaces first.
void Device::SetDefaults() {
  ReleaseBindings();
  DeviceState& s = state_;
  // Assigning a fresh state first means that values not named below do not survive a Reset.
  s = DeviceState{};
  auto& rs = s.rs;
  // Depth testing starts on just when the device has its own depth buffer, so MakeSwapSurfaces
  // must have settled auto_depth_ by now.
  rs[D3DRS_ZENABLE] = auto_depth_ ? D3DZB_TRUE : D3DZB_FALSE;
  rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
  rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  rs[D3DRS_ZWRITEENABLE] = TRUE;
  rs[D3DRS_LASTPIXEL] = TRUE;
  rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  rs[D3DRS_CULLMODE] = D3DCULL_CCW;
  rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_FOGEND] = FloatBits(1.0f);
  rs[D3DRS_FOGDENSITY] = FloatBits(1.0f);
  rs[D3DRS_STENCILFAIL] = 1;
  rs[D3DRS_STENCILZFAIL] = 1;
  rs[D3DRS_STENCILPASS] = 1;
  rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_STENCILMASK] = 0xFFFFFFFF;
  rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
  rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
  rs[D3DRS_CLIPPING] = TRUE;
  rs[D3DRS_LIGHTING] = TRUE;
  rs[D3DRS_COLORVERTEX] = TRUE;
  rs[D3DRS_LOCALVIEWER] = TRUE;
  rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  rs[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
  rs[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
  rs[D3DRS_POINTSIZE] = FloatBits(1.0f);
  rs[D3DRS_POINTSIZE_MIN] = FloatBits(1.0f);
  rs[D3DRS_POINTSIZE_MAX] = FloatBits(1.0f);
  rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
  rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
  // The four low bits stand for red, green, blue and alpha; ApplyRenderStates takes them apart in
  // that order.
  rs[D3DRS_COLORWRITEENABLE] = 0xF;
  rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
  rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFF;
  rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
  rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
  for (DWORD st = 0; st < 8; ++st) {
    auto& t = s.tss[st];
    // Stage 0 multiplies its texture with the current colour and the other stages are off, so by
    // default the stage loop in CurrentKey ends at stage 1.
    t[D3DTSS_COLOROP] = st == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    t[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    t[D3DTSS_ALPHAOP] = st == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    // Each stage starts out reading the texture coordinate set of its own number.
    t[D3DTSS_TEXCOORDINDEX] = st;
    t[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_DISABLE;
    t[D3DTSS_COLORARG0] = D3DTA_CURRENT;
    t[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
    t[D3DTSS_RESULTARG] = D3DTA_CURRENT;
  }
  for (auto& sm : s.samp) {
    sm[D3DSAMP_ADDRESSU] = sm[D3DSAMP_ADDRESSV] = sm[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    sm[D3DSAMP_MAGFILTER] = sm[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    sm[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    sm[D3DSAMP_MAXANISOTROPY] = 1;
  }
  s.world = s.view = s.proj = Identity();
  for (auto& m : s.tex) m = Identity();
  for (auto& l : s.lights) {
    l = D3DLIGHT9{};
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Diffuse = {1, 1, 1, 0};
    l.Direction = {0, 0, 1};
  }
  // ReleaseBindings emptied the targets.
  targets_[0] = back_buffer_;
  // The binding slot needs its own reference beside the one in back_buffer_. Without it,
  // SetRenderTarget would release the back buffer's last reference when another target is set. The
  // depth surface below is treated the same way.
  if (back_buffer_) back_buffer_->AddRef();
  depth_ = auto_depth_;
  if (auto_depth_) auto_depth_->AddRef();
  DefaultViewport();
}

// Makes viewport and scissor cover the whole of target 0 with depth range 0 to 1; without a target
// both are empty. SetRenderTarget calls this for index 0, so a viewport set before a change of
// target is lost and has to be set again.
void Device::DefaultViewport() {
  Surface* rt = targets_[0];
  state_.viewport = {0, 0, rt ? rt->Width() : 0, rt ? rt->Height() : 0, 0.0f, 1.0f};
  state_.scissor = {0, 0, static_cast<LONG>(state_.viewport.Width), static_cast<LONG>(state_.viewport.Height)};
}

// Plays out a lost device by counting calls. With lost_calls at 2, the first two calls report the
// device as lost, the second also sets not_reset, and from the third on the answer is
// DEVICENOTRESET until Reset succeeds.
HRESULT Device::TestCooperativeLevel() {
  if (lost_calls > 0) {
    if (--lost_calls == 0) not_reset = true;
    return D3DERR_DEVICELOST;
  }
  if (not_reset) return D3DERR_DEVICENOTRESET;
  return D3D_OK;
}

HRESULT Device::GetDirect3D(IDirect3D9** d3d) {
  if (!d3d) return D3DERR_INVALIDCALL;
  *d3d = d3d_;
  d3d_->AddRef();
  return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS9* caps) {
  if (!caps) return D3DERR_INVALIDCALL;
  FillCaps(adapter_, type_, caps);
  return D3D_OK;
}

HRESULT Device::GetDisplayMode(UINT, D3DDISPLAYMODE* mode) {
  if (!mode) return D3DERR_INVALIDCALL;
  // In full screen the display mode is taken to be the back buffer's own size and format at 60 Hz;
  // a windowed device reports the adapter's mode.
  if (!pp_.Windowed) {
    *mode = {pp_.BackBufferWidth, pp_.BackBufferHeight, 60, pp_.BackBufferFormat};
    return D3D_OK;
  }
  return d3d_->GetAdapterDisplayMode(adapter_, mode);
}

HRESULT Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* p) {
  if (!p) return D3DERR_INVALIDCALL;
  *p = {adapter_, type_, focus_, behavior_};
  return D3D_OK;
}

// All checks come before the first change, so a refused Reset leaves bindings, surfaces and state
// as they were. On success every setting is back at its default and the caller must set its state
// again.
HRESULT Device::Reset(D3DPRESENT_PARAMETERS* params) {
  if (!params) return D3DERR_INVALIDCALL;
  D3DPRESENT_PARAMETERS pp = *params;
  if (pp.BackBufferWidth == 0 || pp.BackBufferHeight == 0) {
    UINT w = 0, h = 0;
    if (!pp.Windowed || !WindowClientSize(window_, &w, &h)) {
      // Unlike Init, the fallback size is the current back buffer's, so a full-screen reset with
      // zero sizes keeps the resolution.
      w = pp_.BackBufferWidth;
      h = pp_.BackBufferHeight;
    }
    if (pp.BackBufferWidth == 0) pp.BackBufferWidth = w;
    if (pp.BackBufferHeight == 0) pp.BackBufferHeight = h;
  }
  if (pp.BackBufferFormat == D3DFMT_UNKNOWN) pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  if (pp.BackBufferFormat != D3DFMT_X8R8G8B8 && pp.BackBufferFormat != D3DFMT_A8R8G8B8) return D3DERR_INVALIDCALL;
  if (pp.BackBufferWidth > 16384 || pp.BackBufferHeight > 16384) return D3DERR_INVALIDCALL;
  if (pp.EnableAutoDepthStencil && !IsDepthFormat(pp.AutoDepthStencilFormat)) return D3DERR_INVALIDCALL;
  if (pp.BackBufferCount == 0) pp.BackBufferCount = 1;
  if (!EnsureContext(WindowOf(window_))) return D3DERR_DEVICELOST;
  // The slots hold references to the old swap surfaces; dropping them first lets those surfaces go
  // before MakeSwapSurfaces allocates the new ones, unless the program still holds them.
  ReleaseBindings();
  pp_ = pp;
  *params = pp;
  MakeSwapSurfaces(pp_);
  SetDefaults();
  Clear(0, nullptr, D3DCLEAR_TARGET | (auto_depth_ ? D3DCLEAR_ZBUFFER : 0), 0, 1.0f, 0);
  // The lost state ends here, after everything has been rebuilt, so a Reset that fails earlier
  // leaves the device still waiting for one.
  not_reset = false;
  lost_calls = 0;
  in_scene_ = false;
  return D3D_OK;
}

HRESULT Device::GetBackBuffer(UINT swap_chain, UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  // One back buffer exists, so chain 0 and index 0 is the single pair accepted, even when a larger
  // BackBufferCount was requested. The caller receives a reference it must release.
  if (swap_chain != 0 || index != 0 || !back_buffer_) return D3DERR_INVALIDCALL;
  *surface = back_buffer_;
  back_buffer_->AddRef();
  return D3D_OK;
}

// ---------------------------------------------------------------------------------------------
// Resources

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** texture, HANDLE*) {
  // The result pointer is cleared before the other checks, so after a failure the caller holds
  // null and not an old value. The other creation methods follow the same pattern.
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  if (width == 0 || height == 0 || width > 16384 || height > 16384) return D3DERR_INVALIDCALL;
  if (!IsTextureFormat(format)) return D3DERR_INVALIDCALL;
  // Render-target textures are limited to the default pool and the two 32-bit colour formats, the
  // same formats that CreateRenderTarget accepts.
  if (usage & D3DUSAGE_RENDERTARGET) {
    if (pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    if (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8) return D3DERR_INVALIDCALL;
  }
  if (format == D3DFMT_DXT1 && ((width % 4 != 0 && width > 4) || (height % 4 != 0 && height > 4))) {
    // Block-compressed levels cover whole blocks; smaller tails are allowed as in Direct3D.
  }
  std::uint64_t budget = TexelBudget();
  // The budget limits each request by itself and is not a running total; it counts the top level's
  // texels alone. With a budget of 1000000, a 1024 x 1024 texture has 1048576 texels and is
  // refused.
  if (budget && static_cast<std::uint64_t>(width) * height > budget) return D3DERR_OUTOFVIDEOMEMORY;
  *texture = new Texture(link_, width, height, levels, usage, format, pool);
  return D3D_OK;
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** vb,
                                   HANDLE*) {
  if (!vb) return D3DERR_INVALIDCALL;
  *vb = nullptr;
  // Buffers may hold from 1 byte up to 256u << 20, which is 268435456 bytes. CreateIndexBuffer has
  // the same limits.
  if (length == 0 || length > (256u << 20)) return D3DERR_INVALIDCALL;
  *vb = new VertexBuffer(link_, length, usage, fvf, pool);
  return D3D_OK;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** ib, HANDLE*) {
  if (!ib) return D3DERR_INVALIDCALL;
  *ib = nullptr;
  if (length == 0 || length > (256u << 20)) return D3DERR_INVALIDCALL;
  if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
  *ib = new IndexBuffer(link_, length, usage, format, pool);
  return D3D_OK;
}

// The multisample, quality and lockable arguments have no names here and so have no effect. Size,
// format and texel budget are checked as for a render-target texture.
HRESULT Device::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE, DWORD, BOOL,
                                   IDirect3DSurface9** surface, HANDLE*) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (width == 0 || height == 0 || width > 16384 || height > 16384) return D3DERR_INVALIDCALL;
  if (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8) return D3DERR_INVALIDCALL;
  std::uint64_t budget = TexelBudget();
  if (budget && static_cast<std::uint64_t>(width) * height > budget) return D3DERR_OUTOFVIDEOMEMORY;
  *surface = new Surface(link_, width, height, format, D3DPOOL_DEFAULT, true, true);
  return D3D_OK;
}

HRESULT Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE, DWORD,
                                          BOOL, IDirect3DSurface9** surface, HANDLE*) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (width == 0 || height == 0 || width > 16384 || height > 16384) return D3DERR_INVALIDCALL;
  if (!IsDepthFormat(format)) return D3DERR_INVALIDCALL;
  *surface = new Surface(link_, width, height, format);
  return D3D_OK;
}

HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** surface, HANDLE*) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (width == 0 || height == 0 || width > 16384 || height > 16384) return D3DERR_INVALIDCALL;
  if (!IsTextureFormat(format)) return D3DERR_INVALIDCALL;
  *surface = new Surface(link_, width, height, format, pool, false, pool == D3DPOOL_DEFAULT);
  return D3D_OK;
}

// Copies a colour surface through CPU memory, byte for byte and as a whole. There is no scaling or
// conversion, so size and format must be equal; depth surfaces are refused.
HRESULT Device::GetRenderTargetData(IDirect3DSurface9* render_target, IDirect3DSurface9* dest) {
  Surface* src = AsSurface(render_target);
  Surface* dst = AsSurface(dest);
  if (!src || !dst || src->kind() == Surface::Kind::kDepth || dst->kind() == Surface::Kind::kDepth)
    return D3DERR_INVALIDCALL;
  if (src->Width() != dst->Width() || src->Height() != dst->Height() || src->Format() != dst->Format())
    return D3DERR_INVALIDCALL;
  Texture::Level* s = src->CpuLevel();
  Texture::Level* d = dst->CpuLevel();
  if (!s || !d || s->bytes.size() != d->bytes.size()) return D3DERR_INVALIDCALL;
  d->bytes = s->bytes;
  d->written = true;
  // The destination's CPU bytes have just been replaced, so a GL copy of it made earlier must no
  // longer count as current.
  dst->Pixels()->MarkCpuDirty();
  return D3D_OK;
}

// Copies between colour surfaces on the GPU, scaling where the rectangles differ in size. A null
// rectangle means the whole surface.
HRESULT Device::StretchRect(IDirect3DSurface9* src_i, const RECT* sr, IDirect3DSurface9* dst_i, const RECT* dr,
                            D3DTEXTUREFILTERTYPE filter) {
  Surface* src = AsSurface(src_i);
  Surface* dst = AsSurface(dst_i);
  if (!src || !dst || src->kind() == Surface::Kind::kDepth || dst->kind() == Surface::Kind::kDepth)
    return D3DERR_INVALIDCALL;
  RECT s = sr ? *sr : RECT{0, 0, static_cast<LONG>(src->Width()), static_cast<LONG>(src->Height())};
  RECT d = dr ? *dr : RECT{0, 0, static_cast<LONG>(dst->Width()), static_cast<LONG>(dst->Height())};
  // Requires a nonempty rectangle that lies fully inside its surface. Flipped and partly outside
  // rectangles are refused, not clipped.
  auto inside = [](const RECT& r, Surface* sf) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
           r.right <= static_cast<LONG>(sf->Width()) && r.bottom <= static_cast<LONG>(sf->Height());
  };
  if (!inside(s, src) || !inside(d, dst)) return D3DERR_INVALIDCALL;
  if (!EnsureContext(nullptr)) return D3DERR_INVALIDCALL;
  GLuint st = src->Pixels()->GlTexture(), dt = dst->Pixels()->GlTexture();
  if (!st || !dt) return D3DERR_INVALIDCALL;
  // Two temporary framebuffers keep this copy apart from fbo_. No previous binding has to be
  // restored, since PrepareTargets binds and attaches fbo_ again before each draw or clear.
  GLuint fbos[2];
  glGenFramebuffers(2, fbos);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbos[0]);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, st,
                         static_cast<GLint>(src->LevelIndex()));
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbos[1]);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, dt,
                         static_cast<GLint>(dst->LevelIndex()));
  // A scissor left on by an earlier draw would clip the blit. ApplyRenderStates sets both the
  // scissor and the colour mask again for the next draw.
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glBlitFramebuffer(s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom, GL_COLOR_BUFFER_BIT,
                    filter == D3DTEXF_POINT || filter == D3DTEXF_NONE ? GL_NEAREST : GL_LINEAR);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(2, fbos);
  // The new pixels exist in the GL texture alone, so the CPU copy has to be marked as out of date.
  dst->Pixels()->MarkGpuNewer();
  return D3D_OK;
}

// ---------------------------------------------------------------------------------------------
// Targets

HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
  // Slot 0 must hold a target at all times, so null is refused there; the other slots can be
  // emptied. Drawing and clearing use slot 0.
  if (index >= targets_.size()) return D3DERR_INVALIDCALL;
  Surface* s = AsSurface(surface);
  if (index == 0 && !s) return D3DERR_INVALIDCALL;
  if (s && (s->kind() == Surface::Kind::kDepth || !s->IsRenderTarget())) return D3DERR_INVALIDCALL;
  // The new surface gains its reference before the old one loses its own. In the other order,
  // setting the surface that is already bound could destroy it. SetDepthStencilSurface keeps the
  // same order.
  if (s) s->AddRef();
  if (targets_[index]) targets_[index]->Release();
  targets_[index] = s;
  if (index == 0) DefaultViewport();
  return D3D_OK;
}

HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (index >= targets_.size()) return D3DERR_INVALIDCALL;
  if (!targets_[index]) return D3DERR_NOTFOUND;
  *surface = targets_[index];
  targets_[index]->AddRef();
  return D3D_OK;
}

HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* surface) {
  Surface* s = AsSurface(surface);
  // Null is accepted and leaves the device without depth; draws then run with depth and stencil
  // tests off.
  if (s && s->kind() != Surface::Kind::kDepth) return D3DERR_INVALIDCALL;
  if (s) s->AddRef();
  if (depth_) depth_->Release();
  depth_ = s;
  return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (!depth_) return D3DERR_NOTFOUND;
  *surface = depth_;
  depth_->AddRef();
  return D3D_OK;
}

// Makes fbo_ the current framebuffer with target 0 as colour and a fitting depth surface, then
// sets the viewport. Clear and Draw both begin here. The attachments are set anew each time,
// because targets change between calls and Present borrows fbo_ for reading. False means that
// there is nothing to draw into.
bool Device::PrepareTargets() {
  Surface* rt = targets_[0];
  if (!rt || !EnsureContext(nullptr)) return false;
  GLuint tex = rt->Pixels()->GlTexture();
  if (!tex) return false;
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex,
                         static_cast<GLint>(rt->LevelIndex()));
  // Attaching renderbuffer 0 removes whatever depth buffer an earlier call left on fbo_.
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                            UsableDepth() ? depth_->DepthRenderbuffer() : 0);
  const D3DVIEWPORT9& vp = state_.viewport;
  // The viewport's Y goes to GL without a flip, because targets are stored with their top row
  // first and so count rows as Direct3D does.
  glViewport(static_cast<GLint>(vp.X), static_cast<GLint>(vp.Y), static_cast<GLsizei>(vp.Width),
             static_cast<GLsizei>(vp.Height));
  glDepthRange(vp.MinZ, vp.MaxZ);
  return true;
}

// A depth surface smaller than the colour target cannot serve it (Direct3D leaves such draws
// undefined; GL would cut them to the smaller size): the target is drawn as if it had none.
Surface* Device::UsableDepth() const {
  Surface* rt = targets_[0];
  // Both dimensions must be at least as large: a 1024 x 256 depth surface does not serve a 640 x
  // 480 target, since 256 is below 480.
  if (!depth_ || !rt || depth_->Width() < rt->Width() || depth_->Height() < rt->Height()) return nullptr;
  return depth_;
}

// Must follow each GL write to target 0, so that a later CPU read does not return the pixels from
// before the draw.
void Device::MarkTargetDrawn() {
  if (targets_[0]) targets_[0]->Pixels()->MarkGpuNewer();
}

// ---------------------------------------------------------------------------------------------
// Scenes

HRESULT Device::BeginScene() {
  // The scene calls just check that they are paired. Drawing does not look at in_scene_, so a draw
  // outside a scene still goes through.
  if (in_scene_) return D3DERR_INVALIDCALL;
  in_scene_ = true;
  return D3D_OK;
}

HRESULT Device::EndScene() {
  if (!in_scene_) return D3DERR_INVALIDCALL;
  in_scene_ = false;
  return D3D_OK;
}

// Clears the chosen buffers inside the viewport, cut further by the scissor rectangle when that is
// on. With a count of 0 the whole of that area is cleared; otherwise each rectangle is clipped to
// it first.
HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
  if (count > 0 && !rects) return D3DERR_INVALIDCALL;
  if (!PrepareTargets()) return D3DERR_INVALIDCALL;
  // Depth and stencil parts without a depth surface do nothing.
  GLbitfield bits = 0;
  if (flags & D3DCLEAR_TARGET) bits |= GL_COLOR_BUFFER_BIT;
  if (UsableDepth() && (flags & D3DCLEAR_ZBUFFER)) bits |= GL_DEPTH_BUFFER_BIT;
  if (UsableDepth() && (flags & D3DCLEAR_STENCIL)) bits |= GL_STENCIL_BUFFER_BIT;
  if (!bits) return D3D_OK;
  float c[4];
  ColorOf(color, c);
  glClearColor(c[0], c[1], c[2], c[3]);
  glClearDepth(std::clamp(z, 0.0f, 1.0f));
  glClearStencil(static_cast<GLint>(stencil & 0xFF));
  // glClear obeys the write masks, so a mask left by an earlier draw would keep channels, depth or
  // stencil bits from being cleared.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glStencilMask(0xFF);
  const D3DVIEWPORT9& vp = state_.viewport;
  // Left, top, right and bottom of the clearable area. A viewport at 100, 50 of size 200 x 100
  // gives 100, 50, 300, 150; a scissor starting at x 150 moves the left edge to 150. The rectangle
  // 0, 0, 160, 60 then clears x 150 to 160 and y 50 to 60.
  LONG area[4] = {static_cast<LONG>(vp.X), static_cast<LONG>(vp.Y), static_cast<LONG>(vp.X + vp.Width),
                  static_cast<LONG>(vp.Y + vp.Height)};
  if (state_.rs[D3DRS_SCISSORTESTENABLE]) {
    area[0] = std::max(area[0], state_.scissor.left);
    area[1] = std::max(area[1], state_.scissor.top);
    area[2] = std::min(area[2], state_.scissor.right);
    area[3] = std::min(area[3], state_.scissor.bottom);
  }
  // glClear ignores the viewport but obeys the scissor test, so the scissor is what holds the
  // clear within the area, even when the program has scissoring off.
  glEnable(GL_SCISSOR_TEST);
  auto clear_rect = [&](LONG x1, LONG y1, LONG x2, LONG y2) {
    x1 = std::max(x1, area[0]);
    y1 = std::max(y1, area[1]);
    x2 = std::min(x2, area[2]);
    y2 = std::min(y2, area[3]);
    // Rectangles that miss the area are skipped; a negative width or height would make glScissor
    // fail and leave the previous rectangle in force.
    if (x2 <= x1 || y2 <= y1) return;
    glScissor(x1, y1, x2 - x1, y2 - y1);
    glClear(bits);
  };
  if (count == 0) {
    clear_rect(area[0], area[1], area[2], area[3]);
  } else {
    for (DWORD i = 0; i < count; ++i) clear_rect(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
  }
  glDisable(GL_SCISSOR_TEST);
  if (bits & GL_COLOR_BUFFER_BIT) MarkTargetDrawn();
  return D3D_OK;
}

// ---------------------------------------------------------------------------------------------
// State

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  // States other than world, view, projection and the eight texture matrices are accepted and
  // dropped. GetTransform answers identity for those.
  if (!matrix) return D3DERR_INVALIDCALL;
  if (state == D3DTS_WORLD) state_.world = *matrix;
  else if (state == D3DTS_VIEW) state_.view = *matrix;
  else if (state == D3DTS_PROJECTION) state_.proj = *matrix;
  else if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7) state_.tex[state - D3DTS_TEXTURE0] = *matrix;
  return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
  if (!matrix) return D3DERR_INVALIDCALL;
  if (state == D3DTS_WORLD) *matrix = state_.world;
  else if (state == D3DTS_VIEW) *matrix = state_.view;
  else if (state == D3DTS_PROJECTION) *matrix = state_.proj;
  else if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7) *matrix = state_.tex[state - D3DTS_TEXTURE0];
  else *matrix = Identity();
  return D3D_OK;
}

HRESULT Device::MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  if (!matrix) return D3DERR_INVALIDCALL;
  // The given matrix goes on the right of the stored one, so with row vectors it acts after the
  // stored transform. Reading and writing through the other two methods gives it the same handling
  // of states that are not stored.
  D3DMATRIX m;
  GetTransform(state, &m);
  D3DMATRIX r = Mul(m, *matrix);
  return SetTransform(state, &r);
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* vp) {
  if (!vp) return D3DERR_INVALIDCALL;
  Surface* rt = targets_[0];
  if (!rt || vp->Width == 0 || vp->Height == 0) return D3DERR_INVALIDCALL;
  // The sums are made in 64 bits. X = 0xFFFFFFFF with Width = 2 gives 4294967297 and is refused,
  // where a 32-bit sum would wrap to 1 and pass.
  std::uint64_t r = static_cast<std::uint64_t>(vp->X) + vp->Width;
  std::uint64_t b = static_cast<std::uint64_t>(vp->Y) + vp->Height;
  if (r > rt->Width() || b > rt->Height()) return D3DERR_INVALIDCALL;
  state_.viewport = *vp;
  return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* vp) {
  if (!vp) return D3DERR_INVALIDCALL;
  *vp = state_.viewport;
  return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL9* m) {
  if (!m) return D3DERR_INVALIDCALL;
  state_.material = *m;
  return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL9* m) {
  if (!m) return D3DERR_INVALIDCALL;
  *m = state_.material;
  return D3D_OK;
}

HRESULT Device::SetLight(DWORD index, const D3DLIGHT9* light) {
  if (!light || index >= state_.lights.size()) return D3DERR_INVALIDCALL;
  // The type becomes part of the program key in CurrentKey, so a value outside point, spot and
  // directional is stopped here.
  if (light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL) return D3DERR_INVALIDCALL;
  state_.lights[index] = *light;
  return D3D_OK;
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT9* light) {
  if (!light || index >= state_.lights.size()) return D3DERR_INVALIDCALL;
  *light = state_.lights[index];
  return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable) {
  if (index >= state_.lights.size()) return D3DERR_INVALIDCALL;
  // Whatever nonzero value the caller passes is stored as TRUE, so GetLightEnable returns TRUE or
  // FALSE.
  state_.light_on[index] = enable ? TRUE : FALSE;
  return D3D_OK;
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* enable) {
  if (!enable || index >= state_.lights.size()) return D3DERR_INVALIDCALL;
  *enable = state_.light_on[index];
  return D3D_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  // The index is checked but the value is stored as given. Its meaning is worked out at the next
  // draw, where the mapping functions above send unknown values to their defaults.
  if (state >= state_.rs.size()) return D3DERR_INVALIDCALL;
  state_.rs[state] = value;
  return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  if (!value || state >= state_.rs.size()) return D3DERR_INVALIDCALL;
  *value = state_.rs[state];
  return D3D_OK;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) {
  if (!texture || stage >= textures_.size()) return D3DERR_INVALIDCALL;
  *texture = textures_[stage];
  // The caller receives its own reference to a bound texture; an empty stage gives null and
  // success.
  if (*texture) (*texture)->AddRef();
  return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
  if (stage >= textures_.size()) return D3DERR_INVALIDCALL;
  platform::ComAssign(textures_[stage], texture);
  return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
  if (!value || stage >= 8 || type >= D3DTSS_COUNT) return D3DERR_INVALIDCALL;
  *value = state_.tss[stage][type];
  return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  if (stage >= 8 || type >= D3DTSS_COUNT) return D3DERR_INVALIDCALL;
  state_.tss[stage][type] = value;
  return D3D_OK;
}

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
  if (!value || sampler >= 16 || type >= D3DSAMP_COUNT) return D3DERR_INVALIDCALL;
  *value = state_.samp[sampler][type];
  return D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  // Sixteen samplers can be set and read back, while the draw path reads the entries below
  // kFfStages.
  if (sampler >= 16 || type >= D3DSAMP_COUNT) return D3DERR_INVALIDCALL;
  state_.samp[sampler][type] = value;
  return D3D_OK;
}

HRESULT Device::SetScissorRect(const RECT* rect) {
  if (!rect) return D3DERR_INVALIDCALL;
  state_.scissor = *rect;
  return D3D_OK;
}

HRESULT Device::GetScissorRect(RECT* rect) {
  if (!rect) return D3DERR_INVALIDCALL;
  *rect = state_.scissor;
  return D3D_OK;
}

HRESULT Device::SetFVF(DWORD fvf) {
  state_.fvf = fvf;
  return D3D_OK;
}

HRESULT Device::GetFVF(DWORD* fvf) {
  if (!fvf) return D3DERR_INVALIDCALL;
  *fvf = state_.fvf;
  return D3D_OK;
}

// Only the fixed-function pipeline exists; shader objects are never made, so only null is bound.
HRESULT Device::SetVertexShader(IDirect3DVertexShader9* shader) { return shader ? D3DERR_INVALIDCALL : D3D_OK; }
HRESULT Device::GetVertexShader(IDirect3DVertexShader9** shader) {
  if (!shader) return D3DERR_INVALIDCALL;
  *shader = nullptr;
  return D3D_OK;
}
HRESULT Device::SetPixelShader(IDirect3DPixelShader9* shader) { return shader ? D3DERR_INVALIDCALL : D3D_OK; }
HRESULT Device::GetPixelShader(IDirect3DPixelShader9** shader) {
  if (!shader) return D3DERR_INVALIDCALL;
  *shader = nullptr;
  return D3D_OK;
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* vb, UINT offset, UINT stride) {
  // Vertices come from stream 0 alone. Unbinding another stream with null succeeds without effect,
  // so programs that clear all their streams still work.
  if (stream != 0) return vb ? D3DERR_INVALIDCALL : D3D_OK;
  platform::ComAssign(stream_vb_, vb);
  stream_offset_ = offset;
  stream_stride_ = stride;
  return D3D_OK;
}

HRESULT Device::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** vb, UINT* offset, UINT* stride) {
  if (!vb || !offset || !stride) return D3DERR_INVALIDCALL;
  *vb = stream == 0 ? stream_vb_ : nullptr;
  if (*vb) (*vb)->AddRef();
  *offset = stream == 0 ? stream_offset_ : 0;
  *stride = stream == 0 ? stream_stride_ : 0;
  return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* ib) {
  platform::ComAssign(indices_, ib);
  return D3D_OK;
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer9** ib) {
  if (!ib) return D3DERR_INVALIDCALL;
  *ib = indices_;
  if (*ib) (*ib)->AddRef();
  return D3D_OK;
}

// Replaces the recorded state in one step. Targets, textures, the vertex stream and the indices
// are separate members and stay as bound.
void Device::RestoreState(const DeviceState& s) { state_ = s; }

const FfProgram& Device::ForeignProgram(GLuint program) {
  // Asks GL for the uniform locations the first time a program name is seen and keeps them under
  // that name, so later calls avoid the queries.
  auto it = foreign_.find(program);
  if (it != foreign_.end()) return it->second;
  FfProgram p;
  LookupFfLocations(program, &p);
  return foreign_.emplace(program, p).first->second;
}

// ---------------------------------------------------------------------------------------------
// Drawing

FfKey Device::CurrentKey(DWORD fvf) const {
  // Gathers what decides the shape of the shader: which vertex components exist, lighting, light
  // types, alpha test and the stage operations. Values such as matrices and colours are left to
  // UploadFfUniforms, so changing them needs no new program. Settings without effect keep the
  // key's initial values, which lets equivalent states share one program.
  FfKey k;
  FvfLayout l = LayoutOf(fvf);
  const auto& rs = state_.rs;
  k.pretransformed = l.rhw ? 1 : 0;
  k.has_normal = l.normal >= 0;
  k.has_diffuse = l.diffuse >= 0;
  k.has_specular = l.specular >= 0;
  for (int i = 0; i < kFfTexSets; ++i) k.tex_sizes[i] = static_cast<std::uint8_t>(l.tex[i] >= 0 ? l.tex_size[i] : 0);
  // Vertices that are already transformed carry final colours, so they are not lit even when the
  // lighting state is on.
  if (!l.rhw && rs[D3DRS_LIGHTING]) {
    k.lighting = 1;
    k.local_viewer = rs[D3DRS_LOCALVIEWER] ? 1 : 0;
    k.normalize = rs[D3DRS_NORMALIZENORMALS] ? 1 : 0;
    // With vertex colours off, all four material colours come from the material, which is source
    // 0.
    bool cv = rs[D3DRS_COLORVERTEX] != 0;
    k.diffuse_src = static_cast<std::uint8_t>(cv ? rs[D3DRS_DIFFUSEMATERIALSOURCE] & 3 : 0);
    k.ambient_src = static_cast<std::uint8_t>(cv ? rs[D3DRS_AMBIENTMATERIALSOURCE] & 3 : 0);
    k.specular_src = static_cast<std::uint8_t>(cv ? rs[D3DRS_SPECULARMATERIALSOURCE] & 3 : 0);
    k.emissive_src = static_cast<std::uint8_t>(cv ? rs[D3DRS_EMISSIVEMATERIALSOURCE] & 3 : 0);
    int n = 0;
    // Enabled lights are packed to the front in index order, up to kFfLights; if lights 1 and 4
    // are on, they take slots 0 and 1. UploadFfUniforms walks the lights in the same way, and the
    // two loops must stay in step or a light's data would meet another light's type.
    for (size_t i = 0; i < state_.lights.size() && n < kFfLights; ++i) {
      if (state_.light_on[i]) k.light_types[n++] = static_cast<std::uint8_t>(state_.lights[i].Type);
    }
  }
  k.specular_enable = rs[D3DRS_SPECULARENABLE] ? 1 : 0;
  // A disabled alpha test gives the same key as a test that passes everything.
  k.alpha_func = static_cast<std::uint8_t>(rs[D3DRS_ALPHATESTENABLE] ? (rs[D3DRS_ALPHAFUNC] & 0xF) : D3DCMP_ALWAYS);
  Surface* rt = targets_[0];
  for (int s = 0; s < kFfStages; ++s) {
    const auto& t = state_.tss[s];
    FfStageKey& sk = k.stages[s];
    sk.color_op = static_cast<std::uint8_t>(t[D3DTSS_COLOROP]);
    // The first stage that is off or has an unknown operation ends the chain. Its entry is put
    // back to the initial value, and later stages are not filled in, so leftovers behind the end
    // do not lead to extra programs.
    if (sk.color_op == D3DTOP_DISABLE || sk.color_op == 0 || sk.color_op > D3DTOP_LERP) {
      sk = FfStageKey{};
      break;
    }
    sk.color_arg[0] = static_cast<std::uint8_t>(t[D3DTSS_COLORARG0]);
    sk.color_arg[1] = static_cast<std::uint8_t>(t[D3DTSS_COLORARG1]);
    sk.color_arg[2] = static_cast<std::uint8_t>(t[D3DTSS_COLORARG2]);
    sk.alpha_op = static_cast<std::uint8_t>(t[D3DTSS_ALPHAOP] > D3DTOP_LERP ? D3DTOP_DISABLE : t[D3DTSS_ALPHAOP]);
    sk.alpha_arg[0] = static_cast<std::uint8_t>(t[D3DTSS_ALPHAARG0]);
    sk.alpha_arg[1] = static_cast<std::uint8_t>(t[D3DTSS_ALPHAARG1]);
    sk.alpha_arg[2] = static_cast<std::uint8_t>(t[D3DTSS_ALPHAARG2]);
    sk.result_arg = static_cast<std::uint8_t>(t[D3DTSS_RESULTARG]);
    DWORD tci = t[D3DTSS_TEXCOORDINDEX];
    // The low 16 bits choose the coordinate set, clamped to the last one there is, and the high 16
    // bits say how coordinates are generated. 0x00020000 gives set 0 with mode 2; modes above 3
    // use the vertex's own coordinates.
    sk.tex_set = static_cast<std::uint8_t>(std::min<DWORD>(tci & 0xFFFF, kFfTexSets - 1));
    DWORD gen = tci >> 16;
    sk.tex_gen = static_cast<std::uint8_t>(gen <= 3 ? gen : 0);
    DWORD ttff = t[D3DTSS_TEXTURETRANSFORMFLAGS];
    // The low byte holds the number of coordinates and the projection flag lies above it. Three
    // coordinates with projection is 3 + 256 = 259, giving a count of 3 and projected set.
    // Projection divides by the last coordinate, so it needs at least two.
    sk.tex_count = static_cast<std::uint8_t>(std::min<DWORD>(ttff & 0xFF, 4));
    sk.projected = (ttff & D3DTTFF_PROJECTED) && sk.tex_count > 1 ? 1 : 0;
    Texture* tex = AsTexture(textures_[s]);
    if (tex) {
      // When the texture is also the render target, BindStageTextures binds the one-texel texture
      // in its place. That texture is unsigned, so the signed kind must not be chosen.
      bool self = rt && tex == rt->Pixels();
      sk.tex_kind = self ? 1 : (tex->SignedFormat() ? 2 : 1);
    } else {
      // A stage without a texture whose operation reads it passes the current colour (or
      // alpha) on: SELECTARG1(CURRENT). A bump stage without its map shifts nothing.
      if (ReadsMissingTexture(sk.color_op, sk.color_arg)) {
        sk.color_op = D3DTOP_SELECTARG1;
        sk.color_arg[1] = D3DTA_CURRENT;
      }
      // Colour and alpha are judged separately, as they may use different arguments. A disabled
      // alpha operation is left alone so that it stays disabled.
      if (sk.alpha_op != D3DTOP_DISABLE && ReadsMissingTexture(sk.alpha_op, sk.alpha_arg)) {
        sk.alpha_op = D3DTOP_SELECTARG1;
        sk.alpha_arg[1] = D3DTA_CURRENT;
      }
    }
  }
  return k;
}

// Sends the values the key leaves out. The program must already be current, since glUniform writes
// to the current one, and key must come from the same state. A location of -1 means that the
// program does not use that uniform, and the work for it is skipped.
void Device::UploadFfUniforms(const FfProgram& p, const FfKey& key) {
  const DeviceState& s = state_;
  D3DMATRIX wv = Mul(s.world, s.view);
  // Direct3D matrices are stored by rows for row vectors. GL reads the same 16 floats by columns,
  // which gives the transpose, and that is what a shader with column vectors needs. So no
  // transposing is asked for here or for the other 4 x 4 matrices.
  if (p.world_view >= 0) glUniformMatrix4fv(p.world_view, 1, GL_FALSE, &wv._11);
  if (p.proj >= 0) glUniformMatrix4fv(p.proj, 1, GL_FALSE, &s.proj._11);
  if (p.view >= 0) glUniformMatrix4fv(p.view, 1, GL_FALSE, &s.view._11);
  if (p.normal_matrix >= 0) {
    // Normals go through the inverse transpose of the world-view 3 x 3 (row vectors).
    const float(*a)[4] = wv.m;
    float det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    // Starts as identity, which stays in use when the matrix cannot be inverted, so normals then
    // pass through unchanged.
    float inv[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (det != 0.0f && std::isfinite(det)) {
      // Inverts by cofactors divided by the determinant, stored by rows. For a scale of 2 along x
      // alone, det is 2, so inv[0] becomes 1 * 0.5 = 0.5 and inv[4] becomes 2 * 0.5 = 1. This
      // keeps normals at right angles to surfaces that are scaled unevenly.
      float d = 1.0f / det;
      inv[0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) * d;
      inv[1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * d;
      inv[2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * d;
      inv[3] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) * d;
      inv[4] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * d;
      inv[5] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * d;
      inv[6] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) * d;
      inv[7] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * d;
      inv[8] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * d;
    }
    // GLSL's column vector n' = inv * n is the row vector n x inv^T.
    glUniformMatrix3fv(p.normal_matrix, 1, GL_TRUE, inv);
  }
  const D3DVIEWPORT9& vp = s.viewport;
  if (p.viewport >= 0)
    glUniform4f(p.viewport, static_cast<float>(vp.X), static_cast<float>(vp.Y), static_cast<float>(vp.Width),
                static_cast<float>(vp.Height));
  // The environment is read once, at the first upload. The shift exists because Direct3D 9 puts
  // pixel centres at whole coordinates and GL puts them at halves.
  static const bool half = HalfPixelOn();
  if (p.half_pixel >= 0) glUniform2f(p.half_pixel, half ? 0.5f : 0.0f, half ? 0.5f : 0.0f);
  for (int st = 0; st < kFfStages; ++st) {
    if (p.tex_mat[st] >= 0) glUniformMatrix4fv(p.tex_mat[st], 1, GL_FALSE, &s.tex[st]._11);
    if (p.bump_mat[st] >= 0) {
      const auto& t = s.tss[st];
      // The bump matrix entries are stage states holding float bits, so they are turned back into
      // floats. Without transposing, entries 00 and 01 form the first column that the shader sees.
      float m[4] = {BitsFloat(t[D3DTSS_BUMPENVMAT00]), BitsFloat(t[D3DTSS_BUMPENVMAT01]),
                    BitsFloat(t[D3DTSS_BUMPENVMAT10]), BitsFloat(t[D3DTSS_BUMPENVMAT11])};
      glUniformMatrix2fv(p.bump_mat[st], 1, GL_FALSE, m);
    }
    if (p.stage_const[st] >= 0) {
      float c[4];
      ColorOf(s.tss[st][D3DTSS_CONSTANT], c);
      glUniform4fv(p.stage_const[st], 1, c);
    }
  }
  float c[4];
  if (p.tfactor >= 0) {
    ColorOf(s.rs[D3DRS_TEXTUREFACTOR], c);
    glUniform4fv(p.tfactor, 1, c);
  }
  // Just the low byte of the reference value counts: 128 becomes about 0.502, on the same scale as
  // the fragment's alpha.
  if (p.alpha_ref >= 0) glUniform1f(p.alpha_ref, static_cast<float>(s.rs[D3DRS_ALPHAREF] & 0xFF) / 255.0f);
  // Programs without lighting have no use for the material and light values below.
  if (!key.lighting) return;
  ColorOf(s.rs[D3DRS_AMBIENT], c);
  if (p.global_ambient >= 0) glUniform4fv(p.global_ambient, 1, c);
  if (p.mat_diffuse >= 0) glUniform4fv(p.mat_diffuse, 1, &s.material.Diffuse.r);
  if (p.mat_ambient >= 0) glUniform4fv(p.mat_ambient, 1, &s.material.Ambient.r);
  if (p.mat_specular >= 0) glUniform4fv(p.mat_specular, 1, &s.material.Specular.r);
  if (p.mat_emissive >= 0) glUniform4fv(p.mat_emissive, 1, &s.material.Emissive.r);
  if (p.mat_power >= 0) glUniform1f(p.mat_power, s.material.Power);
  // Zero-filled because the whole arrays are uploaded: slots beyond the enabled lights reach the
  // shader as zeros and not as values from an earlier draw.
  float dif[kFfLights * 4] = {}, spe[kFfLights * 4] = {}, amb[kFfLights * 4] = {};
  float dir[kFfLights * 3] = {}, pos[kFfLights * 3] = {}, att[kFfLights * 3] = {}, range[kFfLights] = {};
  int n = 0;
  for (size_t i = 0; i < s.lights.size() && n < kFfLights; ++i) {
    if (!s.light_on[i]) continue;
    const D3DLIGHT9& l = s.lights[i];
    std::memcpy(dif + 4 * n, &l.Diffuse.r, 16);
    std::memcpy(spe + 4 * n, &l.Specular.r, 16);
    std::memcpy(amb + 4 * n, &l.Ambient.r, 16);
    const float d[3] = {l.Direction.x, l.Direction.y, l.Direction.z};
    const float q[3] = {l.Position.x, l.Position.y, l.Position.z};
    for (int j = 0; j < 3; ++j) {
      // Lights are given in world space and moved to view space here. A direction skips the
      // translation row, while a position adds it: with a view that shifts z by 5, a light at the
      // origin lands at 0, 0, 5, but the direction 0, 0, 1 stays the same.
      dir[3 * n + j] = d[0] * s.view.m[0][j] + d[1] * s.view.m[1][j] + d[2] * s.view.m[2][j];
      pos[3 * n + j] = q[0] * s.view.m[0][j] + q[1] * s.view.m[1][j] + q[2] * s.view.m[2][j] + s.view.m[3][j];
    }
    att[3 * n] = l.Attenuation0;
    att[3 * n + 1] = l.Attenuation1;
    att[3 * n + 2] = l.Attenuation2;
    // A range of zero or less is replaced by a huge one, so such a light is in effect not cut off
    // by distance.
    range[n] = l.Range > 0.0f ? l.Range : 1e30f;
    ++n;
  }
  if (p.light_diffuse >= 0) glUniform4fv(p.light_diffuse, kFfLights, dif);
  if (p.light_specular >= 0) glUniform4fv(p.light_specular, kFfLights, spe);
  if (p.light_ambient >= 0) glUniform4fv(p.light_ambient, kFfLights, amb);
  if (p.light_dir >= 0) glUniform3fv(p.light_dir, kFfLights, dir);
  if (p.light_pos >= 0) glUniform3fv(p.light_pos, kFfLights, pos);
  if (p.light_atten >= 0) glUniform3fv(p.light_atten, kFfLights, att);
  if (p.light_range >= 0) glUniform1fv(p.light_range, kFfLights, range);
}

// Translates the recorded states to GL in full for each draw and does not track changes. Clear,
// StretchRect and Present change the scissor and masks freely and rely on this to set them again.
void Device::ApplyRenderStates() {
  const auto& rs = state_.rs;
  // Any nonzero depth mode turns the GL depth test on, but a depth surface that is missing or too
  // small for the target overrides it.
  if (UsableDepth() && rs[D3DRS_ZENABLE]) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GlCompare(rs[D3DRS_ZFUNC]));
    glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
  } else {
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
  }
  if (rs[D3DRS_ALPHABLENDENABLE]) {
    glEnable(GL_BLEND);
    DWORD src = rs[D3DRS_SRCBLEND], dst = rs[D3DRS_DESTBLEND];
    // These two source factors fix the destination factor as well, so the DESTBLEND state is
    // ignored for them.
    if (src == D3DBLEND_BOTHSRCALPHA) {
      src = D3DBLEND_SRCALPHA;
      dst = D3DBLEND_INVSRCALPHA;
    } else if (src == D3DBLEND_BOTHINVSRCALPHA) {
      src = D3DBLEND_INVSRCALPHA;
      dst = D3DBLEND_SRCALPHA;
    }
    // Alpha uses the colour factors and operation unless separate alpha blending is on. The copies
    // are made after the replacement above, so they follow it too.
    DWORD srca = src, dsta = dst, op = rs[D3DRS_BLENDOP], opa = op;
    if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
      srca = rs[D3DRS_SRCBLENDALPHA];
      dsta = rs[D3DRS_DESTBLENDALPHA];
      opa = rs[D3DRS_BLENDOPALPHA];
    }
    glBlendFuncSeparate(GlBlend(src), GlBlend(dst), GlBlend(srca), GlBlend(dsta));
    glBlendEquationSeparate(GlBlendOp(op), GlBlendOp(opa));
    float c[4];
    ColorOf(rs[D3DRS_BLENDFACTOR], c);
    glBlendColor(c[0], c[1], c[2], c[3]);
  } else {
    glDisable(GL_BLEND);
  }
  // Targets hold their top row first, so GL, which counts y upward, sees each triangle mirrored. A
  // triangle that is counter-clockwise on screen is clockwise to GL and therefore a back face,
  // hence CULL_CCW removes GL_BACK. Changing the row order of the targets would require swapping
  // these.
  glFrontFace(GL_CCW);
  switch (rs[D3DRS_CULLMODE]) {
    case D3DCULL_CW: glEnable(GL_CULL_FACE); glCullFace(GL_FRONT); break;
    case D3DCULL_CCW: glEnable(GL_CULL_FACE); glCullFace(GL_BACK); break;
    default: glDisable(GL_CULL_FACE); break;
  }
  DWORD fill = rs[D3DRS_FILLMODE];
  glPolygonMode(GL_FRONT_AND_BACK, fill == D3DFILL_POINT ? GL_POINT : fill == D3DFILL_WIREFRAME ? GL_LINE : GL_FILL);
  DWORD cw = rs[D3DRS_COLORWRITEENABLE];
  // Bits 1, 2, 4 and 8 allow red, green, blue and alpha. A value of 7 leaves the target's alpha as
  // it is.
  glColorMask((cw & 1) != 0, (cw & 2) != 0, (cw & 4) != 0, (cw & 8) != 0);
  if (rs[D3DRS_SCISSORTESTENABLE]) {
    const RECT& r = state_.scissor;
    glEnable(GL_SCISSOR_TEST);
    // SetScissorRect stores any rectangle, so one with right below left can arrive here. It is
    // clamped to zero size and nothing is drawn, where a negative size would be a GL error.
    glScissor(r.left, r.top, std::max<LONG>(0, r.right - r.left), std::max<LONG>(0, r.bottom - r.top));
  } else {
    glDisable(GL_SCISSOR_TEST);
  }
  if (UsableDepth() && rs[D3DRS_STENCILENABLE]) {
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GlCompare(rs[D3DRS_STENCILFUNC]), static_cast<GLint>(rs[D3DRS_STENCILREF]),
                  rs[D3DRS_STENCILMASK]);
    glStencilOp(GlStencilOp(rs[D3DRS_STENCILFAIL]), GlStencilOp(rs[D3DRS_STENCILZFAIL]),
                GlStencilOp(rs[D3DRS_STENCILPASS]));
    glStencilMask(rs[D3DRS_STENCILWRITEMASK]);
  } else {
    glDisable(GL_STENCIL_TEST);
  }
}

// Gives each stage both a texture and a sampler object, including stages that are not in use, so
// bindings from an earlier draw do not linger. The sampler object overrides the texture's own
// filter and wrap settings, so one texture can be read differently by two stages.
void Device::BindStageTextures() {
  Surface* rt = targets_[0];
  for (int st = 0; st < kFfStages; ++st) {
    glActiveTexture(GL_TEXTURE0 + st);
    Texture* tex = AsTexture(textures_[st]);
    GLuint name = 0;
    if (tex) {
      // Sampling the texture being drawn into is undefined: it reads as transparent black.
      name = (rt && tex == rt->Pixels()) ? dummy_tex_ : tex->GlTexture();
      // A texture without a GL name also reads as transparent black. A stage with no texture at
      // all binds name 0, which is harmless with the programs from CurrentKey, as it rewrites
      // operations that would read it.
      if (!name) name = dummy_tex_;
    }
    glBindTexture(GL_TEXTURE_2D, name);
    const auto& sm = state_.samp[st];
    GLuint smp = samplers_[st];
    glBindSampler(static_cast<GLuint>(st), smp);
    // Filters above linear, such as anisotropic, are treated as linear.
    bool min_lin = sm[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
    bool mag_lin = sm[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR;
    DWORD mip = sm[D3DSAMP_MIPFILTER];
    // A mipmap filter is chosen just for textures with more than one level. GL names the filter
    // within a level first: linear minification with point mipmapping becomes
    // GL_LINEAR_MIPMAP_NEAREST.
    bool has_mips = tex && tex->LevelCountU() > 1;
    GLint min = min_lin ? GL_LINEAR : GL_NEAREST;
    if (has_mips && mip == D3DTEXF_POINT) min = min_lin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    if (has_mips && mip >= D3DTEXF_LINEAR) min = min_lin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    glSamplerParameteri(smp, GL_TEXTURE_MIN_FILTER, min);
    glSamplerParameteri(smp, GL_TEXTURE_MAG_FILTER, mag_lin ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(smp, GL_TEXTURE_WRAP_S, GlAddress(sm[D3DSAMP_ADDRESSU]));
    glSamplerParameteri(smp, GL_TEXTURE_WRAP_T, GlAddress(sm[D3DSAMP_ADDRESSV]));
    float border[4];
    ColorOf(sm[D3DSAMP_BORDERCOLOR], border);
    glSamplerParameterfv(smp, GL_TEXTURE_BORDER_COLOR, border);
    // MAXMIPLEVEL names the largest level that may be used, and level numbers grow as the size
    // shrinks, so it is GL's lower bound: 2 keeps levels 0 and 1 from being sampled.
    glSamplerParameterf(smp, GL_TEXTURE_MIN_LOD, static_cast<float>(sm[D3DSAMP_MAXMIPLEVEL]));
    glSamplerParameterf(smp, GL_TEXTURE_LOD_BIAS, BitsFloat(sm[D3DSAMP_MIPMAPLODBIAS]));
  }
  // Present and CaptureFrame bind textures without choosing a unit first, so unit 0 is made active
  // again.
  glActiveTexture(GL_TEXTURE0);
}

// Points the vertex attributes at the buffer. The slots are fixed and must match the shader
// inputs: 0 position, 1 normal, 2 diffuse, 3 specular, texture sets from 4 on. On success vao_
// stays bound, and Draw unbinds it; an invalid layout returns before anything is bound.
bool Device::BindVertexFormat(DWORD fvf, GLuint buffer, size_t offset, UINT stride) {
  FvfLayout l = LayoutOf(fvf);
  if (!l.valid) return false;
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  // With a buffer bound, GL takes the pointer argument as a byte offset into it. A stream offset
  // of 256 and a normal at 12 give 268.
  auto ptr = [offset](int off) { return reinterpret_cast<const void*>(offset + static_cast<size_t>(off)); };
  GLsizei s = static_cast<GLsizei>(stride);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, static_cast<GLint>(l.pos_floats), GL_FLOAT, GL_FALSE, s, ptr(0));
  if (l.normal >= 0) {
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, s, ptr(l.normal));
  } else {
    glDisableVertexAttribArray(1);
    // With its array off, an attribute takes one constant value for all vertices. The constants
    // are a zero normal, white diffuse, zero specular and coordinates 0, 0, 0, 1, so they must be
    // set again whenever a component is missing.
    glVertexAttrib3f(1, 0.0f, 0.0f, 0.0f);
  }
  if (l.diffuse >= 0) {
    glEnableVertexAttribArray(2);
    // A D3DCOLOR lies in memory as blue, green, red, alpha. GL_BGRA puts the channels in order,
    // and GL requires normalised unsigned bytes with it.
    glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, s, ptr(l.diffuse));
  } else {
    glDisableVertexAttribArray(2);
    glVertexAttrib4f(2, 1.0f, 1.0f, 1.0f, 1.0f);
  }
  if (l.specular >= 0) {
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, s, ptr(l.specular));
  } else {
    glDisableVertexAttribArray(3);
    glVertexAttrib4f(3, 0.0f, 0.0f, 0.0f, 0.0f);
  }
  for (int i = 0; i < kFfTexSets; ++i) {
    GLuint loc = static_cast<GLuint>(4 + i);
    if (l.tex[i] >= 0) {
      glEnableVertexAttribArray(loc);
      glVertexAttribPointer(loc, static_cast<GLint>(l.tex_size[i]), GL_FLOAT, GL_FALSE, s, ptr(l.tex[i]));
    } else {
      glDisableVertexAttribArray(loc);
      glVertexAttrib4f(loc, 0.0f, 0.0f, 0.0f, 1.0f);
    }
  }
  return true;
}

// Loads the caller's memory into one of two reusable buffers, one for vertices and one for
// indices. glBufferData replaces the whole store, so the contents last until the next call for the
// same target.
GLuint Device::StreamBuffer(GLenum target, const void* data, size_t bytes) {
  GLuint b = target == GL_ARRAY_BUFFER ? up_vbo_ : up_ibo_;
  glBindBuffer(target, b);
  glBufferData(target, static_cast<GLsizeiptr>(bytes), data, GL_STREAM_DRAW);
  return b;
}

// The shared last step of the four draw entry points. They must have checked counts and index and
// vertex ranges beforehand, because nothing here looks at buffer sizes. A draw that fails here
// adds to skipped, and one that is issued adds to draws.
HRESULT Device::Draw(D3DPRIMITIVETYPE type, UINT primitive_count, GLuint vbo, size_t vb_offset, UINT stride,
                     UINT first_vertex, const void* index_data, GLuint ibo, size_t ib_offset, D3DFORMAT index_format,
                     INT base_vertex) {
  (void)index_data;
  if (!PrepareTargets()) {
    ++skipped;
    return D3DERR_INVALIDCALL;
  }
  DWORD fvf = state_.fvf;
  if (!BindVertexFormat(fvf, vbo, vb_offset, stride)) {
    ++skipped;
    return D3DERR_INVALIDCALL;
  }
  // With a hook installed no program is chosen and no uniforms are uploaded here. States and
  // textures are applied before the hook runs, so what it changes stays in force for the draw. If
  // it returns false, the draw ends with success but is not counted.
  if (hook_) {
    ApplyRenderStates();
    BindStageTextures();
    if (!hook_->BeforeDraw(fvf)) {
      glBindVertexArray(0);
      return D3D_OK;
    }
  } else {
    FfKey key = CurrentKey(fvf);
    const FfProgram* prog = cache_.Get(key);
    if (!prog) {
      ++skipped;
      glBindVertexArray(0);
      return D3DERR_INVALIDCALL;
    }
    // The program has to be current before the upload, as glUniform has no program argument.
    glUseProgram(prog->program);
    UploadFfUniforms(*prog, key);
    ApplyRenderStates();
    BindStageTextures();
  }
  // The cast cannot lose anything, since the entry points limit the count to at most 0x7FFFFFFF.
  GLsizei n = static_cast<GLsizei>(VertexCountOf(type, primitive_count));
  if (ibo) {
    // Bound while vao_ is current, since the index buffer binding is part of the vertex array. The
    // pointer passed to the draw call is then a byte offset into this buffer.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    GLenum it = index_format == D3DFMT_INDEX32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    glDrawElementsBaseVertex(GlPrimitive(type), n, it, reinterpret_cast<const void*>(ib_offset), base_vertex);
  } else {
    glDrawArrays(GlPrimitive(type), static_cast<GLint>(first_vertex), n);
  }
  // Unbinding keeps index buffers bound later on from being recorded in vao_.
  glBindVertexArray(0);
  MarkTargetDrawn();
  ++draws;
  return D3D_OK;
}

namespace {

// The highest and lowest index of n indices; false when n is 0.
bool IndexRange(const std::uint8_t* data, D3DFORMAT format, std::uint64_t n, std::uint32_t* lo, std::uint32_t* hi) {
  if (n == 0) return false;
  // The starting values are the wrong way round on purpose, so the first index replaces both.
  std::uint32_t mn = 0xFFFFFFFFu, mx = 0;
  if (format == D3DFMT_INDEX32) {
    for (std::uint64_t i = 0; i < n; ++i) {
      std::uint32_t v;
      // Copied byte by byte because index data passed in by a program need not be aligned.
      std::memcpy(&v, data + 4 * i, 4);
      mn = std::min(mn, v);
      mx = std::max(mx, v);
    }
  } else {
    for (std::uint64_t i = 0; i < n; ++i) {
      std::uint16_t v;
      std::memcpy(&v, data + 2 * i, 2);
      mn = std::min<std::uint32_t>(mn, v);
      mx = std::max<std::uint32_t>(mx, v);
    }
  }
  *lo = mn;
  *hi = mx;
  return true;
}

}  // namespace

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT start_vertex, UINT primitive_count) {
  std::uint64_t n = VertexCountOf(type, primitive_count);
  // Drawing nothing succeeds, even with no buffer bound, and does not count as skipped.
  if (primitive_count == 0) return D3D_OK;
  FvfLayout l = LayoutOf(state_.fvf);
  auto* vb = static_cast<VertexBuffer*>(stream_vb_);
  if (n == 0 || !vb || !l.valid || stream_stride_ < l.size || stream_stride_ == 0) {
    ++skipped;
    return D3DERR_INVALIDCALL;
  }
  // The last vertex needs its l.size bytes but not the padding up to the next one. For two listed
  // triangles from vertex 10 with stride 32 and size 24, the end is (10 + 6 - 1) * 32 + 24 = 504
  // bytes past the stream offset. Ending exactly at the buffer's size is allowed.
  std::uint64_t end = stream_offset_ + (static_cast<std::uint64_t>(start_vertex) + n - 1) * stream_stride_ + l.size;
  if (end > vb->Size() || n > 0x7FFFFFFF) {
    ++skipped;
    return D3DERR_INVALIDCALL;
  }
  if (!EnsureContext(nullptr)) return D3DERR_INVALIDCALL;
  GLuint buf = vb->GlBuffer();
  return Draw(type, primitive_count, buf, stream_offset_, stream_stride_, start_vertex, nullptr, 0, 0,
              D3DFMT_UNKNOWN, 0);
}

// The minimum index and vertex count arguments are ignored. The indices themselves are scanned
// instead, so the range check rests on what GL will fetch and not on what the caller claims.
HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT base_vertex, UINT, UINT, UINT start_index,
                                     UINT primitive_count) {
  if (primitive_count == 0) return D3D_OK;
  std::uint64_t n = VertexCountOf(type, primitive_count);
  FvfLayout l = LayoutOf(state_.fvf);
  auto* vb = static_cast<VertexBuffer*>(stream_vb_);
  auto* ib = static_cast<IndexBuffer*>(indices_);
  if (n == 0 || !vb || !ib || !l.valid || stream_stride_ < l.size || stream_stride_ == 0 || n > 0x7FFFFFFF) {
    ++skipped;
    return D3DERR_INVALIDCALL;
  }
  UINT isize = ib->Format() == D3DFMT_INDEX32 ? 4 : 2;
  std::uint64_t ib_end = (static_cast<std::uint64_t>(start_index) + n) * isize;
  // The buffer must hold at least one whole vertex after the offset; otherwise the unsigned
  // subtraction below would wrap to a huge count.
  if (ib_end > ib->Size() || vb->Size() < stream_offset_ + static_cast<std::uint64_t>(l.size)) {
    ++skipped;
    return D3DERR_INVALIDCALL;
  }
  // Counts the whole vertices that fit. With 1000 bytes, offset 0, size 24 and stride 32, 976 / 32
  // is 30, plus 1 is 31; the last one starts at 960 and ends at 984.
  std::uint64_t vcount = (vb->Size() - stream_offset_ - l.size) / stream_stride_ + 1;
  std::uint32_t lo = 0, hi = 0;
  IndexRange(ib->Data() + static_cast<size_t>(start_index) * isize, ib->Format(), n, &lo, &hi);
  // The base vertex may be negative, so the sums are signed and 64 bits wide. A lowest index of 5
  // with base -5 gives vertex 0, which is accepted; base -6 is refused.
  std::int64_t first = static_cast<std::int64_t>(lo) + base_vertex;
  std::int64_t last = static_cast<std::int64_t>(hi) + base_vertex;
  if (first < 0 || last >= static_cast<std::int64_t>(vcount)) {
    ++skipped;
    return D3DERR_INVALIDCALL;
  }
  if (!EnsureContext(nullptr)) return D3DERR_INVALIDCALL;
  GLuint vbuf = vb->GlBuffer();
  GLuint ibuf = ib->GlBuffer();
  return Draw(type, primitive_count, vbuf, stream_offset_, stream_stride_, 0, nullptr, ibuf,
              static_cast<size_t>(start_index) * isize, ib->Format(), base_vertex);
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitive_count, const void* vertices, UINT stride) {
  if (primitive_count == 0) return D3D_OK;
  std::uint64_t n = VertexCountOf(type, primitive_count);
  FvfLayout l = LayoutOf(state_.fvf);
  // The limit of 64u << 20 vertices bounds how much of the caller's memory is copied for one draw.
  if (n == 0 || !vertices || !l.valid || stride < l.size || n > (64u << 20)) {
    ++skipped;
    return D3DERR_INVALIDCALL;
  }
  if (!EnsureContext(nullptr)) return D3DERR_INVALIDCALL;
  // Reads no further than the last vertex's own data: three vertices with stride 32 and size 24
  // take 2 * 32 + 24 = 88 bytes. The caller's memory may end right there.
  size_t bytes = static_cast<size_t>((n - 1) * stride + l.size);
  GLuint buf = StreamBuffer(GL_ARRAY_BUFFER, vertices, bytes);
  // Direct3D unbinds stream 0 after a UP draw (and the indices after an indexed one).
  platform::SafeRelease(stream_vb_);
  stream_offset_ = stream_stride_ = 0;
  return Draw(type, primitive_count, buf, 0, stride, 0, nullptr, 0, 0, D3DFMT_UNKNOWN, 0);
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT min_index, UINT num_vertices,
                                       UINT primitive_count, const void* indices, D3DFORMAT index_format,
                                       const void* vertices, UINT stride) {
  if (primitive_count == 0) return D3D_OK;
  std::uint64_t n = VertexCountOf(type, primitive_count);
  FvfLayout l = LayoutOf(state_.fvf);
  if (n == 0 || !indices || !vertices || !l.valid || stride < l.size || num_vertices == 0 || n > (64u << 20) ||
      (index_format != D3DFMT_INDEX16 && index_format != D3DFMT_INDEX32)) {
    ++skipped;
    return D3DERR_INVALIDCALL;
  }
  std::uint32_t lo = 0, hi = 0;
  IndexRange(static_cast<const std::uint8_t*>(indices), index_format, n, &lo, &hi);
  // Each index must lie between min_index and min_index + num_vertices - 1, because that is the
  // stretch of vertices uploaded below. The sum is made in 64 bits so that it cannot wrap.
  if (lo < min_index || static_cast<std::uint64_t>(hi) >= static_cast<std::uint64_t>(min_index) + num_vertices) {
    ++skipped;
    return D3DERR_INVALIDCALL;
  }
  if (!EnsureContext(nullptr)) return D3DERR_INVALIDCALL;
  // Vertices before min_index are not uploaded, so a small mesh late in a large array costs just
  // its own size.
  const auto* vbytes = static_cast<const std::uint8_t*>(vertices) + static_cast<size_t>(min_index) * stride;
  size_t vsize = static_cast<size_t>(num_vertices - 1) * stride + l.size;
  UINT isize = index_format == D3DFMT_INDEX32 ? 4 : 2;
  // The index buffer binding belongs to the bound vertex array, so vao_ is bound before
  // StreamBuffer touches it, and no other vertex array is changed.
  glBindVertexArray(vao_);
  GLuint vbuf = StreamBuffer(GL_ARRAY_BUFFER, vbytes, vsize);
  GLuint ibuf = StreamBuffer(GL_ELEMENT_ARRAY_BUFFER, indices, static_cast<size_t>(n) * isize);
  glBindVertexArray(0);
  platform::SafeRelease(stream_vb_);
  stream_offset_ = stream_stride_ = 0;
  platform::SafeRelease(indices_);
  // The uploaded data starts at vertex min_index, so the negative base shifts the indices back:
  // with min_index 100, index 102 fetches vertex 2 of the buffer.
  return Draw(type, primitive_count, vbuf, 0, stride, 0, nullptr, ibuf, 0, index_format,
              -static_cast<INT>(min_index));
}

// ---------------------------------------------------------------------------------------------
// Presentation

void Device::CaptureFrame() {
  // Reads the frame back at most once per Present, which clears frame_captured_. Before the first
  // Present there is no front texture and last_frame_ stays as it is.
  if (frame_captured_ || !front_tex_ || !EnsureContext(nullptr)) return;
  frame_captured_ = true;
  last_frame_w_ = front_w_;
  last_frame_h_ = front_h_;
  last_frame_.resize(static_cast<size_t>(front_w_) * front_h_ * 4);
  glBindTexture(GL_TEXTURE_2D, front_tex_);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, last_frame_.data());
  if (back_buffer_ && back_buffer_->Format() == D3DFMT_X8R8G8B8) {
    // The X8 format has no meaningful alpha, so bytes 3, 7, 11 and so on are set to 255 to make
    // the image opaque for its readers.
    for (size_t i = 3; i < last_frame_.size(); i += 4) last_frame_[i] = 255;
  }
}

void Device::TallySwapChain(ResourceTally& t) const {
  // Capacity and not size is counted, as the vector may keep memory from a larger earlier frame.
  // The GL side is four bytes per texel of the front texture.
  t.cpuBytes += last_frame_.capacity();
  if (front_tex_) t.glBytes += static_cast<std::uint64_t>(front_w_) * front_h_ * 4;
}

const std::vector<std::uint8_t>& Device::LastFrame(UINT* width, UINT* height) {
  CaptureFrame();
  *width = last_frame_w_;
  *height = last_frame_h_;
  // The reference is to the device's own buffer, which the next capture overwrites. Callers that
  // need the pixels for longer must copy them, as ReadFrameOf does.
  return last_frame_;
}

// Copies the back buffer straight into memory supplied by the window. A false result sends Present
// on to the GL path, so a window that cannot take the pixels this way still gets its frame.
bool Device::ShowOnWindowWithoutGl(HWND win, GLuint back_tex) {
  // Only unscaled: a back buffer of another size than the window goes through GL's stretch.
  const auto w = static_cast<int>(back_buffer_->Width()), h = static_cast<int>(back_buffer_->Height());
  int pitch = 0;
  void* px = BeginWindowFrame(win, w, h, &pitch);
  if (!px || pitch % 4 != 0) return false;
  // Both are top row first: the texture's rows go to the window's rows as they are.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glBindTexture(GL_TEXTURE_2D, back_tex);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  // GL counts the row length in pixels and the window gives bytes: a pitch of 2560 becomes 640.
  // That is why the pitch has to be a multiple of four.
  glPixelStorei(GL_PACK_ROW_LENGTH, pitch / 4);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, px);
  // Put back to 0 because CaptureFrame sets just the alignment; a leftover row length would space
  // its rows wrongly.
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  return EndWindowFrame(win);
}

HRESULT Device::Present(const RECT*, const RECT*, HWND override_window, const void*) {
  // While lost, the frame is neither shown nor counted. The loss itself ends through
  // TestCooperativeLevel and Reset, not here.
  if (lost_calls > 0 || not_reset) return D3DERR_DEVICELOST;
  if (!back_buffer_ || !EnsureContext(nullptr)) return D3DERR_DEVICELOST;
  ++frame_index_;
  HWND win = override_window ? override_window : window_;
  // Looked up at every frame: the window may have been destroyed since (by another client).
  SDL_Window* sdl = WindowOf(win);
  GLuint back_tex = back_buffer_->Pixels()->GlTexture();
  if (sdl && ShowOnWindowWithoutGl(win, back_tex)) {
    // Shown: with a software GL this costs a copy of the pixels where GL's own presentation
    // would cost a full-screen draw more.
  } else if (sdl && ContextIsSdl() && BeginWindowPresent(sdl)) {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(sdl, &w, &h);
    GLuint tex = back_tex;
    // Borrowing fbo_ for reading changes its colour attachment, which the next PrepareTargets sets
    // again.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Targets are stored top row first; the window's row 0 is its bottom row.
    glBlitFramebuffer(0, 0, static_cast<GLint>(back_buffer_->Width()), static_cast<GLint>(back_buffer_->Height()),
                      0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Immediate presentation passes 0 and every other interval passes 1.
    EndWindowPresent(sdl, pp_.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
  }
  // The frame is kept as a GL copy and read back when someone looks: a virtual window shows
  // it, frame files and tests read it. A window that showed the previous frame and is not
  // presented to now keeps that frame.
  if (frame_window_ && frame_window_ != win) {
    KeepWindowFrames(this);
    frame_window_ = nullptr;
  }
  UINT bw = back_buffer_->Width(), bh = back_buffer_->Height();
  // The copy's texture is allocated anew when the back buffer's size has changed, for instance by
  // Reset; otherwise it is reused from frame to frame.
  if (!front_tex_ || front_w_ != bw || front_h_ != bh) {
    if (!front_tex_) glGenTextures(1, &front_tex_);
    if (!front_fbo_) glGenFramebuffers(1, &front_fbo_);
    glBindTexture(GL_TEXTURE_2D, front_tex_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(bw), static_cast<GLsizei>(bh), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    front_w_ = bw;
    front_h_ = bh;
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                         back_buffer_->Pixels()->GlTexture(), 0);
  // A colour copy needs no depth buffer, and the one left from the last draw could make fbo_
  // incomplete for reading.
  glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, front_fbo_);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, front_tex_, 0);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glBlitFramebuffer(0, 0, static_cast<GLint>(bw), static_cast<GLint>(bh), 0, 0, static_cast<GLint>(bw),
                    static_cast<GLint>(bh), GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // Marks last_frame_ as belonging to an older frame. The slow read back then waits until
  // CaptureFrame is asked for this one.
  frame_captured_ = false;
  // A virtual window reads the frame back only when someone reads the window.
  if (win && !sdl && WindowIsVirtual(win)) {
    // The window is given a function and a raw pointer to this device, not pixels. frame_window_
    // remembers this so that KeepWindowFrames can be called when another window takes over or the
    // device is destroyed.
    HandFrameToWindow(win, &Device::ReadFrameOf, this);
    frame_window_ = win;
  }
  // Asked first because reading back makes the CPU wait for the GPU, which frames that are not
  // written out should not pay for.
  if (platform::frames::FrameCaptureWanted(frame_index_)) {
    CaptureFrame();
    platform::frames::WriteFrameIfWanted(frame_index_, last_frame_w_, last_frame_h_, last_frame_);
  }
  return D3D_OK;
}

bool Device::ReadFrameOf(void* device, int* width, int* height, std::vector<std::uint8_t>* rgba) {
  // The pointer must be the Device that Present handed over with this function. The pixels are
  // copied into the caller's vector, so they do not change with later frames.
  auto* d = static_cast<Device*>(device);
  UINT w = 0, h = 0;
  *rgba = d->LastFrame(&w, &h);
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return w != 0 && h != 0;
}

}  // namespace d3dimpl
