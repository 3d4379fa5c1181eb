// The geometry of a set of sprites: one quad per sprite record, the clocks and the sheet
// animation that turn the records into quads every frame; and the animated sprite texture.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "effects/sprites/sprite_ctrl.h"
#include "engine/quad_chunks.h"
#include "engine/quad_mesh.h"
#include "model/frame_dump.h"
#include "model/media_controls.h"
#include "model/resource_records.h"


class ParticleGeomArray : public PCTSpriteArray {
 public:
  // The sprite-count callback is attached by AttachCountCallback (the live objects' constructors).
  explicit ParticleGeomArray(QM_BaseSpriteProp* owner);
  ParticleGeomArray(const ParticleGeomArray&) = delete;
  ParticleGeomArray& operator=(const ParticleGeomArray&) = delete;
  ~ParticleGeomArray();

  // Attaches the callback on the owner's sprite count; it runs at once.
  void AttachCountCallback();
  // Buffers for exactly count quads (count at most kMaxSprites), then the list grown (a new
  // record, Reset, appended, the owner's InitSprite) or shrunk from its end.
  void SetSpriteCount(unsigned int count);
  // The view clock, the sprite clock and the owner's UpdateSprite of every sprite.
  void Update(float time);
  // The quads of the first sprites from their records (nothing when the buffers are for
  // another count or cannot be locked).
  void BuildQuads(QM_BaseSpriteProp* owner);
  // The export of the animation as text (the slide show never asks for it): one frame written
  // whenever the owner asks for a new one or the timeline state changed, with the number of
  // calls it stood for.
  void DumpFrames(SpriteFrameDump& dump, bool final);
  // "[ ", one "{x:..,y:..,cx:..,cy:..,tr:[six numbers],a:..}," per sprite, " ],".
  void DumpFrame(std::string& text) const;

  QM_BaseSpriteProp* owner = nullptr;
  std::vector<std::unique_ptr<SpriteRecord>> sprites;
  MediaControlList<ParticleGeomArray> controls;
  float sheetSwitchTime = 0.0f;
  unsigned int sheetFrame = 0;
  int dumpState = 0;
  // Set when the buffers are made anew, cleared once quads are written into them.
  bool quadsPending = true;
};

// A geometry with the sprite texture and its frame animation.
template <class G>
class AnimatedTexture : public G {
 public:
  template <class... A>
  explicit AnimatedTexture(A&&... args) : G(std::forward<A>(args)...) {}

  void SetSheet(const FrameTextureSet& set) { textureSet = set; }
  void SetFrames(const TextureSet& set) { textureSet = FrameTextureSet(set); }
  // The texture of the current frame; null when the frame index is beyond the textures.
  IDirect3DTexture9* CurrentFrameTexture() const {
    return frameIndex < textureSet.textures.size() ? textureSet.textures[frameIndex] : nullptr;
  }

  FrameTextureSet textureSet;
  unsigned int frameIndex = 0;
  float lastSwitch = 0.0f;
};
