/*
 * Computes and draws two effects that move along a direction: one shifts the picture by a swinging
 * amount, the other sends noise and coloured waves over a grid. In both, Update turns time,
 * direction and strength into shader values held in members, and Render passes them to the effect,
 * so Update has to run first for a frame to show its own time. The waterfall also needs
 * InitDevice, which sizes its wave list, takes its noise texture and builds the grid.
 */
#include "shaderfx/move_fx.h"

#include <algorithm>
#include <cmath>

#include "model/resource_manager.h"
#include "model/timing.h"
#include "shell/layer_meshes.h"
#include "shell/picture_layer.h"

namespace {

constexpr const char16_t* kMoveClass = u"QM_MoveFX";
constexpr const char16_t* kWaterfallClass = u"QM_WaterfallFX";
constexpr const char16_t* kCommonRes = u"common_res.dll";


}  // namespace

// ---- move ----

QM_MoveFX::QM_MoveFX() {
  // The defaults come to a speed of 50 * 0.02 = 1 and a swing of 50 * 0.0002 = 0.01.
  speed.SetScale(0.02f, 0.0f);
  speed.Set(50);
  magnitude.SetScale(0.0002f, 0.0f);
  magnitude.Set(50);
  effectLink = QM_FileLink3::ConstructResource(kMoveEffectId, kCommonRes);
}

bool QM_MoveFX::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kMoveClass, kVersion);
  ar.WriteLong(mode.value);
  ar.WriteUInt(backAmplitude.value);
  return QM_DirectionBased::Save(ar);
}

bool QM_MoveFX::Load(QM_IOF_Virtual& ar, int version) {
  ar.ReadInt(mode.value);
  if (version > 1) {
    unsigned int v = 0;
    ar.ReadUInt(v);
    backAmplitude.Set(v);
  }
  const ClassHeader header = ReadClassHeader(ar);
  // The base has to be loaded before the version 1 case below, which copies the magnitude read
  // there.
  QM_DirectionBased::Load(ar, header.version);
  if (version < 2) {
    // Old documents swing symmetrically.
    backAmplitude.SetScale(magnitude.scale, magnitude.offset);
    backAmplitude.Set(magnitude.value);
  }
  if (version < 3) mode.value += 3;  // old records number the motions from -3
  return true;
}

// Mode 0 holds the swing at a and mode 1 at -a. Modes above 1 fit the wave between two separate
// ends: a wave value of 1 gives a and -1 gives -b, so a = 0.01 and b = 0.004 swing about 0.003.
// Equal amplitudes swing about 0.
float QM_MoveFX::Swing() const {
  const float a = magnitude.scaled;
  const float b = backAmplitude.scaled;
  const int m = mode.value;
  if (m > 1) return WaveValue(m) * (a + b) / 2.0f + (a - b) / 2.0f;
  if (m == 0) return a;
  return -a;
}

void QM_MoveFX::Update(float t) {
  QM_FX_Constructor::Update(t);
  const float s = Swing();
  const float v = timing.CurrentValue();
  // The shift runs against the direction: direction (1, 0) with a swing of 0.01 and a timing value
  // of 1 gives (-0.01, 0).
  shift[0] = -(directionVector.x * s * v);
  shift[1] = -(directionVector.y * s * v);
}

void QM_MoveFX::Render(QM_2D_Light* layer) {
  if (effect != nullptr) effect->SetFloatArray("Direction", shift, 2);
  ApplyAndDraw(layer);  // without an effect: nothing, or the scene drawn through
}

// ---- waterfall ----

QM_WaterfallFX::QM_WaterfallFX() {
  speed.SetScale(0.02f, 0.0f);
  magnitude.SetScale(0.004f, 0.0f);
}

QM_WaterfallFX::QM_WaterfallFX(const QM_WaterfallFX& other)
    : QM_DirectionBased(other),
      waveOpacity(other.waveOpacity),
      waveCount(other.waveCount),
      noiseAmplitude(other.noiseAmplitude),
      spare(other.spare),
      threshold(other.threshold),
      noiseMap(other.noiseMap),
      baseColor(other.baseColor),
      drawMode(other.drawMode),
      waves(other.waves),
      noiseTexture(other.noiseTexture) {
  // The copy shares the texture, and each object's destructor releases it, so the copy needs a
  // reference of its own.
  if (noiseTexture != nullptr) noiseTexture->AddRef();
  noiseShift[0] = other.noiseShift[0];
  noiseShift[1] = other.noiseShift[1];
}

QM_WaterfallFX::~QM_WaterfallFX() { platform::SafeRelease(noiseTexture); }

bool QM_WaterfallFX::Save(QM_IOF_Virtual& ar) {
  WriteClassHeader(ar, kWaterfallClass, kVersion);
  ar.WriteUInt(waveOpacity.value);
  ar.WriteUInt(waveCount.value);
  ar.WriteUInt(noiseAmplitude.value);
  ar.WriteUInt(spare.value);
  ar.WriteUInt(threshold.value);
  // The noise image is handed to the document's resource manager before its link is written;
  // without a manager only the link is saved.
  if (QM_DocResManager* manager = CurrentDocResManager()) manager->CollectImage(noiseMap);
  WriteFileLink(ar, noiseMap);
  ar.WriteUInt(baseColor.value);
  ar.WriteLong(drawMode.value);
  return QM_DirectionBased::Save(ar);
}

// Values with a scaled form go through Set, the plain ones straight into value. The order must
// match Save, and spare is kept in the record though neither Update nor Render uses it.
bool QM_WaterfallFX::Load(QM_IOF_Virtual& ar, int) {
  unsigned int v = 0;
  ar.ReadUInt(v);
  waveOpacity.Set(v);
  ar.ReadUInt(waveCount.value);
  ar.ReadUInt(v);
  noiseAmplitude.Set(v);
  ar.ReadUInt(v);
  spare.Set(v);
  ar.ReadUInt(v);
  threshold.Set(v);
  ReadFileLink(ar, noiseMap);
  ar.ReadUInt(baseColor.value);
  ar.ReadInt(drawMode.value);
  const ClassHeader header = ReadClassHeader(ar);
  return QM_DirectionBased::Load(ar, header.version);
}

std::size_t QM_WaterfallFX::WaveSlots() const { return std::min(waveCount.value, kMaxWaterfallWaves); }

void QM_WaterfallFX::InitDevice(IDirect3DTexture9* maskTexture) {
  // Update and Render go by the size of this list, so a changed wave count takes effect at the
  // next InitDevice.
  waves.resize(WaveSlots(), std::array<float, 3>{0.0f, 0.0f, 0.0f});
  platform::ComAssign(noiseTexture, CurrentFrameTexture(noiseMap));
  QM_FX_Constructor::InitDevice(maskTexture);
  BuildGrid();
}

void QM_WaterfallFX::Update(float t) {
  QM_FX_Constructor::Update(t);
  const float T = speed.localTime;
  const float a = magnitude.scaled;
  const float o = waveOpacity.scaled;
  const float dx = directionVector.x;
  const float dy = directionVector.y;
  const std::size_t n = waves.size();
  float x = T;
  for (std::size_t i = 0; i < n; ++i) {
    // The waves are spread evenly over one cycle: with n = 4 and T = 2.3 the phases are 0.3, 0.55,
    // 0.8 and 0.05. Opacity is a triangle over the phase, 0 at both ends and full at 0.5, so a
    // wave is invisible when it jumps back to its start; phase 0.3 gives 0.6 * o. An empty list
    // skips the loop and its division.
    const float f = x - std::trunc(x);
    waves[i] = {-(dx * f * a), -(dy * f * a), (1.0f - std::fabs(2.0f * f - 1.0f)) * o};
    x += 1.0f / static_cast<float>(n);
  }
  const float k = 1.0f / SafeScale();  // a scale of 0 would make the shift infinite
  // The noise drifts at a tenth of local time: T = 2 with a scale of 1 along (1, 0) gives -0.2.
  // Unlike the waves, it does not wrap here.
  noiseShift[0] = -(dx * 0.1f * T * k);
  noiseShift[1] = -(dy * 0.1f * T * k);
}

void QM_WaterfallFX::Render(QM_2D_Light* layer) {
  // The waterfall covers only its rectangle: when it asked for the scene, the scene is drawn
  // through first so the rest of the slide keeps its image.
  if (layer == nullptr) return;
  if (fullScreen.value != 0) layer->DrawScenePassThrough();
  if (effect == nullptr) return;
  // Both passes share these two textures, so they are bound once, ahead of either technique.
  effect->SetTexture("Mask", *GetMask());
  effect->SetTexture("Background", *layer->SceneTexture());
  if (drawMode.value != 0) return;
  if (noiseAmplitude.value > 0) DrawNoise(layer);
  if (!waves.empty()) DrawColorWaves(layer);
}

void QM_WaterfallFX::DrawNoise(QM_2D_Light* layer) {
  effect->SetTexture("NoiseMap", noiseTexture);
  effect->SetTechnique("Noise");
  effect->SetFloatArray("noise_shift", noiseShift, 2);
  const float k = SafeScale();
  const float w = static_cast<float>(layer->PictureWidth());
  const float h = static_cast<float>(layer->PictureHeight());
  // The width is corrected by the picture's aspect to keep the noise in proportion: 1600 by 800
  // with a scale of 2 gives (1, 0.5). A height of 0 gives 0 instead of dividing.
  const float bump[2] = {h > 0.0f ? w / h / k : 0.0f, 1.0f / k};
  effect->SetFloatArray("bump_scale", bump, 2);
  effect->SetFloat("noise_amplitude", noiseAmplitude.scaled);
  if (grid.vertexBuffer != nullptr && grid.indexBuffer != nullptr) layer->DrawMeshWithEffect(ViewOfGrid(grid), &effect);
}

void QM_WaterfallFX::DrawColorWaves(QM_2D_Light* layer) {
  effect->SetTechnique("ColorWaves");
  const COLORREF c = baseColor.value;
  // A COLORREF keeps red in its lowest byte and blue in its third: 0x00FF8000 becomes red 0, green
  // 0.502, blue 1.
  const float color[3] = {static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                          static_cast<float>((c >> 16) & 0xFF) / 255.0f};
  effect->SetFloatArray("base_color", color, 3);
  effect->SetFloat("treshold", threshold.scaled);
  // The same grid is drawn once for each wave, with only the shift and the opacity changed. The
  // parameter strings have to match the effect's own spelling.
  for (const auto& e : waves) {
    effect->SetFloatArray("shift", e.data(), 2);
    effect->SetFloat("transluency", e[2]);
    if (grid.vertexBuffer != nullptr && grid.indexBuffer != nullptr) layer->DrawMeshWithEffect(ViewOfGrid(grid), &effect);
  }
}
