// The document-side bases of the sprite effects: the screen area with its clock
// (QM_ViewObjCtrl), the settings of a set of sprites (QM_BaseSpriteProp), one sprite
// (SpriteRecord), the edge predicates, and the controllers that choose the live object and add
// an effect, a position or a glow.
#pragma once

#include <vector>

#include "d3d9/d3d9.h"
#include "d3dx9/d3dx9effect.h"
#include "d3dx9/d3dx9math.h"
#include "model/ab_obj.h"
#include "model/archive.h"
#include "model/file_link.h"
#include "model/media_controls.h"
#include "model/resource_records.h"
#include "model/scaled_param.h"
#include "model/value_types.h"

class QM_2D_Light;
class QM_BaseSpriteProp;
class ParticleGeomArray;

inline constexpr char16_t kViewObjCtrlClass[] = u"QM_ViewObjCtrl";
inline constexpr int kViewObjCtrlVersion = 2;
inline constexpr char16_t kBaseSpritePropClass[] = u"QM_BaseSpriteProp";
inline constexpr int kBaseSpritePropVersion = 7;
inline constexpr char16_t kFXParticleSystemCtrlClass[] = u"QM_FXParticleSystemCtrl";
inline constexpr int kFXParticleSystemCtrlVersion = 1;
inline constexpr char16_t kBaseFXCtrlClass[] = u"QM_BaseFXCtrl";
inline constexpr int kBaseFXCtrlVersion = 1;
inline constexpr char16_t kStatBaseFXCtrlClass[] = u"QM_StatBaseFXCtrl";
inline constexpr int kStatBaseFXCtrlVersion = 2;
inline constexpr char16_t kGlowEffectCtrlClass[] = u"QM_GlowEffectCtrl";
inline constexpr int kGlowEffectCtrlVersion = 1;

// The longest clock step, seconds, before the speed scales it; and the longest unscaled step.
inline constexpr float kViewClockMaxStep = 0.2f;
inline constexpr float kViewClockMaxShortStep = 0.1f;

// Sprites one set holds at most. The sprite count comes from the document; every quad of a set
// must be addressable by one 16-bit index block, the way the layer draws a sprite array.
inline constexpr unsigned int kMaxSprites = 16384;

// The screen the areas are measured on: the two ints of the current screen block (0 x 0 without
// a document).
void CurrentScreenPixels(int* width, int* height);

// One sprite of a set. The effects give the general fields their roles: motion vector A holds
// direction multipliers, motion vector B a velocity in pixels per second (its third value is
// free for the effect), the matrix a per-sprite rotation, the motion state the timers and the
// edge handling of sprites that flow across their area.
struct SpriteRecord {
  // The sprite's clocks and its edge handling (see the flow's edge controls).
  struct MotionState {
    float timer = 0.0f;      // time of the last random change
    float wait = 0.0f;       // pause before the next event
    int edge = -1;           // edge that holds the sprite, -1 for none
    int waiting = 0;         // re-spawned and waiting to come back
    float waitEnd = 0.0f;    // end of the pause
    float waitClock = 0.0f;  // time counted in the pause
    BYTE paused = 0;         // the sprite does not move
  };

  // Centre (100, 100, 0), texture rectangle (0, 1, 0, 1), unit axes; the scale drawn in the
  // owner's range (one random draw) and the half sizes from it, the sprite size and the aspect
  // of the owner's sprite image (times the frame count for a sheet).
  explicit SpriteRecord(const QM_BaseSpriteProp& owner);
  // Motion state (0, 0, -1, 0, 0, 0, 0), brightness 1, the owner's pulse speed negated when a
  // random draw is odd, the colour from the owner's colour and opacity.
  void Reset(const QM_BaseSpriteProp& owner);
  // The timer, the wait and the pause's end and clock to 0; the edge, the waiting and the
  // paused flags stay.
  void ClearMotion();

  // The four corners as the quad's vertices 0 to 3 (left-bottom, left-top, right-bottom,
  // right-top of the sprite's own axes).
  void Corners(D3DXVECTOR3 out[4]) const;

  D3DXVECTOR3 motionA{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 motionB{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 centre{100.0f, 100.0f, 0.0f};
  float scale = 1.0f;
  float matrix[16] = {};
  float vTop = 0.0f;
  float vBottom = 1.0f;
  float uLeft = 0.0f;
  float uRight = 1.0f;
  float halfWidth = 0.0f;
  float halfHeight = 0.0f;
  float aspect = 1.0f;
  D3DXVECTOR3 axisA{1.0f, 0.0f, 0.0f};
  D3DXVECTOR3 axisB{0.0f, 1.0f, 0.0f};
  float brightness = 1.0f;
  MotionState state;
  D3DCOLOR colour = 0;
  float pulseSpeed = 0.0f;
};

class QM_ViewObjCtrl : public QM_ABObj_Constructor {
 public:
  QM_ViewObjCtrl();
  // The fractions, the flag and the speed; a new pixel area and a clock at 0.
  QM_ViewObjCtrl(const QM_ViewObjCtrl& other);
  ~QM_ViewObjCtrl() override;

  bool Save(QM_IOF_Virtual& ar) override;
  // The clock to 0.
  void Reset() override;
  virtual void GetAreaQuad(TexQuad& out);
  virtual bool HitTest(float x, float y);

  // The part after its class header.
  bool Load(QM_IOF_Virtual& ar, int version);

  // One clock step at the object time now: the absolute difference since the last call.
  void AdvanceClock(float now);
  // The pixel values from the fractions on the current screen (notifying on change).
  void SyncPixelArea();
  void RegisterAreaCallbacks();
  void OnAreaX0Changed(int p);
  void OnAreaX1Changed(int p);
  void OnAreaY0Changed(int p);
  void OnAreaY1Changed(int p);
  // Two random draws, x first.
  void RandomPointInArea(D3DXVECTOR3& out);
  void RandomPointInAreaInset(D3DXVECTOR3& out, const SpriteRecord& sprite);

  // The area in pixels of the current screen.
  float Left() const;
  float Right() const;
  float Top() const;
  float Bottom() const;

  MediaRectangle pixelArea;
  MediaParamT<unsigned int> speed{50};
  BYTE flag = 0;
  float x0 = 0.0f;
  float x1 = 1.0f;
  float y0 = 0.0f;
  float y1 = 1.0f;
  float step = 0.0f;
  float localTime = 0.0f;
  float shortStep = 0.0f;
  MediaControlList<QM_ViewObjCtrl> controls;
  float lastTime = 0.0f;
};

// The edge tests of a sprite against its owner's area (x, y the centre, w, h the half sizes).
bool IsSpriteOutLeft(const SpriteRecord& s, const QM_ViewObjCtrl& owner);
bool IsSpriteOutRight(const SpriteRecord& s, const QM_ViewObjCtrl& owner);
bool IsSpriteOutBottom(const SpriteRecord& s, const QM_ViewObjCtrl& owner);
bool IsSpriteOutTop(const SpriteRecord& s, const QM_ViewObjCtrl& owner);
bool IsSpriteOverTop(const SpriteRecord& s, const QM_ViewObjCtrl& owner);
bool IsSpriteOverBottom(const SpriteRecord& s, const QM_ViewObjCtrl& owner);
bool IsSpriteOverLeft(const SpriteRecord& s, const QM_ViewObjCtrl& owner);
bool IsSpriteOverRight(const SpriteRecord& s, const QM_ViewObjCtrl& owner);

class QM_BaseSpriteProp : public QM_ViewObjCtrl {
 public:
  QM_BaseSpriteProp();
  QM_BaseSpriteProp(const QM_BaseSpriteProp& other);
  ~QM_BaseSpriteProp() override;

  bool Save(QM_IOF_Virtual& ar) override;
  PreviewImageInfo* GetPreviewImage(PreviewImageInfo& out, bool play) override;
  void CollectImageLinks(ImageLinkList& links) override;

  virtual bool NeedsNewDumpFrame(int* dumped);
  virtual void InitSprite(SpriteRecord* sprite);
  virtual void UpdateSprite(SpriteRecord* sprite);
  virtual unsigned NextFrameIndex(unsigned index);
  virtual int GetSpriteCount();
  virtual D3DCOLOR FadeColor(D3DCOLOR colour);

  // The part after its class header: the view part (with its header) first, then the fields.
  bool Load(QM_IOF_Virtual& ar, int version);
  // The fields after the view part, as Save writes them.
  void SaveFields(QM_IOF_Virtual& ar);
  // Turns the image data of a version-1 document into links of the current resource manager.
  void ResolveTextures();
  // The sprite count a live set uses: the count, at most kMaxSprites.
  unsigned int EffectiveSpriteCount() const;
  // The value of the current timeline (1 without one).
  float TimelineValue() const;
  // The opacity byte of the transparency.
  BYTE Opacity() const { return transparency.scaled; }
  // The clocks the effects move their sprites by: the view clock's frame step dt and local time
  // T, the object time t (the last time handed to the update) and the sprite clock's local
  // time T2.
  float FrameStep() const { return step; }
  float ViewTime() const { return localTime; }
  float ObjectTime() const { return lastTime; }
  float SpriteClockTime() const { return spriteSpeed.localTime; }

  MediaParamT<unsigned int> spriteCount{1};
  MediaParamT<unsigned int> spriteSize{32};
  UINTSclaleTo<unsigned char> transparency{0, -2.55f, 255.0f};
  MediaParamT<int> blendMode{0};
  SmartCOLORREF colour{0xFFFFFF};
  float pulseSpeed = 0.0f;
  float minBrightness = 0.0f;
  float maxBrightness = 1.0f;
  float minScale = 1.0f;
  float maxScale = 1.0f;
  QM_ImageFileLink spriteImage;
  QM_ImageFileLink secondImage;
  unsigned int keptUInt = 1;
  float keptFloat = 0.0f;
  unsigned int frameCount = 1;
  float frameRate = 0.0f;
  BYTE sheet = 0;
  int textureMode = 0;
  MediaParamT<int> flipVertical{0};
  MediaParamT<int> flipHorizontal{0};
  MediaParamT<int> staticGeometry{0};
  std::vector<float> legacyFrameValues;
  std::vector<LinkedFileData> legacyFrames;
  LinkedFileData legacySecondImage;
  MediaSpeedParam spriteSpeed;
  BYTE changed = 0;
};

// Sprites drawn as a textured sprite array.
class QM_ParticleSystemCtrl : public QM_BaseSpriteProp {
 public:
  QM_ParticleSystemCtrl() = default;
  QM_ParticleSystemCtrl(const QM_ParticleSystemCtrl&) = default;

  QM_ABObj* CreateObject() override;
  virtual QM_ParticleSystemCtrl* Clone() = 0;
};

// Sprites with a compiled effect.
class QM_FXParticleSystemCtrl : public QM_ParticleSystemCtrl {
 public:
  QM_FXParticleSystemCtrl() = default;
  QM_FXParticleSystemCtrl(const QM_FXParticleSystemCtrl& other);
  ~QM_FXParticleSystemCtrl() override;

  bool Save(QM_IOF_Virtual& ar) override;
  // The effect of the link from the current resource manager (null when there is none).
  virtual void AcquireEffect();

  bool Load(QM_IOF_Virtual& ar, int version);

  QM_HLSLEffectFile effectLink;
  ID3DXEffect* effect = nullptr;  // one reference held
};

// Sprites drawn through the effect after the controller prepared it.
class QM_BaseFXCtrl : public QM_FXParticleSystemCtrl {
 public:
  QM_BaseFXCtrl() = default;
  QM_BaseFXCtrl(const QM_BaseFXCtrl&) = default;

  bool Save(QM_IOF_Virtual& ar) override;
  QM_ABObj* CreateObject() override;
  // Sets the effect's technique and parameters for this frame; false draws nothing.
  virtual bool PrepareRender(QM_2D_Light* renderer, ParticleGeomArray& geometry) = 0;

  bool Load(QM_IOF_Virtual& ar, int version);
};

// An effect placed at one position (the centre of the screen when it is made).
class QM_StatBaseFXCtrl : public QM_BaseFXCtrl {
 public:
  QM_StatBaseFXCtrl();
  QM_StatBaseFXCtrl(const QM_StatBaseFXCtrl&) = default;

  bool Save(QM_IOF_Virtual& ar) override;
  bool Load(QM_IOF_Virtual& ar, int version);

  MediaParamT<D3DXVECTOR3> position;
  MediaParamT<unsigned int> setting1{0};
  MediaParamT<unsigned int> setting2{0};
};

// Sprites with a glow composed over the scene.
class QM_GlowEffectCtrl : public QM_FXParticleSystemCtrl {
 public:
  QM_GlowEffectCtrl() = default;
  QM_GlowEffectCtrl(const QM_GlowEffectCtrl& other);
  ~QM_GlowEffectCtrl() override;

  bool Save(QM_IOF_Virtual& ar) override;
  QM_ABObj* CreateObject() override;
  // The effect, then the held textures: the second image's and the sprite image's current frame.
  void AcquireEffect() override;
  virtual void PreStep() {}

  bool Load(QM_IOF_Virtual& ar, int version);

  SmartCOLORREF glowColour{0};
  UINTSclaleTo<float> glowStrength{100, 0.01f, 0.0f};
  IDirect3DTexture9* glowTexture = nullptr;    // the second image's; one reference held
  IDirect3DTexture9* spriteTexture = nullptr;  // the sprite image's; one reference held
};
