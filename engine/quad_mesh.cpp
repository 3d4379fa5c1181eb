#include "engine/quad_mesh.h"

void PCTQuad::Set(float left, float top, float right, float bottom, float z, D3DCOLOR colour) {
  v[0] = {left, bottom, z, colour, 0.0f, 1.0f};
  v[1] = {left, top, z, colour, 0.0f, 0.0f};
  v[2] = {right, bottom, z, colour, 1.0f, 1.0f};
  v[3] = {right, top, z, colour, 1.0f, 0.0f};
}

// The vertex type every quad mesh of the engine uses.
template class QM_SimpleMesh<DX_V::PCT>;
template class QM_IndexedMesh<DX_V::PCT>;
template class QM_SpriteArrayT<DX_V::PCT>;
