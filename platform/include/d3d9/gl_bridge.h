// What the D3DX effect layer needs from the GL device behind IDirect3DDevice9: its context, the
// fixed-function vertex stage to link with a pass's fragment shader, a hook that replaces the
// fixed-function program of a draw, state snapshots and GL names. Every call taking a device or
// a texture answers false, 0 or null for objects that are not this layer's.
#pragma once

#include <epoxy/gl.h>

#include <memory>
#include <string>

#include "d3d9/d3d9.h"

// Present when this header has the shape below (the effect layer tests for it).
#define ORVALIS_D3D_GL_BRIDGE 1

namespace platform::d3d {

// Makes the device's GL context current (for compiling and uploading).
bool MakeCurrent(IDirect3DDevice9* device);

// Compiles and links GLSL 3.30 sources; 0 with the log in `log` on failure. Vertex attributes
// are at locations 0..7: aPos, aNormal, aDiffuse, aSpecular, aTex0..aTex3.
GLuint CompileProgram(const std::string& vs, const std::string& fs, std::string* log);

// The fixed-function vertex stage for the device's current state and a vertex format. Its
// outputs are vec4 vDiffuse, vSpecular, vTex0..vTex3.
std::string FixedVertexStageSource(IDirect3DDevice9* device, DWORD fvf);
// Uploads the uniforms of that stage (transforms, viewport, texture matrices, lighting) into a
// program linked from it; the program must be in use.
void UploadFixedVertexUniforms(IDirect3DDevice9* device, GLuint program, DWORD fvf);

// While a hook is set, every draw binds targets, render states, vertex arrays and the device's
// stage textures, then calls BeforeDraw instead of binding the fixed-function program; the hook
// binds its own program, uniforms and textures (units 8 and up leave the stages alone). False
// skips the draw.
struct DrawHook {
  virtual ~DrawHook() = default;
  virtual bool BeforeDraw(DWORD fvf) = 0;
};
void SetDrawHook(IDirect3DDevice9* device, DrawHook* hook);

// A snapshot of the render, stage and sampler states, transforms, material, lights, viewport,
// vertex format and the textures of stages 0..7.
std::shared_ptr<void> SaveState(IDirect3DDevice9* device);
void RestoreState(IDirect3DDevice9* device, const std::shared_ptr<void>& state);

// The GL texture of a texture (uploaded if its CPU copy changed); 0 if none.
GLuint GlTextureOf(IDirect3DBaseTexture9* texture);
// The size of render target 0.
void GetTargetSize(IDirect3DDevice9* device, UINT* width, UINT* height);

}  // namespace platform::d3d
