// The move and waterfall effects: the masked part of a slide shifted along a direction, and
// falling water drawn over the effect's own rectangle.
#pragma once

#include <array>
#include <vector>

#include "model/file_link.h"
#include "model/value_types.h"
#include "shaderfx/geometric_bases.h"

// Resource id of the move effect in the shared resource library.
inline constexpr int kMoveEffectId = 91;
// Resource id of our waterfall effect (documents supply their own link).
inline constexpr int kWaterfallEffectId = 240;
// Colour waves a waterfall keeps at most: the count comes from the document and drives one
// draw per wave every frame.
inline constexpr unsigned int kMaxWaterfallWaves = 256;

class QM_MoveFX : public QM_DirectionBased {
 public:
  static constexpr int kVersion = 3;

  QM_MoveFX();
  QM_MoveFX(const QM_MoveFX& other) = default;
  ~QM_MoveFX() override = default;

  bool Save(QM_IOF_Virtual& ar) override;
  // The record after its class header; always true (a short record throws).
  bool Load(QM_IOF_Virtual& ar, int version);
  void Update(float t) override;
  void Render(QM_2D_Light* layer) override;
  QM_FX_Constructor* Clone() const override { return new QM_MoveFX(*this); }

  // The signed shift before the timeline weight, of the current clock.
  float Swing() const;

  MediaParamT<int> mode{0};
  UINTSclaleTo<float> backAmplitude{0, 0.0002f, 0.0f};
  float shift[2] = {0.0f, 0.0f};
};

class QM_WaterfallFX : public QM_DirectionBased {
 public:
  static constexpr int kVersion = 1;

  QM_WaterfallFX();
  QM_WaterfallFX(const QM_WaterfallFX& other);
  ~QM_WaterfallFX() override;

  bool Save(QM_IOF_Virtual& ar) override;
  bool Load(QM_IOF_Virtual& ar, int version);
  void InitDevice(IDirect3DTexture9* maskTexture) override;
  void Update(float t) override;
  void Render(QM_2D_Light* layer) override;
  QM_FX_Constructor* Clone() const override { return new QM_WaterfallFX(*this); }
  void DrawNoise(QM_2D_Light* layer);
  void DrawColorWaves(QM_2D_Light* layer);
  // The number of waves InitDevice keeps for the stored count.
  std::size_t WaveSlots() const;

  UINTSclaleTo<float> waveOpacity{0, -0.01f, 1.0f};
  MediaParamT<unsigned int> waveCount{0};
  UINTSclaleTo<float> noiseAmplitude{0, 0.0001f, 0.0f};
  UINTSclaleTo<float> spare{0, 1.0f, 0.0f};
  UINTSclaleTo<float> threshold{0, -0.001f, 1.0f};
  QM_ImageFileLink noiseMap;
  SmartCOLORREF baseColor{0};
  MediaParamT<int> drawMode{0};
  std::vector<std::array<float, 3>> waves;
  IDirect3DTexture9* noiseTexture = nullptr;
  float noiseShift[2] = {0.0f, 0.0f};
};
