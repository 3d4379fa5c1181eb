// The fixed-function pipeline as GLSL 3.30 programs generated from a state key and cached.
#pragma once

#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace d3dimpl {

constexpr int kFfStages = 4;  // texture stages the generated programs offer
constexpr int kFfLights = 4;  // lights the generated programs offer
constexpr int kFfTexSets = 4;  // texture-coordinate sets of the vertex fetch

struct FfStageKey {
  std::uint8_t color_op = 1, color_arg[3] = {0, 0, 0};
  std::uint8_t alpha_op = 1, alpha_arg[3] = {0, 0, 0};
  std::uint8_t result_arg = 1;
  std::uint8_t tex_set = 0;     // the texture-coordinate set
  std::uint8_t tex_gen = 0;     // 0 pass-through, 1 camera-space normal, 2 position, 3 reflection
  std::uint8_t tex_count = 0;   // texture transform components (0 = none)
  std::uint8_t projected = 0;
  std::uint8_t tex_kind = 0;    // 0 none bound, 1 unsigned, 2 signed
};

struct FfKey {
  std::uint8_t pretransformed = 0;
  std::uint8_t has_normal = 0, has_diffuse = 0, has_specular = 0;
  std::uint8_t tex_sizes[kFfTexSets] = {0, 0, 0, 0};  // components of each set present (0 = absent)
  std::uint8_t lighting = 0, specular_enable = 0, local_viewer = 0, normalize = 0;
  std::uint8_t diffuse_src = 0, ambient_src = 0, specular_src = 0, emissive_src = 0;
  std::uint8_t light_types[kFfLights] = {0, 0, 0, 0};  // 0 = off, else D3DLIGHTTYPE
  std::uint8_t alpha_func = 8;  // D3DCMP_ALWAYS = no test
  std::uint8_t fog = 0;
  FfStageKey stages[kFfStages];
  // The fragment shader is an effect pass's own (the vertex stage is this one's).
  std::uint32_t external_fragment = 0;

  std::string Bytes() const;
};

// Uniform locations of a generated program.
struct FfProgram {
  GLuint program = 0;
  GLint world_view = -1, proj = -1, view = -1, viewport = -1, half_pixel = -1, normal_matrix = -1;
  GLint tex_mat[kFfStages] = {-1, -1, -1, -1};
  GLint bump_mat[kFfStages] = {-1, -1, -1, -1};
  GLint stage_const[kFfStages] = {-1, -1, -1, -1};
  GLint tfactor = -1, alpha_ref = -1, global_ambient = -1;
  GLint mat_diffuse = -1, mat_ambient = -1, mat_specular = -1, mat_emissive = -1, mat_power = -1;
  GLint light_diffuse = -1, light_specular = -1, light_ambient = -1, light_dir = -1, light_pos = -1,
        light_atten = -1, light_range = -1;
};

// Looks up the fixed-function uniform names in a program (any that are missing stay -1) and
// points its sampler uniforms uTex0..uTex3 at units 0..3.
void LookupFfLocations(GLuint program, FfProgram* out);

// GLSL of the vertex stage for a key (also used by effect passes that bring only a fragment
// shader). Its outputs are vDiffuse, vSpecular (vec4) and vTex0..vTex3 (vec4).
std::string FfVertexSource(const FfKey& key);
std::string FfFragmentSource(const FfKey& key);

class FfCache {
 public:
  ~FfCache();
  // The program for a key, compiled on first use; null when it does not compile.
  const FfProgram* Get(const FfKey& key);
  void Clear();

 private:
  std::unordered_map<std::string, std::unique_ptr<FfProgram>> programs_;
};

// Compiles and links a program; 0 with the log in `error` when it fails.
GLuint CompileProgram(const std::string& vs, const std::string& fs, std::string* error);

}  // namespace d3dimpl
