// ID3DXEffect over a parsed GLFX1 container: the parameter store, technique selection and the
// Begin/pass/End protocol. The GL programs and the device hook live in effect_gl.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "d3dx9/d3dx9effect.h"
#include "platform/src/d3dx/glfx_container.h"

namespace platform::fx {

// The current value of one parameter (floats, or a texture with a reference held).
struct ParamValue {
  std::vector<float> floats;
  IDirect3DBaseTexture9* texture = nullptr;
};

// What the effect draws with on a device: compiled programs and the draw hook.
class EffectGl {
 public:
  virtual ~EffectGl() = default;
  // Installs the pass's programs and render states for the device's draws until EndPass.
  virtual void BeginPass(const PassDesc& pass, int technique, int pass_index) = 0;
  virtual void EndPass() = 0;
};

// Compiles every pass of the effect for the device. Returns null with `error` empty when the
// device has no GL programs to offer (no device, or not one of ours), null with the compiler's
// message in `error` when a shader does not compile or link.
std::unique_ptr<EffectGl> MakeEffectGl(IDirect3DDevice9* device, const EffectDesc& desc,
                                       const std::vector<ParamValue>& values, std::string& error);

class Effect final : public platform::ComObject<ID3DXEffect> {
 public:
  Effect(IDirect3DDevice9* device, EffectDesc desc);
  ~Effect() override;
  void SetGl(std::unique_ptr<EffectGl> gl) { gl_ = std::move(gl); }
  const std::vector<ParamValue>& Values() const { return values_; }
  const EffectDesc& Desc() const { return desc_; }

  HRESULT GetDesc(D3DXEFFECT_DESC* desc) override;
  HRESULT GetDevice(IDirect3DDevice9** device) override;
  D3DXHANDLE GetParameterByName(D3DXHANDLE parent, const char* name) override;
  D3DXHANDLE GetTechniqueByName(const char* name) override;
  D3DXHANDLE GetTechnique(UINT index) override;

  HRESULT SetFloat(D3DXHANDLE param, FLOAT value) override;
  HRESULT SetFloatArray(D3DXHANDLE param, const FLOAT* values, UINT count) override;
  HRESULT SetVector(D3DXHANDLE param, const D3DXVECTOR4* vector) override;
  HRESULT SetMatrix(D3DXHANDLE param, const D3DXMATRIX* matrix) override;
  HRESULT SetInt(D3DXHANDLE param, INT value) override;
  HRESULT SetBool(D3DXHANDLE param, BOOL value) override;
  HRESULT SetTexture(D3DXHANDLE param, IDirect3DBaseTexture9* texture) override;
  HRESULT GetFloat(D3DXHANDLE param, FLOAT* value) override;
  HRESULT GetFloatArray(D3DXHANDLE param, FLOAT* values, UINT count) override;
  HRESULT GetVector(D3DXHANDLE param, D3DXVECTOR4* vector) override;
  HRESULT GetMatrix(D3DXHANDLE param, D3DXMATRIX* matrix) override;
  HRESULT GetTexture(D3DXHANDLE param, IDirect3DBaseTexture9** texture) override;

  HRESULT SetTechnique(D3DXHANDLE technique) override;
  D3DXHANDLE GetCurrentTechnique() override;
  HRESULT ValidateTechnique(D3DXHANDLE technique) override;

  HRESULT Begin(UINT* passes, DWORD flags) override;
  HRESULT BeginPass(UINT pass) override;
  HRESULT CommitChanges() override;
  HRESULT EndPass() override;
  HRESULT End() override;
  // Lets go of the default-pool textures its parameters hold: the device cannot be reset while
  // they live, and their owners make new ones after the reset.
  HRESULT OnLostDevice() override;
  HRESULT OnResetDevice() override { return S_OK; }

 private:
  int ParamIndex(D3DXHANDLE name) const;
  HRESULT WriteFloats(D3DXHANDLE param, const float* values, UINT count);

  IDirect3DDevice9* device_;
  EffectDesc desc_;
  std::vector<ParamValue> values_;
  int technique_ = 0;
  bool begun_ = false;
  int pass_ = -1;
  int beganTechnique_ = 0;
  std::vector<StateDesc> saved_;  // the render states End puts back
  std::unique_ptr<EffectGl> gl_;
};

}  // namespace platform::fx
