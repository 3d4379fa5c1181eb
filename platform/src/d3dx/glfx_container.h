// GLFX1: the text effect container our effect framework reads in place of compiled effects.
//
// The bytes are UTF-8/ASCII text, read line by line (LF or CRLF). The first line is exactly
// "GLFX1". Outside shader blocks, empty lines and lines whose first non-blank characters are
// '#' or "//" are ignored, and every other line is a keyword followed by blank-separated words:
//
//   param <type> <name> [<value>...]
//       A parameter found by name through the effect. Types: float, float2, float3, float4,
//       float4x4, texture. Values (numbers) are optional; when given there must be exactly
//       1, 2, 3, 4 or 16 of them for the type. Unset values are 0 (a float4x4 is the identity).
//       A texture parameter may be followed by sampler states as key=value words:
//         filter=<f> (min and mag), minfilter=<f>, magfilter=<f>, mipfilter=<f>
//             with f one of none, point, linear;
//         address=<a> (u and v), addressu=<a>, addressv=<a>
//             with a one of wrap, mirror, clamp, border.
//       Unnamed sampler states keep the device defaults (point, point, none, wrap).
//   common
//       GLSL lines up to a line "end", inserted into every shader of the effect before its
//       own code (helper functions, constants).
//   technique <name>
//       Starts a technique. Techniques keep their file order; the first is selected initially.
//   pass <name>
//       Starts a pass of the current technique (a technique needs at least one).
//   state <name> <value>
//       A render state the pass sets (the effect restores all device state at End):
//         blend on|off, srcblend <b>, destblend <b> with b one of zero, one, srccolor,
//         invsrccolor, srcalpha, invsrcalpha, destalpha, invdestalpha, destcolor,
//         invdestcolor; blendop add|subtract|revsubtract|min|max; cull none|cw|ccw;
//         zenable on|off; zwrite on|off.
//   vertex / fragment
//       The pass's GLSL 330 vertex or fragment shader, up to a line "end". Every pass needs a
//       fragment shader; a pass without a vertex shader uses the fixed-function vertex stage
//       with the device transforms, whose outputs are vDiffuse, vSpecular and vTex0..vTex3
//       (vec4; a pair of texture coordinates is in .xy).
//
// The framework writes "#version 330 core" and declarations in front of each shader: a
// uniform per parameter (float..float4 as float/vec2/vec3/vec4, float4x4 as mat4 holding the
// row-vector matrix so that `M * v` applies it, texture as sampler2D plus `bool has_<name>`,
// true when the effect holds a texture for it; without one the sampler reads the device's
// stage-0 texture, or transparent black when there is none),
// the device transforms fx_World, fx_View, fx_Projection, fx_WorldViewProj (mat4, same
// convention) and fx_TargetSize (vec2, the viewport in pixels), then the common block. A vertex
// shader reads the vertex through fx_Position (vec4), fx_Normal (vec3), fx_Diffuse (vec4),
// fx_Tex0, fx_Tex1 (vec2), writes gl_Position in Direct3D clip space (the framework maps it to
// GL's) and any of vDiffuse, vSpecular, vTex0..vTex3 (vec4; unwritten ones are white, black and
// zero); a fragment shader reads those and writes fx_FragColor (vec4). Compiler messages
// carry the container's line numbers.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "win32/windef.h"

namespace platform::fx {

enum class ParamType { Float, Float2, Float3, Float4, Float4x4, Texture };

// Number of floats a parameter of the type holds (0 for textures).
std::size_t FloatCount(ParamType t);

// Sampler states with Direct3D's numeric values (D3DTEXF_*, D3DTADDRESS_*), starting at the
// device defaults.
struct SamplerDesc {
  DWORD minFilter = 1;  // D3DTEXF_POINT
  DWORD magFilter = 1;
  DWORD mipFilter = 0;  // D3DTEXF_NONE
  DWORD addressU = 1;   // D3DTADDRESS_WRAP
  DWORD addressV = 1;
};

struct ParamDesc {
  std::string name;
  ParamType type = ParamType::Float;
  std::vector<float> initial;  // FloatCount(type) values
  SamplerDesc sampler;
};

// One render state of a pass: a Direct3D render-state id (D3DRS_*) and its value.
struct StateDesc {
  DWORD state = 0;
  DWORD value = 0;
};

struct PassDesc {
  std::string name;
  std::vector<StateDesc> states;  // in file order
  bool hasVertexShader = false;
  std::string vertexSource;    // the author's code only
  int vertexLine = 0;          // file line of the first code line
  std::string fragmentSource;
  int fragmentLine = 0;
};

struct TechniqueDesc {
  std::string name;
  std::vector<PassDesc> passes;
};

struct EffectDesc {
  std::vector<ParamDesc> params;
  std::vector<TechniqueDesc> techniques;
  std::string common;
  int commonLine = 0;

  const ParamDesc* FindParam(const std::string& name) const;
  int FindTechnique(const std::string& name) const;  // -1 when absent
};

// Limits on what a container may hold; larger inputs are refused.
inline constexpr std::size_t kMaxContainerBytes = 4u * 1024u * 1024u;
inline constexpr std::size_t kMaxParams = 256;
inline constexpr std::size_t kMaxTechniques = 256;
inline constexpr std::size_t kMaxPassesPerTechnique = 16;
inline constexpr std::size_t kMaxStatesPerPass = 32;

// Parses container bytes. On failure returns nullopt and sets `error` to one line naming the
// line number and the fault.
std::optional<EffectDesc> ParseContainer(std::span<const BYTE> bytes, std::string& error);

// Render-state ids and values the container uses (Direct3D's numbers).
namespace rs {
inline constexpr DWORD ZENABLE = 7;
inline constexpr DWORD ZWRITEENABLE = 14;
inline constexpr DWORD SRCBLEND = 19;
inline constexpr DWORD DESTBLEND = 20;
inline constexpr DWORD CULLMODE = 22;
inline constexpr DWORD ALPHABLENDENABLE = 27;
inline constexpr DWORD BLENDOP = 171;
}  // namespace rs

}  // namespace platform::fx
