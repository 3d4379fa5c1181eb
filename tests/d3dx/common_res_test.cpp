// The shared resource library as built: found beside the program, its effects parse.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "crt/wstr.h"
#include "d3dx9/d3dx9effect.h"
#include "d3dx9/d3dx9mesh.h"
#include "res/resources.h"
#include "win32/winres.h"

namespace {

// Loads the built common_res.dll as plain data before each test, so its resources can be read
// without running any of its code. Tests ask for a resource by number and type, get its bytes as a
// string, and either inspect them or pass them to D3DX from memory. Effects and meshes are created
// with a null device, so parsing and structure are tested but nothing is drawn. The module handle
// is the state shared between setup, lookup and teardown, and lookups need it loaded first.
class CommonRes : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* build = std::getenv("ORVALIS_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    // Where the program is built; the module is looked up by its bare name.
    res::SetModuleSearchPath({std::string(build) + "/app"});
    module_ = LoadLibraryExW(u"common_res.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override {
    // GoogleTest runs TearDown even when an assertion in SetUp failed, and the handle may then
    // still be null.
    if (module_) FreeLibrary(module_);
    res::SetModuleSearchPath({});
  }

  // Returns a copy sized by SizeofResource, so embedded zero bytes survive. A resource that is not
  // found gives an empty string.
  std::string Resource(int id, LPCWSTR type = RT_RCDATA) {
    HRSRC r = FindResourceW(module_, MAKEINTRESOURCEW(id), type);
    if (!r) return {};
    HGLOBAL g = LoadResource(module_, r);
    const char* p = static_cast<const char*>(LockResource(g));
    return p ? std::string(p, SizeofResource(module_, r)) : std::string();
  }

  HMODULE module_ = nullptr;
};

TEST_F(CommonRes, BlurEffectHasItsTechniquesAndParameters) {
  const std::string bytes = Resource(202);
  ASSERT_FALSE(bytes.empty());
  ID3DXEffect* fx = nullptr;
  ID3DXBuffer* errors = nullptr;
  ASSERT_EQ(D3DXCreateEffect(nullptr, bytes.data(), static_cast<UINT>(bytes.size()), nullptr, nullptr, 0, nullptr,
                             &fx, &errors),
            S_OK)
      << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
  for (const char* t : {"GaussianBlurVFirst", "GaussianBlurV", "GaussianBlurH"}) {
    EXPECT_EQ(fx->SetTechnique(t), S_OK) << t;
    // Starts at zero so that a Begin which never writes the count fails the comparison with 1.
    UINT passes = 0;
    fx->Begin(&passes, 0);
    fx->End();
    EXPECT_EQ(passes, 1u) << t;
  }
  EXPECT_EQ(fx->SetFloat("TexW", 512.0f), S_OK);
  EXPECT_EQ(fx->SetFloat("TexH", 384.0f), S_OK);
  EXPECT_EQ(fx->SetTexture("Texture", nullptr), S_OK);
  fx->Release();
}

TEST_F(CommonRes, ParticleEffectHasItsTechniques) {
  const std::string bytes = Resource(230);
  ASSERT_FALSE(bytes.empty());
  ID3DXEffect* fx = nullptr;
  ASSERT_EQ(D3DXCreateEffect(nullptr, bytes.data(), static_cast<UINT>(bytes.size()), nullptr, nullptr, 0, nullptr,
                             &fx, nullptr),
            S_OK);
  // No technique has been set yet, so this pins the one that is current right after creation.
  EXPECT_STREQ(fx->GetCurrentTechnique(), "BlendNormal");
  for (const char* t : {"BlendSum", "DrawGlowNormal", "DrawGlowScreen"}) EXPECT_EQ(fx->SetTechnique(t), S_OK) << t;
  for (const char* p : {"wvpMatrix", "Texture0", "GlowColor", "GlowBrightness", "Background"})
    EXPECT_NE(fx->GetParameterByName(nullptr, p), nullptr) << p;
  fx->Release();
}

TEST_F(CommonRes, ClockMeshIsAFlatSquareWithItsPictureTopAtPlusZ) {
  const std::string bytes = Resource(70, u"DDS");
  ASSERT_FALSE(bytes.empty());
  ID3DXMesh* mesh = nullptr;
  ASSERT_EQ(D3DXLoadMeshFromXInMemory(bytes.data(), static_cast<DWORD>(bytes.size()), D3DXMESH_SYSTEMMEM, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, &mesh),
            S_OK);
  EXPECT_EQ(mesh->GetNumVertices(), 4u);
  EXPECT_EQ(mesh->GetNumFaces(), 2u);
  void* p = nullptr;
  mesh->LockVertexBuffer(0, &p);
  const float* v = static_cast<const float*>(p);
  for (int i = 0; i < 4; ++i) {
    // A vertex is 3 + 3 + 2 = 8 floats, so vertex 2 starts at float 16 and its u and v are floats
    // 22 and 23.
    const float* x = v + i * 8;  // position, normal, uv
    EXPECT_EQ(x[1], 0.0f);
    EXPECT_EQ(std::fabs(x[0]), 50.0f);
    EXPECT_EQ(x[6], x[0] < 0 ? 0.0f : 1.0f);  // u from -x to +x
    EXPECT_EQ(x[7], x[2] > 0 ? 0.0f : 1.0f);  // v = 0 at +z
  }
  mesh->UnlockVertexBuffer();
  mesh->Release();
}

// Every mesh of the library loads the way the resource manager loads it.
TEST_F(CommonRes, MeshesLoad) {
  struct Want {
    int id;
    DWORD vertices, faces;
    float radius_min, radius_max;
  };
  // Mesh 70 has corners 50 from the centre on both axes, giving a radius of 50 * sqrt(2), about
  // 70.7, inside its 70 to 71 window.
  for (const Want& w : {Want{68, 6, 8, 30, 40}, Want{69, 4, 2, 35, 45}, Want{70, 4, 2, 70, 71}}) {
    SCOPED_TRACE(w.id);
    const std::string bytes = Resource(w.id, u"DDS");
    ID3DXMesh* raw = nullptr;
    ASSERT_EQ(D3DXLoadMeshFromXInMemory(bytes.data(), static_cast<DWORD>(bytes.size()), D3DXMESH_SYSTEMMEM,
                                        nullptr, nullptr, nullptr, nullptr, nullptr, &raw),
              S_OK);
    ID3DXMesh* m = nullptr;
    // 0x112 is D3DFVF_XYZ, D3DFVF_NORMAL and D3DFVF_TEX1 combined, which gives D3DXComputeNormals
    // a normal field to write.
    ASSERT_EQ(raw->CloneMeshFVF(D3DXMESH_SYSTEMMEM, 0x112, nullptr, &m), S_OK);
    raw->Release();
    D3DXComputeNormals(m, nullptr);
    m->OptimizeInplace(D3DXMESHOPT_COMPACT, nullptr, nullptr, nullptr, nullptr);
    // Counted after compaction, which drops unused vertices and faces.
    EXPECT_EQ(m->GetNumVertices(), w.vertices);
    EXPECT_EQ(m->GetNumFaces(), w.faces);
    void* p = nullptr;
    m->LockVertexBuffer(D3DLOCK_READONLY, &p);
    D3DXVECTOR3 c;
    float r = 0;
    // The stride of 32 bytes is 12 + 12 + 8 for the cloned format and must change along with it.
    D3DXComputeBoundingSphere(static_cast<D3DXVECTOR3*>(p), m->GetNumVertices(), 32, &c, &r);
    m->UnlockVertexBuffer();
    EXPECT_GE(r, w.radius_min);
    EXPECT_LE(r, w.radius_max);
    m->Release();
  }
}

TEST_F(CommonRes, SpritePicturesArePng) {
  // These are stored under the type name DDS, yet their contents must open with the eight-byte PNG
  // signature.
  for (int id : {231, 232}) {
    const std::string bytes = Resource(id, u"DDS");
    ASSERT_GT(bytes.size(), 8u) << id;
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << id;
  }
}

}  // namespace
