// The path parameter shared by everything that moves along control points: the curve it makes
// of them, and the travel back and forth along that curve.
#pragma once

#include <functional>
#include <vector>

#include "d3dx9/d3dx9math.h"
#include "model/media_param_t.h"
#include "model/safe_ptr.h"
#include "model/undo_ctrl.h"
#include "shell/smart_point.h"

class VKI_PathCtrlPoints : public MediaParam {
 public:
  using SegmentCallable = std::function<void(const D3DXVECTOR3&, const D3DXVECTOR3&)>;

  VKI_PathCtrlPoints();
  // A fresh control list; the smooth setting, the travel state and the curve are copied.
  VKI_PathCtrlPoints(const VKI_PathCtrlPoints& other);
  VKI_PathCtrlPoints& operator=(const VKI_PathCtrlPoints&) = delete;
  ~VKI_PathCtrlPoints() override = default;

  virtual int GetPointCount() const = 0;
  // Erases entry index; nobody is told.
  virtual void RemovePoint(int index) = 0;
  virtual DX_SmartPnt* GetPoint(int index) = 0;
  // Appends a new point made from the given one, tells every control but the source, and
  // returns the new point.
  virtual DX_SmartPnt* InsertPoint(const DX_SmartPnt& point, MediaControl* source) = 0;
  // The curve: with smooth set and three points or more, an interpolating spline in x and y
  // sampled at 100 or 101 points (z 0); otherwise the points' positions.
  virtual void RebuildCurve();
  // Calls the callable with every consecutive pair of curve points. An empty callable raises
  // std::bad_function_call as soon as there is a pair.
  virtual void ForEachSegment(SegmentCallable callable);

  // Moves along the curve by the distance field (which the caller has raised by the distance to
  // travel) and writes the position reached. The travel runs 0, 1, ..., m - 1, m - 2, ..., 0, ...
  // A curve of one point gives that point and an empty curve leaves the position as it is;
  // segments of zero length are passed over and the walk always ends.
  D3DXVECTOR3& AdvanceOnPolyline(D3DXVECTOR3& position);

  MediaParamT<int> smooth;
  // Travel state of AdvanceOnPolyline.
  float distance = 0.0f;
  int index = 0;
  bool forward = true;
  D3DXVECTOR3 segmentDirection{0.0f, 0.0f, 0.0f};
  std::vector<D3DXVECTOR3> curve;

 protected:
  void ResetTravel();
};

// A path over control points of type T (DX_SmartPnt, DX_BSplinePnt or a camera key point).
// Copies share the point objects.
template <class T>
class SmartPath : public VKI_PathCtrlPoints {
 public:
  using Pointer = QM_SafePtr<T>;
  using UndoControl = UndoVectorCtrl<Pointer, SmartPath<T>>;

  SmartPath() { BindUndo(); }
  SmartPath(const SmartPath& other) : VKI_PathCtrlPoints(other), points(other.points) { BindUndo(); }
  SmartPath& operator=(const SmartPath&) = delete;
  ~SmartPath() override { RemoveControl(&undo); }

  int GetPointCount() const override { return static_cast<int>(points.size()); }
  void RemovePoint(int i) override { points.erase(points.begin() + i); }
  DX_SmartPnt* GetPoint(int i) override { return points[static_cast<std::size_t>(i)].Get(); }
  DX_SmartPnt* InsertPoint(const DX_SmartPnt& point, MediaControl* source) override {
    Pointer created(new T(point));
    points.push_back(created);
    Notify(source);
    return created.Get();
  }

  T* At(std::size_t i) const { return points[i].Get(); }

  // Takes over the other path's point holders (shared, not cloned) and tells the controls.
  void Assign(const SmartPath& other) {
    if (this == &other) return;
    points = other.points;
    smooth.Set(other.smooth.value);
    Notify(nullptr);
  }

  std::vector<Pointer> points;
  UndoControl undo;

 private:
  void BindUndo() {
    undo.SetOwner(this);
    AddControl(&undo);
    undo.OnParamChanged(nullptr);
  }
};
