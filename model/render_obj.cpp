/*
 * Ties document data to live scene objects: constructing a live object settles the GUID in its
 * data and enters the object in the registry under it. Each frame, Advance turns slide time into
 * the object's local time and hands that to Update. The registry stores plain pointers and owns no
 * objects. An object without data is not registered, and its timing calls do nothing.
 */
#include "model/render_obj.h"

namespace {

RenderObjRegistry* g_registry = nullptr;
// Tells "not created yet" from "shut down", since the pointer is null in both states.
bool g_registryClosed = false;

bool IsNullGuid(const GUID& g) { return g == GUID_NULL; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// RenderObjRegistry

RenderObjRegistry* RenderObjRegistry::Get() {
  // Once closed, the registry is not recreated by a late call, so callers must test the result for
  // null. Only Startup lifts the flag.
  if (g_registry == nullptr && !g_registryClosed) g_registry = new RenderObjRegistry();
  return g_registry;
}

void RenderObjRegistry::Startup() {
  g_registryClosed = false;
  if (g_registry == nullptr) g_registry = new RenderObjRegistry();
}

void RenderObjRegistry::Shutdown() {
  if (g_registry != nullptr) {
    g_registry->Clear();
    delete g_registry;
    g_registry = nullptr;
  }
  g_registryClosed = true;
}

void RenderObjRegistry::Set(const GUID& guid, VKI_RenderObj* object) { map_[guid] = object; }

VKI_RenderObj* RenderObjRegistry::Find(const GUID& guid) const {
  auto it = map_.find(guid);
  return it == map_.end() ? nullptr : it->second;
}

void RenderObjRegistry::Remove(const GUID& guid, const VKI_RenderObj* object) {
  auto it = map_.find(guid);
  if (it != map_.end() && it->second == object) map_.erase(it);
}

// ---------------------------------------------------------------------------------------------
// VKI_RenderObjData

VKI_RenderObjData::VKI_RenderObjData() = default;

// The copy keeps the GUID. A live object built from it while keepGuid is nonzero therefore takes
// over the registry entry of the original's live object.
VKI_RenderObjData::VKI_RenderObjData(const VKI_RenderObjData& other)
    : QM_IOF_Item(other), timing(other.timing), guid(other.guid), keepGuid(other.keepGuid) {}

VKI_RenderObjData::~VKI_RenderObjData() = default;

bool VKI_RenderObjData::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, u"VKI_RenderObjData", 1);
  SaveGuidAndTiming(ar);
  return true;
}

bool VKI_RenderObjData::FitTimeline(VKI_Timing*, int) { return false; }
void VKI_RenderObjData::Reset() {}
void VKI_RenderObjData::CreateRenderObj() {}

bool VKI_RenderObjData::Load(QM_IOF_Virtual& ar) {
  ReadClassHeader(ar);
  LoadGuidAndTiming(ar);
  return true;
}

void VKI_RenderObjData::LoadGuidAndTiming(QM_IOF_Virtual& ar) {
  LoadGuid(ar, &guid);
  // The class header between the GUID and the timing data must be consumed here, because
  // timing.Load starts after it.
  ReadClassHeader(ar);
  timing.Load(ar);
}

void VKI_RenderObjData::SaveGuidAndTiming(QM_IOF_Virtual& ar) {
  SaveGuid(ar, guid);
  timing.Save(ar);
}

// ---------------------------------------------------------------------------------------------
// VKI_RenderObj

VKI_RenderObj::VKI_RenderObj(VKI_RenderObjData* d) : enabled(1), data(d) {
  if (data == nullptr) return;
  // The new GUID is written into the data itself, before registration, so the data and the
  // registry key agree.
  if (IsNullGuid(data->guid) || data->keepGuid == 0) CoCreateGuid(&data->guid);
  if (RenderObjRegistry* reg = RenderObjRegistry::Get()) reg->Set(data->guid, this);
}

VKI_RenderObj::~VKI_RenderObj() = default;

bool VKI_RenderObj::NeedsSceneTexture() { return false; }

void VKI_RenderObj::SetEnabled(bool on) { enabled = on ? 1 : 0; }

void VKI_RenderObj::Restart() {
  if (data == nullptr) return;
  if (VKI_Timing* t = data->timing.Current()) t->Reset();
  data->Reset();
}

void VKI_RenderObj::Advance(float t) {
  if (data == nullptr) return;
  VKI_SmartTiming& timing = data->timing;
  // Taken before lastTime is overwritten. A t earlier than the last one gives a negative step, and
  // local time runs backwards.
  float dt = t - timing.lastTime;
  timing.lastTime = t;
  VKI_Timing* timeline = timing.Current();
  if (timeline != nullptr) timeline->Update(t);
  // In clock mode 2 the timeline's value acts as a speed, read after Update(t) so that it belongs
  // to this frame. With lastTime 1.0, t 1.5, value 0.5 and localTime 2.0, the step is 0.5 * 0.5 =
  // 0.25 and localTime becomes 2.25.
  if ((timing.flags & kTimingIgnoresValue) == 0 && timing.clockMode.value == 2 && timeline != nullptr) {
    dt = dt * timeline->GetValue();
  }
  timing.localTime = timing.localTime + dt;
  Update(timing.localTime);
}

void VKI_RenderObj::PrepareTiming() {
  if (data == nullptr) return;
  if (VKI_Timing* t = data->timing.Current()) t->Prepare();
}
