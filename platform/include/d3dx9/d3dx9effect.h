// D3DX effects: techniques, passes and parameters found by name, read from our GLFX1 text
// container and drawn by the device with GLSL programs.
#pragma once

#include "d3d9/d3d9.h"
#include "d3dx9/d3dx9core.h"
#include "d3dx9/d3dx9math.h"

// Parameters and techniques are named by their text name.
using D3DXHANDLE = const char*;

struct D3DXEFFECT_DESC {
  const char* Creator;
  UINT Parameters;
  UINT Techniques;
  UINT Functions;
};

struct ID3DXEffectPool : IUnknown {};
using LPD3DXEFFECTPOOL = ID3DXEffectPool*;

struct ID3DXEffect : IUnknown {
  static constexpr IID kIID = {0xF6CEB4B3, 0x4E4C, 0x40DD, {0xB8, 0x83, 0x8D, 0x8D, 0xE5, 0xEA, 0x0C, 0xD5}};

  virtual HRESULT GetDesc(D3DXEFFECT_DESC* desc) = 0;
  virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
  // Null when the effect has no such parameter or technique.
  virtual D3DXHANDLE GetParameterByName(D3DXHANDLE parent, const char* name) = 0;
  virtual D3DXHANDLE GetTechniqueByName(const char* name) = 0;
  virtual D3DXHANDLE GetTechnique(UINT index) = 0;

  // Parameter writes. A name the effect does not hold is D3DERR_INVALIDCALL and changes
  // nothing. A float array shorter than the parameter leaves the remaining values; extra values
  // are dropped. Matrices are row-vector D3DX matrices.
  virtual HRESULT SetFloat(D3DXHANDLE param, FLOAT value) = 0;
  virtual HRESULT SetFloatArray(D3DXHANDLE param, const FLOAT* values, UINT count) = 0;
  virtual HRESULT SetVector(D3DXHANDLE param, const D3DXVECTOR4* vector) = 0;
  virtual HRESULT SetMatrix(D3DXHANDLE param, const D3DXMATRIX* matrix) = 0;
  virtual HRESULT SetInt(D3DXHANDLE param, INT value) = 0;
  virtual HRESULT SetBool(D3DXHANDLE param, BOOL value) = 0;
  // A null texture is allowed: the shader then sees has_<name> false and its sampler reads the
  // device's stage-0 texture (transparent black when stage 0 has none), as a sampler the
  // effect binds no texture to does.
  virtual HRESULT SetTexture(D3DXHANDLE param, IDirect3DBaseTexture9* texture) = 0;
  virtual HRESULT GetFloat(D3DXHANDLE param, FLOAT* value) = 0;
  virtual HRESULT GetFloatArray(D3DXHANDLE param, FLOAT* values, UINT count) = 0;
  virtual HRESULT GetVector(D3DXHANDLE param, D3DXVECTOR4* vector) = 0;
  virtual HRESULT GetMatrix(D3DXHANDLE param, D3DXMATRIX* matrix) = 0;
  // Adds a reference to the texture handed out (null when none is set).
  virtual HRESULT GetTexture(D3DXHANDLE param, IDirect3DBaseTexture9** texture) = 0;

  // An unknown technique is D3DERR_INVALIDCALL and keeps the current one. The first
  // technique of the effect is current from its creation.
  virtual HRESULT SetTechnique(D3DXHANDLE technique) = 0;
  virtual D3DXHANDLE GetCurrentTechnique() = 0;
  virtual HRESULT ValidateTechnique(D3DXHANDLE technique) = 0;

  // Begin (flags 0) saves the device states the technique's passes set and End puts them back
  // (states the passes do not set keep what the caller gives them in between, as with a state
  // block recorded from the passes); D3DXFX_DONOTSAVESTATE skips both. Draws between BeginPass and EndPass use the pass's programs with the device's vertex
  // format, streams, indices and transforms. Parameter values are read at every draw, so a
  // change inside a pass reaches the next draw; CommitChanges is accepted and does nothing more.
  virtual HRESULT Begin(UINT* passes, DWORD flags) = 0;
  virtual HRESULT BeginPass(UINT pass) = 0;
  virtual HRESULT CommitChanges() = 0;
  virtual HRESULT EndPass() = 0;
  virtual HRESULT End() = 0;

  virtual HRESULT OnLostDevice() = 0;
  virtual HRESULT OnResetDevice() = 0;
};
using LPD3DXEFFECT = ID3DXEffect*;

constexpr DWORD D3DXFX_DONOTSAVESTATE = 1u << 0;
constexpr DWORD D3DXFX_DONOTSAVESHADERSTATE = 1u << 1;
constexpr DWORD D3DXFX_DONOTSAVESAMPLERSTATE = 1u << 2;

// Creates an effect from the bytes of a GLFX1 container. On failure *effect is null and, when
// `errors` is given, it receives the message (NUL-terminated text): D3DXERR_INVALIDDATA when
// the container does not parse, E_FAIL when a shader does not compile or link.
HRESULT D3DXCreateEffect(IDirect3DDevice9* device, const void* data, UINT size, const D3DXMACRO* defines,
                         LPD3DXINCLUDE include, DWORD flags, LPD3DXEFFECTPOOL pool, ID3DXEffect** effect,
                         ID3DXBuffer** errors);
