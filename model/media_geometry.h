// Geometric settings built from parameters: a quadrilateral of four corners, a direction given
// by an angle (with its direction and normal vectors kept up to date), and a sector (a
// direction with a spread) that draws random directions.
#pragma once

#include "d3dx9/d3dx9math.h"
#include "model/media_controls.h"
#include "model/media_param_t.h"

// Four corners, in the order corner 0 to corner 3; no undo history of their own.
class MediaQuad : public MediaParam {
 public:
  MediaQuad() = default;
  // Copies the four vectors; the copy has fresh control lists.
  MediaQuad(const MediaQuad&) = default;
  MediaQuad& operator=(const MediaQuad&) = default;

  // The corners become (c.x - w/2, c.y - h/2), (c.x - w/2, c.y + h/2), (c.x + w/2, c.y - h/2)
  // and (c.x + w/2, c.y + h/2), all at z = c.z, stored without notification.
  void SetCentered(const D3DXVECTOR3* centre, float width, float height);

  MediaParamTB<D3DXVECTOR3>& Corner(int i);
  const MediaParamTB<D3DXVECTOR3>& Corner(int i) const;

  MediaParamTB<D3DXVECTOR3> corner0;
  MediaParamTB<D3DXVECTOR3> corner1;
  MediaParamTB<D3DXVECTOR3> corner2;
  MediaParamTB<D3DXVECTOR3> corner3;
};

// An angle in degrees (the value) with (1, 0, 0, 0) and (0, 1, 0, 0) rotated about Z by it.
// The vectors follow every notifying change of the angle.
class MediaDirection : public MediaParamT<unsigned int> {
 public:
  explicit MediaDirection(unsigned int angle = 0);
  // The angle is copied; the copy has its own updater and computes its vectors.
  MediaDirection(const MediaDirection& other);
  // Assignment from another direction: the angle is copied, the own undo control follows it and
  // the vectors are recomputed; no other control is told.
  MediaDirection& operator=(const MediaDirection& other);

  // Recomputes direction and normal from the angle.
  void UpdateVectors();

  D3DXVECTOR4 direction{1.0f, 0.0f, 0.0f, 0.0f};
  D3DXVECTOR4 normal{0.0f, 1.0f, 0.0f, 0.0f};
  SmartCalbackCtrl<MediaDirection> updater;
};

// A direction with a spread in degrees.
class MediaSector : public MediaDirection {
 public:
  explicit MediaSector(unsigned int angle = 0, unsigned int spreadDegrees = 0);
  MediaSector(const MediaSector&) = default;
  MediaSector& operator=(const MediaSector&) = default;

  // A random direction within the sector, one draw of crt::rand(): a = angle + r*2s - s with
  // r = rand()/32767, then (1, 0, 0) rotated about Z by (360 - a) degrees. The rotation turns
  // the other way round from the direction vector: the results mirror it about the x axis.
  D3DXVECTOR3* RandomDirection(D3DXVECTOR3* out) const;

  MediaParamT<unsigned int> spread;
};
