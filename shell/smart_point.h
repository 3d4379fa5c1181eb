// Control points of paths: a plain point with a shared attachment, and a point with two Bezier
// handles. Their records are read and written through the archive.
#pragma once

#include "d3dx9/d3dx9math.h"
#include "model/archive.h"
#include "model/media_param_t.h"
#include "model/safe_ptr.h"

// Whatever an owner hangs on a control point; points made by this family carry an empty holder.
class PointAttachment {
 public:
  virtual ~PointAttachment() = default;
};

class DX_SmartPnt;
class DX_BSplinePnt;

// Double dispatch over the kinds of control point.
class SmartPntVisitor {
 public:
  virtual ~SmartPntVisitor() = default;
  virtual void Visit(DX_BSplinePnt& point) = 0;
  virtual void Visit(DX_SmartPnt& point) = 0;
};

// A control point: its value is the position (x, y, z).
class DX_SmartPnt : public MediaParamT<D3DXVECTOR3> {
 public:
  // Position (0, 0, 0), a new empty attachment.
  DX_SmartPnt() = default;
  explicit DX_SmartPnt(const D3DXVECTOR3& position) : MediaParamT<D3DXVECTOR3>(position) {}
  // The position; the attachment holder is shared.
  DX_SmartPnt(const DX_SmartPnt& other) = default;
  // Copies the position (only the point's own undo control is told), then shares the source's
  // attachment holder.
  DX_SmartPnt& operator=(const DX_SmartPnt& other);
  ~DX_SmartPnt() override = default;

  virtual void Accept(SmartPntVisitor& visitor) { visitor.Visit(*this); }

  QM_SafePtr<PointAttachment> attachment;
};

// A control point with two handles, offsets from its position.
class DX_BSplinePnt : public DX_SmartPnt {
 public:
  // Position (0, 0, 0), a new empty attachment, both handles (0, 0, 0).
  DX_BSplinePnt() = default;
  // The point's position and shared attachment; the handles start at (0, 0, 0) even when the
  // point is itself a B-spline point.
  explicit DX_BSplinePnt(const DX_SmartPnt& point) : DX_SmartPnt(point) {}
  DX_BSplinePnt(const DX_BSplinePnt& other) = default;
  DX_BSplinePnt& operator=(const DX_BSplinePnt& other) = default;
  ~DX_BSplinePnt() override = default;

  void Accept(SmartPntVisitor& visitor) override { visitor.Visit(*this); }

  // Writes the point record: version 1 (long), position, outgoing handle, incoming handle.
  void Save(QM_IOF_Virtual& ar) const;

  MediaParamT<D3DXVECTOR3> outgoing;  // towards the next point
  MediaParamT<D3DXVECTOR3> incoming;  // towards the previous point
};

// Reads x, y, z and assigns a point with that position and a new empty attachment.
void LoadSmartPnt(QM_IOF_Virtual& ar, DX_SmartPnt& point);
// A new default point in a new holder, filled from its record (version dropped, position through
// LoadSmartPnt, handles stored directly).
void MakeBSplinePntPtr(QM_IOF_Virtual& ar, QM_SafePtr<DX_BSplinePnt>& out);
void ReadBSplinePntPtr(QM_IOF_Virtual& ar, QM_SafePtr<DX_BSplinePnt>& out);
// An int count, then that many point records, each appended. A count beyond the bytes that
// remain is a DocumentError.
QM_IOF_Virtual& LoadBSplinePath(QM_IOF_Virtual& ar, QM_SafePtrVector<DX_BSplinePnt>& points);
void SaveBSplinePath(QM_IOF_Virtual& ar, const QM_SafePtrVector<DX_BSplinePnt>& points);
