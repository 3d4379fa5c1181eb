// D3DX 9: maths, textures, effects and meshes.
#pragma once

#include "d3d9/d3d9.h"
#include "d3dx9/d3dx9math.h"
#include "d3dx9/d3dx9tex.h"
#if __has_include("d3dx9/d3dx9effect.h")
#include "d3dx9/d3dx9effect.h"
#endif
#if __has_include("d3dx9/d3dx9mesh.h")
#include "d3dx9/d3dx9mesh.h"
#endif
