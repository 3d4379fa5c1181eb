// A headless device with helpers to make an effect from GLFX1 text and draw the full-target
// quad through every pass of its current technique.
#pragma once

#include <string>

#include "d3dx9/d3dx9effect.h"
#include "tests/d3d/d3d_fixture.h"

class EffectDraw : public DeviceTest {
 protected:
  ID3DXEffect* Make(const std::string& text, HRESULT expect = S_OK, std::string* message = nullptr) {
    ID3DXEffect* fx = nullptr;
    ID3DXBuffer* errors = nullptr;
    HRESULT hr = D3DXCreateEffect(dev_, text.data(), static_cast<UINT>(text.size()), nullptr, nullptr, 0, nullptr,
                                  &fx, &errors);
    std::string msg = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
    if (errors) errors->Release();
    EXPECT_EQ(hr, expect) << msg;
    if (message) *message = msg;
    return fx;
  }

  // Draws the full-target quad once per pass of the current technique.
  void DrawWith(ID3DXEffect* fx, D3DCOLOR color = 0xFFFFFFFF) {
    UINT passes = 0;
    ASSERT_EQ(fx->Begin(&passes, 0), S_OK);
    for (UINT p = 0; p < passes; ++p) {
      ASSERT_EQ(fx->BeginPass(p), S_OK);
      DrawScreenQuad(64, 64, color);
      ASSERT_EQ(fx->EndPass(), S_OK);
    }
    ASSERT_EQ(fx->End(), S_OK);
  }

  DWORD Centre() { return d3dtest::ReadBackBuffer(dev_).At(32, 32); }
};
