// Test helpers: an effect that records the values it is given, and the smallest concrete
// full-screen effect.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "d3dx9/d3dx9effect.h"
#include "shaderfx/fx_constructor.h"
#include "win32/objbase.h"

namespace fx_test {

// Stands in for a compiled effect: a parameter's handle is its own name, so the setters file
// values under that name and the tests look them up by it.
class RecordingEffect final : public platform::ComObject<ID3DXEffect> {
 public:
  HRESULT GetDesc(D3DXEFFECT_DESC*) override { return E_NOTIMPL; }
  HRESULT GetDevice(IDirect3DDevice9**) override { return E_NOTIMPL; }
  D3DXHANDLE GetParameterByName(D3DXHANDLE, const char* name) override { return name; }
  D3DXHANDLE GetTechniqueByName(const char* name) override { return name; }
  D3DXHANDLE GetTechnique(UINT) override { return nullptr; }
  // Goes through the array setter, so a single float is recorded as a vector of one, which is how
  // the tests write their expectation for "Time".
  HRESULT SetFloat(D3DXHANDLE p, FLOAT v) override { return SetFloatArray(p, &v, 1); }
  HRESULT SetFloatArray(D3DXHANDLE p, const FLOAT* v, UINT n) override {
    floats[p] = std::vector<float>(v, v + n);
    order.push_back(p);
    return S_OK;
  }
  // This setter, SetInt and SetBool report success and record nothing, so values sent through them
  // show up neither in floats nor in order.
  HRESULT SetVector(D3DXHANDLE, const D3DXVECTOR4*) override { return S_OK; }
  // Recorded as 16 floats, row by row.
  HRESULT SetMatrix(D3DXHANDLE p, const D3DXMATRIX* m) override { return SetFloatArray(p, &m->_11, 16); }
  HRESULT SetInt(D3DXHANDLE, INT) override { return S_OK; }
  HRESULT SetBool(D3DXHANDLE, BOOL) override { return S_OK; }
  HRESULT SetTexture(D3DXHANDLE p, IDirect3DBaseTexture9* t) override {
    // The pointer is kept without a reference of its own, which is enough for comparing it with
    // the texture expected.
    textures[p] = t;
    order.push_back(p);
    return S_OK;
  }
  // The getters report E_NOTIMPL; what was set is read from the public fields below.
  HRESULT GetFloat(D3DXHANDLE, FLOAT*) override { return E_NOTIMPL; }
  HRESULT GetFloatArray(D3DXHANDLE, FLOAT*, UINT) override { return E_NOTIMPL; }
  HRESULT GetVector(D3DXHANDLE, D3DXVECTOR4*) override { return E_NOTIMPL; }
  HRESULT GetMatrix(D3DXHANDLE, D3DXMATRIX*) override { return E_NOTIMPL; }
  HRESULT GetTexture(D3DXHANDLE, IDirect3DBaseTexture9**) override { return E_NOTIMPL; }
  HRESULT SetTechnique(D3DXHANDLE t) override {
    techniques.push_back(t);
    return S_OK;
  }
  D3DXHANDLE GetCurrentTechnique() override { return nullptr; }
  HRESULT ValidateTechnique(D3DXHANDLE) override { return S_OK; }
  HRESULT Begin(UINT* n, DWORD) override {
    *n = 0;  // no pass: the draw itself is counted, nothing reaches the device
    ++begins;
    return S_OK;
  }
  HRESULT BeginPass(UINT) override { return S_OK; }
  HRESULT CommitChanges() override { return S_OK; }
  HRESULT EndPass() override { return S_OK; }
  HRESULT End() override { return S_OK; }
  HRESULT OnLostDevice() override { return S_OK; }
  HRESULT OnResetDevice() override { return S_OK; }

  // Holds the last value for each name: a later set replaces it, while order gains one entry per
  // set, repeats included.
  std::map<std::string, std::vector<float>> floats;
  std::map<std::string, IDirect3DBaseTexture9*> textures;
  std::vector<std::string> techniques;
  std::vector<std::string> order;
  int begins = 0;
};

// A full-screen effect with nothing of its own: it draws the picture quad.
class ProbeFx final : public QM_FX_Constructor {
 public:
  ProbeFx() = default;
  ProbeFx(const ProbeFx&) = default;
  ProbeFx& operator=(const ProbeFx&) = default;
  void Render(QM_2D_Light* layer) override { ApplyAndDraw(layer); }
  // Copies through the constructor, so the clone carries the same resource key; the caller owns
  // it.
  QM_FX_Constructor* Clone() const override { return new ProbeFx(*this); }
};

}  // namespace fx_test
