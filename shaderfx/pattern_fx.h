// Full-screen effects that paint image content into the masked part of a slide: a pattern
// image (still, animated or a list of images) mixed in, and the slide's background copied
// with a shift.
#pragma once

#include "model/file_link.h"
#include "model/media_param_t.h"
#include "model/resource_records.h"
#include "model/scaled_param.h"
#include "model/value_types.h"
#include "shaderfx/fx_constructor.h"

inline constexpr int kBackgroundCopyEffectId = 75;
inline constexpr int kPatternBrushEffectId = 78;

// The values the pattern's effect receives, from the pattern size (w x h) and the picture size.
struct PatternShaderParams {
  float scale[2];
  float offset[2];
  float coordTransf[4];
};

class QM_PatternBrush : public QM_FX_Constructor {
 public:
  QM_PatternBrush();
  // Settings copied (views recomputed), the frames shared with raised references.
  QM_PatternBrush(const QM_PatternBrush& other);
  ~QM_PatternBrush() override;

  bool Save(QM_IOF_Virtual& ar) override;
  bool Load(QM_IOF_Virtual& ar, int version);
  void InitDevice(IDirect3DTexture9* maskTexture) override;
  void Update(float t) override;
  void Render(QM_2D_Light* layer) override;
  QM_FX_Constructor* Clone() const override { return new QM_PatternBrush(*this); }

  // The pattern's texture set from the current resource manager (an image list for a library
  // link), frame 0.
  void LoadPatternFrames();
  // The shader values for a picture of pw x ph; false when the pattern has no drawable size.
  bool ShaderParams(float pw, float ph, PatternShaderParams& out) const;

  QM_ImageFileLink pattern;
  MediaParamT<int> flipY{0};
  MediaParamT<int> flipX{0};
  MediaParamT<unsigned int> patternAngle{0};
  UINTSclaleTo<float> patternScale{100, 0.01f, 0.0f};
  UINTSclaleTo<float> offsetX{0, -0.01f, 0.0f};
  UINTSclaleTo<float> offsetY{0, 0.01f, 0.0f};
  TextureSet frames;
  unsigned int frameIndex = 0;
  float frameStart = 0.0f;

 protected:
  bool SaveBrush(QM_IOF_Virtual& ar);
};

// The same effect stored under its own class name around the whole pattern brush record. Its
// copies are plain pattern brushes.
class QM_PatternBrushC : public QM_PatternBrush {
 public:
  bool Save(QM_IOF_Virtual& ar) override;
  // Reads the inner "QM_PatternBrush" header, then the pattern brush's record.
  bool Load(QM_IOF_Virtual& ar, int version);
};

class QM_BackgroundCopy : public QM_FX_Constructor {
 public:
  QM_BackgroundCopy();
  QM_BackgroundCopy(const QM_BackgroundCopy& other);
  ~QM_BackgroundCopy() override;

  bool Save(QM_IOF_Virtual& ar) override;
  bool Load(QM_IOF_Virtual& ar, int version);
  void Render(QM_2D_Light* layer) override;
  QM_FX_Constructor* Clone() const override { return new QM_BackgroundCopy(*this); }

  // The picture-normalised shift for a picture of pw x ph.
  void Offset(float pw, float ph, float out[2]) const;

  MediaRectangle copyArea;
  MediaParamT<int> wholeShiftY{0};
  MediaParamT<int> wholeShiftX{0};
};
