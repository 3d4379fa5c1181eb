/*
 * Copies control points and moves them between memory and the archive. A path is a count followed
 * by point records; LoadBSplinePath builds a new point for each record through ReadBSplinePntPtr
 * and MakeBSplinePntPtr, and SaveBSplinePath writes the same layout back. The order of the fields
 * in Save and in MakeBSplinePntPtr has to stay the same.
 */
#include "shell/smart_point.h"

#include <utility>

DX_SmartPnt& DX_SmartPnt::operator=(const DX_SmartPnt& other) {
  if (this == &other) return *this;
  MediaParamT<D3DXVECTOR3>::operator=(other);
  attachment = other.attachment;
  return *this;
}

namespace {

void WriteVector(QM_IOF_Virtual& ar, const D3DXVECTOR3& v) {
  ar.WriteFloat(v.x);
  ar.WriteFloat(v.y);
  ar.WriteFloat(v.z);
}

void ReadVector(QM_IOF_Virtual& ar, D3DXVECTOR3& v) {
  ar.ReadFloat(v.x);
  ar.ReadFloat(v.y);
  ar.ReadFloat(v.z);
}

// version, position and two handles
constexpr std::size_t kBSplinePntRecordBytes = 4 + 9 * 4;

}  // namespace

void DX_BSplinePnt::Save(QM_IOF_Virtual& ar) const {
  ar.WriteLong(1);
  WriteVector(ar, value);
  WriteVector(ar, outgoing.value);
  WriteVector(ar, incoming.value);
}

void LoadSmartPnt(QM_IOF_Virtual& ar, DX_SmartPnt& point) {
  D3DXVECTOR3 position(0.0f, 0.0f, 0.0f);
  ReadVector(ar, position);
  point = DX_SmartPnt(position);
}

void MakeBSplinePntPtr(QM_IOF_Virtual& ar, QM_SafePtr<DX_BSplinePnt>& out) {
  out = QM_SafePtr<DX_BSplinePnt>(new DX_BSplinePnt());
  LONG version = 0;
  ar.ReadLong(version);
  // This assigns through the plain point type, so it replaces the position and the attachment but
  // leaves the handles to the two reads below.
  LoadSmartPnt(ar, *out);
  ReadVector(ar, out->outgoing.value);
  ReadVector(ar, out->incoming.value);
}

void ReadBSplinePntPtr(QM_IOF_Virtual& ar, QM_SafePtr<DX_BSplinePnt>& out) {
  out = QM_SafePtr<DX_BSplinePnt>();
  MakeBSplinePntPtr(ar, out);
}

QM_IOF_Virtual& LoadBSplinePath(QM_IOF_Virtual& ar, QM_SafePtrVector<DX_BSplinePnt>& points) {
  int count = 0;
  ar.ReadInt(count);
  // The count is unsigned in the record; the bytes that remain bound it.
  const std::size_t n = ar.CheckCount(static_cast<DWORD>(count), kBSplinePntRecordBytes);
  // A record takes 4 + 9 * 4 = 40 bytes, so 100 remaining bytes can hold two points at most.
  for (std::size_t i = 0; i < n; ++i) {
    QM_SafePtr<DX_BSplinePnt> point;
    ReadBSplinePntPtr(ar, point);
    points.push_back(std::move(point));
  }
  return ar;
}

void SaveBSplinePath(QM_IOF_Virtual& ar, const QM_SafePtrVector<DX_BSplinePnt>& points) {
  ar.WriteInt(static_cast<int>(points.size()));
  for (const QM_SafePtr<DX_BSplinePnt>& p : points) p->Save(ar);
}
