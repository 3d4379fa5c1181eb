// The effect layer's hooks: a pass's fragment shader linked with the fixed vertex stage, state
// snapshots, GL names of textures.
#include <cstring>

#include "d3d9/gl_bridge.h"
#include "d3d_fixture.h"

namespace {

// Stands in for an effect pass: on each draw it puts its own program in use and fills the fixed
// vertex stage's uniforms. It owns neither the device nor the program, so both must outlive its
// time as the device's hook.
class TintHook : public platform::d3d::DrawHook {
 public:
  TintHook(IDirect3DDevice9* dev, GLuint program) : dev_(dev), program_(program) {}
  bool BeforeDraw(DWORD fvf) override {
    // Counted before the skip decision, so refused draws count too.
    ++calls;
    glUseProgram(program_);
    // glUniform calls act on the program in use, so the bind comes before the upload.
    platform::d3d::UploadFixedVertexUniforms(dev_, program_, fvf);
    return !skip;
  }
  int calls = 0;
  bool skip = false;

 private:
  IDirect3DDevice9* dev_;
  GLuint program_;
};

TEST_F(DeviceTest, HookDrawsWithAPassShaderOverTheFixedVertexStage) {
  ASSERT_TRUE(platform::d3d::MakeCurrent(dev_));
  // GLSL links stages by name, so this source must write the vDiffuse and vTex0 that the fragment
  // shader below reads.
  std::string vs = platform::d3d::FixedVertexStageSource(dev_, kFvfRhwColorTex);
  ASSERT_FALSE(vs.empty());
  const char* fs =
      "#version 330 core\nin vec4 vDiffuse;\nin vec4 vTex0;\nout vec4 fragColor;\n"
      "void main() { fragColor = vec4(vDiffuse.r, vTex0.x, 0.0, 1.0); }\n";
  std::string log;
  GLuint prog = platform::d3d::CompileProgram(vs, fs, &log);
  ASSERT_NE(prog, 0u) << log;
  TintHook hook(dev_, prog);
  platform::d3d::SetDrawHook(dev_, &hook);
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  DrawScreenQuad(64, 64, 0xFFFF0000);
  EXPECT_EQ(hook.calls, 1);
  d3dtest::Image img = d3dtest::ReadBackBuffer(dev_);
  EXPECT_NEAR(R(img.At(2, 30)), 255, 1);
  // Pixel centres sit at integer coordinates, as in Direct3D 9: u = x / 64 at pixel x.
  EXPECT_NEAR(G(img.At(2, 30)), 8, 1);
  // 60 / 64 * 255 is 239.06. Sampling half a pixel further on would give 241.05, outside the
  // tolerance.
  EXPECT_NEAR(G(img.At(60, 30)), 239, 1);
  // A hook that refuses skips the draw.
  hook.skip = true;
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  DrawScreenQuad(64, 64, 0xFFFF0000);
  EXPECT_EQ(d3dtest::ReadBackBuffer(dev_).At(30, 30), 0xFF000000u);
  // The hook lives on this test's stack and uses prog, so the device lets go of it before either
  // is gone.
  platform::d3d::SetDrawHook(dev_, nullptr);
  glDeleteProgram(prog);
  UINT w = 0, h = 0;
  platform::d3d::GetTargetSize(dev_, &w, &h);
  EXPECT_EQ(w, 64u);
  EXPECT_EQ(h, 64u);
}

TEST_F(DeviceTest, StateSnapshotRestoresStatesAndTextures) {
  const DWORD texel = 0xFFFFFFFF;
  IDirect3DTexture9* t = MakeTexture(1, 1, &texel);
  dev_->SetTexture(0, t);
  dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  std::shared_ptr<void> snap = platform::d3d::SaveState(dev_);
  ASSERT_NE(snap, nullptr);
  // Both states are changed after the snapshot, so the checks below pass only if RestoreState puts
  // them back.
  dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev_->SetTexture(0, nullptr);
  platform::d3d::RestoreState(dev_, snap);
  DWORD cull = 0;
  dev_->GetRenderState(D3DRS_CULLMODE, &cull);
  EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_CW));
  IDirect3DBaseTexture9* got = nullptr;
  dev_->GetTexture(0, &got);
  EXPECT_EQ(got, t);
  // GetTexture adds a reference, which is given back here.
  if (got) got->Release();
  EXPECT_NE(platform::d3d::GlTextureOf(t), 0u);
  EXPECT_EQ(platform::d3d::GlTextureOf(nullptr), 0u);
  EXPECT_EQ(platform::d3d::SaveState(nullptr), nullptr);
  snap.reset();
  dev_->SetTexture(0, nullptr);
  t->Release();
}

}  // namespace
