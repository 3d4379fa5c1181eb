// The GL side of effects: each pass's programs, built from the container's GLSL with our
// declarations in front, bound by the device's draw hook during the pass.
#include "platform/src/d3dx/effect.h"

#if __has_include("d3d9/gl_bridge.h")
#include "d3d9/gl_bridge.h"
#define ORVALIS_FX_GL 1
#endif

#ifndef ORVALIS_FX_GL

namespace platform::fx {

// Without the device's GL bridge an effect keeps its parameters and techniques and draws
// through the fixed-function pipeline.
std::unique_ptr<EffectGl> MakeEffectGl(IDirect3DDevice9*, const EffectDesc&, const std::vector<ParamValue>&,
                                       std::string& error) {
  error.clear();
  return nullptr;
}

}  // namespace platform::fx

#else

#include <epoxy/gl.h>

#include <algorithm>
#include <map>

#include "d3dx9/d3dx9math.h"

namespace platform::fx {

namespace {

namespace bridge = platform::d3d;

const char* GlslType(ParamType t) {
  switch (t) {
    case ParamType::Float: return "float";
    case ParamType::Float2: return "vec2";
    case ParamType::Float3: return "vec3";
    case ParamType::Float4: return "vec4";
    case ParamType::Float4x4: return "mat4";
    case ParamType::Texture: return "sampler2D";
  }
  return "float";
}

// The declarations every shader of the effect sees, then its common block.
std::string Declarations(const EffectDesc& d) {
  std::string s;
  for (const ParamDesc& p : d.params) {
    s += std::string("uniform ") + GlslType(p.type) + " " + p.name + ";\n";
    if (p.type == ParamType::Texture) s += "uniform bool has_" + p.name + ";\n";
  }
  s += "uniform mat4 fx_World;\nuniform mat4 fx_View;\nuniform mat4 fx_Projection;\nuniform mat4 fx_WorldViewProj;\n"
       "uniform vec2 fx_TargetSize;\n";
  if (!d.common.empty()) s += "#line " + std::to_string(d.commonLine) + "\n" + d.common;
  return s;
}

std::string Varyings(const char* dir) {
  std::string s;
  for (const char* name : {"vDiffuse", "vSpecular", "vTex0", "vTex1", "vTex2", "vTex3"})
    s += std::string(dir) + " vec4 " + name + ";\n";
  return s;
}

std::string FragmentSource(const EffectDesc& d, const PassDesc& p) {
  return "#version 330 core\n" + Varyings("in") + "out vec4 fx_FragColor;\n" + Declarations(d) + "#line " +
         std::to_string(p.fragmentLine) + "\n" + p.fragmentSource;
}

// The author writes gl_Position in Direct3D's clip space; it is mapped to GL's (rows stored top
// first, depth 0..1, pixel centres half a pixel off) after the author's main.
std::string VertexSource(const EffectDesc& d, const PassDesc& p) {
  return "#version 330 core\n"
         "layout(location = 0) in vec4 fx_Position;\n"
         "layout(location = 1) in vec3 fx_Normal;\n"
         "layout(location = 2) in vec4 fx_Diffuse;\n"
         "layout(location = 4) in vec2 fx_Tex0;\n"
         "layout(location = 5) in vec2 fx_Tex1;\n"
         "uniform vec2 fx_ClipFix;\n" +
         Varyings("out") + Declarations(d) + "#define main fx_author_main\n#line " + std::to_string(p.vertexLine) +
         "\n" + p.vertexSource +
         "\n#undef main\n"
         "void main() {\n"
         "  vDiffuse = vec4(1.0); vSpecular = vec4(0.0);\n"
         "  vTex0 = vec4(0.0); vTex1 = vec4(0.0); vTex2 = vec4(0.0); vTex3 = vec4(0.0);\n"
         "  fx_author_main();\n"
         "  vec4 c = gl_Position;\n"
         "  gl_Position = vec4(c.x + c.w * fx_ClipFix.x, -c.y + c.w * fx_ClipFix.y, 2.0 * c.z - c.w, c.w);\n"
         "}\n";
}

GLint MinFilter(const SamplerDesc& s) {
  bool lin = s.minFilter >= 2;
  switch (s.mipFilter) {
    case 0: return lin ? GL_LINEAR : GL_NEAREST;
    case 1: return lin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    default: return lin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
  }
}

GLint Address(DWORD a) {
  switch (a) {
    case 2: return GL_MIRRORED_REPEAT;
    case 3: return GL_CLAMP_TO_EDGE;
    case 4: return GL_CLAMP_TO_BORDER;
    default: return GL_REPEAT;
  }
}

// Texture parameters take units from here on; the units below hold the device's stages.
constexpr GLint kFirstUnit = 8;
// GL 3.3 guarantees 16 units to a fragment shader.
constexpr std::size_t kMaxTextures = 8;

struct Program {
  GLuint id = 0;
  bool fixedVertex = false;
  std::vector<GLint> param, has;
  GLint world = -1, view = -1, proj = -1, wvp = -1, target = -1, clipFix = -1;
};

void Locate(Program& p, const EffectDesc& d) {
  p.param.clear();
  p.has.clear();
  for (const ParamDesc& pd : d.params) {
    p.param.push_back(glGetUniformLocation(p.id, pd.name.c_str()));
    p.has.push_back(pd.type == ParamType::Texture ? glGetUniformLocation(p.id, ("has_" + pd.name).c_str()) : -1);
  }
  p.world = glGetUniformLocation(p.id, "fx_World");
  p.view = glGetUniformLocation(p.id, "fx_View");
  p.proj = glGetUniformLocation(p.id, "fx_Projection");
  p.wvp = glGetUniformLocation(p.id, "fx_WorldViewProj");
  p.target = glGetUniformLocation(p.id, "fx_TargetSize");
  p.clipFix = glGetUniformLocation(p.id, "fx_ClipFix");
}

class GlEffect final : public EffectGl, public bridge::DrawHook {
 public:
  GlEffect(IDirect3DDevice9* device, const EffectDesc& desc, const std::vector<ParamValue>& values)
      : device_(device), desc_(desc), values_(values) {}

  ~GlEffect() override {
    if (!bridge::MakeCurrent(device_)) return;
    for (auto& tech : passes_)
      for (auto& pass : tech) {
        if (pass.own.id) glDeleteProgram(pass.own.id);
        for (auto& [key, prog] : pass.fixed) glDeleteProgram(prog.id);
      }
    if (!samplers_.empty()) glDeleteSamplers(static_cast<GLsizei>(samplers_.size()), samplers_.data());
    if (black_) glDeleteTextures(1, &black_);
  }

  bool Build(std::string& error) {
    if (!bridge::MakeCurrent(device_)) return false;
    std::size_t textures = 0;
    for (const ParamDesc& p : desc_.params) textures += p.type == ParamType::Texture ? 1 : 0;
    if (textures > kMaxTextures) {
      error = "more than " + std::to_string(kMaxTextures) + " texture parameters";
      return false;
    }
    passes_.resize(desc_.techniques.size());
    for (std::size_t t = 0; t < desc_.techniques.size(); ++t) {
      const TechniqueDesc& tech = desc_.techniques[t];
      passes_[t].resize(tech.passes.size());
      for (std::size_t i = 0; i < tech.passes.size(); ++i) {
        const PassDesc& p = tech.passes[i];
        std::string log;
        bool ok;
        if (p.hasVertexShader) {
          ok = Compile(passes_[t][i].own, VertexSource(desc_, p), FragmentSource(desc_, p), false, log);
        } else {
          // Checked once with the vertex stage of a textured quad; other vertex formats are
          // built at their first draw.
          ok = FixedProgram(passes_[t][i], p, D3DFVF_XYZ | D3DFVF_TEX1, &log) != nullptr;
        }
        if (!ok) {
          error = "technique '" + tech.name + "', pass '" + p.name + "': " + log;
          return false;
        }
      }
    }
    samplers_.resize(desc_.params.size(), 0);
    for (std::size_t i = 0; i < desc_.params.size(); ++i) {
      if (desc_.params[i].type != ParamType::Texture) continue;
      const SamplerDesc& s = desc_.params[i].sampler;
      glGenSamplers(1, &samplers_[i]);
      glSamplerParameteri(samplers_[i], GL_TEXTURE_MIN_FILTER, MinFilter(s));
      glSamplerParameteri(samplers_[i], GL_TEXTURE_MAG_FILTER, s.magFilter >= 2 ? GL_LINEAR : GL_NEAREST);
      glSamplerParameteri(samplers_[i], GL_TEXTURE_WRAP_S, Address(s.addressU));
      glSamplerParameteri(samplers_[i], GL_TEXTURE_WRAP_T, Address(s.addressV));
      const float border[4] = {0, 0, 0, 0};
      glSamplerParameterfv(samplers_[i], GL_TEXTURE_BORDER_COLOR, border);
    }
    // What a shader samples from a texture parameter left null: transparent black.
    const unsigned char texel[4] = {0, 0, 0, 0};
    GLint prevTex = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &prevTex);
    glGenTextures(1, &black_);
    glBindTexture(GL_TEXTURE_2D, black_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(prevTex));
    return true;
  }

  // EffectGl
  void BeginPass(const PassDesc& pass, int technique, int pass_index) override {
    for (const StateDesc& s : pass.states)
      device_->SetRenderState(static_cast<D3DRENDERSTATETYPE>(s.state), s.value);
    current_ = &passes_[static_cast<std::size_t>(technique)][static_cast<std::size_t>(pass_index)];
    currentDesc_ = &pass;
    bridge::SetDrawHook(device_, this);
  }
  void EndPass() override {
    bridge::SetDrawHook(device_, nullptr);
    glUseProgram(0);
    // The pass's textures and samplers leave their units, so that nothing deleted later stays
    // bound there.
    if (unitsUsed_ > kFirstUnit) {
      for (GLint u = kFirstUnit; u < unitsUsed_; ++u) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(u));
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindSampler(static_cast<GLuint>(u), 0);
      }
      glActiveTexture(GL_TEXTURE0);
      unitsUsed_ = kFirstUnit;
    }
    current_ = nullptr;
    currentDesc_ = nullptr;
  }

  // DrawHook
  bool BeforeDraw(DWORD fvf) override {
    if (!current_ || !currentDesc_) return false;
    const Program* prog = currentDesc_->hasVertexShader ? &current_->own : FixedProgram(*current_, *currentDesc_, fvf, nullptr);
    if (!prog || !prog->id) return false;
    glUseProgram(prog->id);
    if (prog->fixedVertex) bridge::UploadFixedVertexUniforms(device_, prog->id, fvf);
    Upload(*prog);
    return true;
  }

 private:
  struct PassPrograms {
    Program own;                            // a pass with its own vertex shader
    std::map<std::string, Program> fixed;   // by the fixed-function vertex stage's source
  };

  bool Compile(Program& out, const std::string& vs, const std::string& fs, bool fixedVertex, std::string& log) {
    out.id = bridge::CompileProgram(vs, fs, &log);
    if (!out.id) return false;
    out.fixedVertex = fixedVertex;
    Locate(out, desc_);
    return true;
  }

  const Program* FixedProgram(PassPrograms& pp, const PassDesc& p, DWORD fvf, std::string* error) {
    std::string vs = bridge::FixedVertexStageSource(device_, fvf);
    if (vs.empty()) {
      if (error) *error = "no vertex stage for this vertex format";
      return nullptr;
    }
    auto it = pp.fixed.find(vs);
    if (it != pp.fixed.end()) return it->second.id ? &it->second : nullptr;
    Program prog;
    std::string log;
    bool ok = Compile(prog, vs, FragmentSource(desc_, p), true, log);
    if (error) *error = log;
    auto& slot = pp.fixed[vs];
    slot = prog;  // a failed build is remembered (id 0), so it is not retried at every draw
    return ok ? &slot : nullptr;
  }

  void Upload(const Program& prog) {
    D3DMATRIX w, v, p;
    device_->GetTransform(D3DTS_WORLD, &w);
    device_->GetTransform(D3DTS_VIEW, &v);
    device_->GetTransform(D3DTS_PROJECTION, &p);
    D3DXMATRIX wv, wvp;
    D3DXMATRIX W(w), V(v), P(p);
    D3DXMatrixMultiply(&wv, &W, &V);
    D3DXMatrixMultiply(&wvp, &wv, &P);
    // Row-vector matrices read as GL's column-major: `M * v` in GLSL applies them.
    if (prog.world >= 0) glUniformMatrix4fv(prog.world, 1, GL_FALSE, &w.m[0][0]);
    if (prog.view >= 0) glUniformMatrix4fv(prog.view, 1, GL_FALSE, &v.m[0][0]);
    if (prog.proj >= 0) glUniformMatrix4fv(prog.proj, 1, GL_FALSE, &p.m[0][0]);
    if (prog.wvp >= 0) glUniformMatrix4fv(prog.wvp, 1, GL_FALSE, &wvp.m[0][0]);
    D3DVIEWPORT9 vp{};
    device_->GetViewport(&vp);
    const float vw = vp.Width ? static_cast<float>(vp.Width) : 1.0f;
    const float vh = vp.Height ? static_cast<float>(vp.Height) : 1.0f;
    if (prog.target >= 0) glUniform2f(prog.target, vw, vh);
    if (prog.clipFix >= 0) glUniform2f(prog.clipFix, 1.0f / vw, 1.0f / vh);

    GLint unit = kFirstUnit;
    GLint stage0 = -1;  // what the device's draw bound on unit 0 (stage 0), read when first needed
    for (std::size_t i = 0; i < desc_.params.size(); ++i) {
      const ParamDesc& pd = desc_.params[i];
      const ParamValue& val = values_[i];
      GLint loc = prog.param[i];
      const float* f = val.floats.data();
      switch (pd.type) {
        case ParamType::Float: if (loc >= 0) glUniform1fv(loc, 1, f); break;
        case ParamType::Float2: if (loc >= 0) glUniform2fv(loc, 1, f); break;
        case ParamType::Float3: if (loc >= 0) glUniform3fv(loc, 1, f); break;
        case ParamType::Float4: if (loc >= 0) glUniform4fv(loc, 1, f); break;
        case ParamType::Float4x4: if (loc >= 0) glUniformMatrix4fv(loc, 1, GL_FALSE, f); break;
        case ParamType::Texture: {
          if (loc < 0) break;
          // The unit is made active first: a texture uploaded on first use is bound on the
          // active unit, which must not be another parameter's or one of the device's stages.
          if (!val.texture && stage0 < 0) {
            // A sampler the effect gives no texture reads the one on stage 0.
            glActiveTexture(GL_TEXTURE0);
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &stage0);
          }
          glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
          GLuint name = val.texture ? bridge::GlTextureOf(val.texture) : 0;
          GLuint sampled = val.texture ? name : static_cast<GLuint>(stage0);
          glBindTexture(GL_TEXTURE_2D, sampled ? sampled : black_);
          glBindSampler(static_cast<GLuint>(unit), samplers_[i]);
          glUniform1i(loc, unit);
          if (prog.has[i] >= 0) glUniform1i(prog.has[i], name ? 1 : 0);
          ++unit;
          break;
        }
      }
    }
    glActiveTexture(GL_TEXTURE0);
    unitsUsed_ = std::max(unitsUsed_, unit);
  }

  IDirect3DDevice9* device_;  // held by the effect
  const EffectDesc& desc_;
  const std::vector<ParamValue>& values_;
  std::vector<std::vector<PassPrograms>> passes_;
  std::vector<GLuint> samplers_;
  GLuint black_ = 0;
  GLint unitsUsed_ = kFirstUnit;  // one past the last unit a draw of the pass bound
  PassPrograms* current_ = nullptr;
  const PassDesc* currentDesc_ = nullptr;
};

}  // namespace

std::unique_ptr<EffectGl> MakeEffectGl(IDirect3DDevice9* device, const EffectDesc& desc,
                                       const std::vector<ParamValue>& values, std::string& error) {
  error.clear();
  if (!device) return nullptr;
  auto gl = std::make_unique<GlEffect>(device, desc, values);
  if (!gl->Build(error)) return nullptr;  // an empty error: not one of our devices
  return gl;
}

}  // namespace platform::fx

#endif
