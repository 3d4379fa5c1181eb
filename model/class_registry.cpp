/*
 * Creates document objects by stored class name: CreateFrom reads the header, looks up the reader
 * in the given map and lets it build the object from the bytes that follow. The caller owns the
 * returned pointer.
 */
#include "model/class_registry.h"

#include "model/ab_obj.h"

namespace {

template <class Map>
auto CreateFrom(QM_IOF_Virtual& ar, const Map& registry, vki_string* nameOut = nullptr)
    -> decltype(registry.begin()->second->Create(ar, 0)) {
  // Held until Create returns, so a record read inside another's body counts one level deeper.
  RecordScope scope(ar);
  const ClassHeader header = ReadClassHeader(ar);
  const auto it = registry.find(header.name);
  // A null entry counts as unregistered.
  if (it == registry.end() || it->second == nullptr) {
    if (nameOut != nullptr) *nameOut = header.name;
    return nullptr;
  }
  return it->second->Create(ar, header.version);
}

}  // namespace

ReaderRegistryMap& ReaderRegistry() {
  // Built on the first call, so registration does not depend on the order of static
  // initialisation.
  static ReaderRegistryMap registry;
  return registry;
}

LightReaderRegistryMap& LightReaderRegistry() {
  static LightReaderRegistryMap registry;
  return registry;
}

SlideReaderRegistryMap& SlideReaderRegistry() {
  static SlideReaderRegistryMap registry;
  return registry;
}

QM_ABObj_Constructor* CreateObjectFromArchive(QM_IOF_Virtual& ar, const ReaderRegistryMap& registry) {
  return CreateFrom(ar, registry);
}

QM_ABObj_Constructor* CreateObjectFromArchive(QM_IOF_Virtual& ar) { return CreateFrom(ar, ReaderRegistry()); }
QM_2D_Light* CreateLightFromArchive(QM_IOF_Virtual& ar) { return CreateFrom(ar, LightReaderRegistry()); }
QM_SlideContainer* CreateSlideFromArchive(QM_IOF_Virtual& ar) { return CreateFrom(ar, SlideReaderRegistry()); }

QM_ABObj_Constructor* RequireObjectFromArchive(QM_IOF_Virtual& ar) {
  vki_string name;
  // The name is fetched here because the header is already consumed when the lookup fails.
  QM_ABObj_Constructor* object = CreateFrom(ar, ReaderRegistry(), &name);
  if (object == nullptr) throw DocumentError("unknown class " + crt::Utf8FromUtf16(name));
  return object;
}
