// The Direct3D 9 device over the shared GL context: its state block with Direct3D's defaults,
// targets as FBOs stored top row first, draws through the fixed-function programs.
#pragma once

#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "d3d9/d3d9.h"
#include "ff_shader.h"
#include "resources.h"

namespace platform::d3d {
// Declares the two COM objects through which a program reaches Direct3D 9. Direct3D answers
// questions about adapters, modes and formats and makes devices; Device holds the state and the
// bindings and does the drawing. CreateDevice constructs a Device and then calls Init, so a device
// is ready for use only once Init has succeeded. The values that effects save and restore sit
// together in DeviceState, while bound textures, buffers and targets are separate members of
// Device. Code inside the layer can also prepare targets, build fixed-function keys and read the
// last frame through the layer-internal methods.
struct DrawHook;
}

struct SDL_Window;

namespace d3dimpl {

// Declared ahead of its definition because Device's constructor and its d3d_ member name it.
class Direct3D;

// Everything a state snapshot holds (effects save and restore it around their passes).
struct DeviceState {
  // Direct3D 9 render state numbers end at 209, so 256 slots let the state number itself be the
  // index. The braces only zero the slots, and zero is not the Direct3D default for many states
  // (the default depth comparison is 4, less or equal), so the defaults have to be written
  // separately.
  std::array<DWORD, 256> rs{};
  // The stage comes first and the state type second. Direct3D has eight stages, which is a
  // separate limit from the kFfStages that FillCaps reports.
  std::array<std::array<DWORD, D3DTSS_COUNT>, 8> tss{};
  // Sixteen rows match the sixteen entries of textures_. The displacement and vertex samplers of
  // Direct3D 9 are numbered from 256 up and lie outside this table.
  std::array<std::array<DWORD, D3DSAMP_COUNT>, 16> samp{};
  // These start as all zeros, not as identity. A zero matrix sends every vertex to the origin, so
  // identity must be stored before the first transformed draw.
  D3DMATRIX world{}, view{}, proj{};
  // One matrix for each of the eight texture stages. Direct3D numbers these transforms from 16, so
  // the one for stage 2 is state 18.
  std::array<D3DMATRIX, 8> tex{};
  D3DMATERIAL9 material{};
  std::array<D3DLIGHT9, 8> lights{};
  // Kept apart from the light descriptions, so a light can be switched off and on without losing
  // its parameters.
  std::array<BOOL, 8> light_on{};
  D3DVIEWPORT9 viewport{};
  RECT scissor{};
  // The vertex format travels with a snapshot, but textures, the vertex stream, the index buffer
  // and the targets do not: they are members of Device. Code that changes those around a pass has
  // to put them back itself.
  DWORD fvf = 0;
};

// Created in two steps because a constructor cannot return an HRESULT. When Init fails,
// CreateDevice calls Release, so the destructor must cope with a device whose surfaces were only
// partly made or not made at all.
class Device final : public platform::ComObject<IDirect3DDevice9> {
 public:
  Device(Direct3D* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior);
  ~Device() override;

  // Makes the back buffer and the automatic depth surface; false when the parameters do not fit.
  HRESULT Init(D3DPRESENT_PARAMETERS* params);

  // IDirect3DDevice9
  HRESULT TestCooperativeLevel() override;
  HRESULT GetDirect3D(IDirect3D9** d3d) override;
  HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
  HRESULT GetDisplayMode(UINT swap_chain, D3DDISPLAYMODE* mode) override;
  HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* params) override;
  HRESULT Reset(D3DPRESENT_PARAMETERS* params) override;
  HRESULT Present(const RECT* src, const RECT* dst, HWND override_window, const void* dirty) override;
  HRESULT GetBackBuffer(UINT swap_chain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override;
  // A fixed answer of 512 MiB (536,870,912 bytes, which fits in a UINT), whatever has been
  // allocated so far.
  UINT GetAvailableTextureMem() override { return 512u << 20; }

  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DTexture9** texture, HANDLE* shared) override;
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** vb,
                             HANDLE* shared) override;
  HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** ib,
                            HANDLE* shared) override;
  HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms, DWORD quality,
                             BOOL lockable, IDirect3DSurface9** surface, HANDLE* shared) override;
  HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                    DWORD quality, BOOL discard, IDirect3DSurface9** surface,
                                    HANDLE* shared) override;
  HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DSurface9** surface, HANDLE* shared) override;
  HRESULT GetRenderTargetData(IDirect3DSurface9* render_target, IDirect3DSurface9* dest) override;
  HRESULT StretchRect(IDirect3DSurface9* src, const RECT* src_rect, IDirect3DSurface9* dst, const RECT* dst_rect,
                      D3DTEXTUREFILTERTYPE filter) override;

  HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override;
  HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override;
  HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override;
  HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override;

  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;

  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
  HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
  HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
  HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
  HRESULT SetMaterial(const D3DMATERIAL9* material) override;
  HRESULT GetMaterial(D3DMATERIAL9* material) override;
  HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override;
  HRESULT GetLight(DWORD index, D3DLIGHT9* light) override;
  HRESULT LightEnable(DWORD index, BOOL enable) override;
  HRESULT GetLightEnable(DWORD index, BOOL* enable) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
  HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
  HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
  HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
  HRESULT SetScissorRect(const RECT* rect) override;
  HRESULT GetScissorRect(RECT* rect) override;

  HRESULT SetFVF(DWORD fvf) override;
  HRESULT GetFVF(DWORD* fvf) override;
  HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
  HRESULT GetVertexShader(IDirect3DVertexShader9** shader) override;
  HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
  HRESULT GetPixelShader(IDirect3DPixelShader9** shader) override;
  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* vb, UINT offset, UINT stride) override;
  HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** vb, UINT* offset, UINT* stride) override;
  HRESULT SetIndices(IDirect3DIndexBuffer9* ib) override;
  HRESULT GetIndices(IDirect3DIndexBuffer9** ib) override;

  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT start_vertex, UINT primitive_count) override;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT base_vertex, UINT min_index, UINT num_vertices,
                               UINT start_index, UINT primitive_count) override;
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitive_count, const void* vertices, UINT stride) override;
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT min_index, UINT num_vertices, UINT primitive_count,
                                 const void* indices, D3DFORMAT index_format, const void* vertices,
                                 UINT stride) override;

  // ---- Layer-internal ----
  const DeviceState& State() const { return state_; }
  // Takes a whole block. State() returns a reference to the live one, so a caller must copy it
  // before changing anything; a kept reference would simply follow the changes and leave nothing
  // to restore.
  void RestoreState(const DeviceState& s);
  // Hands out the raw member without adding a reference, so the caller must not release it. It is
  // null until the back buffer has been made.
  Surface* BackBuffer() const { return back_buffer_; }
  // Slot 0 of the targets, or null when no colour target is bound. No reference is added here
  // either.
  Surface* CurrentTarget() const { return targets_[0]; }
  // Binds the current targets, viewport and render states for a draw of the caller's own
  // program (effects); false when there is no colour target.
  bool PrepareTargets();
  void ApplyRenderStates();
  // Binds the device's textures and samplers of stages 0..3 to units 0..3.
  void BindStageTextures();
  // The fixed-function key of the current state and vertex format.
  FfKey CurrentKey(DWORD fvf) const;
  // Uploads the fixed-function uniforms for a program made from CurrentKey.
  void UploadFfUniforms(const FfProgram& prog, const FfKey& key);
  void MarkTargetDrawn();
  // Only the pointer is stored, so the hook must stay alive until another one, or null, is set.
  void SetDrawHook(platform::d3d::DrawHook* hook) { hook_ = hook; }
  // The bounds check turns a stage such as 20 into null instead of a read past the sixteen
  // entries. Null therefore means either an empty stage or one that does not exist, and the result
  // carries no added reference.
  IDirect3DBaseTexture9* StageTexture(DWORD stage) const { return stage < textures_.size() ? textures_[stage] : nullptr; }
  // Uniform locations of a caller's program linked with the fixed vertex stage (cached).
  const FfProgram& ForeignProgram(GLuint program);

  // The last presented frame, RGBA top row first (read back from its GL copy on demand).
  const std::vector<std::uint8_t>& LastFrame(UINT* width, UINT* height);
  // Adds the front copy of the presented frame (GL) and its read-back (CPU) to a tally.
  void TallySwapChain(ResourceTally& t) const;
  std::uint64_t draws = 0, skipped = 0;
  int lost_calls = 0;
  bool not_reset = false;

 private:
  // DrawHelper can reach the private members, so a change to them can affect code outside Device's
  // own methods.
  friend class DrawHelper;
  void SetDefaults();
  void ReleaseBindings();
  HRESULT MakeSwapSurfaces(const D3DPRESENT_PARAMETERS& pp);
  void DefaultViewport();
  Surface* UsableDepth() const;
  bool BindVertexFormat(DWORD fvf, GLuint buffer, size_t offset, UINT stride);
  // The parameters cover every draw form: vertices come as a GL buffer with a byte offset, and
  // indices either as a pointer to memory or as a GL buffer. The base vertex is signed, as in
  // DrawIndexedPrimitive.
  HRESULT Draw(D3DPRIMITIVETYPE type, UINT primitive_count, GLuint vbo, size_t vb_offset, UINT stride,
               UINT first_vertex, const void* index_data, GLuint ibo, size_t ib_offset, D3DFORMAT index_format,
               INT base_vertex);
  GLuint StreamBuffer(GLenum target, const void* data, size_t bytes);
  void CaptureFrame();
  // Shows the back buffer on a real window by copying its pixels there (no GL drawing); false
  // when the window cannot take them so.
  bool ShowOnWindowWithoutGl(HWND win, GLuint back_tex);
  // The reader a virtual window asks for the device's last frame.
  static bool ReadFrameOf(void* device, int* width, int* height, std::vector<std::uint8_t>* rgba);
  // The virtual window that shows the last frame, read from this device when it is read.
  HWND frame_window_ = nullptr;
  // At four bytes a pixel, a 1920 by 1080 frame takes 8,294,400 bytes. LastFrame gives out a
  // reference, so a caller that needs the pixels beyond the next frame must copy them.
  std::vector<std::uint8_t> last_frame_;
  UINT last_frame_w_ = 0, last_frame_h_ = 0;
  // Starts true, beside an empty buffer and a zero size, so that no read-back counts as pending
  // before anything has been presented.
  bool frame_captured_ = true;
  // A copy separate from the back buffer, so the presented frame can still be read after drawing
  // of the next one has begun. Zero is GL's name for no object.
  GLuint front_tex_ = 0, front_fbo_ = 0;
  // The size of the GL copy has its own fields because the CPU copy is refreshed only on demand
  // and may still describe an earlier frame.
  UINT front_w_ = 0, front_h_ = 0;

  Direct3D* d3d_;
  // Shared ownership: the link lives on after the device for as long as another holder keeps its
  // pointer.
  std::shared_ptr<DeviceLink> link_;
  // These four match the fields of D3DDEVICE_CREATION_PARAMETERS and arrive through the
  // constructor, unlike pp_, whose contents come with Init and Reset.
  UINT adapter_;
  D3DDEVTYPE type_;
  HWND focus_;
  DWORD behavior_;
  D3DPRESENT_PARAMETERS pp_{};
  HWND window_ = nullptr;

  DeviceState state_;
  // Held apart from targets_[0], because the program may bind another surface there while the back
  // buffer is still the one to present.
  Surface* back_buffer_ = nullptr;
  // The automatic depth surface likewise exists independently of depth_, the one bound at the
  // moment.
  Surface* auto_depth_ = nullptr;
  // Null marks an empty slot. FillCaps announces a single simultaneous target, so programs that
  // respect the caps use slot 0 alone.
  std::array<Surface*, 4> targets_{};
  Surface* depth_ = nullptr;
  std::array<IDirect3DBaseTexture9*, 16> textures_{};
  // One stream is enough because FillCaps reports MaxStreams as 1.
  IDirect3DVertexBuffer9* stream_vb_ = nullptr;
  UINT stream_offset_ = 0, stream_stride_ = 0;
  IDirect3DIndexBuffer9* indices_ = nullptr;
  bool in_scene_ = false;

  // GL objects can only be deleted while their context, or one sharing with it, is current.
  GLuint fbo_ = 0, vao_ = 0, up_vbo_ = 0, up_ibo_ = 0, dummy_tex_ = 0;
  // Sampler objects hold filtering and addressing apart from the texture, so one texture can be
  // bound to two stages with different sampler states.
  std::array<GLuint, kFfStages> samplers_{};
  FfCache cache_;
  platform::d3d::DrawHook* hook_ = nullptr;
  // Keyed by GL program name. References to the elements of an unordered_map survive later
  // insertions, which suits ForeignProgram returning one.
  std::unordered_map<GLuint, FfProgram> foreign_;
  std::uint64_t frame_index_ = 0;
};

// Declares no data members of its own, so adapters and modes are looked up afresh on each call
// instead of being cached.
class Direct3D final : public platform::ComObject<IDirect3D9> {
 public:
  Direct3D();
  UINT GetAdapterCount() override;
  HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* id) override;
  UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
  HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) override;
  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override;
  HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapter_format, D3DFORMAT bb_format,
                          BOOL windowed) override;
  HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapter_format, DWORD usage,
                            D3DRESOURCETYPE rtype, D3DFORMAT check_format) override;
  HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT surface_format, BOOL windowed,
                                     D3DMULTISAMPLE_TYPE ms, DWORD* quality) override;
  HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapter_format, D3DFORMAT rt_format,
                                 D3DFORMAT depth_format) override;
  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override;
  HMONITOR GetAdapterMonitor(UINT adapter) override;
  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior, D3DPRESENT_PARAMETERS* params,
                       IDirect3DDevice9** device) override;

 private:
  std::vector<D3DDISPLAYMODE> ModesOf(UINT adapter);
};

// A free function, so the caps can be filled without a Direct3D object. It overwrites the whole
// structure and checks nothing; the caller must pass a valid pointer and an adapter and type it
// has already accepted.
void FillCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps);

}  // namespace d3dimpl
