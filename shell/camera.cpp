/*
 * Works out where a picture layer's camera looks at a given time and hands it to the current
 * render context. Apply stores the picture size and picks the view size; Reset and PickTarget use
 * that stored size, so Apply comes before them. Update runs the clock, asks PickTarget for a new
 * move once the current one has ended, and eases between the from and to values. The rest of the
 * code stores cameras and reads back records of older versions.
 */
#include "shell/camera.h"

#include <cmath>
#include <memory>

#include "crt/checked.h"
#include "crt/msrand.h"
#include "shell/render_context.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// point version, position, duration
constexpr std::size_t kMinCamPointBytes = 4 + 3 * 4 + 4;

unsigned TruncToUnsigned(double v) { return crt::CheckedFloatToInt<unsigned>(v); }

}  // namespace

QMM_Camera::QMM_Camera()
    : mode(0),
      zoom(120u, 0.01f, 0.0f),
      motion(0),
      imageLink(QM_FileLink3::ConstructResource(6, u"common_res.dll")),
      viewWidth(0u),
      viewHeight(0u) {
  speed.SetScale(0.02f, 0.0f);
  speed.Set(50u);
}

bool QMM_Camera::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, u"QMM_Camera", 3);
  SaveFields(ar);
  return true;
}

// The order of the fields is the file format and must match what Load reads for version 3.
void QMM_Camera::SaveFields(QM_IOF_Virtual& ar) {
  ar.WriteLong(mode.value);
  ar.WriteUInt(viewWidth.value);
  ar.WriteUInt(viewHeight.value);
  ar.WriteInt(path.GetPointCount());
  for (const QM_SafePtr<DX_CamPathPnt>& p : path.points) {
    // This point version tells ReadCamPathPoint that a zoom follows the duration.
    ar.WriteLong(1);
    ar.WriteFloat(p->value.x);
    ar.WriteFloat(p->value.y);
    ar.WriteFloat(p->value.z);
    ar.WriteFloat(p->duration.value);
    ar.WriteUInt(p->zoomPercent.value);
  }
  ar.WriteUInt(zoom.value);
  ar.WriteUInt(speed.value);
  if (GetFileLinkServices().collectImage != nullptr) GetFileLinkServices().collectImage(imageLink);
  WriteFileLink(ar, imageLink);
}

void ReadCamPathPoint(QM_IOF_Virtual& ar, DX_CamPathPnt& point) {
  LONG version = 0;
  ar.ReadLong(version);
  ar.ReadFloat(point.value.x);
  ar.ReadFloat(point.value.y);
  ar.ReadFloat(point.value.z);
  ar.ReadFloat(point.duration.value);
  // Points of version 0 have no zoom, so the constructor's 100 percent stays.
  if (version > 0) ar.ReadUInt(point.zoomPercent.value);
}

void ReadCameraPathPoints(QM_IOF_Virtual& ar, std::vector<QM_SafePtr<DX_CamPathPnt>>& points) {
  int count = 0;
  ar.ReadInt(count);
  // The size passed along is that of the shortest record, 4 + 12 + 4 = 20 bytes, without the zoom.
  const std::size_t n = ar.CheckCount(count, kMinCamPointBytes);
  for (std::size_t i = 0; i < n; ++i) {
    QM_SafePtr<DX_CamPathPnt> point(new DX_CamPathPnt());
    ReadCamPathPoint(ar, *point);
    points.push_back(std::move(point));
  }
}

bool QMM_Camera::Load(QM_IOF_Virtual& ar, int version) {
  LONG modeValue = 0;
  ar.ReadLong(modeValue);
  // Before version 3 the field was a plain switch: 5, for example, is read as random pan. From
  // version 3 on it holds the mode itself.
  mode.value = version < 3 ? (modeValue != 0 ? kCameraRandomPan : kCameraNone) : static_cast<int>(modeValue);
  if (version >= 3) {
    ar.ReadUInt(viewWidth.value);
    ar.ReadUInt(viewHeight.value);
    ReadCameraPathPoints(ar, path.points);
  }
  unsigned zoomValue = 0;
  ar.ReadUInt(zoomValue);
  zoom.Set(zoomValue);
  ar.ReadUInt(speed.value);
  if (version >= 2) ReadImageFileLink(ar, imageLink);
  return true;
}

QMM_Camera* ReadCamera(QM_IOF_Virtual& ar) {
  vki_string name;
  ar.ReadWString(name);
  int version = 0;
  ar.ReadInt(version);
  // The smart pointer frees the camera if Load throws; otherwise ownership passes to the caller.
  auto camera = std::make_unique<QMM_Camera>();
  camera->Load(ar, version);
  return camera.release();
}

// The clock and the move under way are copied too, so this camera carries on in the middle of the
// move. position, currentZoom and active are left out because the next Update recomputes them.
QMM_Camera& QMM_Camera::Assign(const QMM_Camera& other) {
  if (this == &other) return *this;
  mode.Set(other.mode.value);
  zoom.SetScale(other.zoom.scale, other.zoom.offset);
  zoom.Set(other.zoom.value);
  speed.SetScale(other.speed.scale, other.speed.offset);
  speed.Set(other.speed.value);
  speed.CopyClock(other.speed);
  motion.Set(other.motion.value);
  imageLink.Assign(other.imageLink);
  imageLink.Notify(nullptr);
  viewWidth.Set(other.viewWidth.value);
  viewHeight.Set(other.viewHeight.value);
  path.Assign(other.path);
  fromPosition = other.fromPosition;
  toPosition = other.toPosition;
  fromZoom = other.fromZoom;
  toZoom = other.toZoom;
  fromTime = other.fromTime;
  toTime = other.toTime;
  pictureWidth = other.pictureWidth;
  pictureHeight = other.pictureHeight;
  cursor = other.cursor;
  forward = other.forward;
  return *this;
}

void QMM_Camera::SetViewSize(unsigned w, unsigned h) {
  viewWidth.Set(TruncToUnsigned(static_cast<double>(w) * 0.8));
  viewHeight.Set(TruncToUnsigned(static_cast<double>(h) * 0.8));
}

float QMM_Camera::PanZoom() const {
  // A zoom value of 0 would make the view infinite: it stands for 100 %.
  const float z = zoom.scaled;
  // The negated comparison also catches a NaN, which would pass a test for z <= 0.
  return (zoom.value == 0 || !(z > 0.0f) || !std::isfinite(z)) ? 1.0f : z;
}

void QMM_Camera::Apply(const TexQuad& placement, const TextureInfo& picture, int pictureMode, bool flag) {
  pictureWidth = picture.width;
  pictureHeight = picture.height;
  TextureInfo view = picture;
  if (motion.value != 0 && pictureMode != kPicPosPassThrough) {
    if (mode.value == kCameraRandomPan) {
      const float z = PanZoom();
      // The zoom works by shrinking the view: at zoom 2 a picture 1200 wide gets a view 600 wide.
      view.width = TruncToUnsigned(static_cast<float>(picture.width) / z);
      view.height = TruncToUnsigned(static_cast<float>(picture.height) / z);
    } else if (mode.value == kCameraPath) {
      // A view of no size would map nothing: the picture's size stands in.
      if (viewWidth.value != 0 && viewHeight.value != 0) {
        view.width = viewWidth.value;
        view.height = viewHeight.value;
      }
    }
  }
  if (RenderContext* context = CurrentRenderContext()) context->SetViewport(placement, picture, view, pictureMode, flag);
}

void QMM_Camera::Update(float t) {
  speed.Advance(t);
  const float local = speed.localTime;
  float z = 1.0f;
  active = false;
  position = fromPosition;
  if (mode.value != kCameraNone && motion.value == 1) {
    active = true;
    // The pick comes before the easing, so a new move starts at its own beginning in the same
    // update.
    if (local >= toTime) PickTarget(local);
    // A move of no length (zero duration, a held key point) is complete at once.
    const float span = toTime - fromTime;
    double s = 1.0;
    if (span > 0.0f && std::isfinite(span)) {
      // Half a cosine wave gives a soft start and stop. For a move from 2 to 6, local time 3 is a
      // quarter of the way and gives s = 0.146, while local time 4 gives 0.5.
      s = (1.0 - std::cos(static_cast<double>(local - fromTime) * kPi / static_cast<double>(span))) * 0.5;
    }
    const float sf = static_cast<float>(s);
    position = fromPosition + (toPosition - fromPosition) * sf;
    // Random pan keeps z at 1 because Apply has already put its zoom into the view size.
    if (mode.value == kCameraPath && path.GetPointCount() > 1) z = fromZoom + (toZoom - fromZoom) * sf;
  }
  currentZoom = z;
  if (RenderContext* context = CurrentRenderContext()) {
    context->SetCameraView(pictureWidth, pictureHeight, position.x, position.y, z, active);
  }
}

void QMM_Camera::Reset() {
  // With toTime at 0, the first Update at a local time of 0 or later picks a move at once.
  fromTime = toTime = 0.0f;
  fromZoom = toZoom = 1.0f;
  // Both ends are set because PickTarget begins by copying the to values over the from values.
  fromPosition = toPosition = D3DXVECTOR3(static_cast<float>(pictureWidth) * 0.5f, static_cast<float>(pictureHeight) * 0.5f, 0.0f);
  cursor = 0;
  if (mode.value == kCameraPath && path.GetPointCount() >= 1) {
    fromPosition = toPosition = path.At(0)->value;
    fromZoom = toZoom = KeyZoom(0);
  }
  forward = true;
  position = fromPosition;
}

float QMM_Camera::Duration(int index) const {
  const float d = path.At(static_cast<std::size_t>(index))->duration.value;
  // An infinite or NaN duration would give an end time that is never reached, and the camera would
  // stop picking moves.
  return std::isfinite(d) ? d : 0.0f;
}

float QMM_Camera::KeyZoom(int index) const {
  // A zoom of 0 % would shrink the picture to nothing.
  const unsigned percent = path.At(static_cast<std::size_t>(index))->zoomPercent.value;
  return static_cast<float>(percent == 0 ? 1u : percent) * 0.01f;
}

void QMM_Camera::PickTarget(float t) {
  // Each move starts where the last one was to end, so the camera does not jump between moves.
  fromPosition = toPosition;
  fromZoom = toZoom;
  fromTime = t;
  if (mode.value == kCameraRandomPan) {
    const int r = crt::rand();
    // An even number means a rest: the target stays the same for 0.5 of local time.
    if ((r & 1) == 0) {
      toTime = t + 0.5f;
      return;
    }
    const float z = PanZoom();
    const float w = static_cast<float>(pictureWidth);
    const float h = static_cast<float>(pictureHeight);
    const float rx = static_cast<float>(crt::rand()) / 32767.0f;
    // Keeps the view inside the picture for zooms of 1 and above. At zoom 2, rx = 0 gives 0.75 w
    // and rx = 1 gives 0.25 w, so a view half as wide just touches an edge.
    toPosition.x = ((1.0f - z) * (rx * 2.0f - 1.0f) / z + 1.0f) * w * 0.5f;
    const float ry = static_cast<float>(crt::rand()) / 32767.0f;
    toPosition.y = ((ry * 2.0f - 1.0f) * (1.0f - z) / z + 1.0f) * h * 0.5f;
    const float rt = static_cast<float>(crt::rand()) / 32767.0f;
    // A pan lasts between 5 and 7.
    toTime = rt * 2.0f + 5.0f + t;
    return;
  }
  if (mode.value != kCameraPath) return;
  const int count = path.GetPointCount();
  // A path of one point has nowhere to go, so the camera stays on it.
  if (count <= 1 || cursor < 0 || cursor >= count) return;
  // Both directions use the duration of the segment's lower-numbered point, so the way between
  // points 1 and 2 takes Duration(1) either way.
  if (forward) {
    toTime = Duration(cursor) + t;
    ++cursor;
  } else {
    --cursor;
    toTime = Duration(cursor) + t;
  }
  // Stepping past the end turns the camera round. With three points, leaving point 2 makes the
  // cursor 3, which becomes 1, and the end time is redone with Duration(1).
  if (cursor >= count) {
    forward = false;
    cursor = count - 2;
    toTime = Duration(cursor) + t;
  }
  // This must follow the turn above: with two points the turn itself lands on 0, and the next move
  // has to go forward again.
  if (cursor == 0) forward = true;
  toPosition = path.At(static_cast<std::size_t>(cursor))->value;
  toZoom = KeyZoom(cursor);
}
