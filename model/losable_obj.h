// Objects that hold device objects which do not survive a device reset, and their registry in
// the document resource manager, which tells them of the loss and the reset.
#pragma once

#include <map>

#include "model/file_link.h"

class VKI_LosableObj;

// Losable objects by name, in the key order of FileLinkKey.
using LosableRegistry = std::map<FileLinkKey, VKI_LosableObj*>;

class VKI_LosableObj {
 public:
  // Named with a new GUID; registered with the current resource manager when there is one.
  VKI_LosableObj();
  VKI_LosableObj(const VKI_LosableObj&) = delete;
  VKI_LosableObj& operator=(const VKI_LosableObj&) = delete;
  // Leaves the registry it was entered in.
  virtual ~VKI_LosableObj();

  virtual void OnDeviceLost() = 0;
  virtual void OnDeviceReset() = 0;

  const FileLinkKey& Name() const { return name_; }
  bool Registered() const { return registry_ != nullptr; }
  // The registry is going away (its manager is destroyed): the object forgets it.
  void Detach() { registry_ = nullptr; }

 private:
  FileLinkKey name_;
  LosableRegistry* registry_ = nullptr;
};

// The GUID's braced text as name, key 0.
FileLinkKey MakeGuidKey();
// A non-null object is entered unless the key is present (the first stays); null erases the key.
void RegisterLosableObj(LosableRegistry& registry, const FileLinkKey& key, VKI_LosableObj* object);
// Every member in key order.
void NotifyDeviceLost(const LosableRegistry& registry);
void NotifyDeviceReset(const LosableRegistry& registry);
