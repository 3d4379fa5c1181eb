/*
 * Creates effects from container bytes, stores their parameter values and steps a technique
 * through its passes. The parameter descriptions and values_ run in parallel, so one index from
 * ParamIndex serves both. Setters change only values_; the GL side holds a reference to that
 * vector and reads it at draws. Calls go Begin, BeginPass, EndPass, End, with begun_ and pass_
 * rejecting steps out of order. Handles given out are pointers to the names inside desc_, so they
 * last no longer than the effect.
 */
#include "platform/src/d3dx/effect.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/src/d3dx/buffer.h"

namespace platform::fx {

Effect::Effect(IDirect3DDevice9* device, EffectDesc desc) : device_(device), desc_(std::move(desc)) {
  if (device_) device_->AddRef();
  values_.resize(desc_.params.size());
  // The initial values also fix how many floats each parameter has, since later writes never grow
  // the vector.
  for (std::size_t i = 0; i < desc_.params.size(); ++i) values_[i].floats = desc_.params[i].initial;
}

Effect::~Effect() {
  // An effect dropped between Begin and End still closes its pass and puts the saved states back,
  // which needs both gl_ and device_ alive.
  if (begun_) End();
  gl_.reset();  // the programs go while the device is still held
  for (ParamValue& v : values_) SafeRelease(v.texture);
  if (device_) device_->Release();
}

// Compares the text, not the pointer, so a plain name works wherever a handle does. Returns -1 for
// null or an unknown name; with duplicates the first wins.
int Effect::ParamIndex(D3DXHANDLE name) const {
  if (!name) return -1;
  for (std::size_t i = 0; i < desc_.params.size(); ++i)
    if (desc_.params[i].name == name) return static_cast<int>(i);
  return -1;
}

HRESULT Effect::GetDesc(D3DXEFFECT_DESC* d) {
  if (!d) return D3DERR_INVALIDCALL;
  d->Creator = "GLFX1";
  d->Parameters = static_cast<UINT>(desc_.params.size());
  d->Techniques = static_cast<UINT>(desc_.techniques.size());
  d->Functions = 0;
  return S_OK;
}

// The caller owns the added reference. An effect made without a device writes null and reports
// failure.
HRESULT Effect::GetDevice(IDirect3DDevice9** device) {
  if (!device) return D3DERR_INVALIDCALL;
  *device = device_;
  if (device_) device_->AddRef();
  return device_ ? S_OK : D3DERR_INVALIDCALL;
}

D3DXHANDLE Effect::GetParameterByName(D3DXHANDLE parent, const char* name) {
  if (parent) return nullptr;  // parameters have no members
  int i = ParamIndex(name);
  return i < 0 ? nullptr : desc_.params[static_cast<std::size_t>(i)].name.c_str();
}

D3DXHANDLE Effect::GetTechniqueByName(const char* name) {
  int i = name ? desc_.FindTechnique(name) : -1;
  return i < 0 ? nullptr : desc_.techniques[static_cast<std::size_t>(i)].name.c_str();
}

D3DXHANDLE Effect::GetTechnique(UINT index) {
  return index < desc_.techniques.size() ? desc_.techniques[index].name.c_str() : nullptr;
}

// Shared by the numeric setters. Null values are accepted only with a count of 0, which changes
// nothing.
HRESULT Effect::WriteFloats(D3DXHANDLE param, const float* values, UINT count) {
  int i = ParamIndex(param);
  if (i < 0 || (!values && count)) return D3DERR_INVALIDCALL;
  ParamValue& v = values_[static_cast<std::size_t>(i)];
  if (desc_.params[static_cast<std::size_t>(i)].type == ParamType::Texture) return D3DERR_INVALIDCALL;
  // Copies the smaller of the two sizes: four floats written to a parameter that stores three lose
  // the last, and one float written to a parameter of four leaves the other three as they were.
  std::copy_n(values, std::min<std::size_t>(count, v.floats.size()), v.floats.begin());
  return S_OK;
}

HRESULT Effect::SetFloat(D3DXHANDLE param, FLOAT value) { return WriteFloats(param, &value, 1); }

HRESULT Effect::SetFloatArray(D3DXHANDLE param, const FLOAT* values, UINT count) {
  return WriteFloats(param, values, count);
}

HRESULT Effect::SetVector(D3DXHANDLE param, const D3DXVECTOR4* vector) {
  if (!vector) return D3DERR_INVALIDCALL;
  const float f[4] = {vector->x, vector->y, vector->z, vector->w};
  return WriteFloats(param, f, 4);
}

// Flattened row by row, so m[3][0] lands in f[12]; GetMatrix reads back in the same order.
HRESULT Effect::SetMatrix(D3DXHANDLE param, const D3DXMATRIX* matrix) {
  if (!matrix) return D3DERR_INVALIDCALL;
  float f[16];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) f[r * 4 + c] = matrix->m[r][c];
  return WriteFloats(param, f, 16);
}

// Integers are stored as floats, so they are exact only up to 2^24 in magnitude: 16777217 becomes
// 16777216.
HRESULT Effect::SetInt(D3DXHANDLE param, INT value) { return SetFloat(param, static_cast<float>(value)); }

HRESULT Effect::SetBool(D3DXHANDLE param, BOOL value) { return SetFloat(param, value ? 1.0f : 0.0f); }

HRESULT Effect::SetTexture(D3DXHANDLE param, IDirect3DBaseTexture9* texture) {
  int i = ParamIndex(param);
  if (i < 0 || desc_.params[static_cast<std::size_t>(i)].type != ParamType::Texture) return D3DERR_INVALIDCALL;
  ComAssign(values_[static_cast<std::size_t>(i)].texture, texture);
  return S_OK;
}

HRESULT Effect::OnLostDevice() {
  for (ParamValue& v : values_) {
    // The type is checked before the cast below, which is valid only for a 2D texture; cube and
    // volume textures are passed over.
    if (!v.texture || v.texture->GetType() != D3DRTYPE_TEXTURE) continue;
    D3DSURFACE_DESC desc{};
    if (SUCCEEDED(static_cast<IDirect3DTexture9*>(v.texture)->GetLevelDesc(0, &desc)) && desc.Pool == D3DPOOL_DEFAULT)
      platform::SafeRelease(v.texture);
  }
  return S_OK;
}

HRESULT Effect::GetFloat(D3DXHANDLE param, FLOAT* value) { return GetFloatArray(param, value, 1); }

HRESULT Effect::GetFloatArray(D3DXHANDLE param, FLOAT* values, UINT count) {
  int i = ParamIndex(param);
  if (i < 0 || (!values && count)) return D3DERR_INVALIDCALL;
  const ParamValue& v = values_[static_cast<std::size_t>(i)];
  if (desc_.params[static_cast<std::size_t>(i)].type == ParamType::Texture) return D3DERR_INVALIDCALL;
  // Elements past the parameter's own size are left untouched and the call still succeeds, so the
  // caller should fill the array beforehand, as GetVector does.
  std::copy_n(v.floats.begin(), std::min<std::size_t>(count, v.floats.size()), values);
  return S_OK;
}

HRESULT Effect::GetVector(D3DXHANDLE param, D3DXVECTOR4* vector) {
  if (!vector) return D3DERR_INVALIDCALL;
  // A parameter with fewer than four floats reads back with zeros in the remaining components.
  float f[4] = {0, 0, 0, 0};
  HRESULT hr = GetFloatArray(param, f, 4);
  if (SUCCEEDED(hr)) *vector = D3DXVECTOR4(f[0], f[1], f[2], f[3]);
  return hr;
}

HRESULT Effect::GetMatrix(D3DXHANDLE param, D3DXMATRIX* matrix) {
  if (!matrix) return D3DERR_INVALIDCALL;
  int i = ParamIndex(param);
  // Stricter than SetMatrix, which takes any numeric parameter: the loop below reads 16 floats,
  // more than a smaller parameter holds.
  if (i < 0 || desc_.params[static_cast<std::size_t>(i)].type != ParamType::Float4x4) return D3DERR_INVALIDCALL;
  const std::vector<float>& f = values_[static_cast<std::size_t>(i)].floats;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) matrix->m[r][c] = f[static_cast<std::size_t>(r * 4 + c)];
  return S_OK;
}

HRESULT Effect::GetTexture(D3DXHANDLE param, IDirect3DBaseTexture9** texture) {
  int i = ParamIndex(param);
  if (!texture || i < 0 || desc_.params[static_cast<std::size_t>(i)].type != ParamType::Texture)
    return D3DERR_INVALIDCALL;
  *texture = values_[static_cast<std::size_t>(i)].texture;
  // The caller must release what it gets; an unset parameter gives null with S_OK.
  if (*texture) (*texture)->AddRef();
  return S_OK;
}

HRESULT Effect::SetTechnique(D3DXHANDLE technique) {
  int i = technique ? desc_.FindTechnique(technique) : -1;
  if (i < 0) return D3DERR_INVALIDCALL;  // the current technique stays
  technique_ = i;
  return S_OK;
}

D3DXHANDLE Effect::GetCurrentTechnique() { return desc_.techniques[static_cast<std::size_t>(technique_)].name.c_str(); }

HRESULT Effect::ValidateTechnique(D3DXHANDLE technique) {
  return technique && desc_.FindTechnique(technique) >= 0 ? S_OK : D3DERR_INVALIDCALL;
}

HRESULT Effect::Begin(UINT* passes, DWORD flags) {
  if (begun_) return D3DERR_INVALIDCALL;
  begun_ = true;
  // Passes run from this copy, so a SetTechnique call between Begin and End takes effect at the
  // next Begin.
  beganTechnique_ = technique_;
  saved_.clear();
  // Without a device, or with the flag given, saved_ stays empty, and End then never touches
  // device_ in its restore loop.
  if (device_ && !(flags & D3DXFX_DONOTSAVESTATE)) {
    // As a state block recorded from the technique's passes: the states they set, as they are
    // now. Whatever else the caller changes before End stays changed.
    for (const PassDesc& p : desc_.techniques[static_cast<std::size_t>(technique_)].passes) {
      for (const StateDesc& st : p.states) {
        // A state set by several passes is saved once. All the values are read here, before any
        // pass has changed them.
        bool seen = std::any_of(saved_.begin(), saved_.end(), [&](const StateDesc& d) { return d.state == st.state; });
        if (seen) continue;
        StateDesc now{st.state, 0};
        device_->GetRenderState(static_cast<D3DRENDERSTATETYPE>(st.state), &now.value);
        saved_.push_back(now);
      }
    }
  }
  if (passes) *passes = static_cast<UINT>(desc_.techniques[static_cast<std::size_t>(technique_)].passes.size());
  return S_OK;
}

HRESULT Effect::BeginPass(UINT pass) {
  const TechniqueDesc& t = desc_.techniques[static_cast<std::size_t>(beganTechnique_)];
  // pass_ is -1 while no pass is open, so passes cannot nest.
  if (!begun_ || pass_ >= 0 || pass >= t.passes.size()) return D3DERR_INVALIDCALL;
  pass_ = static_cast<int>(pass);
  // The GL side also sets the pass's render states; without it the call only tracks the protocol.
  if (gl_) gl_->BeginPass(t.passes[pass], beganTechnique_, pass_);
  return S_OK;
}

// Parameter values are read at every draw of a pass, so there is nothing to send.
HRESULT Effect::CommitChanges() { return pass_ >= 0 ? S_OK : D3DERR_INVALIDCALL; }

HRESULT Effect::EndPass() {
  if (pass_ < 0) return D3DERR_INVALIDCALL;
  if (gl_) gl_->EndPass();
  pass_ = -1;
  return S_OK;
}

HRESULT Effect::End() {
  if (!begun_) return D3DERR_INVALIDCALL;
  // An open pass is closed first, so the draw hook is gone before the old states return.
  if (pass_ >= 0) EndPass();
  for (const StateDesc& st : saved_) device_->SetRenderState(static_cast<D3DRENDERSTATETYPE>(st.state), st.value);
  saved_.clear();
  begun_ = false;
  return S_OK;
}

}  // namespace platform::fx

// The macros, include handler, flags and pool are ignored. Both outputs are cleared first, so a
// failed call leaves no stale effect pointer behind.
HRESULT D3DXCreateEffect(IDirect3DDevice9* device, const void* data, UINT size, const D3DXMACRO*, LPD3DXINCLUDE,
                         DWORD, LPD3DXEFFECTPOOL, ID3DXEffect** effect, ID3DXBuffer** errors) {
  using namespace platform::fx;
  if (errors) *errors = nullptr;
  if (!effect) return D3DERR_INVALIDCALL;
  *effect = nullptr;
  if (!data || size == 0) return D3DERR_INVALIDCALL;
  std::string error;
  auto desc = ParseContainer(std::span(static_cast<const BYTE*>(data), size), error);
  if (!desc) {
    if (errors) *errors = MakeTextBuffer("effect: " + error);
    return D3DXERR_INVALIDDATA;
  }
  auto* fx = new (std::nothrow) Effect(device, std::move(*desc));
  if (!fx) return E_OUTOFMEMORY;
  // The GL side keeps references to the description and values inside fx, so the effect must exist
  // first and must outlive it.
  std::unique_ptr<EffectGl> gl = MakeEffectGl(device, fx->Desc(), fx->Values(), error);
  // Null with an empty error is no failure: the effect is still returned, and its calls work
  // without GL programs. Only a message, such as a shader's compile log, makes creation fail.
  if (!gl && !error.empty()) {
    if (errors) *errors = MakeTextBuffer("effect: " + error);
    fx->Release();
    return E_FAIL;
  }
  fx->SetGl(std::move(gl));
  *effect = fx;
  return S_OK;
}
