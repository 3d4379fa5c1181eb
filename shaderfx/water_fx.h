// The water effect: the masked part of a slide drawn as a moving, bump-mapped water surface.
#pragma once

#include <vector>

#include "model/media_controls.h"
#include "model/value_types.h"
#include "shaderfx/fx_constructor.h"

// Resource ids of the water's effect and bump picture in the shared resource library.
inline constexpr int kWaterEffectId = 90;
inline constexpr int kWaterBumpId = 89;

// The values the water's effect receives at a draw, as Render sets them.
struct WaterShaderParams {
  float bampTrans[4];
  float p1[3];
  float p2[3];
  float time;
  float direction1[2];
  float direction2[2];
  float shadows;
  float vhalf[3];
  float color[3];
};

class QM_WaterFX : public QM_FX_Constructor {
 public:
  static constexpr int kVersion = 1;

  QM_WaterFX();
  // The settings copied (scaled views recomputed), the effect shared; the bump texture is
  // acquired again by InitDevice and the direction vector recomputed.
  QM_WaterFX(const QM_WaterFX& other);
  ~QM_WaterFX() override;

  bool Save(QM_IOF_Virtual& ar) override;
  // The record after its class header (any version reads the same).
  bool Load(QM_IOF_Virtual& ar, int version);
  void InitDevice(IDirect3DTexture9* maskTexture) override;
  void Update(float t) override;
  void Render(QM_2D_Light* layer) override;
  QM_FX_Constructor* Clone() const override { return new QM_WaterFX(*this); }

  // directionVector := (cos a, sin a, 0, 0) of the angle in degrees.
  void OnDirectionChanged(unsigned int angle);
  // The shader values of the current state.
  WaterShaderParams ShaderParams() const;

  UINTSclaleTo<float> pFactor{20, 0.0001f, 0.0f};
  UINTSclaleTo<float> bumpScale{20, 0.001f, 0.0f};
  UINTSclaleTo<float> drift{20, 0.00025f, 0.0f};
  UINTSclaleTo<float> waveLength{20, 0.0005f, 0.001f};
  MediaParamT<unsigned int> direction{40};
  UINTSclaleTo<float> shadows{0, 0.01f, 0.0f};
  UINTSclaleTo<float> lightHeight{0, 0.1f, 0.0f};
  SmartCOLORREF color{0xFFFFFF};
  QM_ImageFileLink bumpMap;
  IDirect3DTexture9* bumpTexture = nullptr;
  float bumpTransform[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float directionVector[4] = {1.0f, 0.0f, 0.0f, 0.0f};

 private:
  void BindDirection();
  MediaControlList<QM_WaterFX> callbacks_;
};

class QM_DocResManager;

// For documents built in code (fixtures, the demo show): a new water effect whose painted mask
// is the picture given (PNG or JPEG bytes; its alpha is the mask), carried by the manager's
// document under the effect's key, so that the live object built from the read document finds
// it. The effect covers the rectangle of the picture size given.
QM_WaterFX* NewWaterWithMask(QM_DocResManager& manager, const vki_string& maskPath, std::vector<BYTE> maskBytes,
                             float pictureWidth, float pictureHeight);
