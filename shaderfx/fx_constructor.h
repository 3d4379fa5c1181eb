// The base of every full-screen shader effect of a slide (the project calls them brushes): the
// settings all effects share, the effect's own clock, the compiled effect and the painted mask
// it acquires, its grid geometry, and the shader parameters, technique choice and draws that
// end every effect's render step. QM_BrushObj is the live object built around a copy of an
// effect.
#pragma once

#include "d3dx9/d3dx9effect.h"
#include "model/ab_obj.h"
#include "model/file_link.h"
#include "model/media_geometry.h"
#include "model/media_param_t.h"
#include "model/resource_records.h"
#include "model/scaled_param.h"
#include "shell/grid_mesh.h"

class QM_2D_Light;

// Periodic motions of WaveValue.
inline constexpr int kWaveTriangle = 2;
inline constexpr int kWaveSine = 3;
inline constexpr int kWaveNoise = 4;

// Techniques: "Main" draws over the plain picture, "MainFX" over the scene drawn so far.
inline constexpr const char* kTechniqueMain = "Main";
inline constexpr const char* kTechniqueMainFX = "MainFX";

// The cells along each side of the grid of the effects drawn over their own rectangle.
inline constexpr int kFxGridCells = 2;

// The smallest scale factor the effects divide by (a stored 0 would make "Scale" infinite).
inline constexpr float kMinFxScale = 0.001f;

class QM_FX_Constructor : public QM_ABObj_Constructor {
 public:
  static constexpr int kVersion = 4;

  QM_FX_Constructor();
  // Every member copied; mask, effect and the grid's buffers shared; the scaled views
  // recomputed from the copied values.
  QM_FX_Constructor(const QM_FX_Constructor& other);
  // Member-wise assignment (an embedded effect taking over one that was read): values, scales
  // and offsets with the views recomputed, the clock, the key; mask, effect and the grid's
  // buffers shared. The scene-object part is left as it is.
  QM_FX_Constructor& operator=(const QM_FX_Constructor& other);
  ~QM_FX_Constructor() override;

  // Header "QM_FX_Constructor" version 4, the fields, then the QM_ABObj_Constructor part.
  bool Save(QM_IOF_Virtual& ar) override;
  // The same part written as a record of the given version (1 to 4): the fields that version
  // holds. Save is SaveFields(ar, 4).
  bool SaveFields(QM_IOF_Virtual& ar, int version);
  // Reads the part after its class header (the version that header gave).
  bool Load(QM_IOF_Virtual& ar, int version);

  // Local time and last time of the clock := 0 (the last step is kept).
  void Reset() override;
  // The rectangle of corner 0 to corner 3; false.
  bool GetCoverRects(CoverRectList& rects) override;
  QM_ABObj* CreateObject() override;
  // Releases the mask and takes a fresh key.
  void RenewResourceKey() override;
  bool IsNotBrush() override { return false; }

  // The effect of effectLink from the current resource manager, then the mask.
  virtual void InitDevice(IDirect3DTexture9* maskTexture);
  // Fills the grid from the corners (texture coordinates x / W, y / H of the current screen
  // block) when it has a vertex buffer and the block a size.
  virtual void UpdateGeometry();
  virtual IDirect3DTexture9** GetMask() { return &mask; }
  // The last steps of the device set-up of the effects drawn over their own rectangle: a grid
  // of kFxGridCells x kFxGridCells cells, filled from the corners.
  void BuildGrid();
  // One step of the effect's clock with the live object's local time t.
  virtual void Update(float t);
  virtual void Render(QM_2D_Light* layer) = 0;
  // The full-screen flag as stored (any non-zero value counts).
  virtual int NeedsSceneTexture() { return fullScreen.value; }
  // Holds the texture (reference taken) in place of the previous mask.
  virtual void SetMask(IDirect3DTexture9* maskTexture);
  virtual QM_FX_Constructor* Clone() const = 0;

  // Technique by the flag, "Scale" (2 floats), "Mask", "Background", then the picture quad
  // drawn with the effect. Without an effect or a picture size nothing is drawn; an effect
  // that asked for the scene then draws the scene through unchanged.
  void ApplyAndDraw(QM_2D_Light* layer);
  // "Scale" (4 floats), "Mask", "Background" and the technique for effects drawn over their
  // own geometry. False (nothing set) when the effect cannot draw.
  bool SetCommonParams(QM_2D_Light* layer);
  // Flag 0: technique "Main" and the grid; otherwise "MainFX" and the picture quad. Sets no
  // other parameter.
  void DrawEffect(QM_2D_Light* layer);
  // A periodic value of the local time and the phase: triangle, sine or noise; 0 for other
  // modes.
  float WaveValue(int mode) const;
  // The swing between the upper limit a and the lower limit -b: a wave mode above 1 runs
  // w x (a + b) / 2 + (a - b) / 2 with w = WaveValue(mode); mode 0 holds the upper limit when
  // modeZeroIsUpper, else the lower one; mode 1 (and a negative mode) holds the other.
  float SwingValue(int mode, float a, float b, bool modeZeroIsUpper) const;
  // Whether the effect can draw over the layer: an effect and a picture with a size. When it
  // cannot and it asked for the scene, the scene is drawn through so the slide keeps its image.
  bool ReadyToDraw(QM_2D_Light* layer);
  // The scaled scale factor, never below kMinFxScale.
  float SafeScale() const;

  MediaSpeedParam speed;
  MediaParamT<int> fullScreen{0};
  QM_HLSLEffectFile effectLink;
  UINTSclaleTo<float> scaleFactor{50, 0.02f, 0.0f};
  MediaQuad corners;
  MediaParamTB<int> reservedInt{0};
  UINTSclaleTo<float> phase{0, 0.06283186f, 0.0f};
  ResourceKey resourceKey;
  IDirect3DTexture9* mask = nullptr;
  ID3DXEffect* effect = nullptr;
  GridMesh grid;
};

// A fresh mask key: a new GUID, an empty name, flag 1.
ResourceKey NewFxResourceKey();

// A colour's red, green and blue bytes (red the low byte) as floats 0 to 1.
void FxColour(COLORREF c, float out[3]);

// The live object of every full-screen effect: owns the copy and forwards to it.
class QM_BrushObj : public QM_ABObj {
 public:
  // Takes ownership of the copy; its device set-up runs with the mask stored under its key.
  explicit QM_BrushObj(QM_FX_Constructor* copy);

  void Render(QM_2D_Light* layer) override { fx->Render(layer); }
  bool NeedsSceneTexture() override { return fx->NeedsSceneTexture() != 0 && enabled != 0; }
  void Update(float t) override { fx->Update(t); }
  void Reserved6(int a, unsigned int) override { fx->Reserved10(a); }
  void UpdateScreenLayout() override {}
  int GetObjectKind() override { return 4; }

  QM_FX_Constructor* fx;
};
