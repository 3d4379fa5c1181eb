// Fuzz target of the effect container reader: the input is parsed as an effect (without a
// device, so no shader is compiled) and its parameters and techniques are exercised by name.
#include <cstddef>
#include <cstdint>

#include "d3dx9/d3dx9effect.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ID3DXEffect* fx = nullptr;
  ID3DXBuffer* errors = nullptr;
  if (FAILED(D3DXCreateEffect(nullptr, data, static_cast<UINT>(size), nullptr, nullptr, 0, nullptr, &fx, &errors))) {
    if (errors) errors->Release();
    return 0;
  }
  D3DXEFFECT_DESC d;
  fx->GetDesc(&d);
  const float values[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  for (UINT t = 0; t < d.Techniques; ++t) {
    fx->SetTechnique(fx->GetTechnique(t));
    UINT passes = 0;
    fx->Begin(&passes, 0);
    for (UINT p = 0; p < passes; ++p) {
      fx->BeginPass(p);
      fx->EndPass();
    }
    fx->End();
  }
  for (const char* name : {"TexW", "Texture", "Color", "wvpMatrix", "Scale"}) {
    fx->SetFloatArray(name, values, 16);
    fx->SetFloat(name, 0.5f);
    fx->SetTexture(name, nullptr);
  }
  fx->Release();
  return 0;
}
