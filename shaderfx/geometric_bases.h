// The bases of the full-screen effects that are oriented along a direction, placed around a
// centre, or bounded by two lines through a centre. None of them draws by itself.
#pragma once

#include "d3dx9/d3dx9math.h"
#include "model/media_controls.h"
#include "model/media_geometry.h"
#include "shaderfx/fx_constructor.h"

// (cos a, -sin a, 0, 0) for an angle a in degrees: the rotation turns by (360 - a), taken as a
// signed 32-bit difference, so 90 points up the picture and 450 equals 90.
D3DXVECTOR4 FxDirectionVector(unsigned int angleDegrees);

// The normalised equation a*x + b*y + c = 0, in picture-normalised coordinates, of the line
// through the centre (cx, cy) (picture pixels) along the vector v (its y pointing up), for a
// picture of w x h pixels. With normalise false the raw a, b, c are returned.
struct FxLine {
  float a = 0.0f;
  float b = 0.0f;
  float c = 0.0f;
};
FxLine FxLineThrough(float cx, float cy, const D3DXVECTOR4& v, float w, float h, bool normalise = true);

class QM_DirectionBased : public QM_FX_Constructor {
 public:
  QM_DirectionBased();
  // The angle and magnitude copied (views recomputed), a fresh callback, the vector recomputed.
  QM_DirectionBased(const QM_DirectionBased& other);
  ~QM_DirectionBased() override;

  // "QM_DirectionBased" version 1, magnitude, direction, then the base part.
  bool Save(QM_IOF_Virtual& ar) override;
  // The part after its class header: magnitude (notifying), direction (stored as it stands),
  // then the base part with its header.
  bool Load(QM_IOF_Virtual& ar, int version);
  void OnDirectionChanged();

  UINTSclaleTo<float> magnitude{0, 1.0f, 0.0f};
  MediaParamT<unsigned int> direction{0};
  D3DXVECTOR4 directionVector{1.0f, 0.0f, 0.0f, 0.0f};

 private:
  void BindCallbacks();
  MediaControlList<QM_DirectionBased> callbacks_;
};

class QM_CentralBased : public QM_FX_Constructor {
 public:
  QM_CentralBased() = default;
  QM_CentralBased(const QM_CentralBased& other);
  ~QM_CentralBased() override;

  // "QM_CentralBased" version 1, the centre, then the base part.
  bool Save(QM_IOF_Virtual& ar) override;
  // The part after its class header: the centre, then the base part with its header.
  bool Load(QM_IOF_Virtual& ar, int version);
  void InitDevice(IDirect3DTexture9* maskTexture) override;

  // "Center": the centre over the picture size of the current render context (the layer's
  // picture where the context has none yet); 0 along a side without a size, where the
  // quotient would be infinite.
  void CentreParam(QM_2D_Light* layer, float out[2]) const;

  // A centre never read from a document is the picture's origin.
  MediaParamT<D3DXVECTOR3> centre{D3DXVECTOR3(0.0f, 0.0f, 0.0f)};

 protected:
  // The centre and the base part (header included), as both centred records hold them.
  bool LoadCentreAndBase(QM_IOF_Virtual& ar);
  bool SaveCentreAndBase(QM_IOF_Virtual& ar);
};

class QM_LineBased : public QM_CentralBased {
 public:
  QM_LineBased() = default;
  QM_LineBased(const QM_LineBased& other);
  ~QM_LineBased() override;

  // "QM_LineBased" version 1, the line angle, the centre (no header of its own), the base part.
  bool Save(QM_IOF_Virtual& ar) override;
  // Reads its own class header first, then the angle, the centre and the base part.
  bool Load(QM_IOF_Virtual& ar);
  void InitDevice(IDirect3DTexture9* maskTexture) override;

  // Both lines, each normalised, from the centre and the line direction over the picture of
  // the current render context; nothing changes while the picture has no size.
  void UpdateLines();
  // lineN as UpdateLines; lineT scaled by the factor that normalised lineN instead.
  void UpdatePerspectiveLines();
  // The common parameters, then "Center", "Ln", "Lt", "t" and "n". False when nothing can draw.
  bool SetLineParams(QM_2D_Light* layer);

  MediaDirection lineDirection{0};
  FxLine lineN;
  FxLine lineT;
};
