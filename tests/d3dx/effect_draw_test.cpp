// Effects drawing on a headless device: techniques, parameters and textures reaching the
// pixels, state saved and restored around the passes, compiler errors, the shared blur.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "d3dx9/d3dx9effect.h"
#include "d3dx9/d3dx9math.h"
#include "res/resources.h"
#include "tests/d3dx/effect_fixture.h"
#include "win32/winres.h"

// Mesa's llvmpipe keeps part of a deleted program's compiled state unreachable when the
// program sampled textures many times (the blur); the leak sanitizer would report it at exit.
// Only allocations made inside the GL driver are passed over; ours are still checked.
extern "C" const char* __lsan_default_suppressions() { return "leak:swrast_dri.so\n"; }

namespace {

const char* kColours =
    "GLFX1\n"
    "param float4 Color 0 0 1 1\n"
    "param texture Texture\n"
    "technique Red\n"
    "  pass P\n"
    "    fragment\n"
    "void main() { fx_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n"
    "    end\n"
    "technique Green\n"
    "  pass P\n"
    "    fragment\n"
    "void main() { fx_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n"
    "    end\n"
    "technique Param\n"
    "  pass P\n"
    "    fragment\n"
    "void main() { fx_FragColor = Color; }\n"
    "    end\n"
    "technique Sampled\n"
    "  pass P\n"
    "    fragment\n"
    "void main() {\n"
    "  fx_FragColor = has_Texture ? texture(Texture, vTex0.xy) * vDiffuse : vec4(1.0, 0.0, 1.0, 1.0);\n"
    "}\n"
    "    end\n";

TEST_F(EffectDraw, TechniquesSwitchAndAnUnknownNameKeepsTheCurrentOne) {
  ID3DXEffect* fx = Make(kColours);
  ASSERT_NE(fx, nullptr);
  DrawWith(fx);
  EXPECT_COLOR_NEAR(Centre(), 0xFFFF0000u, 1);  // the first technique is current
  fx->SetTechnique("Green");
  DrawWith(fx);
  EXPECT_COLOR_NEAR(Centre(), 0xFF00FF00u, 1);
  EXPECT_EQ(fx->SetTechnique("blendMode 5"), D3DERR_INVALIDCALL);
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  DrawWith(fx);
  EXPECT_COLOR_NEAR(Centre(), 0xFF00FF00u, 1);
  fx->Release();
}

TEST_F(EffectDraw, ParametersAndTexturesReachThePixels) {
  ID3DXEffect* fx = Make(kColours);
  ASSERT_NE(fx, nullptr);
  fx->SetTechnique("Param");
  DrawWith(fx);
  EXPECT_COLOR_NEAR(Centre(), 0xFF0000FFu, 1);  // the container's initial value
  const D3DXVECTOR4 c(1.0f, 0.5f, 0.0f, 1.0f);
  fx->SetVector("Color", &c);
  DrawWith(fx);
  EXPECT_COLOR_NEAR(Centre(), 0xFFFF8000u, 2);
  // A write between BeginPass and the draw reaches it.
  UINT n = 0;
  fx->Begin(&n, 0);
  fx->BeginPass(0);
  fx->SetFloat("Color", 0.0f);
  fx->CommitChanges();
  DrawScreenQuad(64, 64, 0xFFFFFFFF);
  fx->EndPass();
  fx->End();
  EXPECT_COLOR_NEAR(Centre(), 0xFF008000u, 2);

  // Texture: left half red, right half blue, modulated by the vertex colour.
  std::vector<DWORD> texels(16);
  for (int i = 0; i < 16; ++i) texels[static_cast<std::size_t>(i)] = (i % 4) < 2 ? 0xFFFF0000u : 0xFF0000FFu;
  IDirect3DTexture9* t = MakeTexture(4, 4, texels.data());
  fx->SetTechnique("Sampled");
  fx->SetTexture("Texture", t);
  DrawWith(fx, 0xFF808080);
  d3dtest::Image img = d3dtest::ReadBackBuffer(dev_);
  EXPECT_COLOR_NEAR(img.At(8, 32), 0xFF800000u, 2);
  EXPECT_COLOR_NEAR(img.At(56, 32), 0xFF000080u, 2);
  // A null texture: has_Texture is false.
  fx->SetTexture("Texture", nullptr);
  DrawWith(fx);
  EXPECT_COLOR_NEAR(Centre(), 0xFFFF00FFu, 1);
  fx->Release();
  t->Release();
}

TEST_F(EffectDraw, BeginAndEndLeaveTheDeviceStateAsItWas) {
  const std::string text =
      "GLFX1\n"
      "technique T\n"
      "  pass P\n"
      "    state blend on\n"
      "    state srcblend one\n"
      "    state destblend one\n"
      "    state cull ccw\n"
      "    state zenable off\n"
      "    fragment\n"
      "void main() { fx_FragColor = vec4(0.0, 0.0, 1.0, 1.0); }\n"
      "    end\n";
  ID3DXEffect* fx = Make(text);
  ASSERT_NE(fx, nullptr);
  dev_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  const DWORD white = 0xFFFFFFFF;
  IDirect3DTexture9* t = MakeTexture(1, 1, &white);
  dev_->SetTexture(0, t);
  D3DXMATRIX world;
  D3DXMatrixTranslation(&world, 1, 2, 3);
  dev_->SetTransform(D3DTS_WORLD, &world);

  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
  UINT n = 0;
  ASSERT_EQ(fx->Begin(&n, 0), S_OK);
  ASSERT_EQ(fx->BeginPass(0), S_OK);
  DWORD v = 0;
  dev_->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
  EXPECT_EQ(v, 1u);  // the pass's states are on the device during the pass
  DrawScreenQuad(64, 64, 0xFFFFFFFF);
  fx->EndPass();
  // As with a D3DX state block recorded from the passes, a state the pass does not set keeps
  // what the caller gives it before End.
  dev_->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  fx->End();
  EXPECT_COLOR_NEAR(Centre(), 0xFFFF00FFu, 1);  // one + one blending over red
  dev_->GetRenderState(D3DRS_ZWRITEENABLE, &v);
  EXPECT_EQ(v, 0u);
  dev_->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);

  dev_->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
  EXPECT_EQ(v, 0u);
  dev_->GetRenderState(D3DRS_CULLMODE, &v);
  EXPECT_EQ(v, static_cast<DWORD>(D3DCULL_NONE));
  dev_->GetRenderState(D3DRS_SRCBLEND, &v);
  EXPECT_EQ(v, static_cast<DWORD>(D3DBLEND_SRCALPHA));
  IDirect3DBaseTexture9* got = nullptr;
  dev_->GetTexture(0, &got);
  EXPECT_EQ(got, t);
  if (got) got->Release();
  D3DMATRIX back;
  dev_->GetTransform(D3DTS_WORLD, &back);
  EXPECT_EQ(back.m[3][1], 2.0f);

  // Without the state save, the pass's states stay on the device after End.
  ASSERT_EQ(fx->Begin(&n, D3DXFX_DONOTSAVESTATE), S_OK);
  fx->BeginPass(0);
  fx->EndPass();
  fx->End();
  dev_->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
  EXPECT_EQ(v, 1u);
  dev_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  dev_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);

  // After End the device draws fixed-function again: the texture stage's white texel.
  dev_->SetTexture(0, nullptr);
  DrawScreenQuad(64, 64, 0xFF00FF00);
  EXPECT_COLOR_NEAR(Centre(), 0xFF00FF00u, 1);
  fx->Release();
  t->Release();
}

TEST_F(EffectDraw, AShaderThatDoesNotCompileFailsTheCreation) {
  const std::string text =
      "GLFX1\n"
      "technique T\n"
      "  pass P\n"
      "    fragment\n"
      "void main() {\n"
      "  fx_FragColor = vec4(1.0);\n"
      "  this is not glsl;\n"
      "}\n"
      "    end\n";
  std::string msg;
  ID3DXEffect* fx = Make(text, E_FAIL, &msg);
  EXPECT_EQ(fx, nullptr);
  EXPECT_NE(msg.find("technique 'T', pass 'P'"), std::string::npos) << msg;
  EXPECT_NE(msg.find("7"), std::string::npos) << msg;  // the container's line of the fault

  // More texture parameters than the units a pass may take.
  std::string many = "GLFX1\n";
  for (int i = 0; i < 9; ++i) many += "param texture T" + std::to_string(i) + "\n";
  many += "technique T\n  pass P\n    fragment\nvoid main() { fx_FragColor = vec4(1.0); }\n    end\n";
  EXPECT_EQ(Make(many, E_FAIL, &msg), nullptr);
  EXPECT_NE(msg.find("texture parameters"), std::string::npos) << msg;
}

TEST_F(EffectDraw, OwnVertexShaderWritesDirect3DClipSpace) {
  // The quad covers x in [-1, 0] and y in [0, 1] of clip space: the top-left quarter.
  const std::string text =
      "GLFX1\n"
      "param float4x4 wvpMatrix\n"
      "technique T\n"
      "  pass P\n"
      "    vertex\n"
      "void main() {\n"
      "  vec4 p = wvpMatrix * vec4(fx_Position.xyz, 1.0);\n"
      "  gl_Position = vec4(p.x * 0.5 - 0.5, p.y * 0.5 + 0.5, 0.5, 1.0);\n"
      "  vTex0 = vec4(fx_Tex0, 0.0, 1.0);\n"
      "}\n"
      "    end\n"
      "    fragment\n"
      "void main() { fx_FragColor = vec4(vTex0.x, 1.0, 0.0, 1.0); }\n"
      "    end\n";
  ID3DXEffect* fx = Make(text);
  ASSERT_NE(fx, nullptr);
  struct V { float x, y, z, u, v; };
  const V quad[4] = {{-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {-1, -1, 0, 0, 1}, {1, -1, 0, 1, 1}};
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  dev_->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
  UINT n = 0;
  fx->Begin(&n, 0);
  fx->BeginPass(0);
  dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V));
  fx->EndPass();
  fx->End();
  d3dtest::Image img = d3dtest::ReadBackBuffer(dev_);
  EXPECT_EQ(G(img.At(8, 8)), 255);
  EXPECT_LT(R(img.At(2, 8)), 20);   // u grows to the right
  EXPECT_GT(R(img.At(30, 8)), 230);
  EXPECT_EQ(img.At(48, 8), 0xFF000000u);
  EXPECT_EQ(img.At(8, 48), 0xFF000000u);
  fx->Release();
}

// Two texture parameters whose textures reach the GL on this draw each sample their own.
TEST_F(EffectDraw, EachTextureParameterSamplesItsOwnTexture) {
  const std::string text =
      "GLFX1\n"
      "param texture Texture0\n"
      "param texture Background\n"
      "technique T\n"
      "  pass P\n"
      "    fragment\n"
      "void main() {\n"
      "  fx_FragColor = vTex0.x < 0.5 ? texture(Texture0, vTex0.xy) : texture(Background, vTex0.xy);\n"
      "}\n"
      "    end\n";
  ID3DXEffect* fx = Make(text);
  ASSERT_NE(fx, nullptr);
  const DWORD red = 0xFFFF0000, green = 0xFF00FF00, white = 0xFFFFFFFF;
  IDirect3DTexture9* a = MakeTexture(1, 1, &red);
  IDirect3DTexture9* b = MakeTexture(1, 1, &green);
  IDirect3DTexture9* stage = MakeTexture(1, 1, &white);
  dev_->SetTexture(0, stage);
  fx->SetTexture("Texture0", a);
  fx->SetTexture("Background", b);
  DrawWith(fx);
  d3dtest::Image img = d3dtest::ReadBackBuffer(dev_);
  EXPECT_COLOR_NEAR(img.At(8, 32), red, 1);
  EXPECT_COLOR_NEAR(img.At(56, 32), green, 1);
  // The device's own stage kept its texture: a fixed-function draw shows the white texel.
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  DrawScreenQuad(64, 64, 0xFF000000);
  EXPECT_COLOR_NEAR(d3dtest::ReadBackBuffer(dev_).At(32, 32), white, 1);
  fx->Release();
  a->Release();
  b->Release();
  stage->Release();
}

// Each texture parameter samples past its texture's edge as its own address states say,
// whatever the device's sampler states are: a row of four texels (red, green, blue, white) read
// point-filtered at u = 1.375 and u = -0.125.
TEST_F(EffectDraw, AddressStatesDecideWhatIsReadPastTheEdge) {
  const DWORD red = 0xFFFF0000, green = 0xFF00FF00, blue = 0xFF0000FF, white = 0xFFFFFFFF;
  const struct {
    const char* states;
    DWORD right, left;  // read at u = 1.375 and at u = -0.125
  } cases[] = {
      {"", green, white},                    // the device default: wrap
      {"address=wrap", green, white},        // 0.375 and 0.875
      {"address=mirror", blue, red},         // 0.625 and 0.125
      {"address=clamp", white, red},         // the edge texels
      {"addressu=clamp addressv=wrap", white, red},
      {"address=clamp addressu=mirror", blue, red},
  };
  // One texture parameter and one technique per case, all in one effect.
  std::ostringstream text;
  text << "GLFX1\n";
  for (std::size_t i = 0; i < std::size(cases); ++i)
    text << "param texture T" << i << " filter=point " << cases[i].states << "\n";
  for (std::size_t i = 0; i < std::size(cases); ++i)
    text << "technique C" << i << "\n  pass P\n    fragment\nvoid main() {\n  fx_FragColor = texture(T" << i
         << ", vec2(vTex0.x < 0.5 ? 1.375 : -0.125, 0.5));\n}\n    end\n";
  ID3DXEffect* fx = Make(text.str());
  ASSERT_NE(fx, nullptr);
  const DWORD row[4] = {red, green, blue, white};
  IDirect3DTexture9* tex = MakeTexture(4, 1, row);
  // The picture layer's own sampler state must not reach the effect's samplers.
  dev_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
  dev_->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].states);
    const std::string index = std::to_string(i);
    fx->SetTexture(("T" + index).c_str(), tex);
    ASSERT_EQ(fx->SetTechnique(("C" + index).c_str()), S_OK);
    DrawWith(fx);
    d3dtest::Image img = d3dtest::ReadBackBuffer(dev_);
    EXPECT_COLOR_NEAR(img.At(8, 32), cases[i].right, 1);
    EXPECT_COLOR_NEAR(img.At(56, 32), cases[i].left, 1);
  }
  fx->Release();
  tex->Release();
}

// A render-target texture drawn into and then sampled by an effect keeps Direct3D's
// orientation: its top row is the first row drawn at the top of the target.
TEST_F(EffectDraw, RenderTargetTexturesKeepTheirOrientation) {
  IDirect3DTexture9* rt = nullptr;
  ASSERT_EQ(dev_->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr),
            D3D_OK);
  IDirect3DSurface9* level = nullptr;
  IDirect3DSurface9* back = nullptr;
  rt->GetSurfaceLevel(0, &level);
  dev_->GetRenderTarget(0, &back);
  dev_->SetRenderTarget(0, level);
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);  // blue below
  DrawScreenQuad(64, 16, 0xFFFF0000);                              // red over the top quarter
  dev_->SetRenderTarget(0, back);
  ID3DXEffect* fx = Make(kColours);
  ASSERT_NE(fx, nullptr);
  fx->SetTechnique("Sampled");
  fx->SetTexture("Texture", rt);
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  DrawWith(fx);
  d3dtest::Image img = d3dtest::ReadBackBuffer(dev_);
  EXPECT_COLOR_NEAR(img.At(32, 4), 0xFFFF0000u, 2);
  EXPECT_COLOR_NEAR(img.At(32, 40), 0xFF0000FFu, 2);
  fx->Release();
  level->Release();
  back->Release();
  rt->Release();
}

// A lost device: the effect lets go of the default-pool textures its parameters hold (the
// reset needs them gone) and keeps the others.
TEST_F(EffectDraw, ALostDeviceTakesOnlyDefaultPoolTexturesFromTheParameters) {
  const char* text =
      "GLFX1\n"
      "param texture Target\n"
      "param texture Picture\n"
      "technique T\n"
      "  pass P\n"
      "    fragment\n"
      "void main() { fx_FragColor = texture(Target, vTex0.xy) + texture(Picture, vTex0.xy); }\n"
      "    end\n";
  IDirect3DTexture9* target = nullptr;
  IDirect3DTexture9* picture = nullptr;
  ASSERT_EQ(dev_->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
            D3D_OK);
  ASSERT_EQ(dev_->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &picture, nullptr), D3D_OK);
  const int pool = d3dtest::LiveDefaultPoolObjects();
  ID3DXEffect* fx = Make(text);
  ASSERT_NE(fx, nullptr);
  fx->SetTexture("Target", target);
  fx->SetTexture("Picture", picture);
  target->Release();  // the effect's reference is the last one
  EXPECT_EQ(d3dtest::LiveDefaultPoolObjects(), pool);
  EXPECT_EQ(fx->OnLostDevice(), S_OK);
  EXPECT_EQ(d3dtest::LiveDefaultPoolObjects(), pool - 1);
  IDirect3DBaseTexture9* held = nullptr;
  EXPECT_EQ(fx->GetTexture("Target", &held), S_OK);
  EXPECT_EQ(held, nullptr);
  EXPECT_EQ(fx->GetTexture("Picture", &held), S_OK);
  EXPECT_EQ(held, picture);
  if (held) held->Release();
  EXPECT_EQ(fx->OnResetDevice(), S_OK);
  fx->Release();
  picture->Release();
}

// Every authored effect of the shared library compiles on the device.
TEST_F(EffectDraw, EveryAuthoredEffectCompiles) {
  const char* src = std::getenv("ORVALIS_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(src) + "/res/common_res/effects")) {
    if (entry.path().extension() != ".glfx") continue;
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    ID3DXEffect* fx = Make(text);
    ASSERT_NE(fx, nullptr);
    // Each pass builds for the vertex formats the callers draw with.
    D3DXEFFECT_DESC d;
    fx->GetDesc(&d);
    for (UINT t = 0; t < d.Techniques; ++t) {
      fx->SetTechnique(fx->GetTechnique(t));
      const DWORD before = static_cast<DWORD>(d3dtest::DrawCount(dev_));
      DrawWith(fx);
      EXPECT_GT(d3dtest::DrawCount(dev_), before) << fx->GetTechnique(t);
    }
    fx->Release();
    ++seen;
  }
  EXPECT_GE(seen, 1);
}

// The shared library's blur: a one-texel line spreads over its neighbours, the sum stays.
TEST_F(EffectDraw, SharedBlurSpreadsALine) {
  const char* build = std::getenv("ORVALIS_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  res::SetModuleSearchPath({std::string(build) + "/app"});
  HMODULE m = LoadLibraryExW(u"common_res.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  res::SetModuleSearchPath({});
  ASSERT_NE(m, nullptr);
  HRSRC r = FindResourceW(m, MAKEINTRESOURCEW(202), RT_RCDATA);
  ASSERT_NE(r, nullptr);
  const std::string bytes(static_cast<const char*>(LockResource(LoadResource(m, r))), SizeofResource(m, r));
  FreeLibrary(m);
  ID3DXEffect* fx = Make(bytes);
  ASSERT_NE(fx, nullptr);

  std::vector<DWORD> texels(64 * 64, 0x00000000u);
  for (int y = 0; y < 64; ++y) texels[static_cast<std::size_t>(y * 64 + 32)] = 0xFFFFFFFFu;
  IDirect3DTexture9* t = MakeTexture(64, 64, texels.data());
  fx->SetFloat("TexW", 64.0f);
  fx->SetFloat("TexH", 64.0f);
  fx->SetTexture("Texture", t);

  for (const char* tech : {"GaussianBlurH", "GaussianBlurVFirst"}) {
    SCOPED_TRACE(tech);
    ASSERT_EQ(fx->SetTechnique(tech), S_OK);
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    DrawWith(fx);
    d3dtest::Image img = d3dtest::ReadBackBuffer(dev_);
    const bool horizontal = std::string(tech) == "GaussianBlurH";
    int sum = 0, peak = 0, far = 0;
    for (int x = 0; x < 64; ++x) {
      int g = G(img.At(static_cast<UINT>(x), 20));
      sum += g;
      peak = std::max(peak, g);
      if (std::abs(x - 32) > 6) far = std::max(far, g);
    }
    if (horizontal) {
      EXPECT_GT(peak, 30);
      EXPECT_LT(peak, 80);           // the line is spread...
      EXPECT_NEAR(sum, 255, 12);     // ...and keeps its energy
      EXPECT_EQ(far, 0);
      EXPECT_GT(G(img.At(35, 20)), 5);
      EXPECT_GT(G(img.At(29, 20)), 5);
    } else {
      // A vertical blur leaves a vertical line alone (the quad's texel centres fall between two
      // columns, as Direct3D 9 samples them, so the line is two columns of half brightness).
      EXPECT_GT(peak, 120);
      EXPECT_NEAR(sum, 255, 12);
      EXPECT_EQ(far, 0);
    }
  }
  fx->Release();
  t->Release();
}

}  // namespace
