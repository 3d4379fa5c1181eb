// Document records of the common parameter types. Values are stored straight into the
// parameters: nobody is notified.
#pragma once

#include <vector>

#include "model/archive.h"
#include "model/media_param_t.h"
#include "model/safe_ptr.h"
#include "model/value_types.h"

// Six int32: xMin, xMax, yMin, yMax, then the two offsets.
void ReadMediaRectangle(QM_IOF_Virtual& ar, MediaRectangle& rect);
void WriteMediaRectangle(QM_IOF_Virtual& ar, const MediaRectangle& rect);

// A uint32 given to an unsigned parameter through Set, so that its controls (a scaled view)
// follow it.
void ReadNotifiedUInt(QM_IOF_Virtual& ar, MediaParamT<unsigned int>& param);

// Hue, saturation, brightness (uint32 each), then red, green, blue, alpha (floats) as saved:
// reading does not recompute them.
void LoadSmartColorHSB(QM_IOF_Virtual& ar, SmartColorHSB& color);
void SaveSmartColorHSB(QM_IOF_Virtual& ar, const SmartColorHSB& color);

// Twelve floats: x, y and z of corner 0 to corner 3 (MediaQuad, or any quad whose Corner(i)
// is a parameter holding a vector).
template <class Quad>
void ReadMediaQuad(QM_IOF_Virtual& ar, Quad& quad) {
  for (int i = 0; i < 4; ++i) {
    auto& v = quad.Corner(i).value;
    ar.ReadFloat(v.x);
    ar.ReadFloat(v.y);
    ar.ReadFloat(v.z);
  }
}
template <class Quad>
void WriteMediaQuad(QM_IOF_Virtual& ar, const Quad& quad) {
  for (int i = 0; i < 4; ++i) {
    const auto& v = quad.Corner(i).value;
    ar.WriteFloat(v.x);
    ar.WriteFloat(v.y);
    ar.WriteFloat(v.z);
  }
}

// int32 count, then that many points of three floats x, y, z, each a new point held by a new
// shared pointer and appended (P is a point parameter whose value has x, y and z). A count of 0
// or less reads nothing; a count beyond the bytes is a DocumentError.
template <class P>
void ReadPointVector(QM_IOF_Virtual& ar, std::vector<QM_SafePtr<P>>& points) {
  int count = 0;
  ar.ReadInt(count);
  const std::size_t n = ar.CheckCount(count, 12);
  points.reserve(points.size() + n);
  for (std::size_t i = 0; i < n; ++i) {
    QM_SafePtr<P> point(new P());
    ar.ReadFloat(point->value.x);
    ar.ReadFloat(point->value.y);
    ar.ReadFloat(point->value.z);
    points.push_back(std::move(point));
  }
}
template <class P>
void WritePointVector(QM_IOF_Virtual& ar, const std::vector<QM_SafePtr<P>>& points) {
  ar.WriteInt(static_cast<int>(points.size()));
  for (const QM_SafePtr<P>& point : points) {
    ar.WriteFloat(point->value.x);
    ar.WriteFloat(point->value.y);
    ar.WriteFloat(point->value.z);
  }
}

// int32 count, then that many int32 values, each a new parameter appended. A count of 0 or
// less reads nothing; a count beyond the bytes is a DocumentError.
void ReadIntParamVector(QM_IOF_Virtual& ar, std::vector<MediaParamT<int>>& params);
void WriteIntParamVector(QM_IOF_Virtual& ar, const std::vector<MediaParamT<int>>& params);
