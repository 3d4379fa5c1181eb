// One slide of a show: its timing (fade-in, display, fade-out, hold), its picture layer, and
// the two lists of scene objects it plays: effects that run with the slide's time, and objects
// switched on only while the slide is shown (sounds).
#pragma once

#include <list>

#include "model/ab_obj.h"
#include "model/archive.h"
#include "model/media_param_t.h"
#include "model/safe_ptr.h"
#include "shell/picture_layer.h"

using ConstructorList = std::list<QM_ABObj_Constructor*>;

// Slide mode 1: the slide neither fades out nor gives way to the next.
inline constexpr int kSlideModeHold = 1;
// The version the slide record is written with.
inline constexpr int kSlideRecordVersion = 6;

class QM_SlideContainer : public QM_IOF_Item {
 public:
  QM_SlideContainer();
  QM_SlideContainer(const QM_SlideContainer&) = delete;
  QM_SlideContainer& operator=(const QM_SlideContainer&) = delete;
  ~QM_SlideContainer() override;

  // "QM_SlideContainer", version 6, then the fields.
  bool Save(QM_IOF_Virtual& ar) override;
  virtual void ReleaseDeviceObjects();

  // The fields of a record of version 1 to 6 (header read). A picture layer or scene object of
  // a class no registry knows, or a slide without a picture layer, is a DocumentError: records
  // carry no length, so nothing after an unknown record could be read.
  bool Load(QM_IOF_Virtual& ar, int version);
  bool SaveFields(QM_IOF_Virtual& ar);
  void SetDefaults();

  // Builds the live objects from the constructors read (the constructors are deleted).
  void Instantiate();
  QM_SafePtr<QM_2D_Light> Scene() const { return scene; }
  void Update(float slideTime);
  void Render(bool keep);
  void RenderContent(bool keep);
  void Restart();
  void SetPicPos(int mode);
  void EnableSlideObjects(bool on);

  bool IsHeld() const { return mode.value == kSlideModeHold; }

  MediaParamT<int> mode;
  MediaParamT<float> fadeIn;
  MediaParamT<float> fadeOut;
  MediaParamT<float> display;
  MediaParamT<int> intValue;
  MediaParamTB<vki_string> name;
  QM_SafePtr<QM_2D_Light> scene;
  LiveObjectList liveObjects;   // effects, run with the slide's time
  LiveObjectList slideObjects;  // switched on while the slide is shown
  ConstructorList constructors;       // as read, until Instantiate
  ConstructorList slideConstructors;  // as read, until Instantiate

 private:
  bool instantiated_ = false;
};

// An int count, then that many scene-object records (a count of 0 or less reads nothing).
// An unknown class is a DocumentError.
void ReadConstructorList(QM_IOF_Virtual& ar, ConstructorList& list);
// The count and, per live object, the constructor copy the object owns.
void WriteObjectConstructors(QM_IOF_Virtual& ar, const LiveObjectList& objects);
// The count and each constructor (a document not yet instantiated).
void WriteConstructorList(QM_IOF_Virtual& ar, const ConstructorList& list);

// Enters the slide class into the slide registry.
void RegisterSlideReaders();
