// The document-side scene object (settings and the factory of its live object) and the live
// scene object that owns the copy of its constructor.
#pragma once

#include <memory>
#include <vector>

#include "model/archive.h"
#include "model/frame_dump.h"
#include "model/media_param_t.h"
#include "model/render_obj.h"
#include "win32/windef.h"

class QM_ABObj;
class QM_ImageFileLink;

struct PreviewImageInfo {
  const QM_ImageFileLink* image = nullptr;
  DWORD value1 = 0;
  DWORD value2 = 0;
  float scale = 1.0f;
};

struct CoverRect {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;

  friend bool operator==(const CoverRect&, const CoverRect&) = default;
};
using CoverRectList = std::vector<CoverRect>;

// An image an object draws with, as the sprite controllers report it: a copy of the link and
// the colour.
struct CollectedImageLink {
  std::shared_ptr<const QM_ImageFileLink> link;
  COLORREF color = 0;
};
using ImageLinkList = std::vector<CollectedImageLink>;

// The size of the current screen, for the cover rectangles of full-screen objects. The render
// context that knows it lives above this library, so it installs the query; without one the
// size is 0 x 0.
using ScreenSizeQuery = bool (*)(float* width, float* height);
void SetScreenSizeQuery(ScreenSizeQuery query);
void CurrentScreenSize(float* width, float* height);

class QM_ABObj_Constructor : public VKI_RenderObjData {
 public:
  QM_ABObj_Constructor();
  QM_ABObj_Constructor(const QM_ABObj_Constructor& other);
  ~QM_ABObj_Constructor() override;

  // Writes the "QM_ABObj_Constructor" part (version 4) and the parts below it.
  bool Save(QM_IOF_Virtual& ar) override;

  virtual void Reserved5();
  virtual bool OnMouseMove(int x, int y);
  virtual bool OnMouseClick(int x, int y);
  virtual int GetObjectKind();
  virtual PreviewImageInfo* GetPreviewImage(PreviewImageInfo& out, bool play);
  virtual void Reserved10(int);
  // Appends the whole screen and returns true.
  virtual bool GetCoverRects(CoverRectList& rects);
  virtual void CollectImageLinks(ImageLinkList& links);
  // Every family builds its live object around a copy of itself.
  virtual QM_ABObj* CreateObject() = 0;
  virtual void RenewResourceKey();
  virtual bool IsNotBrush();
  virtual void Reserved16(int);
  virtual void Reserved17(int);
  virtual void Reserved18(int);
  virtual int Reserved19();
  virtual int QueryForInstance(QM_ABObj* instance);

  // Reads the part after its class header, with the version that header gave.
  bool Load(QM_IOF_Virtual& ar, int version);

  // The parallax factor of the depth: 100 / depth - 1 (a depth of 0 is read as 1).
  float ParallaxFactor() const;

  // Depth percentage, default 100.
  MediaParamT<unsigned int> depth;
  vki_string name;
  // A class-specific small value; copied, never saved.
  int tag = 0;
};

// The live scene object: owns the copy of the constructor it was built from.
class QM_ABObj : public VKI_RenderObj {
 public:
  // Takes ownership of the constructor copy, which is also the object's data.
  QM_ABObj(QM_ABObj_Constructor* owned, int value = 0);
  // Leaves the registry (when the entry is still this object's) and deletes the constructor.
  ~QM_ABObj() override;

  virtual void Reserved6(int, unsigned int) = 0;
  virtual void UpdateScreenLayout() = 0;
  virtual int GetObjectKind();
  virtual bool HitTest(int x, int y);
  virtual int QueryConstructor();
  virtual bool GetCoverRects(CoverRectList& rects);
  virtual void CollectImageLinks(ImageLinkList& links);
  // The export of the object's animation as text, one call a frame, the last one final;
  // nothing for objects that have no such export.
  virtual void DumpFrames(SpriteFrameDump& dump, bool final);

  QM_ABObj_Constructor* Constructor() const { return owned; }

  int value = 0;
  QM_ABObj_Constructor* owned = nullptr;
};
