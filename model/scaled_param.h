// Unsigned parameters with a derived view: scaled = (float)value * scale + offset, computed in
// single precision, kept up to date by the parameter observing itself.
#pragma once

#include "model/media_controls.h"
#include "model/media_param_t.h"

namespace scaled_detail {
// The view of a scaled value in the view's type. The float view is the single-precision result;
// the byte view truncates toward zero and keeps the result within 0..255 (a percentage outside
// its range saturates instead of wrapping; NaN gives 0).
template <class T>
T ToView(float v);
template <>
inline float ToView<float>(float v) { return v; }
template <>
unsigned char ToView<unsigned char>(float v);
}  // namespace scaled_detail

// A MediaParamT<unsigned int> that is at the same time a control bound to itself. The control
// base comes second so that it leaves the parameter while the parameter part still lives.
template <class T>
class UINTSclaleTo : public MediaParamT<unsigned int>, public MediaControlT<MediaParamT<unsigned int>> {
 public:
  using ParamPart = MediaParamT<unsigned int>;
  using ControlPart = MediaControlT<MediaParamT<unsigned int>>;

  // Value v, scale 1 and offset 0; the view is computed at once.
  explicit UINTSclaleTo(unsigned int v = 0) : ParamPart(v) { SetParam(this); }
  // Value v with the given scale and offset; the view is computed from them.
  UINTSclaleTo(unsigned int v, float scaleFactor, float addedOffset) : ParamPart(v) {
    SetParam(this);
    SetScale(scaleFactor, addedOffset);
  }
  // Copies value, scale and offset; the view is recomputed through a notification.
  UINTSclaleTo(const UINTSclaleTo& other) : ParamPart(other), ControlPart() {
    scale = other.scale;
    offset = other.offset;
    SetParam(this);
    Notify(nullptr);
  }
  // Assignment from another parameter: value, scale and offset are copied (the own undo control
  // follows the value) and the view is recomputed from them, so it always matches the value;
  // nobody else is told.
  UINTSclaleTo& operator=(const UINTSclaleTo& other) {
    if (this != &other) {
      ParamPart::operator=(other);
      scale = other.scale;
      offset = other.offset;
      Recompute();
    }
    return *this;
  }

  // Leaves its own list while both parts are whole, so neither base destructor reaches into
  // the other.
  ~UINTSclaleTo() override {
    ControlPart::Detach();
    ParamPart::RemoveControl(static_cast<ControlPart*>(this));
  }

  // Changes scale and offset and recomputes the view.
  void SetScale(float scaleFactor, float addedOffset) {
    scale = scaleFactor;
    offset = addedOffset;
    Recompute();
  }
  void Recompute() {
    const float product = static_cast<float>(value) * scale;
    const float sum = product + offset;
    scaled = scaled_detail::ToView<T>(sum);
  }

  void OnParamChanged(MediaControl*) override { Recompute(); }

  T scaled{};
  float scale = 1.0f;
  float offset = 0.0f;

 protected:
  // The subclass defaults: store scale and offset, recompute; then, when the default value
  // differs from the current one, store it and notify.
  void InitScaled(float scaleFactor, float addedOffset, unsigned int defaultValue) {
    SetScale(scaleFactor, addedOffset);
    if (value != defaultValue) {
      value = defaultValue;
      Notify(nullptr);
    }
  }
};

extern template class UINTSclaleTo<float>;
extern template class UINTSclaleTo<unsigned char>;

// A float view set up by its owner (scale 1, offset 0).
template <class U>
class MediaFloat;

template <>
class MediaFloat<unsigned int> : public UINTSclaleTo<float> {
 public:
  explicit MediaFloat(unsigned int v = 0) : UINTSclaleTo<float>(v) {}
  MediaFloat(unsigned int v, float scaleFactor, float addedOffset) : UINTSclaleTo<float>(v, scaleFactor, addedOffset) {}
  MediaFloat(const MediaFloat&) = default;
  MediaFloat& operator=(const MediaFloat&) = default;
};

// A time span: the value in hundredths of a second, the view in seconds.
class TimeParam : public UINTSclaleTo<float> {
 public:
  TimeParam() { InitScaled(0.01f, 0.0f, 0); }
  explicit TimeParam(unsigned int hundredths) { InitScaled(0.01f, 0.0f, hundredths); }
  TimeParam(const TimeParam&) = default;
  TimeParam& operator=(const TimeParam&) = default;

  float Seconds() const { return scaled; }
};

// A speed factor (1 = real time) with the clock it drives.
class MediaSpeedParam : public UINTSclaleTo<float> {
 public:
  MediaSpeedParam() { InitScaled(1.0f, 0.0f, 1); }
  // Copies value, scale, offset and the clock state.
  MediaSpeedParam(const MediaSpeedParam& other)
      : UINTSclaleTo<float>(other), step(other.step), localTime(other.localTime), lastTime(other.lastTime) {}
  // Assignment copies the speed (value, scale and offset); the clock keeps its own state.
  MediaSpeedParam& operator=(const MediaSpeedParam& other) {
    UINTSclaleTo<float>::operator=(other);
    return *this;
  }

  // Advances the clock to the absolute time t (seconds): time running backwards restarts the
  // clock from t, a step is at most 0.2 s, and it is scaled by the speed.
  void Advance(float t);
  // Copies the clock state (step, local time, last time) of another clock.
  void CopyClock(const MediaSpeedParam& other) {
    step = other.step;
    localTime = other.localTime;
    lastTime = other.lastTime;
  }

  float step = 0.0f;
  float localTime = 0.0f;
  float lastTime = 0.0f;
};

// A percentage that lowers a factor: 0 gives 1.0, 100 gives 0.0.
class VKI_JitterMediaPrm : public UINTSclaleTo<float> {
 public:
  VKI_JitterMediaPrm() { InitScaled(-0.01f, 1.0f, 0); }
  VKI_JitterMediaPrm(const VKI_JitterMediaPrm&) = default;
  VKI_JitterMediaPrm& operator=(const VKI_JitterMediaPrm&) = default;
};

// An amount (scale 1, offset 0) and a percentage-lowered factor (scale -0.01, offset 1).
class VKI_JitterParam : public UINTSclaleTo<float> {
 public:
  VKI_JitterParam() : UINTSclaleTo<float>(0), reduction(0, -0.01f, 1.0f) {}
  VKI_JitterParam(const VKI_JitterParam&) = default;
  VKI_JitterParam& operator=(const VKI_JitterParam&) = default;

  UINTSclaleTo<float> reduction;
};

// An emission rate: the value is particles per second (view scale 1, offset 0), with the
// generator time of the last emission.
class PerSecondCounter : public UINTSclaleTo<float> {
 public:
  PerSecondCounter() { InitScaled(1.0f, 0.0f, 0); }
  // Copies value, scale, offset and the time of the last emission; the view is recomputed.
  PerSecondCounter(const PerSecondCounter& other) : UINTSclaleTo<float>(other), lastEmission(other.lastEmission) {}
  PerSecondCounter& operator=(const PerSecondCounter& other) {
    UINTSclaleTo<float>::operator=(other);
    return *this;
  }

  float lastEmission = 0.0f;
};

// The counter a derived generator holds in place of a plain one; it adds nothing.
class PerSecondCounterRnd : public PerSecondCounter {
 public:
  PerSecondCounterRnd() = default;
  PerSecondCounterRnd(const PerSecondCounterRnd&) = default;
  PerSecondCounterRnd& operator=(const PerSecondCounterRnd&) = default;
};
