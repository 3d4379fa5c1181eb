// Class-name registries: the readers that create document objects from the class names the
// document stores.
//
// Four registries map exact, case-sensitive class names to readers: the main one for scene
// objects (effects, particle systems, sprites, generators, text, 3D objects, sounds) and one
// each for picture layers and slides (the timelines keep theirs beside the timeline classes).
// They are filled at start-up by explicit registration tables, one per library, each a
// function calling RegisterObjectReader / RegisterLightReader / RegisterSlideReader for the
// classes the library builds; the program calls every table before it reads a document.
//
// A record whose class is not registered cannot be skipped (records carry no length): the
// Create functions return null having read the class header, and the caller fails the load.
#pragma once

#include <map>
#include <memory>
#include <type_traits>

#include "crt/wstr.h"
#include "model/archive.h"

class QM_ABObj_Constructor;
class QM_2D_Light;
class QM_SlideContainer;

// A reader of one main-registry class.
class IOF_Virtual_Reader {
 public:
  virtual ~IOF_Virtual_Reader() = default;
  // A new object of the class, its read body run with the archive and the version (the class
  // header has been read).
  virtual QM_ABObj_Constructor* Create(QM_IOF_Virtual& ar, int version) const = 0;
  // A new default-constructed object of the class; nothing is read (tools and tests).
  virtual QM_ABObj_Constructor* CreateDefault() const = 0;
};

// Makes a default X and runs its read body `bool Load(QM_IOF_Virtual&, int version)`; the
// body's result is not examined. An error inside the body frees the object.
template <class X>
class IOF_Virtual_ReaderT final : public IOF_Virtual_Reader {
 public:
  QM_ABObj_Constructor* Create(QM_IOF_Virtual& ar, int version) const override {
    auto object = std::make_unique<X>();
    (void)object->Load(ar, version);
    return object.release();
  }
  QM_ABObj_Constructor* CreateDefault() const override { return new X(); }
};

// A reader of a family read at a fixed place: it can also make a default object.
template <class Base>
class IOF_Virtual_ReaderII {
 public:
  virtual ~IOF_Virtual_ReaderII() = default;
  virtual Base* Create(QM_IOF_Virtual& ar, int version) const = 0;
  // A new default-constructed object; nothing is read.
  virtual Base* CreateDefault() const = 0;
};

template <class X, class Base>
class IOF_Virtual_ReaderT_II final : public IOF_Virtual_ReaderII<Base> {
 public:
  Base* Create(QM_IOF_Virtual& ar, int version) const override {
    auto object = std::make_unique<X>();
    (void)object->Load(ar, version);
    return object.release();
  }
  Base* CreateDefault() const override { return new X(); }
};

using ReaderRegistryMap = std::map<vki_string, const IOF_Virtual_Reader*>;
using LightReaderRegistryMap = std::map<vki_string, const IOF_Virtual_ReaderII<QM_2D_Light>*>;
using SlideReaderRegistryMap = std::map<vki_string, const IOF_Virtual_ReaderII<QM_SlideContainer>*>;

// The registries, created on first use.
ReaderRegistryMap& ReaderRegistry();
LightReaderRegistryMap& LightReaderRegistry();
SlideReaderRegistryMap& SlideReaderRegistry();

// Enters the reader of class X under the name (an entry of that name is replaced), once per
// reader class: registering the same class again, under any name, enters nothing.
template <class Reader, class Map>
void RegisterReaderOnce(Map& registry, const vki_string& name) {
  static const Reader reader;
  static bool registered = false;
  if (registered) return;
  registry[name] = &reader;
  registered = true;
}

template <class X>
void RegisterObjectReader(ReaderRegistryMap& registry, const vki_string& name) {
  static_assert(std::is_base_of_v<QM_ABObj_Constructor, X>, "the main registry holds scene objects");
  RegisterReaderOnce<IOF_Virtual_ReaderT<X>>(registry, name);
}
template <class X>
void RegisterObjectReader(const vki_string& name) {
  RegisterObjectReader<X>(ReaderRegistry(), name);
}
template <class X>
void RegisterLightReader(const vki_string& name) {
  RegisterReaderOnce<IOF_Virtual_ReaderT_II<X, QM_2D_Light>>(LightReaderRegistry(), name);
}
template <class X>
void RegisterSlideReader(const vki_string& name) {
  RegisterReaderOnce<IOF_Virtual_ReaderT_II<X, QM_SlideContainer>>(SlideReaderRegistry(), name);
}

// Reads a class header and looks its name up (exact match): the reader's object, or null for
// a name the registry does not hold (the header has been read either way). Records nested
// deeper than any real document are a DocumentError.
QM_ABObj_Constructor* CreateObjectFromArchive(QM_IOF_Virtual& ar);
QM_2D_Light* CreateLightFromArchive(QM_IOF_Virtual& ar);
QM_SlideContainer* CreateSlideFromArchive(QM_IOF_Virtual& ar);

// The same over a given registry (tests, tools).
QM_ABObj_Constructor* CreateObjectFromArchive(QM_IOF_Virtual& ar, const ReaderRegistryMap& registry);

// For loaders: the object, or a DocumentError naming the class when it is not registered.
QM_ABObj_Constructor* RequireObjectFromArchive(QM_IOF_Virtual& ar);
