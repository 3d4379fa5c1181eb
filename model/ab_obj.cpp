/*
 * Implements the default behaviour of a scene object's saved data and of the live object that owns
 * it. QM_ABObj_Constructor writes the version 4 layout and also reads older ones, converting their
 * timeline. QM_ABObj forwards kind, cover and link queries to the data it owns and gives fixed
 * answers without any. The screen size comes from one shared query function, which must be set
 * before cover rectangles get a size.
 */
#include "model/ab_obj.h"

namespace {
ScreenSizeQuery g_screenSizeQuery = nullptr;
}  // namespace

void SetScreenSizeQuery(ScreenSizeQuery query) { g_screenSizeQuery = query; }

void CurrentScreenSize(float* width, float* height) {
  float w = 0.0f, h = 0.0f;
  // A query that fails may already have written one of the values, so both are reset to 0.
  if (g_screenSizeQuery == nullptr || !g_screenSizeQuery(&w, &h)) w = h = 0.0f;
  if (width) *width = w;
  if (height) *height = h;
}

// ---------------------------------------------------------------------------------------------
// QM_ABObj_Constructor

QM_ABObj_Constructor::QM_ABObj_Constructor() : depth(100) { depth.PushHistory(); }

QM_ABObj_Constructor::QM_ABObj_Constructor(const QM_ABObj_Constructor& other)
    : VKI_RenderObjData(other), depth(other.depth), name(other.name), tag(other.tag) {
  depth.PushHistory();
}

QM_ABObj_Constructor::~QM_ABObj_Constructor() = default;

bool QM_ABObj_Constructor::Save(QM_IOF_Virtual& ar) {
  // The order must match what Load reads at version 4: name, depth, then the base data. A new
  // field needs a higher number here and a version test there.
  WriteClassHeader(ar, u"QM_ABObj_Constructor", 4);
  ar.WriteWString(name);
  ar.WriteUInt(depth.value);
  return VKI_RenderObjData::Save(ar);
}

void QM_ABObj_Constructor::Reserved5() {}
bool QM_ABObj_Constructor::OnMouseMove(int, int) { return false; }
bool QM_ABObj_Constructor::OnMouseClick(int, int) { return false; }
int QM_ABObj_Constructor::GetObjectKind() { return 3; }

PreviewImageInfo* QM_ABObj_Constructor::GetPreviewImage(PreviewImageInfo& out, bool) {
  out = PreviewImageInfo{nullptr, 0, 0, 1.0f};
  return &out;
}

void QM_ABObj_Constructor::Reserved10(int) {}

bool QM_ABObj_Constructor::GetCoverRects(CoverRectList& rects) {
  float w = 0.0f, h = 0.0f;
  CurrentScreenSize(&w, &h);
  // Without a known screen size this is an empty rectangle at the origin, and the result is still
  // true.
  rects.push_back(CoverRect{0.0f, 0.0f, w, h});
  return true;
}

void QM_ABObj_Constructor::CollectImageLinks(ImageLinkList&) {}
void QM_ABObj_Constructor::RenewResourceKey() {}
bool QM_ABObj_Constructor::IsNotBrush() { return true; }
void QM_ABObj_Constructor::Reserved16(int) {}
void QM_ABObj_Constructor::Reserved17(int) {}
void QM_ABObj_Constructor::Reserved18(int) {}
int QM_ABObj_Constructor::Reserved19() { return 0; }
int QM_ABObj_Constructor::QueryForInstance(QM_ABObj*) { return 0; }

float QM_ABObj_Constructor::ParallaxFactor() const {
  // A depth of 0 % is read as 1 %, the nearest depth the factor can stand.
  const unsigned d = depth.value == 0 ? 1u : depth.value;
  // Depth 100 gives 0, 50 gives 1 and 200 gives -0.5; a depth of 0 ends at 99.
  return 100.0f / static_cast<float>(d) - 1.0f;
}

// Up to version 1 only the name is read; 2 adds a legacy timeline, 3 puts the depth before it, and
// from 4 on the base class data takes the timeline's place. A depth that is not read keeps its
// current value.
bool QM_ABObj_Constructor::Load(QM_IOF_Virtual& ar, int version) {
  ar.ReadWString(name);
  if (version > 2) ar.ReadUInt(depth.value);
  if (version <= 1) {
    timing.value = 0;
    timing.Notify(nullptr);
  }
  if (version == 2 || version == 3) {
    QM_TimeLineControl legacy;
    legacy.Load(ar);
    timing.value = legacy.mode.value;
    switch (legacy.mode.value) {
      case 0:
        timing.SetTimeline(VKI_SmartTiming::CreateDefaultTimeline(0));
        break;
      case 1: {
        // The cast is unchecked: 1 has to stay the number of VKI_RandomTimeLine in
        // CreateDefaultTimeline, as 2 has for the manual one below.
        auto* r = static_cast<VKI_RandomTimeLine*>(VKI_SmartTiming::CreateDefaultTimeline(1));
        r->hidden.minimum.Set(legacy.hidden.minimum.value);
        r->hidden.maximum.Set(legacy.hidden.maximum.value);
        r->shown.minimum.Set(legacy.shown.minimum.value);
        r->shown.maximum.Set(legacy.shown.maximum.value);
        r->fadeIn.Set(legacy.fadeIn.value);
        r->fadeOut.Set(legacy.fadeOut.value);
        timing.SetTimeline(r);
        break;
      }
      case 2: {
        auto* m = static_cast<VKI_ManualTimeLine*>(VKI_SmartTiming::CreateDefaultTimeline(2));
        m->intervals = legacy.intervals;
        m->period.Set(legacy.period.value);
        timing.SetTimeline(m);
        break;
      }
      default:
        // An unknown legacy mode keeps the continuous timeline.
        break;
    }
    timing.clockMode.Set(legacy.clockMode.value);
    timing.clockMode.PushHistory();
  }
  if (version >= 4) VKI_RenderObjData::Load(ar);
  return true;
}

// ---------------------------------------------------------------------------------------------
// QM_ABObj

QM_ABObj::QM_ABObj(QM_ABObj_Constructor* c, int v) : VKI_RenderObj(c), value(v), owned(c) {}

// The object owns its constructor data, which must come from new and belong to no second instance.
// The registry removal comes first because it reads owned->guid; data is cleared too, since the
// base destructor runs afterwards.
QM_ABObj::~QM_ABObj() {
  if (owned != nullptr) {
    if (RenderObjRegistry* reg = RenderObjRegistry::Get()) reg->Remove(owned->guid, this);
    delete owned;
    owned = nullptr;
    data = nullptr;
  }
}

int QM_ABObj::GetObjectKind() { return owned ? owned->GetObjectKind() : 3; }
bool QM_ABObj::HitTest(int, int) { return false; }
int QM_ABObj::QueryConstructor() { return owned ? owned->QueryForInstance(this) : 0; }
bool QM_ABObj::GetCoverRects(CoverRectList& rects) { return owned ? owned->GetCoverRects(rects) : false; }
void QM_ABObj::CollectImageLinks(ImageLinkList& links) {
  if (owned) owned->CollectImageLinks(links);
}
void QM_ABObj::DumpFrames(SpriteFrameDump&, bool) {}
