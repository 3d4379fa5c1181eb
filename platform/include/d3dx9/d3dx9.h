// D3DX 9: maths and textures.
#pragma once

#include "d3d9/d3d9.h"
#include "d3dx9/d3dx9math.h"
#include "d3dx9/d3dx9tex.h"
