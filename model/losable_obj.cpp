#include "model/losable_obj.h"

#include <vector>

#include "model/resource_manager.h"
#include "win32/objbase.h"

FileLinkKey MakeGuidKey() {
  GUID guid = GUID_NULL;
  CoCreateGuid(&guid);
  WCHAR buffer[64] = {};
  StringFromGUID2(guid, buffer, 64);
  return FileLinkKey(vki_string(buffer), 0);
}

void RegisterLosableObj(LosableRegistry& registry, const FileLinkKey& key, VKI_LosableObj* object) {
  if (object) {
    registry.emplace(key, object);
  } else {
    registry.erase(key);
  }
}

namespace {
// A member may leave the registry while it is told; the members are collected first.
std::vector<VKI_LosableObj*> Members(const LosableRegistry& registry) {
  std::vector<VKI_LosableObj*> list;
  list.reserve(registry.size());
  for (const auto& [key, object] : registry) list.push_back(object);
  return list;
}
}  // namespace

void NotifyDeviceLost(const LosableRegistry& registry) {
  for (VKI_LosableObj* o : Members(registry)) o->OnDeviceLost();
}

void NotifyDeviceReset(const LosableRegistry& registry) {
  for (VKI_LosableObj* o : Members(registry)) o->OnDeviceReset();
}

VKI_LosableObj::VKI_LosableObj() : name_(MakeGuidKey()) {
  if (QM_DocResManager* manager = CurrentDocResManager()) {
    registry_ = &manager->LosableObjects();
    RegisterLosableObj(*registry_, name_, this);
  }
}

VKI_LosableObj::~VKI_LosableObj() {
  // The registry the object was entered in, even when another manager is current now: a
  // manager lives until the process ends, so the registry is still there.
  if (registry_) {
    auto it = registry_->find(name_);
    if (it != registry_->end() && it->second == this) registry_->erase(it);
  }
}
