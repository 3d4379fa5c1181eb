/*
 * Holds what the sprite effects have in common: the geometry of one sprite, the screen area it
 * lives in, the effect's clock, the stored settings and the making of running objects. The area is
 * kept as fractions of the screen, and its pixel rectangle is tied to them by callbacks. Settings
 * are saved as nested records, one per class level, and older versions are read by skipping the
 * fields they lack. CreateObject clones the controller and builds the running object on the clone.
 * Textures and effects are counted COM references, which each copy takes and each destructor gives
 * back.
 */
#include "effects/sprites/sprite_ctrl.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

#include "crt/checked.h"
#include "effects/sprites/sprite_objects.h"
#include "effects/sprites/sprite_rules.h"
#include "model/record_io.h"
#include "model/resource_manager.h"
#include "win32/objbase.h"

namespace {

// Truncation of a product that may lie outside the int range (or be NaN); kept to 8 bits.
DWORD TruncatedByte(float v) {
  // The negated test also catches NaN, which fails any comparison. Between 0 and 2^32 only the low
  // 8 bits survive, so 300.7 gives 44, not 255.
  if (!(v > 0.0f)) return 0;
  if (v >= 4294967296.0f) return 0xFF;
  return static_cast<DWORD>(static_cast<std::uint64_t>(v) & 0xFF);
}

}  // namespace

void CurrentScreenPixels(int* width, int* height) {
  // Without a screen block both sizes are 0; code that divides by them has to test for that first.
  const ScreenBlock* s = GetScreenBlock();
  *width = s ? s->width : 0;
  *height = s ? s->height : 0;
}

// ---- SpriteRecord -----------------------------------------------------------------------------

SpriteRecord::SpriteRecord(const QM_BaseSpriteProp& owner) {
  // The aspect stays 1 when there is no manager or no texture set for the image.
  float a = 1.0f;
  if (QM_DocResManager* m = CurrentDocResManager()) {
    if (const TextureSet* set = m->GetTextures(owner.spriteImage)) a = set->aspect;
  }
  // A sheet holds all frames in one image, so its aspect is scaled to that of a single frame:
  // 0.125 with 8 frames gives 1.
  if (owner.sheet) a *= static_cast<float>(owner.frameCount);
  // A NaN aspect would make the sprite NaN-sized; it counts as square.
  if (std::isnan(a)) a = 1.0f;
  aspect = a;
  // Scales of 0.5 to 1.5 and a draw of 0.25 give 0.75. Aspect and scale are both set before the
  // shape is applied to the record.
  scale = owner.minScale + SpriteRandom01() * (owner.maxScale - owner.minScale);
  ApplySpriteShape(owner, *this);
}

void SpriteRecord::Reset(const QM_BaseSpriteProp& owner) {
  state = MotionState{};
  brightness = 1.0f;
  pulseSpeed = owner.pulseSpeed;
  // A random sign lets some sprites start by brightening and others by dimming, so they don't all
  // pulse in step.
  if (SpriteChance()) pulseSpeed = -pulseSpeed;
  ApplySpriteColour(owner, *this);
}

// Zeroes just the four timing values; place, drift and brightness stay, whereas Reset replaces the
// whole motion state.
void SpriteRecord::ClearMotion() {
  state.timer = 0.0f;
  state.wait = 0.0f;
  state.waitEnd = 0.0f;
  state.waitClock = 0.0f;
}

void SpriteRecord::Corners(D3DXVECTOR3 out[4]) const {
  // Starts at the corner c0 = centre - A * w - B * h and adds the full edges e1 and e2. With
  // upright unit axes, centre (100, 100) and halves 10 and 20, the result is (90, 120), (90, 80),
  // (110, 120), (110, 80): the triangle strip order that GetAreaQuad uses too.
  const float w = halfWidth;
  const float h = halfHeight;
  const D3DXVECTOR3 c0(centre.x - axisA.x * w - axisB.x * h, centre.y - axisA.y * w - axisB.y * h,
                       centre.z - axisA.z * w - axisB.z * h);
  const D3DXVECTOR3 e1(axisA.x * 2 * w, axisA.y * 2 * w, axisA.z * 2 * w);
  const D3DXVECTOR3 e2(axisB.x * 2 * h, axisB.y * 2 * h, axisB.z * 2 * h);
  out[0] = D3DXVECTOR3(c0.x + e2.x, c0.y + e2.y, c0.z + e2.z);
  out[1] = c0;
  out[2] = D3DXVECTOR3(c0.x + e1.x + e2.x, c0.y + e1.y + e2.y, c0.z + e1.z + e2.z);
  out[3] = D3DXVECTOR3(c0.x + e1.x, c0.y + e1.y, c0.z + e1.z);
}

// ---- QM_ViewObjCtrl ---------------------------------------------------------------------------

QM_ViewObjCtrl::QM_ViewObjCtrl() { RegisterAreaCallbacks(); }

// The pixel rectangle and the controls are not copied, since the controls must point at this
// object's own members. The fractions have to be in place before the body runs, because the
// rectangle is computed from them.
QM_ViewObjCtrl::QM_ViewObjCtrl(const QM_ViewObjCtrl& other)
    : QM_ABObj_Constructor(other),
      speed(other.speed),
      flag(other.flag),
      x0(other.x0),
      x1(other.x1),
      y0(other.y0),
      y1(other.y1) {
  RegisterAreaCallbacks();
}

// The controls refer to the edges of pixelArea, so they are cleared here while those members still
// exist.
QM_ViewObjCtrl::~QM_ViewObjCtrl() { controls.Clear(); }

bool QM_ViewObjCtrl::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kViewObjCtrlClass, kViewObjCtrlVersion);
  WriteMediaRectangle(ar, pixelArea);
  ar.WriteFloat(x0);
  ar.WriteFloat(x1);
  ar.WriteFloat(y0);
  ar.WriteFloat(y1);
  ar.WriteByte(flag);
  ar.WriteUInt(speed.value);
  return QM_ABObj_Constructor::Save(ar);
}

bool QM_ViewObjCtrl::Load(QM_IOF_Virtual& ar, int version) {
  // The fractions are read after the rectangle, so the stored values win over anything the edge
  // callbacks may have set meanwhile.
  ReadMediaRectangle(ar, pixelArea);
  ar.ReadFloat(x0);
  ar.ReadFloat(x1);
  ar.ReadFloat(y0);
  ar.ReadFloat(y1);
  ar.ReadByte(flag);
  // A version 1 record has no speed here; the current value stays unless a derived record supplies
  // one.
  if (version >= 2) ar.ReadUInt(speed.value);
  const ClassHeader header = ReadClassHeader(ar);
  return QM_ABObj_Constructor::Load(ar, header.version);
}

// With lastTime back at 0, the next AdvanceClock measures from 0 and relies on its caps to keep
// that first step small.
void QM_ViewObjCtrl::Reset() {
  step = 0.0f;
  shortStep = 0.0f;
  localTime = 0.0f;
  lastTime = 0.0f;
}

void QM_ViewObjCtrl::AdvanceClock(float now) {
  // The absolute difference makes a clock that jumps back still step forward, and the caps keep a
  // long stall from throwing sprites across the area.
  const float d = std::fabs(now - lastTime);
  shortStep = d < kViewClockMaxShortStep ? d : kViewClockMaxShortStep;
  step = d < kViewClockMaxStep ? d : kViewClockMaxStep;
  lastTime = now;
  // A speed of 50 is normal pace (50 * 0.02 = 1) and 100 doubles it. The scaling follows the cap,
  // so step may exceed the cap at high speeds; shortStep is not scaled by the speed.
  step = step * (static_cast<float>(speed.value) * 0.02f);
  localTime += step;
}

void QM_ViewObjCtrl::SyncPixelArea() {
  int W = 0;
  int H = 0;
  CurrentScreenPixels(&W, &H);
  const float fw = static_cast<float>(W);
  const float fh = static_cast<float>(H);
  pixelArea.xMin.Set(crt::CheckedFloatToInt<int>(fw * x0));
  pixelArea.xMax.Set(crt::CheckedFloatToInt<int>(fw * x1));
  pixelArea.yMin.Set(crt::CheckedFloatToInt<int>(fh * y0));
  pixelArea.yMax.Set(crt::CheckedFloatToInt<int>(fh * y1));
}

void QM_ViewObjCtrl::RegisterAreaCallbacks() {
  // The rectangle is filled before the edges are linked, so whole pixels don't flow back and
  // coarsen the fractions: 0.3335 of 1000 pixels would come back as 0.333 or 0.334.
  SyncPixelArea();
  controls.object = this;
  // The controls are a member of this very object and so must not own it.
  controls.ownsObject = false;
  controls.AddFunLightCtrl<int>(&QM_ViewObjCtrl::OnAreaX0Changed, &pixelArea.xMin);
  controls.AddFunLightCtrl<int>(&QM_ViewObjCtrl::OnAreaX1Changed, &pixelArea.xMax);
  controls.AddFunLightCtrl<int>(&QM_ViewObjCtrl::OnAreaY0Changed, &pixelArea.yMin);
  controls.AddFunLightCtrl<int>(&QM_ViewObjCtrl::OnAreaY1Changed, &pixelArea.yMax);
}

// Without a screen (no document yet) the fractions stay as they are: p / 0 would lose them.
void QM_ViewObjCtrl::OnAreaX0Changed(int p) {
  int W = 0, H = 0;
  CurrentScreenPixels(&W, &H);
  // On a screen 1920 wide, p = 480 stores 0.25; after a change to 1280 the same fraction puts the
  // edge at 320.
  if (W != 0) x0 = static_cast<float>(p) / static_cast<float>(W);
}
void QM_ViewObjCtrl::OnAreaX1Changed(int p) {
  int W = 0, H = 0;
  CurrentScreenPixels(&W, &H);
  if (W != 0) x1 = static_cast<float>(p) / static_cast<float>(W);
}
void QM_ViewObjCtrl::OnAreaY0Changed(int p) {
  int W = 0, H = 0;
  CurrentScreenPixels(&W, &H);
  if (H != 0) y0 = static_cast<float>(p) / static_cast<float>(H);
}
void QM_ViewObjCtrl::OnAreaY1Changed(int p) {
  int W = 0, H = 0;
  CurrentScreenPixels(&W, &H);
  if (H != 0) y1 = static_cast<float>(p) / static_cast<float>(H);
}

// The four edge getters work from the fractions and the current screen size at each call, not from
// pixelArea, so they follow a resolution change at once. Without a screen they give 0.
float QM_ViewObjCtrl::Left() const {
  int W = 0, H = 0;
  CurrentScreenPixels(&W, &H);
  return static_cast<float>(W) * x0;
}
float QM_ViewObjCtrl::Right() const {
  int W = 0, H = 0;
  CurrentScreenPixels(&W, &H);
  return static_cast<float>(W) * x1;
}
float QM_ViewObjCtrl::Top() const {
  int W = 0, H = 0;
  CurrentScreenPixels(&W, &H);
  return static_cast<float>(H) * y0;
}
float QM_ViewObjCtrl::Bottom() const {
  int W = 0, H = 0;
  CurrentScreenPixels(&W, &H);
  return static_cast<float>(H) * y1;
}

void QM_ViewObjCtrl::GetAreaQuad(TexQuad& out) {
  // Only x and y are set below; Reset supplies the other vertex values.
  out.Reset();
  const float xs[4] = {Left(), Left(), Right(), Right()};
  const float ys[4] = {Bottom(), Top(), Bottom(), Top()};
  for (int i = 0; i < 4; ++i) {
    out.v[i].x = xs[i];
    out.v[i].y = ys[i];
  }
}

bool QM_ViewObjCtrl::HitTest(float, float) { return false; }

void QM_ViewObjCtrl::RandomPointInArea(D3DXVECTOR3& out) {
  const float l = Left(), r = Right(), t = Top(), b = Bottom();
  out.x = SpriteRandom01() * (r - l) + l;
  out.y = SpriteRandom01() * (b - t) + t;
  out.z = 0.0f;
}

// The sprite's half sizes must be set before this call. If it is wider than the area the bounds
// swap, which still works: for an area of 0 to 100 and a half width of 80, the centre falls
// between 20 and 80 and the sprite covers the full width.
void QM_ViewObjCtrl::RandomPointInAreaInset(D3DXVECTOR3& out, const SpriteRecord& sprite) {
  const float l = Left() + sprite.halfWidth, r = Right() - sprite.halfWidth;
  const float t = Top() + sprite.halfHeight, b = Bottom() - sprite.halfHeight;
  out.x = SpriteRandom01() * (r - l) + l;
  out.y = SpriteRandom01() * (b - t) + t;
  out.z = 0.0f;
}

// The four Out tests ask whether the sprite lies wholly beyond an edge; touching it is not enough.
// The absolute value keeps them right for a negative half size. The axes are ignored, so a turned
// sprite is measured as if upright.
bool IsSpriteOutLeft(const SpriteRecord& s, const QM_ViewObjCtrl& o) {
  return o.Left() > s.centre.x + std::fabs(s.halfWidth);
}
bool IsSpriteOutRight(const SpriteRecord& s, const QM_ViewObjCtrl& o) {
  return s.centre.x - std::fabs(s.halfWidth) > o.Right();
}
bool IsSpriteOutBottom(const SpriteRecord& s, const QM_ViewObjCtrl& o) {
  return s.centre.y - std::fabs(s.halfHeight) > o.Bottom();
}
bool IsSpriteOutTop(const SpriteRecord& s, const QM_ViewObjCtrl& o) {
  return o.Top() > s.centre.y + std::fabs(s.halfHeight);
}
// The four Over tests ask whether the sprite reaches past an edge at all: with the edge at 0, a
// centre of 20 and a half size of 32 it does, though it is not Out. They use the half sizes with
// their sign.
bool IsSpriteOverTop(const SpriteRecord& s, const QM_ViewObjCtrl& o) { return o.Top() > s.centre.y - s.halfHeight; }
bool IsSpriteOverBottom(const SpriteRecord& s, const QM_ViewObjCtrl& o) {
  return s.centre.y + s.halfHeight > o.Bottom();
}
bool IsSpriteOverLeft(const SpriteRecord& s, const QM_ViewObjCtrl& o) { return o.Left() > s.centre.x - s.halfWidth; }
bool IsSpriteOverRight(const SpriteRecord& s, const QM_ViewObjCtrl& o) {
  return s.centre.x + s.halfWidth > o.Right();
}

// ---- QM_BaseSpriteProp ------------------------------------------------------------------------

QM_BaseSpriteProp::QM_BaseSpriteProp() {
  spriteSpeed.SetScale(0.01f, 0.0f);
  spriteSpeed.Set(100);
}

// Derived controllers copy themselves through this list when cloned, so a new setting must be
// added here or running objects will get its default.
QM_BaseSpriteProp::QM_BaseSpriteProp(const QM_BaseSpriteProp& other)
    : QM_ViewObjCtrl(other),
      spriteCount(other.spriteCount),
      spriteSize(other.spriteSize),
      transparency(other.transparency),
      blendMode(other.blendMode),
      colour(other.colour),
      pulseSpeed(other.pulseSpeed),
      minBrightness(other.minBrightness),
      maxBrightness(other.maxBrightness),
      minScale(other.minScale),
      maxScale(other.maxScale),
      spriteImage(other.spriteImage),
      secondImage(other.secondImage),
      keptUInt(other.keptUInt),
      keptFloat(other.keptFloat),
      frameCount(other.frameCount),
      frameRate(other.frameRate),
      sheet(other.sheet),
      textureMode(other.textureMode),
      flipVertical(other.flipVertical),
      flipHorizontal(other.flipHorizontal),
      staticGeometry(other.staticGeometry),
      legacyFrameValues(other.legacyFrameValues),
      legacyFrames(other.legacyFrames),
      legacySecondImage(other.legacySecondImage),
      spriteSpeed(other.spriteSpeed),
      changed(other.changed) {}

QM_BaseSpriteProp::~QM_BaseSpriteProp() = default;

bool QM_BaseSpriteProp::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kBaseSpritePropClass, kBaseSpritePropVersion);
  // Unlike the controllers derived from it, this class writes its base's record before its own
  // fields; Load depends on that. The result reports on the base part alone.
  const bool ok = QM_ViewObjCtrl::Save(ar);
  SaveFields(ar);
  return ok;
}

void QM_BaseSpriteProp::SaveFields(QM_IOF_Virtual& ar) {
  // The fields carry no tags, so their order and types must match Load; a new field goes at the
  // end, with a higher version.
  ar.WriteUInt(spriteCount.value);
  ar.WriteUInt(spriteSize.value);
  ar.WriteUInt(transparency.value);
  ar.WriteInt(blendMode.value);
  ar.WriteInt(static_cast<int>(colour.value));
  ar.WriteFloat(pulseSpeed);
  ar.WriteFloat(minBrightness);
  ar.WriteFloat(maxBrightness);
  ar.WriteFloat(minScale);
  ar.WriteFloat(maxScale);
  QM_DocResManager* m = CurrentDocResManager();
  // Without a manager the links are still written, just not collected.
  if (m) m->CollectImage(spriteImage);
  WriteFileLink(ar, spriteImage);
  if (m) m->CollectImage(secondImage);
  WriteFileLink(ar, secondImage);
  ar.WriteUInt(keptUInt);
  ar.WriteFloat(keptFloat);
  ar.WriteUInt(frameCount);
  ar.WriteFloat(frameRate);
  ar.WriteByte(sheet);
  ar.WriteInt(textureMode);
  ar.WriteInt(flipVertical.value);
  ar.WriteInt(flipHorizontal.value);
  ar.WriteInt(staticGeometry.value);
  ar.WriteUInt(spriteSpeed.value);
}

bool QM_BaseSpriteProp::Load(QM_IOF_Virtual& ar, int version) {
  const ClassHeader header = ReadClassHeader(ar);
  const bool ok = QM_ViewObjCtrl::Load(ar, header.version);
  ar.ReadUInt(spriteCount.value);
  // Records before version 3 keep the speed here, between count and size. It is read after the
  // base part and so replaces the value found there.
  if (version < 3) ar.ReadUInt(speed.value);
  ar.ReadUInt(spriteSize.value);
  unsigned int t = 0;
  ar.ReadUInt(t);
  transparency.Set(t);
  ar.ReadInt(blendMode.value);
  int c = 0;
  ar.ReadInt(c);
  colour.value = static_cast<COLORREF>(c);
  ar.ReadFloat(pulseSpeed);
  ar.ReadFloat(minBrightness);
  ar.ReadFloat(maxBrightness);
  ar.ReadFloat(minScale);
  ar.ReadFloat(maxScale);
  // Version 1 names plain files instead of image links. They wait in the legacy members until
  // ResolveTextures turns them into links.
  if (version == 1) {
    ReadLinkedFileList(ar, legacyFrames);
    ar.ReadLinkedFile(legacySecondImage);
  } else {
    ReadImageFileLink(ar, spriteImage);
    ReadImageFileLink(ar, secondImage);
  }
  ar.ReadUInt(keptUInt);
  ar.ReadFloat(keptFloat);
  ar.ReadUInt(frameCount);
  ar.ReadFloat(frameRate);
  ar.ReadByte(sheet);
  if (version == 1) {
    int count = 0;
    ar.ReadInt(count);
    // The checked count, not the raw one, governs both the reserve and the loop; 4 is the size in
    // bytes of one stored float.
    const std::size_t n = ar.CheckCount(count, 4);
    legacyFrameValues.reserve(legacyFrameValues.size() + n);
    for (std::size_t i = 0; i < n; ++i) {
      float v = 0.0f;
      ar.ReadFloat(v);
      legacyFrameValues.push_back(v);
    }
  } else {
    // Later versions only append fields. A version 5 record supplies the texture mode and both
    // flips, but leaves staticGeometry and spriteSpeed as they were.
    if (version >= 4) ar.ReadInt(textureMode);
    if (version >= 5) {
      ar.ReadInt(flipVertical.value);
      ar.ReadInt(flipHorizontal.value);
    }
    if (version >= 6) ar.ReadInt(staticGeometry.value);
    if (version >= 7) ar.ReadUInt(spriteSpeed.value);
  }
  return ok;
}

// A null pointer asks for no new frame; otherwise 10 does not yet, and 11 does.
bool QM_BaseSpriteProp::NeedsNewDumpFrame(int* dumped) { return dumped && *dumped > 10; }
void QM_BaseSpriteProp::InitSprite(SpriteRecord*) {}
void QM_BaseSpriteProp::UpdateSprite(SpriteRecord*) {}

unsigned QM_BaseSpriteProp::NextFrameIndex(unsigned index) {
  // A count of 0 would make the remainder below divide by zero. With 4 frames, index 3 goes on to
  // 0.
  if (frameCount == 0) return 0;
  return (index + 1) % frameCount;
}

// A count beyond the int range (only a damaged document has one) stays at its largest value
// instead of turning negative.
int QM_BaseSpriteProp::GetSpriteCount() { return static_cast<int>(std::min<unsigned int>(spriteCount.value, INT_MAX)); }

// Caps the count at kMaxSprites without changing the setting, so the stored number survives a
// save.
unsigned int QM_BaseSpriteProp::EffectiveSpriteCount() const {
  return spriteCount.value < kMaxSprites ? spriteCount.value : kMaxSprites;
}

float QM_BaseSpriteProp::TimelineValue() const { return timing.CurrentValue(); }

D3DCOLOR QM_BaseSpriteProp::FadeColor(D3DCOLOR c) {
  const float v = TimelineValue();
  // Only the alpha byte is scaled: 200 at a timeline value of 0.5 becomes 100, and the colour bits
  // pass through.
  const DWORD alpha = TruncatedByte(v * static_cast<float>(c >> 24));
  return (alpha << 24) | (c & 0xFFFFFF);
}

PreviewImageInfo* QM_BaseSpriteProp::GetPreviewImage(PreviewImageInfo& out, bool) {
  // The result points into this controller, so it must not be used after the controller is gone.
  out.image = &spriteImage;
  out.value1 = static_cast<DWORD>(textureMode);
  out.value2 = 0;
  // No frames counts as one: the preview shows the whole image.
  out.scale = 1.0f / static_cast<float>(frameCount == 0 ? 1 : frameCount);
  return &out;
}

void QM_BaseSpriteProp::CollectImageLinks(ImageLinkList& links) {
  // The list gets its own copy of the link, which later changes to this controller don't reach.
  links.push_back(CollectedImageLink{std::make_shared<QM_ImageFileLink>(spriteImage), colour.value});
}

void QM_BaseSpriteProp::ResolveTextures() {
  // A named image needs no conversion, which makes repeated calls harmless. Without a manager the
  // legacy lists are kept, so a later call can still convert them.
  if (!spriteImage.value.name.empty()) return;
  QM_DocResManager* m = CurrentDocResManager();
  if (!m) return;
  const QM_ImageFileLink frames = m->AddImageListEntries(legacyFrames, legacyFrameValues);
  spriteImage.value.Assign(frames.value);
  if (legacySecondImage.file.Size() > 0) {
    const QM_ImageFileLink second = m->AddImageEntry(legacySecondImage);
    secondImage.value.Assign(second.value);
  }
  legacyFrames.clear();
  legacyFrameValues.clear();
}

// ---- Controllers ------------------------------------------------------------------------------

QM_ABObj* QM_ParticleSystemCtrl::CreateObject() {
  // This comes before Clone so that the copy already carries the converted image link.
  ResolveTextures();
  QM_ParticleSystemCtrl* clone = Clone();
  if (!clone) return nullptr;
  return new QM_SpriteArrayObj(clone);
}

// Both copies hold the same effect pointer, so the new one takes its own reference, matched by the
// release in the destructor.
QM_FXParticleSystemCtrl::QM_FXParticleSystemCtrl(const QM_FXParticleSystemCtrl& other)
    : QM_ParticleSystemCtrl(other), effectLink(other.effectLink), effect(other.effect) {
  if (effect) effect->AddRef();
}

QM_FXParticleSystemCtrl::~QM_FXParticleSystemCtrl() { platform::SafeRelease(effect); }

bool QM_FXParticleSystemCtrl::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kFXParticleSystemCtrlClass, kFXParticleSystemCtrlVersion);
  if (QM_DocResManager* m = CurrentDocResManager()) m->CollectFile(effectLink);
  WriteFileLink(ar, effectLink);
  return QM_BaseSpriteProp::Save(ar);
}

bool QM_FXParticleSystemCtrl::Load(QM_IOF_Virtual& ar, int) {
  ReadFileLink(ar, effectLink);
  const ClassHeader header = ReadClassHeader(ar);
  return QM_BaseSpriteProp::Load(ar, header.version);
}

void QM_FXParticleSystemCtrl::AcquireEffect() {
  QM_DocResManager* m = CurrentDocResManager();
  // With no manager the pointer is null, and assigning it drops the effect held until now.
  ID3DXEffect* e = m ? m->GetEffect(effectLink) : nullptr;
  platform::ComAssign(effect, e);
}

bool QM_BaseFXCtrl::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kBaseFXCtrlClass, kBaseFXCtrlVersion);
  return QM_FXParticleSystemCtrl::Save(ar);
}

bool QM_BaseFXCtrl::Load(QM_IOF_Virtual& ar, int) {
  const ClassHeader header = ReadClassHeader(ar);
  return QM_FXParticleSystemCtrl::Load(ar, header.version);
}

QM_ABObj* QM_BaseFXCtrl::CreateObject() {
  // Clone is declared to return a base pointer, while QM_FXObj is built on this class, hence the
  // checked cast.
  auto* clone = dynamic_cast<QM_BaseFXCtrl*>(Clone());
  if (!clone) return nullptr;
  return new QM_FXObj(clone);
}

QM_StatBaseFXCtrl::QM_StatBaseFXCtrl() {
  // The effect starts in the middle of the screen, (960, 540) at 1920 x 1080, or at the origin
  // when there is no screen.
  int W = 0, H = 0;
  CurrentScreenPixels(&W, &H);
  position.value = D3DXVECTOR3(static_cast<float>(W) / 2.0f, static_cast<float>(H) / 2.0f, 0.0f);
}

bool QM_StatBaseFXCtrl::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kStatBaseFXCtrlClass, kStatBaseFXCtrlVersion);
  ar.WriteFloat(position.value.x);
  ar.WriteFloat(position.value.y);
  ar.WriteFloat(position.value.z);
  ar.WriteUInt(setting1.value);
  ar.WriteUInt(setting2.value);
  return QM_BaseFXCtrl::Save(ar);
}

bool QM_StatBaseFXCtrl::Load(QM_IOF_Virtual& ar, int version) {
  ar.ReadFloat(position.value.x);
  ar.ReadFloat(position.value.y);
  ar.ReadFloat(position.value.z);
  // Version 1 ends after the position, so both settings keep their current values.
  if (version > 1) {
    ar.ReadUInt(setting1.value);
    ar.ReadUInt(setting2.value);
  }
  const ClassHeader header = ReadClassHeader(ar);
  return QM_BaseFXCtrl::Load(ar, header.version);
}

// The base copy takes the reference on the effect; the two textures need theirs here, and the
// destructor gives them back.
QM_GlowEffectCtrl::QM_GlowEffectCtrl(const QM_GlowEffectCtrl& other)
    : QM_FXParticleSystemCtrl(other),
      glowColour(other.glowColour),
      glowStrength(other.glowStrength),
      glowTexture(other.glowTexture),
      spriteTexture(other.spriteTexture) {
  if (glowTexture) glowTexture->AddRef();
  if (spriteTexture) spriteTexture->AddRef();
}

QM_GlowEffectCtrl::~QM_GlowEffectCtrl() {
  platform::SafeRelease(glowTexture);
  platform::SafeRelease(spriteTexture);
}

bool QM_GlowEffectCtrl::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kGlowEffectCtrlClass, kGlowEffectCtrlVersion);
  ar.WriteInt(static_cast<int>(glowColour.value));
  ar.WriteUInt(glowStrength.value);
  return QM_FXParticleSystemCtrl::Save(ar);
}

bool QM_GlowEffectCtrl::Load(QM_IOF_Virtual& ar, int) {
  int c = 0;
  ar.ReadInt(c);
  glowColour.value = static_cast<COLORREF>(c);
  unsigned int s = 0;
  ar.ReadUInt(s);
  glowStrength.Set(s);
  const ClassHeader header = ReadClassHeader(ar);
  return QM_FXParticleSystemCtrl::Load(ar, header.version);
}

QM_ABObj* QM_GlowEffectCtrl::CreateObject() {
  auto* clone = dynamic_cast<QM_GlowEffectCtrl*>(Clone());
  if (!clone) return nullptr;
  return new QM_GlowingObj(clone);
}

void QM_GlowEffectCtrl::AcquireEffect() {
  // The base fetches the effect first. The glow texture comes from the second image and the sprite
  // texture from the main one, so swapping the two would exchange their roles.
  QM_FXParticleSystemCtrl::AcquireEffect();
  platform::ComAssign(glowTexture, CurrentFrameTexture(secondImage));
  platform::ComAssign(spriteTexture, CurrentFrameTexture(spriteImage));
}
