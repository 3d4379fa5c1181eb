/*
 * Reads a slide record, turns its constructors into live objects, and updates, draws and saves the
 * slide. The order is Load, then Instantiate, then Update and Render: Load fills the two
 * constructor lists, and until Instantiate has turned them into objects there are no effects to
 * advance or draw. The instantiated_ flag tells saving which side holds the slide's objects. The
 * playing methods skip the picture layer when there is none.
 */
#include "shell/slide_container.h"

#include <climits>
#include <cmath>
#include <cstdint>

#include "model/class_registry.h"
#include "model/render_device.h"

namespace {

// The smallest scene-object record: a class header (empty wide string, version).
constexpr std::size_t kMinRecordBytes = 8;

template <class T>
void StoreSaved(MediaParamT<T>& p, const T& v) {
  p.value = v;
  p.UndoControl().OnParamChanged(nullptr);
}

// A time in seconds as the slide plays it: negative and non-finite times count as 0.
float SaneSeconds(float s) { return std::isfinite(s) && s > 0.0f ? s : 0.0f; }

// The list owns its constructors. Clearing it after the deletes keeps the destructor from deleting
// them again once Instantiate has done so.
void DeleteConstructors(ConstructorList& list) {
  for (QM_ABObj_Constructor* c : list) delete c;
  list.clear();
}

}  // namespace

QM_SlideContainer::QM_SlideContainer() { SetDefaults(); }

QM_SlideContainer::~QM_SlideContainer() {
  DeleteConstructors(constructors);
  DeleteConstructors(slideConstructors);
}

void QM_SlideContainer::SetDefaults() {
  StoreSaved(mode, 0);
  StoreSaved(fadeIn, 1.0f);
  StoreSaved(fadeOut, 1.0f);
  StoreSaved(display, 10.0f);
  StoreSaved(intValue, 0);
  name.value.clear();
}

// Versions 1 to 4 store whole seconds and no mode, so mode keeps the value it had, 0 after
// construction. The reads must keep the order of the record, as each takes the next bytes.
bool QM_SlideContainer::Load(QM_IOF_Virtual& ar, int version) {
  if (version >= 5) {
    int m = 0;
    ar.ReadInt(m);
    StoreSaved(mode, m);
    float f = 0, o = 0, d = 0;
    ar.ReadFloat(f);
    ar.ReadFloat(o);
    ar.ReadFloat(d);
    StoreSaved(fadeIn, SaneSeconds(f));
    StoreSaved(fadeOut, SaneSeconds(o));
    StoreSaved(display, SaneSeconds(d));
  } else {
    unsigned f = 0, o = 0, d = 0;
    ar.ReadUInt(f);
    ar.ReadUInt(o);
    ar.ReadUInt(d);
    StoreSaved(fadeIn, static_cast<float>(f));
    StoreSaved(fadeOut, static_cast<float>(o));
    StoreSaved(display, static_cast<float>(d));
  }
  int iv = 0;
  ar.ReadInt(iv);
  StoreSaved(intValue, iv);
  ar.ReadWString(name.value);

  // Older records give every effect's timeline one period (hundredths of a second): 1000 when
  // the record has none, else the stored one as it stands, 0 included (a timeline of period 0
  // keeps its object hidden).
  int period = 1000;
  if (version >= 3 && version <= 5) {
    unsigned stored = 0;
    ar.ReadUInt(stored);
    // Version 3 is scaled by 100, so 15 becomes 1500, while versions 4 and 5 are taken as stored.
    // The 64-bit product keeps a large count from wrapping before the limit to INT_MAX.
    std::int64_t p = stored;
    if (version == 3) p *= 100;
    period = static_cast<int>(p > INT_MAX ? INT_MAX : p);
  }

  QM_2D_Light* layer = CreateLightFromArchive(ar);
  if (layer == nullptr) throw DocumentError("slide without a known picture layer");
  scene = QM_SafePtr<QM_2D_Light>(layer);

  ReadConstructorList(ar, constructors);
  if (version >= 2) ReadConstructorList(ar, slideConstructors);

  // Just the effects get the common period; slideConstructors keep their timing as read.
  if (version < 6) {
    for (QM_ABObj_Constructor* c : constructors) {
      if (c != nullptr && c->timing.Current() != nullptr) c->timing.Current()->SetPeriod(period);
    }
  }
  return true;
}

bool QM_SlideContainer::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, u"QM_SlideContainer", kSlideRecordVersion);
  return SaveFields(ar);
}

// Writes the fields in the order Load reads them for version 6. A change of layout here needs a
// new version number and a matching branch there.
bool QM_SlideContainer::SaveFields(QM_IOF_Virtual& ar) {
  ar.WriteLong(mode.value);
  ar.WriteFloat(fadeIn.value);
  ar.WriteFloat(fadeOut.value);
  ar.WriteFloat(display.value);
  ar.WriteLong(intValue.value);
  ar.WriteWString(name.value);
  if (scene) scene->Save(ar);
  // Instantiate empties the constructor lists, so afterwards the records must come from the
  // objects' own constructors; the lists would give a count of 0.
  if (instantiated_) {
    WriteObjectConstructors(ar, liveObjects);
    WriteObjectConstructors(ar, slideObjects);
  } else {
    WriteConstructorList(ar, constructors);
    WriteConstructorList(ar, slideConstructors);
  }
  return true;
}

void ReadConstructorList(QM_IOF_Virtual& ar, ConstructorList& list) {
  int count = 0;
  ar.ReadInt(count);
  const std::size_t n = ar.CheckCount(count, kMinRecordBytes);
  // Each constructor enters the list as soon as it is read, so when a later record throws, the
  // slide's destructor still frees the earlier ones.
  for (std::size_t i = 0; i < n; ++i) list.push_back(RequireObjectFromArchive(ar));
}

void WriteObjectConstructors(QM_IOF_Virtual& ar, const LiveObjectList& objects) {
  ar.WriteInt(static_cast<int>(objects.size()));
  for (const QM_SafePtr<QM_ABObj>& o : objects) o->Constructor()->Save(ar);
}

void WriteConstructorList(QM_IOF_Virtual& ar, const ConstructorList& list) {
  ar.WriteInt(static_cast<int>(list.size()));
  for (QM_ABObj_Constructor* c : list) c->Save(ar);
}

void QM_SlideContainer::Instantiate() {
  if (scene) {
    scene->CreateDeviceObjects();
    TexQuad unit;
    unit.Reset();
    const float corners[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
    for (int i = 0; i < 4; ++i) {
      unit.v[i].x = corners[i][0];
      unit.v[i].y = corners[i][1];
    }
    scene->Layout(unit);
  }
  for (QM_ABObj_Constructor* c : constructors) {
    if (c == nullptr) continue;
    if (QM_ABObj* o = c->CreateObject()) liveObjects.emplace_back(o);
  }
  // Every object exists before any timeline looks for the objects it depends on.
  for (QM_SafePtr<QM_ABObj>& o : liveObjects) o->PrepareTiming();
  for (QM_ABObj_Constructor* c : slideConstructors) {
    if (c == nullptr) continue;
    if (QM_ABObj* o = c->CreateObject()) slideObjects.emplace_back(o);
  }
  // Both lists are emptied: the live objects own their own copies.
  DeleteConstructors(constructors);
  DeleteConstructors(slideConstructors);
  instantiated_ = true;
}

void QM_SlideContainer::Update(float slideTime) {
  if (scene) scene->Update(slideTime);
  for (QM_SafePtr<QM_ABObj>& o : liveObjects) o->Advance(slideTime);
  for (QM_SafePtr<QM_ABObj>& o : slideObjects) o->Advance(slideTime);
}

void QM_SlideContainer::Render(bool keep) {
  RenderContent(keep);
  if (scene) scene->DrawBorders(keep);
}

// The users of the scene texture are counted before anything is drawn, because drawing must be
// sent offscreen before the picture starts. Two such effects and a layer that needs it too give 3,
// and RenderObjects gets that count.
void QM_SlideContainer::RenderContent(bool keep) {
  if (!scene) return;
  int n = 0;
  for (auto it = liveObjects.rbegin(); it != liveObjects.rend(); ++it) {
    if ((*it)->NeedsSceneTexture()) ++n;
  }
  if (scene->NeedsSceneTexture()) ++n;
  if (n > 0) {
    scene->BeginOffscreen();
    if (IDirect3DDevice9* dev = GetCurrentDevice()) dev->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
  }
  scene->RenderPicture(keep);
  scene->RenderObjects(liveObjects, n);
}

void QM_SlideContainer::Restart() {
  for (QM_SafePtr<QM_ABObj>& o : liveObjects) o->Restart();
  if (scene) scene->SetRenderStates();
}

void QM_SlideContainer::SetPicPos(int m) {
  if (scene) scene->SetPicPos(m);
}

void QM_SlideContainer::EnableSlideObjects(bool on) {
  for (QM_SafePtr<QM_ABObj>& o : slideObjects) o->SetEnabled(on);
}

void QM_SlideContainer::ReleaseDeviceObjects() {
  if (scene) scene->ReleaseDeviceObjects();
}

// The name must equal the one Save puts in the class header, or saved slides would not find their
// reader.
void RegisterSlideReaders() { RegisterSlideReader<QM_SlideContainer>(u"QM_SlideContainer"); }
