// The device's side of the effect layer (see d3d9/gl_bridge.h).
#include "d3d9/gl_bridge.h"

#include <array>

#include "device.h"
#include "gl_context.h"

namespace platform::d3d {

namespace {

// Null for a null device and for one of another class, so the callers below treat both alike.
d3dimpl::Device* Ours(IDirect3DDevice9* device) { return device ? dynamic_cast<d3dimpl::Device*>(device) : nullptr; }

// Owns one reference to each bound texture, so a texture the program releases after the save still
// exists at the restore. Copying a Snapshot would release those references twice.
struct Snapshot {
  d3dimpl::DeviceState state;
  std::array<IDirect3DBaseTexture9*, 8> textures{};
  ~Snapshot() {
    for (auto* t : textures)
      if (t) t->Release();
  }
};

}  // namespace

bool MakeCurrent(IDirect3DDevice9* device) { return Ours(device) && d3dimpl::EnsureContext(nullptr); }

GLuint CompileProgram(const std::string& vs, const std::string& fs, std::string* log) {
  // Null means no window to build on: an existing context is made current, otherwise only EGL is
  // tried.
  if (!d3dimpl::EnsureContext(nullptr)) {
    if (log) *log = "no GL context";
    return 0;
  }
  return d3dimpl::CompileProgram(vs, fs, log);
}

std::string FixedVertexStageSource(IDirect3DDevice9* device, DWORD fvf) {
  d3dimpl::Device* d = Ours(device);
  if (!d) return {};
  return d3dimpl::FfVertexSource(d->CurrentKey(fvf));
}

void UploadFixedVertexUniforms(IDirect3DDevice9* device, GLuint program, DWORD fvf) {
  d3dimpl::Device* d = Ours(device);
  if (!d || !program || !d3dimpl::EnsureContext(nullptr)) return;
  // The key is derived as in FixedVertexStageSource, so pass the fvf that the program's source was
  // made with.
  d->UploadFfUniforms(d->ForeignProgram(program), d->CurrentKey(fvf));
}

void SetDrawHook(IDirect3DDevice9* device, DrawHook* hook) {
  if (d3dimpl::Device* d = Ours(device)) d->SetDrawHook(hook);
}

std::shared_ptr<void> SaveState(IDirect3DDevice9* device) {
  d3dimpl::Device* d = Ours(device);
  if (!d) return nullptr;
  // The shared pointer remembers the real type, so ~Snapshot still runs when the caller drops its
  // shared_ptr<void>.
  auto s = std::make_shared<Snapshot>();
  s->state = d->State();
  for (DWORD i = 0; i < 8; ++i) {
    s->textures[i] = d->StageTexture(i);
    if (s->textures[i]) s->textures[i]->AddRef();
  }
  return s;
}

void RestoreState(IDirect3DDevice9* device, const std::shared_ptr<void>& state) {
  d3dimpl::Device* d = Ours(device);
  if (!d || !state) return;
  // The cast is unchecked: `state` must come from SaveState.
  const auto* s = static_cast<const Snapshot*>(state.get());
  d->RestoreState(s->state);
  // Null entries are set too, which clears stages that were empty at the save. The snapshot keeps
  // its references, so it can be restored again.
  for (DWORD i = 0; i < 8; ++i) d->SetTexture(i, s->textures[i]);
}

GLuint GlTextureOf(IDirect3DBaseTexture9* texture) {
  d3dimpl::Texture* t = d3dimpl::AsTexture(texture);
  return t ? t->GlTexture() : 0;
}

void GetTargetSize(IDirect3DDevice9* device, UINT* width, UINT* height) {
  d3dimpl::Device* d = Ours(device);
  d3dimpl::Surface* rt = d ? d->CurrentTarget() : nullptr;
  // Either pointer may be null; without a device or target the size is 0 x 0.
  if (width) *width = rt ? rt->Width() : 0;
  if (height) *height = rt ? rt->Height() : 0;
}

}  // namespace platform::d3d
