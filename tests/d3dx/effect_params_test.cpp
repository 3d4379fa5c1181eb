// The effect object's parameters, techniques and pass protocol (no device needed).
#include <gtest/gtest.h>

#include <string>

#include "d3dx9/d3dx9effect.h"

namespace {

// The two techniques differ in pass count, one against two, so a test can tell from Begin's count
// which one is current. Each parameter kind appears once, and wvpMatrix has no values so that its
// default can be read back.
const char* kEffect =
    "GLFX1\n"
    "param float TexW 256\n"
    "param float4 Color 1 2 3 4\n"
    "param float4x4 wvpMatrix\n"
    "param texture Texture\n"
    "technique GaussianBlurVFirst\n"
    "  pass P0\n"
    "    fragment\n"
    "void main() { fx_FragColor = vec4(1.0); }\n"
    "    end\n"
    "technique GaussianBlurH\n"
    "  pass P0\n"
    "    fragment\n"
    "void main() { fx_FragColor = vec4(0.5); }\n"
    "    end\n"
    "  pass P1\n"
    "    fragment\n"
    "void main() { fx_FragColor = vec4(0.25); }\n"
    "    end\n";

// Creates the effect with a null device. The message is copied into errors_out before the buffer
// is released, since the pointer it came from belongs to that buffer; without an error buffer
// errors_out keeps what it held. The caller owns the returned reference and must release it.
ID3DXEffect* Make(const std::string& text, HRESULT* hr_out = nullptr, std::string* errors_out = nullptr) {
  ID3DXEffect* fx = nullptr;
  ID3DXBuffer* errors = nullptr;
  HRESULT hr = D3DXCreateEffect(nullptr, text.data(), static_cast<UINT>(text.size()), nullptr, nullptr, 0, nullptr,
                                &fx, &errors);
  if (hr_out) *hr_out = hr;
  if (errors) {
    if (errors_out) *errors_out = static_cast<const char*>(errors->GetBufferPointer());
    errors->Release();
  }
  return fx;
}

// Reads the pass count that Begin reports for the current technique. End has to follow even though
// no pass is drawn, because a second Begin on an open effect fails, and the tests call this
// several times on one object.
UINT Passes(ID3DXEffect* fx) {
  UINT n = 0;
  EXPECT_EQ(fx->Begin(&n, 0), S_OK);
  EXPECT_EQ(fx->End(), S_OK);
  return n;
}

TEST(EffectObject, FirstTechniqueIsCurrentAndUnknownNamesKeepTheCurrentOne) {
  ID3DXEffect* fx = Make(kEffect);
  ASSERT_NE(fx, nullptr);
  EXPECT_STREQ(fx->GetCurrentTechnique(), "GaussianBlurVFirst");
  EXPECT_EQ(Passes(fx), 1u);
  EXPECT_EQ(fx->SetTechnique("GaussianBlurH"), S_OK);
  EXPECT_STREQ(fx->GetCurrentTechnique(), "GaussianBlurH");
  EXPECT_EQ(Passes(fx), 2u);
  // Unknown names, a different case and null all keep the technique.
  for (const char* name : {"blendMode 5", "gaussianblurh", "", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(fx->SetTechnique(name), D3DERR_INVALIDCALL);
    EXPECT_STREQ(fx->GetCurrentTechnique(), "GaussianBlurH");
  }
  // The count is checked as well as the name: a refused call that had moved to the first technique
  // would give 1 here.
  EXPECT_EQ(Passes(fx), 2u);
  EXPECT_EQ(fx->GetTechniqueByName("Nope"), nullptr);
  // Techniques are indexed from 0 in the order of the text, so 1 is the second.
  EXPECT_STREQ(fx->GetTechnique(1), "GaussianBlurH");
  fx->Release();
}

TEST(EffectObject, ParameterWrites) {
  ID3DXEffect* fx = Make(kEffect);
  ASSERT_NE(fx, nullptr);
  float f = 0;
  EXPECT_EQ(fx->GetFloat("TexW", &f), S_OK);
  EXPECT_EQ(f, 256.0f);
  EXPECT_EQ(fx->SetFloat("TexW", 512.0f), S_OK);
  EXPECT_EQ(fx->GetFloat("TexW", &f), S_OK);
  EXPECT_EQ(f, 512.0f);

  // A shorter array write leaves the remaining values; a longer one is cut to the parameter.
  const float two[2] = {9, 8};
  // Color starts as 1 2 3 4, so two values replace x and y only and give 9 8 3 4.
  EXPECT_EQ(fx->SetFloatArray("Color", two, 2), S_OK);
  D3DXVECTOR4 v;
  EXPECT_EQ(fx->GetVector("Color", &v), S_OK);
  EXPECT_EQ(v, D3DXVECTOR4(9, 8, 3, 4));
  // The two 7s lie past the four components and must be dropped, which leaves four 1s.
  const float six[6] = {1, 1, 1, 1, 7, 7};
  EXPECT_EQ(fx->SetFloatArray("Color", six, 6), S_OK);
  EXPECT_EQ(fx->GetVector("Color", &v), S_OK);
  EXPECT_EQ(v, D3DXVECTOR4(1, 1, 1, 1));
  // A float write to a vector sets its first component.
  EXPECT_EQ(fx->SetFloat("Color", 5.0f), S_OK);
  EXPECT_EQ(fx->GetVector("Color", &v), S_OK);
  EXPECT_EQ(v, D3DXVECTOR4(5, 1, 1, 1));

  D3DXMATRIX m;
  EXPECT_EQ(fx->GetMatrix("wvpMatrix", &m), S_OK);  // initially the identity
  EXPECT_EQ(m.m[0][0], 1.0f);
  EXPECT_EQ(m.m[3][0], 0.0f);
  // This element is 0 in the identity and off the diagonal, so reading back 7 shows that the write
  // was stored and that rows and columns were not swapped on the way.
  m.m[3][0] = 7.0f;
  EXPECT_EQ(fx->SetMatrix("wvpMatrix", &m), S_OK);
  D3DXMATRIX back;
  EXPECT_EQ(fx->GetMatrix("wvpMatrix", &back), S_OK);
  EXPECT_EQ(back.m[3][0], 7.0f);

  // Unknown names and wrong kinds change nothing.
  EXPECT_EQ(fx->SetFloat("Nope", 1.0f), D3DERR_INVALIDCALL);
  // Texture does exist, so this call is refused for its kind and not for its name; the next line
  // tests the opposite mismatch.
  EXPECT_EQ(fx->SetFloat("Texture", 1.0f), D3DERR_INVALIDCALL);
  EXPECT_EQ(fx->SetTexture("TexW", nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(fx->SetTexture("Texture", nullptr), S_OK);  // null textures are passed
  // A non-null marker that is never dereferenced: t can only end up null if GetTexture writes it.
  IDirect3DBaseTexture9* t = reinterpret_cast<IDirect3DBaseTexture9*>(1);
  EXPECT_EQ(fx->GetTexture("Texture", &t), S_OK);
  EXPECT_EQ(t, nullptr);
  // A null parent handle searches the top-level parameters. Names match by exact case, so "texw"
  // finds nothing.
  EXPECT_NE(fx->GetParameterByName(nullptr, "TexW"), nullptr);
  EXPECT_EQ(fx->GetParameterByName(nullptr, "texw"), nullptr);
  fx->Release();
}

TEST(EffectObject, OneObjectCarriesItsStateBetweenUsers) {
  ID3DXEffect* fx = Make(kEffect);
  ASSERT_NE(fx, nullptr);
  // Both pointers name one object, and AddRef gives the second its own reference. The first
  // Release therefore leaves the effect alive, with the technique and value set through the other
  // pointer.
  ID3DXEffect* other_user = fx;
  other_user->AddRef();
  fx->SetTechnique("GaussianBlurH");
  fx->SetFloat("TexW", 3.0f);
  fx->Release();
  float f = 0;
  other_user->GetFloat("TexW", &f);
  EXPECT_EQ(f, 3.0f);
  EXPECT_STREQ(other_user->GetCurrentTechnique(), "GaussianBlurH");
  other_user->Release();
}

TEST(EffectObject, PassProtocol) {
  ID3DXEffect* fx = Make(kEffect);
  ASSERT_NE(fx, nullptr);
  // The steps below build on each other: a refused call must leave the protocol state as it was,
  // or the valid call after it would fail.
  EXPECT_EQ(fx->BeginPass(0), D3DERR_INVALIDCALL);  // outside Begin
  EXPECT_EQ(fx->End(), D3DERR_INVALIDCALL);
  UINT n = 0;
  ASSERT_EQ(fx->Begin(&n, 0), S_OK);
  EXPECT_EQ(fx->Begin(&n, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(fx->BeginPass(1), D3DERR_INVALIDCALL);  // one pass only
  // Succeeds only because the refused second Begin and the out-of-range pass index left the effect
  // open with no pass active.
  EXPECT_EQ(fx->BeginPass(0), S_OK);
  EXPECT_EQ(fx->CommitChanges(), S_OK);
  EXPECT_EQ(fx->BeginPass(0), D3DERR_INVALIDCALL);  // already in a pass
  EXPECT_EQ(fx->EndPass(), S_OK);
  EXPECT_EQ(fx->EndPass(), D3DERR_INVALIDCALL);
  EXPECT_EQ(fx->End(), S_OK);
  // Called after End, with neither a pass nor the effect open; both calls must succeed even
  // without a device.
  EXPECT_EQ(fx->OnLostDevice(), S_OK);
  EXPECT_EQ(fx->OnResetDevice(), S_OK);
  fx->Release();
}

TEST(EffectObject, ContainersThatDoNotParseFailWithTheirMessage) {
  struct Case {
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {std::string("\x01\x09\xFF\xFE", 4) + std::string(60, '\0'), "line 1"},  // a compiled effect of the original kind
      {"GLFX1\nparam float A\n", "no technique"},
      {"GLFX1\ntechnique T\n  pass P\n    state blend maybe\n", "line 4"},
  };
  for (const Case& c : cases) {
    HRESULT hr = S_OK;
    std::string msg;
    ID3DXEffect* fx = Make(c.text, &hr, &msg);
    EXPECT_EQ(fx, nullptr);
    // Text that was read but refused gives this code, while the null source further down gives
    // D3DERR_INVALIDCALL.
    EXPECT_EQ(hr, D3DXERR_INVALIDDATA);
    EXPECT_NE(msg.find(c.message), std::string::npos) << msg;
  }
  // Starts as a non-null marker, so the null check below proves that a failed create clears the
  // output pointer. The call also passes no error buffer.
  ID3DXEffect* fx = reinterpret_cast<ID3DXEffect*>(1);
  EXPECT_EQ(D3DXCreateEffect(nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, &fx, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(fx, nullptr);
}

}  // namespace
