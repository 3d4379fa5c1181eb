// The document-side data of every scene object (timing and GUID), the base of every live scene
// object, and the process-wide registry that finds live objects by GUID.
#pragma once

#include <cstddef>
#include <map>

#include "model/archive.h"
#include "model/guid_text.h"
#include "model/smart_timing.h"
#include "win32/objbase.h"

class QM_2D_Light;
class VKI_RenderObj;

// The process-wide map from GUID to live object. Every render unit's live objects enter the
// same map, so objects with equal GUIDs from different units replace one another.
class RenderObjRegistry {
 public:
  // The registry; created on first use, null once Shutdown has run (objects destroyed after
  // that leave nothing to unregister).
  static RenderObjRegistry* Get();
  // Creates the registry when it does not exist yet (start-up).
  static void Startup();
  // Clears and frees the registry (exit).
  static void Shutdown();

  // registry[guid] := object, inserting or replacing.
  void Set(const GUID& guid, VKI_RenderObj* object);
  // The object registered under the GUID, or null.
  VKI_RenderObj* Find(const GUID& guid) const;
  // Erases the entry under the GUID only when it maps to this object: another object that has
  // since taken the GUID (another unit's copy of the same project) keeps its entry.
  void Remove(const GUID& guid, const VKI_RenderObj* object);

  std::size_t size() const { return map_.size(); }
  void Clear() { map_.clear(); }

 private:
  std::map<GUID, VKI_RenderObj*> map_;
};

// The document-side data every scene object carries.
class VKI_RenderObjData : public QM_IOF_Item {
 public:
  VKI_RenderObjData();
  VKI_RenderObjData(const VKI_RenderObjData& other);
  VKI_RenderObjData& operator=(const VKI_RenderObjData&) = delete;
  ~VKI_RenderObjData() override;

  // Writes the "VKI_RenderObjData" part.
  bool Save(QM_IOF_Virtual& ar) override;
  // Lets an object adapt a timeline to itself.
  virtual bool FitTimeline(VKI_Timing* timeline, int);
  // Restarts the object's own animation state.
  virtual void Reset();
  virtual void CreateRenderObj();

  // Reads the part, its class header included.
  bool Load(QM_IOF_Virtual& ar);
  void LoadGuidAndTiming(QM_IOF_Virtual& ar);
  void SaveGuidAndTiming(QM_IOF_Virtual& ar);

  VKI_SmartTiming timing;
  GUID guid = GUID_NULL;
  // When 0 the live object is given a fresh GUID. Never saved.
  BYTE keepGuid = 1;
};

// The base of every live scene object.
class VKI_RenderObj {
 public:
  // Registers the object under data's GUID (a fresh one when it has none or must not keep it).
  explicit VKI_RenderObj(VKI_RenderObjData* data);
  VKI_RenderObj(const VKI_RenderObj&) = delete;
  VKI_RenderObj& operator=(const VKI_RenderObj&) = delete;
  virtual ~VKI_RenderObj();

  virtual void Render(QM_2D_Light* layer) = 0;
  virtual bool NeedsSceneTexture();
  virtual void SetEnabled(bool enabled);
  // Resets the current timeline, then the data's own animation state.
  virtual void Restart();
  virtual void Update(float localTime) = 0;

  // One frame at slide time t (seconds since the slide started).
  void Advance(float slideTime);
  // Prepares the current timeline once all live objects of the slide exist.
  void PrepareTiming();

  BYTE enabled = 1;
  VKI_RenderObjData* data = nullptr;
};
