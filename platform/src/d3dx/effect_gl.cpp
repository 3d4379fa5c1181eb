// The GL side of effects: each pass's programs, built from the container's GLSL with our
// declarations in front, bound by the device's draw hook during the pass.
#include "platform/src/d3dx/effect.h"

#if __has_include("d3d9/gl_bridge.h")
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

#endif
