// The camera of a picture layer: a view window that pans over the picture at random or travels
// along key points, each move eased with a cosine.
#pragma once

#include "model/archive.h"
#include "model/file_link.h"
#include "model/media_param_t.h"
#include "model/resource_records.h"
#include "model/scaled_param.h"
#include "shell/path_ctrl_points.h"
#include "shell/smart_point.h"

enum CameraMode : int {
  kCameraNone = 0,
  kCameraRandomPan = 1,
  kCameraPath = 2,
};

// A key point of the camera's path: a position in picture pixels, the duration of the move that
// starts there and the zoom percent there.
class DX_CamPathPnt : public DX_SmartPnt {
 public:
  DX_CamPathPnt() : duration(5.0f), zoomPercent(100u) {}
  // The point's position and attachment; duration and zoom take their defaults.
  explicit DX_CamPathPnt(const DX_SmartPnt& point) : DX_SmartPnt(point), duration(5.0f), zoomPercent(100u) {}
  DX_CamPathPnt(const DX_CamPathPnt& other) = default;
  DX_CamPathPnt& operator=(const DX_CamPathPnt& other) = default;
  ~DX_CamPathPnt() override = default;

  MediaParamT<float> duration;
  MediaParamT<unsigned> zoomPercent;
};

using CameraPath = SmartPath<DX_CamPathPnt>;

class QMM_Camera : public QM_IOF_Item {
 public:
  QMM_Camera();
  QMM_Camera(const QMM_Camera&) = delete;
  QMM_Camera& operator=(const QMM_Camera&) = delete;
  ~QMM_Camera() override = default;

  // The class header ("QMM_Camera", version 3), then the fields.
  bool Save(QM_IOF_Virtual& ar) override;
  void SaveFields(QM_IOF_Virtual& ar);
  // The fields of a record of the given version (the header already read).
  bool Load(QM_IOF_Virtual& ar, int version);
  // Takes over the settings of another camera (the path's points are shared), telling each
  // parameter's controls.
  QMM_Camera& Assign(const QMM_Camera& other);

  // The path-mode view: 80 % of the picture.
  void SetViewSize(unsigned pictureWidth, unsigned pictureHeight);
  // Chooses the view size for the picture and lays out the current render context.
  void Apply(const TexQuad& placement, const TextureInfo& picture, int mode, bool flag);
  // Advances the camera's clock to the slide time t and sets the current context's camera view.
  void Update(float t);
  // The motion state for a new start: at the picture centre, or at the first key point.
  void Reset();
  // The next move, starting at local time t.
  void PickTarget(float t);

  // The random-pan zoom in effect: the scaled zoom, with a zoom value of 0 read as 1.
  float PanZoom() const;

  MediaParamT<int> mode;
  UINTSclaleTo<float> zoom;
  MediaSpeedParam speed;
  MediaParamTB<int> motion;
  QM_ImageFileLink imageLink;
  MediaParamT<unsigned> viewWidth;
  MediaParamT<unsigned> viewHeight;
  CameraPath path;

  D3DXVECTOR3 fromPosition{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 toPosition{0.0f, 0.0f, 0.0f};
  float fromZoom = 1.0f;
  float toZoom = 1.0f;
  float fromTime = 0.0f;
  float toTime = 0.0f;
  unsigned pictureWidth = 0;
  unsigned pictureHeight = 0;
  int cursor = 0;  // index of the key point the camera moves to
  bool forward = true;

  // What the last update handed to the render context.
  D3DXVECTOR3 position{0.0f, 0.0f, 0.0f};
  float currentZoom = 1.0f;
  bool active = false;

 private:
  float Duration(int index) const;
  float KeyZoom(int index) const;
};

// Reads the class header (the name is not compared) and a camera of that version.
QMM_Camera* ReadCamera(QM_IOF_Virtual& ar);
// An int count, then that many key-point records, each a new point appended.
void ReadCameraPathPoints(QM_IOF_Virtual& ar, std::vector<QM_SafePtr<DX_CamPathPnt>>& points);
void ReadCamPathPoint(QM_IOF_Virtual& ar, DX_CamPathPnt& point);
