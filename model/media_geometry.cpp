/*
 * Places the corners of a quad around a centre and turns angles in degrees into vectors by
 * rotating about Z. A direction recomputes its two vectors through a callback control on its own
 * value, and directly after construction and assignment. A sector draws random directions up to
 * its spread on either side of the angle.
 */
#include "model/media_geometry.h"

#include "crt/msrand.h"

namespace {

constexpr float kPi = 3.1415927f;

// Degrees to radians as the settings convert them: angle * pi / 180, in single precision.
float Radians(float degrees) { return degrees * kPi / 180.0f; }

}  // namespace

// ---- MediaQuad ----

void MediaQuad::SetCentered(const D3DXVECTOR3* centre, float width, float height) {
  // Left corners come first, lower y before higher: centre (0, 0), width 4 and height 2 give (-2,
  // -1), (-2, 1), (2, -1), (2, 1). The values are stored without notifying controls.
  const float hw = width / 2.0f;
  const float hh = height / 2.0f;
  corner0.value = D3DXVECTOR3(centre->x - hw, centre->y - hh, centre->z);
  corner1.value = D3DXVECTOR3(centre->x - hw, centre->y + hh, centre->z);
  corner2.value = D3DXVECTOR3(centre->x + hw, centre->y - hh, centre->z);
  corner3.value = D3DXVECTOR3(centre->x + hw, centre->y + hh, centre->z);
}

MediaParamTB<D3DXVECTOR3>& MediaQuad::Corner(int i) {
  // Any index other than 0, 1 or 2 gives corner3.
  switch (i) {
    case 0: return corner0;
    case 1: return corner1;
    case 2: return corner2;
    default: return corner3;
  }
}

const MediaParamTB<D3DXVECTOR3>& MediaQuad::Corner(int i) const {
  return const_cast<MediaQuad*>(this)->Corner(i);
}

// ---- MediaDirection ----

MediaDirection::MediaDirection(unsigned int angle)
    : MediaParamT<unsigned int>(angle), updater(&MediaDirection::UpdateVectors, this, this) {
  UpdateVectors();
}

MediaDirection::MediaDirection(const MediaDirection& other)
    : MediaParamT<unsigned int>(other), updater(&MediaDirection::UpdateVectors, this, this) {
  // The updater is bound to this copy, not to the source, and attaching it does not run the
  // callback.
  UpdateVectors();
}

MediaDirection& MediaDirection::operator=(const MediaDirection& other) {
  if (this != &other) {
    MediaParamT<unsigned int>::operator=(other);
    UpdateVectors();
  }
  return *this;
}

void MediaDirection::UpdateVectors() {
  D3DXMATRIX rotation;
  D3DXMatrixRotationZ(&rotation, Radians(static_cast<float>(value)));
  // At 90 degrees direction is (0, 1) and normal is (-1, 0).
  const D3DXVECTOR4 unitX(1.0f, 0.0f, 0.0f, 0.0f);
  const D3DXVECTOR4 unitY(0.0f, 1.0f, 0.0f, 0.0f);
  D3DXVec4Transform(&direction, &unitX, &rotation);
  D3DXVec4Transform(&normal, &unitY, &rotation);
}

// ---- MediaSector ----

MediaSector::MediaSector(unsigned int angle, unsigned int spreadDegrees)
    : MediaDirection(angle), spread(spreadDegrees) {}

D3DXVECTOR3* MediaSector::RandomDirection(D3DXVECTOR3* out) const {
  const float s = static_cast<float>(spread.value);
  const float r = static_cast<float>(crt::rand()) / 32767.0f;
  // With angle 90 and spread 30, r = 0 gives 60, 0.5 gives 90 and 1 gives 120.
  const float a = static_cast<float>(value) + (r * (2.0f * s) - s);
  D3DXMATRIX rotation;
  // Turning by 360 - a mirrors y: a = 90 gives (0, -1, 0).
  D3DXMatrixRotationZ(&rotation, Radians(360.0f - a));
  const D3DXVECTOR3 unitX(1.0f, 0.0f, 0.0f);
  return D3DXVec3TransformCoord(out, &unitX, &rotation);
}
