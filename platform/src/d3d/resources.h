// Textures, surfaces, vertex and index buffers: each keeps a CPU copy for Lock/Unlock and a GL
// object that is brought up to date when it is used (or, for render targets, the reverse).
#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "d3d9/d3d9.h"

namespace d3dimpl {

class Device;

// What resources know of the device that made them: it may die first.
struct DeviceLink {
  Device* device = nullptr;
};

void CountDefaultPool(int delta);
int DefaultPoolCount();

// What the live resources of all devices hold (the test hooks report it).
struct ResourceTally {
  int objects = 0;
  std::uint64_t pixelBytes = 0;   // every texture level and target at its format, depth surfaces
  std::uint64_t heldPixelBytes = 0;  // those of them that GL or a CPU copy holds now
  std::uint64_t bufferBytes = 0;  // vertex and index buffers
  std::uint64_t cpuBytes = 0;     // CPU copies held now
  std::uint64_t glBytes = 0;      // storage given to GL objects
};
ResourceTally TallyLiveResources();
// Devices take part in the tally with their swap chain's front copy.
void TrackDevice(const Device* device, bool live);

class Surface;

class Texture final : public platform::ComObject<IDirect3DTexture9> {
 public:
  struct Level {
    UINT width = 0, height = 0, pitch = 0, rows = 0;
    std::vector<std::uint8_t> bytes;
    bool written = false;  // locked for writing since the texture was made
    Surface* surface = nullptr;  // owned by the texture
  };

  // Internal textures (standalone surfaces) have no level surfaces of their own.
  // internal: the pixels of a standalone surface (no level surfaces, not counted on its own).
  Texture(std::shared_ptr<DeviceLink> link, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
          D3DPOOL pool, bool internal = false);
  ~Texture() override;

  // IDirect3DResource9
  HRESULT GetDevice(IDirect3DDevice9** device) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
  DWORD SetPriority(DWORD p) override { DWORD o = priority_; priority_ = p; return o; }
  DWORD GetPriority() override { return priority_; }
  void PreLoad() override {}
  // IDirect3DBaseTexture9
  DWORD GetLevelCount() override { return static_cast<DWORD>(levels_.size()); }
  DWORD SetLOD(DWORD lod) override { DWORD o = lod_; lod_ = lod; return o; }
  DWORD GetLOD() override { return lod_; }
  // IDirect3DTexture9
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect(UINT level) override;
  HRESULT AddDirtyRect(const RECT*) override { return D3D_OK; }

  UINT Width() const { return levels_[0].width; }
  UINT Height() const { return levels_[0].height; }
  D3DFORMAT Format() const { return format_; }
  DWORD Usage() const { return usage_; }
  D3DPOOL Pool() const { return pool_; }
  bool IsRenderTarget() const { return (usage_ & D3DUSAGE_RENDERTARGET) != 0; }
  Level& LevelAt(UINT i) { return levels_[i]; }
  UINT LevelCountU() const { return static_cast<UINT>(levels_.size()); }
  Surface* LevelSurface(UINT level) { return level < levels_.size() ? levels_[level].surface : nullptr; }
  void SetStandaloneSurface(Surface* s) { standalone_ = s; }

  // The GL texture, uploaded from the CPU copy when that changed. 0 for system-memory textures.
  GLuint GlTexture();
  // The CPU copy of a level, read back from GL when GL holds newer pixels (render targets).
  void SyncToCpu(UINT level);
  // GL has been drawn into (the CPU copy is stale).
  void MarkGpuNewer() { gpu_newer_ = true; }
  // The CPU copy changed (upload before the next use).
  void MarkCpuDirty() { cpu_dirty_ = true; }
  bool SignedFormat() const;
  void Tally(ResourceTally& t) const;

 private:
  void CreateGl();
  void Upload();
  void EnsureCpu(UINT level);

  std::shared_ptr<DeviceLink> link_;
  D3DFORMAT format_;
  DWORD usage_;
  D3DPOOL pool_;
  std::vector<Level> levels_;
  DWORD priority_ = 0, lod_ = 0;
  GLuint tex_ = 0;
  bool cpu_dirty_ = true;
  bool gpu_newer_ = false;
  int locks_ = 0;
  bool write_locked_ = false;
  Surface* standalone_ = nullptr;
  bool internal_ = false;
};

class Surface final : public platform::ComObject<IDirect3DSurface9> {
 public:
  enum class Kind { kTextureLevel, kColor, kDepth };

  // A level of a texture: its reference count is the texture's.
  Surface(Texture* container, UINT level);
  // A standalone colour surface (render target, back buffer, off-screen plain) holding its own
  // single-level texture.
  Surface(std::shared_ptr<DeviceLink> link, UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
          bool render_target, bool default_pool_counted);
  // A depth/stencil surface (the swap chain's own one is not counted as a default-pool object).
  Surface(std::shared_ptr<DeviceLink> link, UINT width, UINT height, D3DFORMAT format, bool counted = true);
  ~Surface() override;

  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT GetDevice(IDirect3DDevice9** device) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
  DWORD SetPriority(DWORD) override { return 0; }
  DWORD GetPriority() override { return 0; }
  void PreLoad() override {}
  HRESULT GetContainer(REFIID riid, void** container) override;
  HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect() override;

  Kind kind() const { return kind_; }
  UINT Width() const { return width_; }
  UINT Height() const { return height_; }
  D3DFORMAT Format() const { return format_; }
  // The texture holding the pixels (the container, or the own one) and its level.
  Texture* Pixels() const { return container_ ? container_ : own_; }
  UINT LevelIndex() const { return level_; }
  GLuint DepthRenderbuffer() const { return depth_rb_; }
  bool IsRenderTarget() const;
  void Tally(ResourceTally& t) const;
  // Tests and copies: the top-left pixel first, in the surface's format.
  Texture::Level* CpuLevel();

 private:
  Kind kind_;
  std::shared_ptr<DeviceLink> link_;
  Texture* container_ = nullptr;
  Texture* own_ = nullptr;
  UINT level_ = 0;
  UINT width_ = 0, height_ = 0;
  D3DFORMAT format_ = D3DFMT_UNKNOWN;
  D3DPOOL pool_ = D3DPOOL_DEFAULT;
  DWORD usage_ = 0;
  GLuint depth_rb_ = 0;
  bool counted_ = false;
};

class VertexBuffer final : public platform::ComObject<IDirect3DVertexBuffer9> {
 public:
  VertexBuffer(std::shared_ptr<DeviceLink> link, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);
  ~VertexBuffer() override;
  HRESULT GetDevice(IDirect3DDevice9** device) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
  DWORD SetPriority(DWORD) override { return 0; }
  DWORD GetPriority() override { return 0; }
  void PreLoad() override {}
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
  HRESULT Unlock() override;
  HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;

  UINT Size() const { return static_cast<UINT>(bytes_.size()); }
  GLuint GlBuffer();
  void Tally(ResourceTally& t) const;

 private:
  std::shared_ptr<DeviceLink> link_;
  std::vector<std::uint8_t> bytes_;
  DWORD usage_, fvf_;
  D3DPOOL pool_;
  GLuint buf_ = 0;
  size_t gl_size_ = 0;
  bool dirty_ = true;
};

class IndexBuffer final : public platform::ComObject<IDirect3DIndexBuffer9> {
 public:
  IndexBuffer(std::shared_ptr<DeviceLink> link, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);
  ~IndexBuffer() override;
  HRESULT GetDevice(IDirect3DDevice9** device) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
  DWORD SetPriority(DWORD) override { return 0; }
  DWORD GetPriority() override { return 0; }
  void PreLoad() override {}
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
  HRESULT Unlock() override;
  HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;

  UINT Size() const { return static_cast<UINT>(bytes_.size()); }
  D3DFORMAT Format() const { return format_; }
  const std::uint8_t* Data() const { return bytes_.data(); }
  GLuint GlBuffer();
  void Tally(ResourceTally& t) const;

 private:
  std::shared_ptr<DeviceLink> link_;
  std::vector<std::uint8_t> bytes_;
  DWORD usage_;
  D3DFORMAT format_;
  D3DPOOL pool_;
  GLuint buf_ = 0;
  size_t gl_size_ = 0;
  bool dirty_ = true;
};

// Helpers of the layer's own code (D3DX, tests): the implementation behind an interface
// pointer of ours, or null.
Texture* AsTexture(IDirect3DBaseTexture9* t);
Surface* AsSurface(IDirect3DSurface9* s);

}  // namespace d3dimpl
