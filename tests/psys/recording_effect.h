// An effect that records the calls made on it, one line each, and reports a fixed number of
// passes.
#pragma once

#include <string>
#include <vector>

#include "d3dx9/d3dx9effect.h"
#include "win32/objbase.h"

namespace psys_test {

// Stands in for an effect so that a test can check which calls drawing code makes and in what
// order. Setters, technique selection and the begin and end calls each append one text line to a
// shared log and succeed. Value getters return E_NOTIMPL and leave their output untouched. Nothing
// checks the call order, so a test has to read it from the log.
class RecordingEffect final : public platform::ComObject<ID3DXEffect> {
 public:
  HRESULT GetDesc(D3DXEFFECT_DESC*) override { return E_NOTIMPL; }
  HRESULT GetDevice(IDirect3DDevice9**) override { return E_NOTIMPL; }
  // The name pointer itself serves as the handle, so setters can log it as text. It must be
  // non-null and outlive its use.
  D3DXHANDLE GetParameterByName(D3DXHANDLE, const char* name) override { return name; }
  D3DXHANDLE GetTechniqueByName(const char* name) override { return name; }
  D3DXHANDLE GetTechnique(UINT) override { return nullptr; }
  HRESULT SetFloat(D3DXHANDLE p, FLOAT v) override { return Log("SetFloat " + std::string(p) + " " + Num(v)); }
  HRESULT SetFloatArray(D3DXHANDLE p, const FLOAT* v, UINT n) override {
    std::string s = "SetFloatArray " + std::string(p);
    for (UINT i = 0; i < n; ++i) s.append(" ").append(Num(v[i]));
    return Log(s);
  }
  HRESULT SetVector(D3DXHANDLE p, const D3DXVECTOR4*) override { return Log("SetVector " + std::string(p)); }
  HRESULT SetMatrix(D3DXHANDLE p, const D3DXMATRIX* m) override {
    // Only the latest matrix is kept, since the log line carries just the parameter name.
    matrix = *m;
    return Log("SetMatrix " + std::string(p));
  }
  HRESULT SetInt(D3DXHANDLE p, INT) override { return Log("SetInt " + std::string(p)); }
  HRESULT SetBool(D3DXHANDLE p, BOOL) override { return Log("SetBool " + std::string(p)); }
  HRESULT SetTexture(D3DXHANDLE p, IDirect3DBaseTexture9* t) override {
    return Log("SetTexture " + std::string(p) + (t ? " tex" : " null"));
  }
  HRESULT GetFloat(D3DXHANDLE, FLOAT*) override { return E_NOTIMPL; }
  HRESULT GetFloatArray(D3DXHANDLE, FLOAT*, UINT) override { return E_NOTIMPL; }
  HRESULT GetVector(D3DXHANDLE, D3DXVECTOR4*) override { return E_NOTIMPL; }
  HRESULT GetMatrix(D3DXHANDLE, D3DXMATRIX*) override { return E_NOTIMPL; }
  HRESULT GetTexture(D3DXHANDLE, IDirect3DBaseTexture9**) override { return E_NOTIMPL; }
  HRESULT SetTechnique(D3DXHANDLE t) override { return Log("SetTechnique " + std::string(t)); }
  D3DXHANDLE GetCurrentTechnique() override { return nullptr; }
  HRESULT ValidateTechnique(D3DXHANDLE) override { return S_OK; }
  HRESULT Begin(UINT* n, DWORD flags) override {
    *n = passes;
    return Log("Begin " + std::to_string(flags));
  }
  HRESULT BeginPass(UINT i) override { return Log("BeginPass " + std::to_string(i)); }
  HRESULT CommitChanges() override { return S_OK; }
  HRESULT EndPass() override { return Log("EndPass"); }
  HRESULT End() override { return Log("End"); }
  HRESULT OnLostDevice() override { return S_OK; }
  HRESULT OnResetDevice() override { return S_OK; }

  // The log lines that start with the prefix.
  std::vector<std::string> With(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& s : log)
      if (s.rfind(prefix, 0) == 0) out.push_back(s);
    return out;
  }

  std::vector<std::string> log;
  UINT passes = 1;
  D3DXMATRIX matrix{};

 private:
  static std::string Num(float v) {
    char b[32];
    // Three fixed decimals keep expected lines predictable: 0.5 gives "0.500", and 0.0004 becomes
    // "0.000".
    std::snprintf(b, sizeof b, "%.3f", v);
    return b;
  }
  HRESULT Log(std::string s) {
    log.push_back(std::move(s));
    return S_OK;
  }
};

}  // namespace psys_test
