// The rules of the effect container that the full-screen effects, sprites and generators rely
// on, as D3DX keeps them: passes without their own vertex stage draw with the device's World x
// View x Projection; a sampler the effect gives no texture reads stage 0's; pass states blend
// with any BLENDOP; unknown names change nothing; a shared effect keeps its technique. (Begin
// and End: effect_draw_test.)
#include <gtest/gtest.h>

#include <string>

#include "d3dx9/d3dx9effect.h"
#include "d3dx9/d3dx9math.h"
#include "tests/d3dx/effect_fixture.h"

namespace {

constexpr DWORD kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kBlack = 0xFF000000;

// One pass, no vertex stage of its own: the vertex colour.
const char* kVertexColour =
    "GLFX1\n"
    "technique T\n"
    "  pass P\n"
    "    fragment\n"
    "void main() { fx_FragColor = vDiffuse; }\n"
    "    end\n";

// A 16 x 16 square at model (0, 0)-(16, 16) lands where the device's transforms put it.
TEST_F(EffectDraw, PassesWithoutAVertexStageUseTheDeviceTransforms) {
  ID3DXEffect* fx = Make(kVertexColour);
  ASSERT_NE(fx, nullptr);
  D3DXMATRIX identity, move, scale, view, screen, half;
  D3DXMatrixIdentity(&identity);
  D3DXMatrixTranslation(&move, 40, 8, 0);
  D3DXMatrixScaling(&scale, 2, 2, 1);
  D3DXMatrixTranslation(&view, -8, 24, 0);
  D3DXMatrixOrthoOffCenterLH(&screen, 0, 64, 64, 0, -10, 10);
  D3DXMatrixOrthoOffCenterLH(&half, 0, 128, 128, 0, -10, 10);  // half the size on the target
  struct Case {
    const char* what;
    const D3DXMATRIX *world, *view, *proj;
    UINT inside_x, inside_y, outside_x, outside_y;  // a pixel inside the square, one outside
  } cases[] = {
      {"the screen projection alone: (0, 0)-(16, 16)", &identity, &identity, &screen, 8, 8, 24, 8},
      {"the world moves it to (40, 8)-(56, 24)", &move, &identity, &screen, 48, 16, 8, 8},
      {"the view moves it on to (32, 32)-(48, 48)", &move, &view, &screen, 40, 40, 48, 16},
      {"world scaling 2 with a projection of half: (0, 0)-(16, 16)", &scale, &identity, &half, 8, 8, 24, 8},
  };
  struct V {
    float x, y, z;
    D3DCOLOR c;
  } q[4] = {{0, 0, 0, kRed}, {16, 0, 0, kRed}, {0, 16, 0, kRed}, {16, 16, 0, kRed}};
  dev_->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dev_->SetTransform(D3DTS_WORLD, c.world);
    dev_->SetTransform(D3DTS_VIEW, c.view);
    dev_->SetTransform(D3DTS_PROJECTION, c.proj);
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    UINT n = 0;
    ASSERT_EQ(fx->Begin(&n, 0), S_OK);
    ASSERT_EQ(fx->BeginPass(0), S_OK);
    ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(q[0])), D3D_OK);
    fx->EndPass();
    fx->End();
    const d3dtest::Image img = d3dtest::ReadBackBuffer(dev_);
    EXPECT_COLOR_NEAR(img.At(c.inside_x, c.inside_y), kRed, 0);
    EXPECT_COLOR_NEAR(img.At(c.outside_x, c.outside_y), kBlack, 0);
  }
  fx->Release();
}

// "Texture1" given no texture by the effect reads the texture on the device's stage 0 (the
// sprite's image the caller bound), with the effect's own sampler states; has_Texture1 tells
// whether the effect holds one. Without a stage-0 texture it reads transparent black.
TEST_F(EffectDraw, ASamplerWithoutATextureReadsStageZerosTexture) {
  const std::string text =
      "GLFX1\n"
      "param texture Texture1 filter=point address=clamp\n"
      "technique T\n"
      "  pass P\n"
      "    fragment\n"
      "void main() {\n"
      "  vec4 c = texture(Texture1, vec2(vTex0.x * 2.0, 0.5));\n"  // right half: past the edge
      "  fx_FragColor = vec4(c.rgb, has_Texture1 ? 0.5 : 1.0);\n"
      "}\n"
      "    end\n";
  ID3DXEffect* fx = Make(text);
  ASSERT_NE(fx, nullptr);
  const DWORD rg[2] = {kRed, kGreen}, blue = kBlue;
  IDirect3DTexture9* stage = MakeTexture(2, 1, rg);
  IDirect3DTexture9* own = MakeTexture(1, 1, &blue);
  struct Case {
    const char* what;
    IDirect3DTexture9* device_stage0;
    IDirect3DTexture9* param;
    DWORD left, right;  // pixels 8 and 56 of the target
    int alpha;
  } cases[] = {
      // The effect's clamp applies: green past the edge (the device's mirror would give red).
      {"the device's stage-0 texture", stage, nullptr, kRed, kGreen, 255},
      {"none anywhere: transparent black", nullptr, nullptr, kBlack, kBlack, 255},
      {"the effect's own texture", stage, own, kBlue, kBlue, 128},
  };
  dev_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);  // the effect's clamp holds instead
  ScopedTarget target(dev_, 64, 64);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dev_->SetTexture(0, c.device_stage0);
    ASSERT_EQ(fx->SetTexture("Texture1", c.param), S_OK);
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080, 1.0f, 0);
    DrawWith(fx);
    const d3dtest::Image img = target.Read();
    EXPECT_COLOR_NEAR(img.At(8, 32), c.left, 1);
    EXPECT_COLOR_NEAR(img.At(56, 32), c.right, 1);
    EXPECT_NEAR(A(img.At(8, 32)), c.alpha, 1);
  }
  dev_->SetTexture(0, nullptr);
  fx->Release();
  stage->Release();
  own->Release();
}

// Pass states blend the pass's colour (0x80, 0x40, 0xC0) over the target's (0x40, 0x80, 0x40)
// with ONE, ONE and each BLENDOP; MAX is what the glow and discharge effects use.
TEST_F(EffectDraw, PassStatesBlendWithEveryBlendOp) {
  struct Case {
    const char* op;
    DWORD expected;
  } cases[] = {
      {"add", 0xFFC0C0FF},          // sums, clamped
      {"max", 0xFF8080C0},          // per channel the larger
      {"min", 0xFF404040},          // per channel the smaller
      {"subtract", 0xFF400080},     // source - target, clamped at 0
      {"revsubtract", 0xFF004000},  // target - source
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    const std::string text = std::string("GLFX1\ntechnique T\n  pass P\n    state blend on\n") +
                             "    state srcblend one\n    state destblend one\n    state blendop " + c.op +
                             "\n    fragment\nvoid main() { fx_FragColor = vec4(0x80, 0x40, 0xC0, 255) / 255.0; }\n"
                             "    end\n";
    ID3DXEffect* fx = Make(text);
    ASSERT_NE(fx, nullptr);
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF408040, 1.0f, 0);
    DrawWith(fx);
    EXPECT_COLOR_NEAR(Centre(), c.expected, 1);
    // The blend operation is the pass's: the device's own is back to ADD after End.
    DWORD op = 0;
    dev_->GetRenderState(D3DRS_BLENDOP, &op);
    EXPECT_EQ(op, static_cast<DWORD>(D3DBLENDOP_ADD));
    fx->Release();
  }
}

const char* kRedGreen =
    "GLFX1\n"
    "param float4 Color 0 0 1 1\n"
    "technique Red\n"
    "  pass P\n"
    "    fragment\n"
    "void main() { fx_FragColor = vec4(1.0, 0.0, 0.0, 1.0) * Color.a; }\n"
    "    end\n"
    "technique Green\n"
    "  pass P\n"
    "    fragment\n"
    "void main() { fx_FragColor = vec4(0.0, 1.0, 0.0, 1.0) * Color.a; }\n"
    "    end\n";

// A name the effect does not hold fails the call as D3DX fails it and changes nothing: the
// next draw is the same.
TEST_F(EffectDraw, UnknownParameterAndTechniqueNamesChangeNothing) {
  ID3DXEffect* fx = Make(kRedGreen);
  ASSERT_NE(fx, nullptr);
  const D3DXVECTOR4 v(0, 0, 0, 0);
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  struct Case {
    const char* what;
    HRESULT (*call)(ID3DXEffect*, const D3DXVECTOR4&, const D3DXMATRIX&);
  } cases[] = {
      {"SetFloat", [](ID3DXEffect* e, const D3DXVECTOR4&, const D3DXMATRIX&) { return e->SetFloat("Alpha", 0); }},
      {"SetVector", [](ID3DXEffect* e, const D3DXVECTOR4& x, const D3DXMATRIX&) { return e->SetVector("color", &x); }},
      {"SetMatrix",
       [](ID3DXEffect* e, const D3DXVECTOR4&, const D3DXMATRIX& x) { return e->SetMatrix("wvpMatrix", &x); }},
      {"SetTexture", [](ID3DXEffect* e, const D3DXVECTOR4&, const D3DXMATRIX&) { return e->SetTexture("Mask", nullptr); }},
      {"a texture call on a float", [](ID3DXEffect* e, const D3DXVECTOR4&, const D3DXMATRIX&) {
         return e->SetTexture("Color", nullptr);
       }},
      {"SetTechnique", [](ID3DXEffect* e, const D3DXVECTOR4&, const D3DXMATRIX&) { return e->SetTechnique("Blue"); }},
      {"a null technique", [](ID3DXEffect* e, const D3DXVECTOR4&, const D3DXMATRIX&) { return e->SetTechnique(nullptr); }},
  };
  ASSERT_EQ(fx->SetTechnique("Green"), S_OK);
  EXPECT_EQ(fx->GetParameterByName(nullptr, "Alpha"), nullptr);
  EXPECT_EQ(fx->GetTechniqueByName("Blue"), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(fx, v, m), D3DERR_INVALIDCALL);
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    DrawWith(fx);
    EXPECT_COLOR_NEAR(Centre(), kGreen, 1);
  }
  fx->Release();
}

// The resource cache hands one effect object to every user of a link: what one user selects
// and sets, the next one draws with, until someone changes it. A new effect starts on its first
// technique.
TEST_F(EffectDraw, ASharedEffectKeepsItsCurrentTechniqueAndValues) {
  ID3DXEffect* shared = Make(kRedGreen);
  ASSERT_NE(shared, nullptr);
  ID3DXEffect* first_user = shared;
  ID3DXEffect* second_user = shared;
  second_user->AddRef();
  struct Step {
    const char* what;
    ID3DXEffect* user;
    const char* technique;  // null: the user draws without choosing
    float alpha;            // < 0: the user leaves "Color" as it is
    DWORD expected;
  } steps[] = {
      {"a new effect draws its first technique", second_user, nullptr, -1, kRed},
      {"the first user chooses Green", first_user, "Green", -1, kGreen},
      {"the second user draws Green without choosing", second_user, nullptr, -1, kGreen},
      {"the second user halves the colour", second_user, nullptr, 0.5f, 0xFF008000},
      {"the first user draws with the halved colour", first_user, nullptr, -1, 0xFF008000},
      {"an unknown technique keeps Green", first_user, "Screen", -1, 0xFF008000},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.technique) s.user->SetTechnique(s.technique);
    if (s.alpha >= 0) {
      const D3DXVECTOR4 c(0, 0, 1, s.alpha);
      ASSERT_EQ(s.user->SetVector("Color", &c), S_OK);
    }
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    DrawWith(s.user);
    EXPECT_COLOR_NEAR(Centre(), s.expected, 2);
  }
  second_user->Release();
  first_user->Release();
}

}  // namespace
