// The generator effect as the shared resource library carries it: found under its id, it
// parses and has every technique and parameter the generators set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "d3dx9/d3dx9effect.h"
#include "res/resources.h"
#include "win32/winres.h"
#include "win32/objbase.h"

namespace {

// Loads common_res.dll from the build directory as data, parses the effect stored in it without a
// device, and selects each technique by name. The library must be built and ORVALIS_BUILD_DIR set
// beforehand. The module search path is shared state, so it is emptied again at the end.
TEST(GeneratorLibrary, EffectHasEveryTechniqueAndTexture) {
  const char* build = std::getenv("ORVALIS_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  res::SetModuleSearchPath({std::string(build) + "/app"});
  HMODULE module = LoadLibraryExW(u"common_res.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  HRSRC r = FindResourceW(module, MAKEINTRESOURCEW(236), RT_RCDATA);
  ASSERT_NE(r, nullptr);
  const char* p = static_cast<const char*>(LockResource(LoadResource(module, r)));
  ASSERT_NE(p, nullptr);
  // Resource data carries no terminating null, so its length has to come from SizeofResource.
  const std::string bytes(p, SizeofResource(module, r));
  ID3DXEffect* fx = nullptr;
  ID3DXBuffer* errors = nullptr;
  ASSERT_EQ(D3DXCreateEffect(nullptr, bytes.data(), static_cast<UINT>(bytes.size()), nullptr, nullptr, 0, nullptr,
                             &fx, &errors),
            S_OK)
      << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
  for (const char* t :
       {"BlendMask", "JoinMask", "CommonTex", "Blend_ScreenTex", "Blend_ColorDodgeTex", "Blend_SumTex"}) {
    EXPECT_EQ(fx->SetTechnique(t), S_OK) << t;
    UINT passes = 0;
    fx->Begin(&passes, 0);
    fx->End();
    // One pass each is part of the contract.
    EXPECT_EQ(passes, 1u) << t;
  }
  EXPECT_EQ(fx->SetTexture("Texture1", nullptr), S_OK);
  EXPECT_EQ(fx->SetTexture("Texture2", nullptr), S_OK);
  platform::SafeRelease(fx);
  platform::SafeRelease(errors);
  FreeLibrary(module);
  res::SetModuleSearchPath({});
}

}  // namespace
