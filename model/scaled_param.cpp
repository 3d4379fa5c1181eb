/*
 * Clamps floats to the byte range and advances a media clock by scaled time steps.
 */
#include "model/scaled_param.h"

#include <algorithm>

#include "crt/checked.h"

namespace scaled_detail {

template <>
unsigned char ToView<unsigned char>(float v) {
  const int truncated = crt::CheckedFloatToInt<int>(v);
  return static_cast<unsigned char>(std::clamp(truncated, 0, 255));
}

}  // namespace scaled_detail

template class UINTSclaleTo<float>;
template class UINTSclaleTo<unsigned char>;

void MediaSpeedParam::Advance(float t) {
  if (lastTime > t) lastTime = t;
  float dt = t - lastTime;
  // A 5 s gap between calls moves localTime by only scaled * 0.2.
  if (dt > 0.2f) dt = 0.2f;
  step = scaled * dt;
  localTime = localTime + step;
  lastTime = t;
}
