/*
 * Keeps Direct3D 9 textures, surfaces and buffers as CPU bytes paired with GL objects. A lock
 * hands out the CPU bytes, the unlock marks them changed, and the next request for the GL name
 * uploads them. Textures also go the other way: pixels drawn by GL, or a CPU copy freed after an
 * upload, are read back when a level is locked. The flags cpu_dirty_ and gpu_newer_ say which side
 * is current. Surfaces hold no colour pixels themselves but pass locks on to a texture, while a
 * process-wide registry and a counter follow what is alive.
 */
#include "resources.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "device.h"
#include "formats.h"
#include "gl_context.h"

namespace d3dimpl {

namespace {

// Raised in constructors and lowered in destructors, so each object must remember whether it was
// counted. Atomic because it is changed outside the registry's mutex.
std::atomic<int> g_default_pool{0};

// Every live texture (a standalone surface's own one too), depth surface and buffer, so the
// test hooks can add up what they hold. Never destroyed: resources may outlive static teardown.
struct LiveRegistry {
  std::mutex mutex;
  std::unordered_set<const Texture*> textures;
  std::unordered_set<const Surface*> depths;
  std::unordered_set<const VertexBuffer*> vertexBuffers;
  std::unordered_set<const IndexBuffer*> indexBuffers;
  std::unordered_set<const Device*> devices;
};

LiveRegistry& Live() {
  static LiveRegistry* registry = new LiveRegistry;
  return *registry;
}

// The member pointer picks the set. Constructors call this last and destructors first, so a tally
// on another thread meets only whole objects.
template <class T>
void Track(std::unordered_set<const T*> LiveRegistry::*set, const T* object, bool live) {
  LiveRegistry& r = Live();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (live) {
    (r.*set).insert(object);
  } else {
    (r.*set).erase(object);
  }
}

// Depth surfaces are D24S8 renderbuffers whatever format they were asked in.
constexpr std::uint64_t kDepthTexelBytes = 4;

HRESULT DeviceOf(const std::shared_ptr<DeviceLink>& link, IDirect3DDevice9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  // The link outlives the device; its pointer is null once the device is gone, and the call then
  // fails with *out already cleared.
  if (!link || !link->device) return D3DERR_INVALIDCALL;
  *out = link->device;
  // The caller gets a reference of its own and has to release it.
  link->device->AddRef();
  return D3D_OK;
}

// The CPU bytes of a vertex or index buffer from `offset`; a size of 0 runs to the end.
HRESULT LockBytes(std::vector<std::uint8_t>& bytes, UINT offset, UINT size, void** data) {
  if (!data) return D3DERR_INVALIDCALL;
  *data = nullptr;
  // The offset is tested first so that the subtraction cannot wrap. In a buffer of 100 bytes,
  // offset 40 allows a size of 60 but not 61.
  if (offset > bytes.size() || (size != 0 && size > bytes.size() - offset)) return D3DERR_INVALIDCALL;
  *data = bytes.data() + offset;
  return D3D_OK;
}

// The GL buffer behind a vertex or index buffer, bound to `target`, made on first use and
// given the CPU bytes again when they changed.
GLuint BindBuffer(GLenum target, GLuint& buf, bool& dirty, size_t& gl_size, const std::vector<std::uint8_t>& bytes,
                  DWORD usage) {
  if (!buf) {
    glGenBuffers(1, &buf);
    // A new GL buffer has no storage yet, so the upload below must run even if the bytes were not
    // changed.
    dirty = true;
  }
  glBindBuffer(target, buf);
  if (dirty) {
    // Replaces the whole storage, however few bytes a lock touched.
    glBufferData(target, static_cast<GLsizeiptr>(bytes.size()), bytes.data(),
                 (usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    gl_size = bytes.size();
    dirty = false;
  }
  return buf;
}

struct GlFormat {
  GLint internal;
  GLenum format;
  GLenum type;
  // Where a shader's red, green, blue and alpha come from, for formats whose channels GL stores
  // elsewhere or lacks.
  GLint swizzle[4];
  bool native;  // the CPU bytes upload as they are
};

// Native formats are those whose memory layout GL reads directly: A8R8G8B8 lies in memory as B, G,
// R, A, which is GL_BGRA in bytes. A8 is stored in GL's red channel and read back as (0, 0, 0, a);
// X8R8G8B8 reads alpha as one whatever its fourth byte holds.
GlFormat GlFormatOf(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_A8R8G8B8:
      return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, true};
    case D3DFMT_X8R8G8B8:
      return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}, true};
    case D3DFMT_A8:
      return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}, true};
    case D3DFMT_V8U8:
      return {GL_RG8_SNORM, GL_RG, GL_BYTE, {GL_RED, GL_GREEN, GL_ONE, GL_ONE}, true};
    case D3DFMT_V16U16:
      return {GL_RG16_SNORM, GL_RG, GL_SHORT, {GL_RED, GL_GREEN, GL_ONE, GL_ONE}, true};
    default:
      // Everything else is converted to B, G, R, A bytes on upload.
      return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, false};
  }
}

// Has to cover each internal format GlFormatOf can return; a new one of another size needs its own
// case or the tally is off.
std::uint64_t GlTexelBytes(GLint internal) {
  switch (internal) {
    case GL_R8:
      return 1;
    case GL_RG8_SNORM:
      return 2;
    default:
      return 4;  // GL_RGBA8, GL_RG16_SNORM
  }
}

// The bytes of one level in the form GL takes them.
const std::uint8_t* UploadBytes(D3DFORMAT f, const Texture::Level& lv, std::vector<std::uint8_t>& scratch) {
  // The result points either into the level or into `scratch`, so it holds only until one of them
  // changes. Upload reuses one scratch vector for level after level.
  if (GlFormatOf(f).native) return lv.bytes.data();
  // Four bytes per pixel with no padding between rows, as the unpack settings in Upload expect.
  scratch.assign(static_cast<size_t>(lv.width) * lv.height * 4, 0);
  if (InfoOf(f).kind == FormatClass::kBlock) {
    DecodeBlocks(f, lv.bytes.data(), lv.width, lv.height, scratch.data());
  } else {
    // Other formats go row by row through four floats per pixel. The source steps by the level's
    // pitch, the output by width * 4.
    std::vector<float> row(static_cast<size_t>(lv.width) * 4);
    for (UINT y = 0; y < lv.height; ++y) {
      DecodeRow(f, lv.bytes.data() + static_cast<size_t>(y) * lv.pitch, lv.width, row.data());
      EncodeRow(D3DFMT_A8R8G8B8, row.data(), lv.width, scratch.data() + static_cast<size_t>(y) * lv.width * 4);
    }
  }
  return scratch.data();
}

}  // namespace

void CountDefaultPool(int delta) { g_default_pool += delta; }
int DefaultPoolCount() { return g_default_pool.load(); }

void TrackDevice(const Device* device, bool live) { Track(&LiveRegistry::devices, device, live); }

ResourceTally TallyLiveResources() {
  ResourceTally t;
  LiveRegistry& r = Live();
  // Held for the whole walk: a resource being destroyed on another thread waits in Track, so the
  // pointers stay valid. The Tally calls must not create or destroy a tracked object, since this
  // mutex cannot be taken twice by one thread.
  std::lock_guard<std::mutex> lock(r.mutex);
  for (const Texture* x : r.textures) x->Tally(t);
  for (const Surface* x : r.depths) x->Tally(t);
  for (const VertexBuffer* x : r.vertexBuffers) x->Tally(t);
  for (const IndexBuffer* x : r.indexBuffers) x->Tally(t);
  for (const Device* x : r.devices) x->TallySwapChain(t);
  return t;
}

Texture* AsTexture(IDirect3DBaseTexture9* t) { return t ? dynamic_cast<Texture*>(t) : nullptr; }
Surface* AsSurface(IDirect3DSurface9* s) { return s ? dynamic_cast<Surface*>(s) : nullptr; }

// ---------------------------------------------------------------------------------------------
// Texture

Texture::Texture(std::shared_ptr<DeviceLink> link, UINT width, UINT height, UINT levels, DWORD usage,
                 D3DFORMAT format, D3DPOOL pool, bool internal)
    : link_(std::move(link)), format_(format), usage_(usage), pool_(pool), internal_(internal) {
  UINT w = std::max<UINT>(1, width), h = std::max<UINT>(1, height);
  // Counts the full mipmap chain by halving the longer side down to 1: 256 x 64 takes eight
  // halvings and so has 9 levels.
  UINT full = 1;
  for (UINT m = std::max(w, h); m > 1; m >>= 1) ++full;
  // Zero asks for the full chain, and a larger request is cut to it.
  if (levels == 0 || levels > full) levels = full;
  // SyncToCpu relies on this: with a single level, one read-back brings the whole CPU copy up to
  // date.
  if (IsRenderTarget()) levels = 1;
  levels_.resize(levels);
  for (UINT i = 0; i < levels; ++i) {
    Level& lv = levels_[i];
    // The shorter side stays at 1 once it runs out: level 7 of 256 x 64 is 2 x 1.
    lv.width = std::max<UINT>(1, w >> i);
    lv.height = std::max<UINT>(1, h >> i);
    lv.pitch = RowPitch(format, lv.width);
    lv.rows = RowCount(format, lv.height);
    // Render targets start without CPU bytes, which are made when a lock first asks for them.
    if (!IsRenderTarget()) lv.bytes.assign(static_cast<size_t>(lv.pitch) * lv.rows, 0);
  }
  if (!internal_) {
    // Comes after the sizes are set, because the Surface constructor copies them from the level.
    // An internal texture skips both steps: its standalone surface does the counting.
    for (UINT i = 0; i < levels; ++i) levels_[i].surface = new Surface(this, i);
    if (pool_ == D3DPOOL_DEFAULT) CountDefaultPool(1);
  }
  // Other textures start dirty, so their zeros reach GL on first use; a render target has nothing
  // to upload.
  cpu_dirty_ = !IsRenderTarget();
  Track(&LiveRegistry::textures, static_cast<const Texture*>(this), true);
}

Texture::~Texture() {
  Track(&LiveRegistry::textures, static_cast<const Texture*>(this), false);
  // Deleted directly rather than released: a level surface forwards Release to this texture, which
  // is already being destroyed.
  for (Level& lv : levels_) delete lv.surface;
  if (tex_ && EnsureContext(nullptr)) glDeleteTextures(1, &tex_);
  if (!internal_ && pool_ == D3DPOOL_DEFAULT) CountDefaultPool(-1);
}

HRESULT Texture::GetDevice(IDirect3DDevice9** device) { return DeviceOf(link_, device); }

bool Texture::SignedFormat() const { return InfoOf(format_).kind == FormatClass::kSigned; }

void Texture::Tally(ResourceTally& t) const {
  ++t.objects;
  const std::uint64_t texel = GlTexelBytes(GlFormatOf(format_).internal);
  for (const Level& lv : levels_) {
    const std::uint64_t bytes = static_cast<std::uint64_t>(lv.pitch) * lv.rows;
    t.pixelBytes += bytes;
    // A level held by both GL and the CPU counts once here, while cpuBytes and glBytes each count
    // their own copy. Formats converted on upload take four bytes per pixel in glBytes, whatever
    // their Direct3D size.
    if (tex_ || !lv.bytes.empty()) t.heldPixelBytes += bytes;
    t.cpuBytes += lv.bytes.capacity();
    if (tex_) t.glBytes += static_cast<std::uint64_t>(lv.width) * lv.height * texel;
  }
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  if (!desc || level >= levels_.size()) return D3DERR_INVALIDCALL;
  desc->Format = format_;
  desc->Type = D3DRTYPE_SURFACE;
  desc->Usage = usage_;
  desc->Pool = pool_;
  desc->MultiSampleType = D3DMULTISAMPLE_NONE;
  desc->MultiSampleQuality = 0;
  desc->Width = levels_[level].width;
  desc->Height = levels_[level].height;
  return D3D_OK;
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  // Internal textures have no level surfaces, so they fail here even for a valid level.
  if (level >= levels_.size() || !levels_[level].surface) return D3DERR_INVALIDCALL;
  *surface = levels_[level].surface;
  // The reference is taken on the texture, whose count the surface shares; releasing the surface
  // gives it back.
  AddRef();
  return D3D_OK;
}

void Texture::EnsureCpu(UINT level) {
  Level& lv = levels_[level];
  size_t need = static_cast<size_t>(lv.pitch) * lv.rows;
  // The size tells a copy that is present from one that was dropped, as a dropped one is empty.
  if (lv.bytes.size() == need) return;
  // Without a GL texture to read from, the level comes back as zeros.
  lv.bytes.assign(need, 0);
  // The CPU copy was dropped after an upload (or never made, for a render target): read it back.
  if (tex_ && GlFormatOf(format_).native && EnsureContext(nullptr)) {
    glBindTexture(GL_TEXTURE_2D, tex_);
    // GL then writes rows without padding; at its default of 4, a row of three one-byte texels
    // would take four bytes and shift the rows after it.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    GlFormat g = GlFormatOf(format_);
    glGetTexImage(GL_TEXTURE_2D, static_cast<GLint>(level), g.format, g.type, lv.bytes.data());
  }
}

// Makes a level's CPU bytes present and current. Pixels drawn by GL replace whatever copy there
// is; otherwise EnsureCpu restores only a missing one.
void Texture::SyncToCpu(UINT level) {
  if (level >= levels_.size()) return;
  if (gpu_newer_ && tex_ && EnsureContext(nullptr)) {
    Level& lv = levels_[level];
    lv.bytes.assign(static_cast<size_t>(lv.pitch) * lv.rows, 0);
    GlFormat g = GlFormatOf(format_);
    glBindTexture(GL_TEXTURE_2D, tex_);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (g.native) glGetTexImage(GL_TEXTURE_2D, static_cast<GLint>(level), g.format, g.type, lv.bytes.data());
    // With more levels the mark has to stay, since only this one was read and the others are still
    // stale.
    if (levels_.size() == 1) gpu_newer_ = false;
    return;
  }
  EnsureCpu(level);
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (!locked || level >= levels_.size()) return D3DERR_INVALIDCALL;
  // Done for write locks too: the caller may change only part of the level, and the upload later
  // sends all of it. It must also precede taking the data pointer, because it can reallocate the
  // bytes.
  SyncToCpu(level);
  Level& lv = levels_[level];
  size_t offset = 0;
  if (rect) {
    // Right and bottom are exclusive, so a rectangle may reach the level's full width and height,
    // but an empty one is refused.
    if (rect->left < 0 || rect->top < 0 || rect->right > static_cast<LONG>(lv.width) ||
        rect->bottom > static_cast<LONG>(lv.height) || rect->left >= rect->right || rect->top >= rect->bottom)
      return D3DERR_INVALIDCALL;
    FormatInfo info = InfoOf(format_);
    if (info.kind == FormatClass::kBlock) {
      // Block formats are addressed in whole 4 x 4 blocks. With 8-byte blocks and a pitch of 128,
      // left 8 and top 4 give 1 * 128 + 2 * 8 = 144.
      offset = static_cast<size_t>(rect->top / 4) * lv.pitch + static_cast<size_t>(rect->left / 4) * info.bytes;
    } else {
      offset = static_cast<size_t>(rect->top) * lv.pitch + static_cast<size_t>(rect->left) * info.bytes;
    }
  }
  locked->Pitch = static_cast<INT>(lv.pitch);
  locked->pBits = lv.bytes.data() + offset;
  if (!(flags & D3DLOCK_READONLY)) {
    // Stays set from now on, so Upload keeps this level's own pixels instead of a generated
    // mipmap.
    lv.written = true;
    write_locked_ = true;
  }
  // One count serves all levels, and it also keeps Upload from freeing bytes the caller still
  // points into.
  ++locks_;
  return D3D_OK;
}

HRESULT Texture::UnlockRect(UINT level) {
  if (level >= levels_.size() || locks_ == 0) return D3DERR_INVALIDCALL;
  // Only the last unlock settles the texture's state, so a write to one level is not marked for
  // upload while another is still locked.
  if (--locks_ > 0) return D3D_OK;
  if (write_locked_) {
    cpu_dirty_ = true;
    // The CPU copy is now the newest. If the mark from drawing stayed, GlTexture would skip the
    // upload.
    gpu_newer_ = false;
    write_locked_ = false;
  } else if (IsRenderTarget() && tex_) {
    // A read of a render target: GL keeps the pixels, the CPU copy is not kept.
    for (Level& lv : levels_) std::vector<std::uint8_t>().swap(lv.bytes);
  }
  return D3D_OK;
}

void Texture::CreateGl() {
  GlFormat g = GlFormatOf(format_);
  glGenTextures(1, &tex_);
  glBindTexture(GL_TEXTURE_2D, tex_);
  for (UINT i = 0; i < levels_.size(); ++i) {
    // Null data only reserves storage, which glTexSubImage2D in Upload needs to exist.
    glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), g.internal, static_cast<GLsizei>(levels_[i].width),
                 static_cast<GLsizei>(levels_[i].height), 0, g.format, g.type, nullptr);
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  // Without this limit GL would expect mipmaps down to 1 x 1, and a shorter chain would count as
  // incomplete when sampled with a mipmap filter.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels_.size() - 1));
  glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, g.swizzle);
  // GL's default minifying filter uses mipmaps; this one leaves a single-level texture usable as
  // it is.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

void Texture::Upload() {
  GlFormat g = GlFormatOf(format_);
  glBindTexture(GL_TEXTURE_2D, tex_);
  // Rows are sent without padding. Both settings are GL context state, so they are set again on
  // each upload.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  std::vector<std::uint8_t> scratch;
  bool missing = false;
  for (UINT i = 0; i < levels_.size(); ++i) {
    Level& lv = levels_[i];
    // Level 0 is sent even if never written, since the generated mipmaps come from it. With four
    // levels of which 0 and 2 were written, 1 and 3 are generated and 2 is restored afterwards.
    if (i > 0 && !lv.written) {
      missing = true;
      continue;
    }
    // An empty level was freed after an earlier upload, and GL still has its pixels.
    if (lv.bytes.empty()) continue;
    const std::uint8_t* bytes = UploadBytes(format_, lv, scratch);
    glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), 0, 0, static_cast<GLsizei>(lv.width),
                    static_cast<GLsizei>(lv.height), g.format, g.type, bytes);
  }
  if (missing) {
    // Levels never written get the mipmaps of level 0; the written ones are put back over them
    // (read back first when their CPU copy was dropped after an earlier upload).
    for (UINT i = 1; i < levels_.size(); ++i) {
      // Has to happen before glGenerateMipmap, which overwrites the levels above 0 in GL, where
      // the only copy may be.
      if (levels_[i].written) EnsureCpu(i);
    }
    glBindTexture(GL_TEXTURE_2D, tex_);
    glGenerateMipmap(GL_TEXTURE_2D);
    for (UINT i = 1; i < levels_.size(); ++i) {
      Level& lv = levels_[i];
      if (!lv.written || lv.bytes.empty()) continue;
      const std::uint8_t* bytes = UploadBytes(format_, lv, scratch);
      glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), 0, 0, static_cast<GLsizei>(lv.width),
                      static_cast<GLsizei>(lv.height), g.format, g.type, bytes);
    }
  }
  // The CPU copy of natively uploaded formats is read back from GL when it is locked again.
  if (g.native && locks_ == 0) {
    // Swapping with an empty vector frees the memory, where clear() would keep the capacity.
    // Converted formats keep their bytes, because GL holds them in another form.
    for (Level& lv : levels_) std::vector<std::uint8_t>().swap(lv.bytes);
  }
}

// Call this before each use in GL, not once: it is where pending CPU changes are sent. The texture
// is not necessarily bound afterwards, as nothing is bound when there was nothing to do.
GLuint Texture::GlTexture() {
  if (pool_ == D3DPOOL_SYSTEMMEM || pool_ == D3DPOOL_SCRATCH) return 0;
  if (!EnsureContext(nullptr)) return 0;
  if (!tex_) CreateGl();
  // Pixels drawn by GL win over an older CPU change, which must not be uploaded over them.
  if (cpu_dirty_ && !gpu_newer_) {
    Upload();
    cpu_dirty_ = false;
  }
  return tex_;
}

// ---------------------------------------------------------------------------------------------
// Surface

Surface::Surface(Texture* container, UINT level)
    : kind_(Kind::kTextureLevel), container_(container), level_(level) {
  // No reference is taken on the container: the texture owns this surface, and a reference back
  // would keep both alive for good. The values can be copied because a texture's size and format
  // never change.
  Texture::Level& lv = container->LevelAt(level);
  width_ = lv.width;
  height_ = lv.height;
  format_ = container->Format();
  pool_ = container->Pool();
  usage_ = container->Usage();
}

Surface::Surface(std::shared_ptr<DeviceLink> link, UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                 bool render_target, bool default_pool_counted)
    : kind_(Kind::kColor), link_(link), width_(width), height_(height), format_(format), pool_(pool),
      usage_(render_target ? D3DUSAGE_RENDERTARGET : 0), counted_(default_pool_counted) {
  // The pixels live in this internal texture, held until the destructor releases it.
  own_ = new Texture(link, width, height, 1, usage_, format, pool, true);
  own_->SetStandaloneSurface(this);
  if (counted_) CountDefaultPool(1);
}

Surface::Surface(std::shared_ptr<DeviceLink> link, UINT width, UINT height, D3DFORMAT format, bool counted)
    : kind_(Kind::kDepth), link_(link), width_(width), height_(height), format_(format),
      usage_(D3DUSAGE_DEPTHSTENCIL), counted_(counted) {
  // Without a GL context the surface is still made, with a renderbuffer name of 0 and no storage
  // in the tally.
  if (EnsureContext(nullptr)) {
    glGenRenderbuffers(1, &depth_rb_);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_rb_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, static_cast<GLsizei>(width),
                          static_cast<GLsizei>(height));
  }
  if (counted_) CountDefaultPool(1);
  // Only depth surfaces register themselves; a colour surface is represented by its own texture.
  Track(&LiveRegistry::depths, static_cast<const Surface*>(this), true);
}

Surface::~Surface() {
  if (kind_ == Kind::kDepth) Track(&LiveRegistry::depths, static_cast<const Surface*>(this), false);
  if (own_) own_->Release();
  if (depth_rb_ && EnsureContext(nullptr)) glDeleteRenderbuffers(1, &depth_rb_);
  // The flag from construction decides, not the pool, so that the count goes down exactly when it
  // went up.
  if (counted_) CountDefaultPool(-1);
}

// A level surface and its texture share one count, so holding either keeps both alive. Standalone
// surfaces use their own.
ULONG Surface::AddRef() { return container_ ? container_->AddRef() : ComObject::AddRef(); }
ULONG Surface::Release() { return container_ ? container_->Release() : ComObject::Release(); }

HRESULT Surface::GetDevice(IDirect3DDevice9** device) {
  if (container_) return container_->GetDevice(device);
  return DeviceOf(link_, device);
}

bool Surface::IsRenderTarget() const { return (usage_ & D3DUSAGE_RENDERTARGET) != 0; }

void Surface::Tally(ResourceTally& t) const {
  // Colour surfaces are counted through the texture holding their pixels.
  if (kind_ != Kind::kDepth) return;
  ++t.objects;
  const std::uint64_t bytes = static_cast<std::uint64_t>(width_) * height_ * kDepthTexelBytes;
  t.pixelBytes += bytes;
  if (depth_rb_) {
    t.heldPixelBytes += bytes;
    t.glBytes += bytes;
  }
}

HRESULT Surface::GetContainer(REFIID riid, void** container) {
  if (!container) return D3DERR_INVALIDCALL;
  *container = nullptr;
  // QueryInterface adds the reference the caller must release. A texture level answers with its
  // texture, a standalone surface with the device while that exists.
  if (container_) return container_->QueryInterface(riid, container);
  if (link_ && link_->device) return link_->device->QueryInterface(riid, container);
  return E_NOINTERFACE;
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  desc->Format = format_;
  desc->Type = D3DRTYPE_SURFACE;
  desc->Usage = usage_;
  desc->Pool = pool_;
  desc->MultiSampleType = D3DMULTISAMPLE_NONE;
  desc->MultiSampleQuality = 0;
  desc->Width = width_;
  desc->Height = height_;
  return D3D_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  // A depth surface has neither a container nor a texture of its own, so Pixels() would be null
  // below.
  if (kind_ == Kind::kDepth) return D3DERR_INVALIDCALL;
  return Pixels()->LockRect(level_, locked, rect, flags);
}

HRESULT Surface::UnlockRect() {
  if (kind_ == Kind::kDepth) return D3DERR_INVALIDCALL;
  return Pixels()->UnlockRect(level_);
}

// Takes no lock, so a later upload may free the level's bytes; do not keep pointers into them.
// Nothing is marked as changed either: a caller that writes the bytes has to call MarkCpuDirty on
// the texture.
Texture::Level* Surface::CpuLevel() {
  if (kind_ == Kind::kDepth) return nullptr;
  Pixels()->SyncToCpu(level_);
  return &Pixels()->LevelAt(level_);
}

// ---------------------------------------------------------------------------------------------
// Buffers

VertexBuffer::VertexBuffer(std::shared_ptr<DeviceLink> link, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
    : link_(std::move(link)), bytes_(length, 0), usage_(usage), fvf_(fvf), pool_(pool) {
  if (pool_ == D3DPOOL_DEFAULT) CountDefaultPool(1);
  Track(&LiveRegistry::vertexBuffers, static_cast<const VertexBuffer*>(this), true);
}

VertexBuffer::~VertexBuffer() {
  Track(&LiveRegistry::vertexBuffers, static_cast<const VertexBuffer*>(this), false);
  if (buf_ && EnsureContext(nullptr)) glDeleteBuffers(1, &buf_);
  if (pool_ == D3DPOOL_DEFAULT) CountDefaultPool(-1);
}

HRESULT VertexBuffer::GetDevice(IDirect3DDevice9** device) { return DeviceOf(link_, device); }

// The flags are ignored: the caller always gets the CPU copy with its current contents, and GL is
// not involved.
HRESULT VertexBuffer::Lock(UINT offset, UINT size, void** data, DWORD) {
  return LockBytes(bytes_, offset, size, data);
}

HRESULT VertexBuffer::Unlock() {
  // Any unlock, even after only reading, causes a full upload at the next GlBuffer.
  dirty_ = true;
  return D3D_OK;
}

HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  desc->Format = D3DFMT_VERTEXDATA;
  desc->Type = D3DRTYPE_VERTEXBUFFER;
  desc->Usage = usage_;
  desc->Pool = pool_;
  desc->Size = Size();
  desc->FVF = fvf_;
  return D3D_OK;
}

GLuint VertexBuffer::GlBuffer() { return BindBuffer(GL_ARRAY_BUFFER, buf_, dirty_, gl_size_, bytes_, usage_); }

void VertexBuffer::Tally(ResourceTally& t) const {
  ++t.objects;
  t.bufferBytes += bytes_.size();
  t.cpuBytes += bytes_.capacity();
  // The size given to GL at the last upload; a buffer not yet used by GL adds nothing.
  if (buf_) t.glBytes += gl_size_;
}

IndexBuffer::IndexBuffer(std::shared_ptr<DeviceLink> link, UINT length, DWORD usage, D3DFORMAT format,
                         D3DPOOL pool)
    : link_(std::move(link)), bytes_(length, 0), usage_(usage), format_(format), pool_(pool) {
  if (pool_ == D3DPOOL_DEFAULT) CountDefaultPool(1);
  Track(&LiveRegistry::indexBuffers, static_cast<const IndexBuffer*>(this), true);
}

IndexBuffer::~IndexBuffer() {
  Track(&LiveRegistry::indexBuffers, static_cast<const IndexBuffer*>(this), false);
  if (buf_ && EnsureContext(nullptr)) glDeleteBuffers(1, &buf_);
  if (pool_ == D3DPOOL_DEFAULT) CountDefaultPool(-1);
}

HRESULT IndexBuffer::GetDevice(IDirect3DDevice9** device) { return DeviceOf(link_, device); }

HRESULT IndexBuffer::Lock(UINT offset, UINT size, void** data, DWORD) {
  return LockBytes(bytes_, offset, size, data);
}

HRESULT IndexBuffer::Unlock() {
  dirty_ = true;
  return D3D_OK;
}

HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  desc->Format = format_;
  desc->Type = D3DRTYPE_INDEXBUFFER;
  desc->Usage = usage_;
  desc->Pool = pool_;
  desc->Size = Size();
  return D3D_OK;
}

GLuint IndexBuffer::GlBuffer() {
  // GL keeps the element array binding in the bound vertex array object, so the intended one has
  // to be bound before this call.
  return BindBuffer(GL_ELEMENT_ARRAY_BUFFER, buf_, dirty_, gl_size_, bytes_, usage_);
}

void IndexBuffer::Tally(ResourceTally& t) const {
  ++t.objects;
  t.bufferBytes += bytes_.size();
  // Buffers keep their CPU copy after uploading, unlike native textures, so one in use counts in
  // both cpuBytes and glBytes.
  t.cpuBytes += bytes_.capacity();
  if (buf_) t.glBytes += gl_size_;
}

}  // namespace d3dimpl
