/*
 * Turns a fixed-function state key into GLSL 3.30 source, compiles it and keeps the linked program
 * for reuse. FfCache::Get drives this: it looks up the key's bytes, and on a miss generates both
 * sources, links them through CompileProgram and lets LookupFfLocations record uniform locations
 * and sampler units. Choices in the key are baked into the shader text, while matrices, colours
 * and light parameters stay uniforms, so changing those needs no new program. Both generators must
 * agree on the varyings vDiffuse, vSpecular and vTex0 to vTex3. The GL calls need a current
 * context.
 */
#include "ff_shader.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "d3d9/d3d9types.h"

namespace d3dimpl {

// The raw bytes are the cache key. A field added before external_fragment joins them by itself;
// one added after it must be appended here, or states that differ in it would share a program.
std::string FfKey::Bytes() const {
  std::string s(reinterpret_cast<const char*>(this), offsetof(FfKey, external_fragment));
  s.append(reinterpret_cast<const char*>(&external_fragment), sizeof(external_fragment));
  return s;
}

namespace {

std::string N(int i) { return std::to_string(i); }

// The expanded input vector of a texture-coordinate set: the component after the last present
// one is 1, the rest 0.
std::string ExpandSet(const FfKey& k, int set) {
  // An absent or out-of-range set becomes a constant, so the shader does not read an attribute for
  // it.
  if (set < 0 || set >= kFfTexSets || k.tex_sizes[set] == 0) return "vec4(0.0, 0.0, 0.0, 1.0)";
  std::string a = "aTex" + N(set);
  switch (k.tex_sizes[set]) {
    case 1: return "vec4(" + a + ".x, 1.0, 0.0, 0.0)";
    // With two components, (0.25, 0.5) becomes (0.25, 0.5, 1, 0); the 1 in third place makes the
    // third column of the texture matrix act as a translation.
    case 2: return "vec4(" + a + ".xy, 1.0, 0.0)";
    case 3: return "vec4(" + a + ".xyz, 1.0)";
    default: return a;
  }
}

// A vertex colour is used only if the vertex carries it; otherwise the material uniform named by
// the caller takes its place.
std::string MatSource(int src, const FfKey& k, const char* material) {
  if (src == D3DMCS_COLOR1 && k.has_diffuse) return "aDiffuse";
  if (src == D3DMCS_COLOR2 && k.has_specular) return "aSpecular";
  return material;
}

std::string Arg(int a, const char* tex) {
  std::string base;
  switch (a & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: base = "vDiffuse"; break;
    case D3DTA_CURRENT: base = "cur"; break;
    case D3DTA_TEXTURE: base = tex; break;
    case D3DTA_TFACTOR: base = "uTFactor"; break;
    case D3DTA_SPECULAR: base = "vSpecular"; break;
    case D3DTA_TEMP: base = "temp"; break;
    case D3DTA_CONSTANT: base = "uConst"; break;  // the stage index is appended by the caller
    default: base = "cur"; break;
  }
  // Replication has to come before the complement: a texture argument with both flags becomes
  // (vec4(1.0) - vec4(t.a)).
  if (a & D3DTA_ALPHAREPLICATE) base = "vec4(" + base + ".a)";
  if (a & D3DTA_COMPLEMENT) base = "(vec4(1.0) - " + base + ")";
  return base;
}

// The result of a stage operation on arguments a1, a2, a0 (vec4 expressions), as a vec4; the
// caller keeps .rgb or .a.
std::string Op(int op, const std::string& a1, const std::string& a2, const std::string& a0) {
  // Operands are pasted in as text, sometimes twice, so they must be free of side effects. The
  // names cur, t, vDiffuse and uTFactor must be in scope where the result is placed.
  switch (op) {
    case D3DTOP_SELECTARG1: return a1;
    case D3DTOP_SELECTARG2: return a2;
    case D3DTOP_MODULATE: return "(" + a1 + " * " + a2 + ")";
    case D3DTOP_MODULATE2X: return "(2.0 * " + a1 + " * " + a2 + ")";
    case D3DTOP_MODULATE4X: return "(4.0 * " + a1 + " * " + a2 + ")";
    case D3DTOP_ADD: return "(" + a1 + " + " + a2 + ")";
    case D3DTOP_ADDSIGNED: return "(" + a1 + " + " + a2 + " - vec4(0.5))";
    case D3DTOP_ADDSIGNED2X: return "(2.0 * (" + a1 + " + " + a2 + " - vec4(0.5)))";
    case D3DTOP_SUBTRACT: return "(" + a1 + " - " + a2 + ")";
    case D3DTOP_ADDSMOOTH: return "(" + a1 + " + " + a2 + " - " + a1 + " * " + a2 + ")";
    // mix(x, y, f) is x * (1 - f) + y * f, so a2 goes first to make the alpha the weight of a1: at
    // alpha 0.25 the result is a quarter a1 and three quarters a2.
    case D3DTOP_BLENDDIFFUSEALPHA: return "mix(" + a2 + ", " + a1 + ", vDiffuse.a)";
    case D3DTOP_BLENDTEXTUREALPHA: return "mix(" + a2 + ", " + a1 + ", t.a)";
    case D3DTOP_BLENDFACTORALPHA: return "mix(" + a2 + ", " + a1 + ", uTFactor.a)";
    case D3DTOP_BLENDCURRENTALPHA: return "mix(" + a2 + ", " + a1 + ", cur.a)";
    case D3DTOP_BLENDTEXTUREALPHAPM: return "(" + a1 + " + " + a2 + " * (1.0 - t.a))";
    case D3DTOP_MODULATEALPHA_ADDCOLOR: return "(" + a1 + " + " + a1 + ".a * " + a2 + ")";
    case D3DTOP_MODULATECOLOR_ADDALPHA: return "(" + a1 + " * " + a2 + " + vec4(" + a1 + ".a))";
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR: return "((1.0 - " + a1 + ".a) * " + a2 + " + " + a1 + ")";
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA:
      return "((vec4(1.0) - " + a1 + ") * " + a2 + " + vec4(" + a1 + ".a))";
    case D3DTOP_DOTPRODUCT3:
      // The arguments hold vectors packed into 0..1, so 0.5 is taken off and the factor 4 undoes
      // the halving on both sides. Two copies of (0.5, 0.5, 1.0) give 4 * 0.25 = 1.
      return "vec4(clamp(4.0 * dot(" + a1 + ".rgb - vec3(0.5), " + a2 + ".rgb - vec3(0.5)), 0.0, 1.0))";
    case D3DTOP_MULTIPLYADD: return "(" + a0 + " + " + a1 + " * " + a2 + ")";
    case D3DTOP_LERP: return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
    default: return "cur";
  }
}

}  // namespace

// Appends position, lighting and texture coordinates in that order, since later parts use the
// locals P and Nn of earlier ones. Both position paths put the top row of the picture at y = -1,
// so a change to the orientation must be made in both.
std::string FfVertexSource(const FfKey& k) {
  std::string s =
      "#version 330 core\n"
      "layout(location = 0) in vec4 aPos;\n"
      "layout(location = 1) in vec3 aNormal;\n"
      "layout(location = 2) in vec4 aDiffuse;\n"
      "layout(location = 3) in vec4 aSpecular;\n"
      "layout(location = 4) in vec4 aTex0;\n"
      "layout(location = 5) in vec4 aTex1;\n"
      "layout(location = 6) in vec4 aTex2;\n"
      "layout(location = 7) in vec4 aTex3;\n"
      "uniform mat4 uWorldView;\nuniform mat4 uProj;\nuniform mat4 uView;\nuniform mat3 uNormalMatrix;\n"
      "uniform vec4 uViewport;\nuniform vec2 uHalfPixel;\n"
      "uniform mat4 uTexMat[4];\n"
      "uniform vec4 uGlobalAmbient;\n"
      "uniform vec4 uMatDiffuse;\nuniform vec4 uMatAmbient;\nuniform vec4 uMatSpecular;\nuniform vec4 uMatEmissive;\n"
      "uniform float uMatPower;\n"
      "uniform vec4 uLightDiffuse[4];\nuniform vec4 uLightSpecular[4];\nuniform vec4 uLightAmbient[4];\n"
      "uniform vec3 uLightDir[4];\nuniform vec3 uLightPos[4];\nuniform vec3 uLightAtten[4];\n"
      "uniform float uLightRange[4];\n"
      "out vec4 vDiffuse;\nout vec4 vSpecular;\n"
      "out vec4 vTex0;\nout vec4 vTex1;\nout vec4 vTex2;\nout vec4 vTex3;\n"
      "void main() {\n";
  s += std::string("  vec4 diffuseIn = ") + (k.has_diffuse ? "aDiffuse" : "vec4(1.0)") + ";\n";
  s += std::string("  vec4 specularIn = ") + (k.has_specular ? "aSpecular" : "vec4(0.0)") + ";\n";
  if (k.pretransformed) {
    // Positions arrive in pixels with 1/w in aPos.w. Multiplying w back in lets the GL divide
    // restore ndc while the varyings still interpolate with perspective. In a viewport 640 wide
    // starting at 0, x = 320 maps to 320 / 640 * 2 - 1 = 0 before the half-pixel shift. Depth goes
    // from 0..1 to -1..1.
    s += "  float w = aPos.w > 0.0 ? 1.0 / aPos.w : 1.0;\n"
         "  vec2 ndc = vec2((aPos.x - uViewport.x + uHalfPixel.x) / uViewport.z * 2.0 - 1.0,\n"
         "                  (aPos.y - uViewport.y + uHalfPixel.y) / uViewport.w * 2.0 - 1.0);\n"
         "  gl_Position = vec4(ndc * w, (2.0 * aPos.z - 1.0) * w, w);\n"
         "  vDiffuse = diffuseIn;\n  vSpecular = specularIn;\n";
    // Pretransformed vertices skip lighting, generated coordinates and texture matrices; the sets
    // go straight to the stages.
    for (int st = 0; st < kFfStages; ++st) s += "  vTex" + N(st) + " = " + ExpandSet(k, k.stages[st].tex_set) + ";\n";
    s += "}\n";
    return s;
  }
  // Negating y matches the pretransformed path, and 2z - w turns a clip depth of 0..w into -w..w.
  // The half-pixel shift is scaled by c.w so that it survives the divide as a constant offset: 0.5
  // in a viewport 640 wide moves x by 0.5 * 2 / 640 = 0.0015625.
  s += "  vec4 pc = uWorldView * vec4(aPos.xyz, 1.0);\n"
       "  vec4 c = uProj * pc;\n"
       "  gl_Position = vec4(c.x + c.w * uHalfPixel.x * 2.0 / uViewport.z,\n"
       "                     -c.y + c.w * uHalfPixel.y * 2.0 / uViewport.w, 2.0 * c.z - c.w, c.w);\n"
       "  vec3 P = pc.xyz;\n";
  // Without a normal Nn is zero, so ndl is 0 for all lights and just the ambient and emissive
  // terms remain.
  s += std::string("  vec3 Nn = ") + (k.has_normal ? "uNormalMatrix * aNormal" : "vec3(0.0)") + ";\n";
  if (k.normalize) s += "  if (dot(Nn, Nn) > 0.0) Nn = normalize(Nn);\n";
  if (k.lighting) {
    s += "  vec4 Cd = " + MatSource(k.diffuse_src, k, "uMatDiffuse") + ";\n";
    s += "  vec4 Ca = " + MatSource(k.ambient_src, k, "uMatAmbient") + ";\n";
    s += "  vec4 Cs = " + MatSource(k.specular_src, k, "uMatSpecular") + ";\n";
    s += "  vec4 Ce = " + MatSource(k.emissive_src, k, "uMatEmissive") + ";\n";
    s += "  vec3 amb = uGlobalAmbient.rgb;\n  vec3 dif = vec3(0.0);\n  vec3 spe = vec3(0.0);\n";
    // Lights that are off emit no code, but the others keep their slot number as the uniform
    // index, so light data must be uploaded to the same slots.
    for (int i = 0; i < kFfLights; ++i) {
      int t = k.light_types[i];
      if (t == 0) continue;
      std::string I = N(i);
      s += "  {\n    vec3 L;\n    float att = 1.0;\n";
      if (t == D3DLIGHT_DIRECTIONAL) {
        // uLightDir is the way the light travels; L has to point towards the light.
        s += "    L = -normalize(uLightDir[" + I + "]);\n";
      } else {
        // With attenuation (1, 0, 1) at distance 2 the factor is 1 / (1 + 0 + 4) = 0.2. Beyond the
        // range it drops to 0, which also removes the light's ambient part. The tests on dist and
        // den avoid dividing by zero.
        s += "    vec3 d = uLightPos[" + I + "] - P;\n    float dist = length(d);\n"
             "    L = dist > 0.0 ? d / dist : vec3(0.0, 0.0, -1.0);\n"
             "    float den = uLightAtten[" + I + "].x + uLightAtten[" + I + "].y * dist + uLightAtten[" + I +
             "].z * dist * dist;\n"
             "    att = den > 0.0 ? 1.0 / den : 1.0;\n"
             "    if (dist > uLightRange[" + I + "]) att = 0.0;\n";
      }
      s += "    float ndl = max(dot(Nn, L), 0.0);\n"
           "    amb += uLightAmbient[" + I + "].rgb * att;\n"
           "    dif += uLightDiffuse[" + I + "].rgb * ndl * att;\n";
      if (k.specular_enable) {
        // In camera space the eye sits at the origin and looks along +z, so a viewer at infinity
        // is the fixed vector (0, 0, -1).
        s += std::string("    vec3 V = ") + (k.local_viewer ? "normalize(-P)" : "vec3(0.0, 0.0, -1.0)") + ";\n";
        // Highlights are limited to surfaces facing the light. A power of 0 yields 1 directly,
        // because pow(0, 0) is undefined in GLSL.
        s += "    if (ndl > 0.0) {\n"
             "      vec3 H = normalize(V + L);\n"
             "      float ndh = max(dot(Nn, H), 0.0);\n"
             "      spe += uLightSpecular[" + I + "].rgb * (uMatPower > 0.0 ? pow(ndh, uMatPower) : 1.0) * att;\n"
             "    }\n";
      }
      s += "  }\n";
    }
    // Lights affect colour only; alpha comes from the diffuse source. Specular stays separate so
    // that the fragment shader can add it after texturing.
    s += "  vDiffuse = vec4(clamp(Ce.rgb + Ca.rgb * amb + Cd.rgb * dif, 0.0, 1.0), clamp(Cd.a, 0.0, 1.0));\n"
         "  vSpecular = vec4(clamp(Cs.rgb * spe, 0.0, 1.0), 0.0);\n";
  } else {
    s += "  vDiffuse = diffuseIn;\n  vSpecular = specularIn;\n";
  }
  for (int st = 0; st < kFfStages; ++st) {
    const FfStageKey& sk = k.stages[st];
    std::string in;
    switch (sk.tex_gen) {
      // P is relative to the eye, so normalize(P) is the incident direction that reflect expects.
      case 1: in = "vec4(Nn, 1.0)"; break;
      case 2: in = "vec4(P, 1.0)"; break;
      case 3: in = "vec4(reflect(normalize(P), Nn), 1.0)"; break;
      default: in = ExpandSet(k, sk.tex_set); break;
    }
    std::string S = N(st);
    if (sk.tex_count > 0) {
      s += "  vTex" + S + " = uTexMat[" + S + "] * " + in + ";\n";
      if (sk.projected) {
        // The divisor is the last transformed component: tex_count 3 picks z, so (2, 4, 2) becomes
        // (1, 2) in xy. tex_count must not exceed 4, the last index of this table.
        const char* comp[] = {"x", "x", "y", "z", "w"};
        s += "  if (vTex" + S + "." + comp[sk.tex_count] + " != 0.0) vTex" + S + ".xy /= vTex" + S + "." +
             comp[sk.tex_count] + ";\n";
      }
    } else {
      s += "  vTex" + S + " = " + in + ";\n";
    }
  }
  s += "}\n";
  return s;
}

// Chains the stages through the registers cur and temp, then applies specular, the alpha test and
// the output. With no stage enabled, the interpolated diffuse colour passes through.
std::string FfFragmentSource(const FfKey& k) {
  std::string s =
      "#version 330 core\n"
      "in vec4 vDiffuse;\nin vec4 vSpecular;\n"
      "in vec4 vTex0;\nin vec4 vTex1;\nin vec4 vTex2;\nin vec4 vTex3;\n"
      "uniform sampler2D uTex0;\nuniform sampler2D uTex1;\nuniform sampler2D uTex2;\nuniform sampler2D uTex3;\n"
      "uniform mat2 uBump[4];\nuniform vec4 uConst[4];\nuniform vec4 uTFactor;\nuniform float uAlphaRef;\n"
      "out vec4 fragColor;\n"
      "void main() {\n"
      "  vec4 cur = vDiffuse;\n  vec4 temp = vec4(0.0);\n  vec2 bump = vec2(0.0);\n  vec4 t;\n";
  for (int st = 0; st < kFfStages; ++st) {
    const FfStageKey& sk = k.stages[st];
    // The first disabled stage ends the chain, even if later stages are set up.
    if (sk.color_op == D3DTOP_DISABLE || sk.color_op == 0) break;
    std::string S = N(st);
    s += "  {\n";
    if (sk.tex_kind != 0) {
      // bump holds the offset left by the stage before. It is cleared right after this fetch, so a
      // bump stage shifts the lookup of the next stage and no further.
      s += "    t = texture(uTex" + S + ", vTex" + S + ".xy + bump);\n";
    } else {
      s += "    t = vec4(1.0);\n";  // a stage without a texture reads white
    }
    s += "    bump = vec2(0.0);\n";
    auto arg = [&](int a) {
      std::string e = Arg(a, "t");
      if ((a & D3DTA_SELECTMASK) == D3DTA_CONSTANT) {
        // The index goes right after the six letters of uConst, inside any modifier: at stage 2,
        // vec4(uConst.a) becomes vec4(uConst[2].a).
        std::string::size_type p = e.find("uConst");
        e.insert(p + 6, "[" + S + "]");
      }
      return e;
    };
    std::string res = (sk.result_arg & D3DTA_SELECTMASK) == D3DTA_TEMP ? "temp" : "cur";
    // A bump stage leaves colour alone; it prepares the offset for the next fetch and may update
    // alpha. Unsigned texels are stretched from 0..1 to -1..1, which signed ones already span.
    if (sk.color_op == D3DTOP_BUMPENVMAP || sk.color_op == D3DTOP_BUMPENVMAPLUMINANCE) {
      s += std::string("    vec2 duv = ") + (sk.tex_kind == 2 ? "t.rg" : "t.rg * 2.0 - 1.0") + ";\n";
      s += "    bump = uBump[" + S + "] * duv;\n";
      if (sk.alpha_op != D3DTOP_DISABLE) {
        std::string a = Op(sk.alpha_op, arg(sk.alpha_arg[1]), arg(sk.alpha_arg[2]), arg(sk.alpha_arg[0]));
        s += "    " + res + ".a = clamp((" + a + ").a, 0.0, 1.0);\n";
      }
    } else {
      std::string c = Op(sk.color_op, arg(sk.color_arg[1]), arg(sk.color_arg[2]), arg(sk.color_arg[0]));
      // Colour and alpha are worked out in locals before the register is written, so the alpha
      // operation still sees the old cur and temp.
      s += "    vec3 rgb = clamp((" + c + ").rgb, 0.0, 1.0);\n";
      if (sk.alpha_op != D3DTOP_DISABLE && sk.alpha_op != 0) {
        std::string a = Op(sk.alpha_op, arg(sk.alpha_arg[1]), arg(sk.alpha_arg[2]), arg(sk.alpha_arg[0]));
        s += "    float alpha = clamp((" + a + ").a, 0.0, 1.0);\n";
      } else {
        // Alpha is carried over from cur even when the result goes to temp.
        s += "    float alpha = cur.a;\n";
      }
      s += "    " + res + " = vec4(rgb, alpha);\n";
    }
    s += "  }\n";
  }
  // This leaves alpha alone, so the alpha test that follows sees the value from the stages.
  if (k.specular_enable) s += "  cur.rgb = min(cur.rgb + vSpecular.rgb, vec3(1.0));\n";
  switch (k.alpha_func) {
    case D3DCMP_NEVER: s += "  discard;\n"; break;
    case D3DCMP_LESS: s += "  if (!(cur.a < uAlphaRef)) discard;\n"; break;
    // The tolerance is half an 8-bit step: a reference of 128/255 accepts alpha from 127.5/255 to
    // 128.5/255, which absorbs interpolation and rounding noise.
    case D3DCMP_EQUAL: s += "  if (abs(cur.a - uAlphaRef) > 0.5 / 255.0) discard;\n"; break;
    case D3DCMP_LESSEQUAL: s += "  if (!(cur.a <= uAlphaRef + 0.5 / 255.0)) discard;\n"; break;
    case D3DCMP_GREATER: s += "  if (!(cur.a > uAlphaRef + 0.5 / 255.0)) discard;\n"; break;
    case D3DCMP_NOTEQUAL: s += "  if (abs(cur.a - uAlphaRef) <= 0.5 / 255.0) discard;\n"; break;
    case D3DCMP_GREATEREQUAL: s += "  if (!(cur.a >= uAlphaRef - 0.5 / 255.0)) discard;\n"; break;
    default: break;
  }
  s += "  fragColor = cur;\n}\n";
  return s;
}

namespace {

GLuint Compile(GLenum type, const std::string& src, std::string* error) {
  GLuint sh = glCreateShader(type);
  const char* p = src.c_str();
  glShaderSource(sh, 1, &p, nullptr);
  glCompileShader(sh);
  GLint ok = 0;
  glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    GLint n = 0;
    glGetShaderiv(sh, GL_INFO_LOG_LENGTH, &n);
    // The reported length includes the terminating zero and can be 0; one zeroed byte at least
    // keeps log.data() a valid string.
    std::vector<char> log(static_cast<size_t>(n > 0 ? n : 1));
    glGetShaderInfoLog(sh, static_cast<GLsizei>(log.size()), nullptr, log.data());
    if (error) *error = log.data();
    glDeleteShader(sh);
    return 0;
  }
  return sh;
}

}  // namespace

// The caller owns the returned program. On failure the objects made so far are deleted, and error
// holds the log of the step that failed.
GLuint CompileProgram(const std::string& vs, const std::string& fs, std::string* error) {
  GLuint v = Compile(GL_VERTEX_SHADER, vs, error);
  if (!v) return 0;
  GLuint f = Compile(GL_FRAGMENT_SHADER, fs, error);
  if (!f) {
    glDeleteShader(v);
    return 0;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, v);
  glAttachShader(p, f);
  // Output bindings take effect at link time, so this must come before glLinkProgram.
  glBindFragDataLocation(p, 0, "fragColor");
  glLinkProgram(p);
  // The shaders are still attached, so GL only marks them and frees them together with the
  // program.
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    GLint n = 0;
    glGetProgramiv(p, GL_INFO_LOG_LENGTH, &n);
    std::vector<char> log(static_cast<size_t>(n > 0 ? n : 1));
    glGetProgramInfoLog(p, static_cast<GLsizei>(log.size()), nullptr, log.data());
    if (error) *error = log.data();
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

void LookupFfLocations(GLuint p, FfProgram* prog) {
  prog->program = p;
  auto loc = [p](const std::string& name) { return glGetUniformLocation(p, name.c_str()); };
  prog->world_view = loc("uWorldView");
  prog->proj = loc("uProj");
  prog->view = loc("uView");
  prog->normal_matrix = loc("uNormalMatrix");
  prog->viewport = loc("uViewport");
  prog->half_pixel = loc("uHalfPixel");
  for (int i = 0; i < kFfStages; ++i) {
    // Stage uniforms are looked up per element, whereas the light arrays below yield the location
    // of element 0, from which a whole array can be set in one call.
    prog->tex_mat[i] = loc("uTexMat[" + N(i) + "]");
    prog->bump_mat[i] = loc("uBump[" + N(i) + "]");
    prog->stage_const[i] = loc("uConst[" + N(i) + "]");
  }
  prog->tfactor = loc("uTFactor");
  prog->alpha_ref = loc("uAlphaRef");
  prog->global_ambient = loc("uGlobalAmbient");
  prog->mat_diffuse = loc("uMatDiffuse");
  prog->mat_ambient = loc("uMatAmbient");
  prog->mat_specular = loc("uMatSpecular");
  prog->mat_emissive = loc("uMatEmissive");
  prog->mat_power = loc("uMatPower");
  prog->light_diffuse = loc("uLightDiffuse");
  prog->light_specular = loc("uLightSpecular");
  prog->light_ambient = loc("uLightAmbient");
  prog->light_dir = loc("uLightDir");
  prog->light_pos = loc("uLightPos");
  prog->light_atten = loc("uLightAtten");
  prog->light_range = loc("uLightRange");
  GLint current = 0;
  // glUniform1i writes to the program in use, so p is bound briefly and the caller's program is
  // restored. The units are stored in the program and need no setting per draw.
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  glUseProgram(p);
  for (int i = 0; i < kFfStages; ++i) {
    GLint l = loc("uTex" + N(i));
    if (l >= 0) glUniform1i(l, i);
  }
  glUseProgram(static_cast<GLuint>(current));
}

FfCache::~FfCache() { Clear(); }

// FfProgram does not delete its GL object, so that has to happen before the map is emptied.
// Pointers handed out by Get dangle afterwards. The destructor comes through here too, so the
// context must still be current then.
void FfCache::Clear() {
  for (auto& [key, prog] : programs_) {
    if (prog->program) glDeleteProgram(prog->program);
  }
  programs_.clear();
}

const FfProgram* FfCache::Get(const FfKey& key) {
  std::string bytes = key.Bytes();
  auto it = programs_.find(bytes);
  // A failed compile is stored with program 0, so asking again returns null without another
  // attempt.
  if (it != programs_.end()) return it->second->program ? it->second.get() : nullptr;
  auto prog = std::make_unique<FfProgram>();
  std::string error;
  prog->program = CompileProgram(FfVertexSource(key), FfFragmentSource(key), &error);
  if (prog->program) LookupFfLocations(prog->program, prog.get());
  // Taken before prog is moved into the map. The pointer stays valid until Clear, because the map
  // holds the object through a unique_ptr and rehashing does not move it.
  const FfProgram* out = prog->program ? prog.get() : nullptr;
  programs_.emplace(std::move(bytes), std::move(prog));
  return out;
}

}  // namespace d3dimpl
