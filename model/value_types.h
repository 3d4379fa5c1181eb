// Composite setting types built from parameters: colours, rectangle, font, oscillation and
// duration range. Each keeps its derived members (alpha byte, colour floats) up to date from
// its parameters; copies carry values only and recompute what is derived.
//
// Their saved forms are read and written by the document stream through the public members:
// every reader stores values directly into `value` (no notification) unless its record says
// otherwise.
#pragma once

#include "crt/wstr.h"
#include "model/media_param_t.h"
#include "model/scaled_param.h"
#include "win32/windef.h"

// The colour parameter: a COLORREF (0x00BBGGRR).
class SmartCOLORREF : public MediaParamT<COLORREF> {
 public:
  explicit SmartCOLORREF(COLORREF colour = 0xFFFFFF) : MediaParamT<COLORREF>(colour) {}
  SmartCOLORREF(const SmartCOLORREF&) = default;
  SmartCOLORREF& operator=(const SmartCOLORREF&) = default;
};

// A colour with a transparency percentage, whose byte view is the alpha: 255 at 0 %, 0 at
// 100 %. A transparency above 100 gives alpha 0.
class SmartColorAlpha : public SmartCOLORREF {
 public:
  explicit SmartColorAlpha(COLORREF colour = 0xFFFFFF) : SmartCOLORREF(colour), transparency(0, -2.55f, 255.0f) {}
  SmartColorAlpha(const SmartColorAlpha&) = default;
  SmartColorAlpha& operator=(const SmartColorAlpha&) = default;

  BYTE Alpha() const { return transparency.scaled; }

  UINTSclaleTo<unsigned char> transparency;
};

// A colour given by hue (degrees), saturation and brightness (percent), with its red, green,
// blue and alpha floats. The object observes its three parameters: every notifying change of
// one of them recomputes the floats.
class SmartColorHSB : public MediaControl {
 public:
  // All three 0; attached to each parameter without a first computation.
  SmartColorHSB();
  // Takes the other's three values through Set.
  SmartColorHSB(const SmartColorHSB& other);
  SmartColorHSB& operator=(const SmartColorHSB& other);
  ~SmartColorHSB() override;

  // Assigns the three values as parameter assignments (each refreshes its own undo control,
  // nobody else is told), then recomputes the colour.
  void Set(unsigned int h, unsigned int s, unsigned int b);
  // The HSB to RGB conversion into red, green, blue and alpha.
  void Recompute();

  void OnParamChanged(MediaControl* source) override;

  MediaParamT<unsigned int> hue;
  MediaParamT<unsigned int> saturation;
  MediaParamT<unsigned int> brightness;
  float red = 0.0f;
  float green = 0.0f;
  float blue = 0.0f;
  float alpha = 0.0f;
};

// Maps a point in render-target pixels into view coordinates for MediaRectangle::Contains.
// Returns false when there is no current render context. Installed by the presentation layer,
// which owns the render context and its matrices.
using RectPointMapper = bool (*)(float x, float y, float* viewX, float* viewY);
void SetRectPointMapper(RectPointMapper mapper);
RectPointMapper GetRectPointMapper();

// A rectangle (sides inclusive) and an offset in pixels that the owners read themselves.
class MediaRectangle : public MediaParam {
 public:
  MediaRectangle() = default;
  MediaRectangle(const MediaRectangle&) = default;
  MediaRectangle& operator=(const MediaRectangle&) = default;

  // Whether the point, in render-target pixels, lies inside the rectangle once mapped into
  // view coordinates through the current render context. False without a render context.
  bool Contains(float x, float y) const;
  // The comparison alone, for a point already in view coordinates.
  bool ContainsViewPoint(float x, float y) const;

  MediaParamT<int> xMin{0};
  MediaParamT<int> xMax{0};
  MediaParamT<int> yMin{0};
  MediaParamT<int> yMax{0};
  MediaParamTB<int> offsetX{0};
  MediaParamTB<int> offsetY{0};
};

// Font description of text objects: size, weight, a third int kept as it is, face name.
struct FontData {
  int size = 32;
  int weight = 700;
  int extra = 0;
  vki_string face = u"Arial";

  friend bool operator==(const FontData& a, const FontData& b) {
    return a.size == b.size && a.weight == b.weight && a.extra == b.extra && a.face == b.face;
  }
};

using FontMediaParam = MediaParamT<FontData>;

// An oscillation: mode, frequency (view = value * 0.1) and amplitude (view = value * 0.005).
class OscillationSetting {
 public:
  OscillationSetting() = default;
  OscillationSetting(const OscillationSetting&) = default;
  OscillationSetting& operator=(const OscillationSetting&) = default;

  MediaParamT<int> mode{0};
  UINTSclaleTo<float> frequency{50, 0.1f, 0.0f};
  UINTSclaleTo<float> amplitude{100, 0.005f, 0.0f};
};

// A minimum and a maximum in hundredths of a second from which a random duration is drawn.
class DurationRange {
 public:
  DurationRange() = default;
  DurationRange(unsigned int min, unsigned int max) : minimum(min), maximum(max) {}
  DurationRange(const DurationRange&) = default;
  DurationRange& operator=(const DurationRange&) = default;

  // A duration in seconds: minimum + rand() % (maximum - minimum + 1) hundredths when the
  // maximum lies above the minimum, else the minimum. One draw, and only in the first case.
  float Draw() const;

  MediaParamT<unsigned int> minimum{0};
  MediaParamT<unsigned int> maximum{0};
};
