// Full-screen effects that move or light the masked part of a slide: waves along a
// direction, a pulsing light, a light colour blended in one of five ways, and the underwater
// distortion of the underwater picture layer.
#pragma once

#include "d3dx9/d3dx9math.h"
#include "model/media_controls.h"
#include "model/value_types.h"
#include "shaderfx/fx_constructor.h"

inline constexpr int kLightEffectId = 76;
inline constexpr int kWavesEffectId = 77;
inline constexpr int kUnderwaterEffectId = 88;
inline constexpr int kLightIIEffectId = 190;

// The light pulse of local time L by mode, in 0..1. Light: below 2 a sine pulse (1 blinks);
// 2 and above noise. Light II: 1 sine, 2 blink, 3 noise, other values constant 1.
float LightPulse(int flickerMode, float localTime);
float LightIIPulse(int flickerMode, float localTime);

// The technique of a Light II blend mode; null for a mode outside 0..4.
const char* LightIITechnique(int blendMode);

class QM_WavesFX : public QM_FX_Constructor {
 public:
  QM_WavesFX();
  QM_WavesFX(const QM_WavesFX& other);
  ~QM_WavesFX() override;

  bool Save(QM_IOF_Virtual& ar) override;
  bool Load(QM_IOF_Virtual& ar, int version);
  void Render(QM_2D_Light* layer) override;
  QM_FX_Constructor* Clone() const override { return new QM_WavesFX(*this); }
  void OnDirectionChanged();

  UINTSclaleTo<float> waveAmplitude{50, 0.00025f, 0.0f};
  UINTSclaleTo<float> waveLength{50, 0.0005f, 0.001f};
  MediaParamT<unsigned int> direction{0};
  MediaParamT<int> normalAlongDirection{0};
  D3DXVECTOR4 directionVector{1.0f, 0.0f, 0.0f, 0.0f};
  D3DXVECTOR4 normalVector{0.0f, 1.0f, 0.0f, 0.0f};

 private:
  void BindCallbacks();
  MediaControlList<QM_WavesFX> callbacks_;
};

class QM_LightFX : public QM_FX_Constructor {
 public:
  QM_LightFX();
  QM_LightFX(const QM_LightFX& other);
  ~QM_LightFX() override;

  bool Save(QM_IOF_Virtual& ar) override;
  bool Load(QM_IOF_Virtual& ar, int version);
  void Render(QM_2D_Light* layer) override;
  QM_FX_Constructor* Clone() const override { return new QM_LightFX(*this); }

  UINTSclaleTo<float> multiplier{40, 0.01f, 0.0f};
  MediaParamT<int> flickerMode{0};
};

class QM_LightFX_II : public QM_FX_Constructor {
 public:
  static constexpr int kVersion = 2;

  QM_LightFX_II();
  QM_LightFX_II(const QM_LightFX_II& other);
  ~QM_LightFX_II() override;

  bool Save(QM_IOF_Virtual& ar) override;
  // Version 1 records take the shared library's light effect, and their mode 3 is read as 4.
  bool Load(QM_IOF_Virtual& ar, int version);
  void InitDevice(IDirect3DTexture9* maskTexture) override;
  void Render(QM_2D_Light* layer) override;
  int NeedsSceneTexture() override { return blendMode.value > 0 ? 1 : 0; }
  QM_FX_Constructor* Clone() const override { return new QM_LightFX_II(*this); }

  // "BlendColor" at the local time and timeline value g.
  void BlendColor(float g, float out[4]) const;

  UINTSclaleTo<float> opacity{0, 0.01f, 0.0f};
  MediaParamT<int> flickerMode{0};
  MediaParamT<int> blendMode{0};
  SmartCOLORREF blendColor{0};
};

class QM_UnderwaterFX : public QM_FX_Constructor {
 public:
  QM_UnderwaterFX();
  QM_UnderwaterFX(const QM_UnderwaterFX& other);
  ~QM_UnderwaterFX() override;

  bool Save(QM_IOF_Virtual& ar) override;
  bool Load(QM_IOF_Virtual& ar, int version);
  void Render(QM_2D_Light* layer) override;
  QM_FX_Constructor* Clone() const override { return new QM_UnderwaterFX(*this); }

  UINTSclaleTo<float> waveAmplitude{50, 0.000125f, 0.0f};
  UINTSclaleTo<float> waveLength{50, 0.002f, 0.001f};
};
