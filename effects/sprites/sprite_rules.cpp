/*
 * Works on one sprite record at a time, taking shared settings from its owner. The pulse is the
 * step that ties the rest together: it moves the brightness, lets the owner remake the sprite at
 * the low end, and finishes with the colour rule. Drift touches only the centre, so it is
 * independent of both.
 */
#include "effects/sprites/sprite_rules.h"

#include "crt/checked.h"
#include "crt/msrand.h"
#include "model/record_io.h"

float SpriteRandom01() { return static_cast<float>(crt::rand()) / 32767.0f; }

float SpriteRandomIn(float a, float b) { return SpriteRandom01() * (b - a) + a; }

bool SpriteChance() { return (crt::rand() & 1) != 0; }

void ApplySpriteShape(const QM_BaseSpriteProp& owner, SpriteRecord& sprite) {
  const float s = static_cast<float>(owner.spriteSize.value) * sprite.scale * 0.5f;
  // The longer side gets s, so the sprite stays within its nominal size. With size 40 and scale 1,
  // s is 20: aspect 0.5 gives half extents 20 by 10, aspect 2 gives 10 by 20.
  if (sprite.aspect < 1.0f) {
    sprite.halfWidth = s;
    sprite.halfHeight = s * sprite.aspect;
  } else {
    sprite.halfHeight = s;
    sprite.halfWidth = s / sprite.aspect;
  }
}

D3DCOLOR SpriteColour(COLORREF colour, BYTE alpha, float brightness) {
  const DWORD a = static_cast<DWORD>(crt::CheckedFloatToInt<int>(static_cast<float>(alpha) * brightness)) & 0xFF;
  const DWORD r = colour & 0xFF;
  const DWORD g = (colour >> 8) & 0xFF;
  const DWORD b = (colour >> 16) & 0xFF;
  return (a << 24) | (r << 16) | (g << 8) | b;
}

void ApplySpriteColour(const QM_BaseSpriteProp& owner, SpriteRecord& sprite) {
  sprite.colour = SpriteColour(owner.colour.value, owner.Opacity(), sprite.brightness);
}

void ApplySpritePulse(QM_BaseSpriteProp& owner, SpriteRecord& sprite, float dt) {
  sprite.brightness += sprite.pulseSpeed * dt;
  if (sprite.brightness < owner.minBrightness) {
    // InitSprite comes first so that the turned pulse and the minimum brightness act on the values
    // it leaves.
    owner.InitSprite(&sprite);
    sprite.pulseSpeed = -sprite.pulseSpeed;
    sprite.brightness = owner.minBrightness;
  } else if (sprite.brightness > owner.maxBrightness) {
    sprite.pulseSpeed = -sprite.pulseSpeed;
    sprite.brightness = owner.maxBrightness;
  }
  ApplySpriteColour(owner, sprite);
}

void DriftSprite(SpriteRecord& sprite, float dt) {
  sprite.centre.x += sprite.motionB.x * dt;
  sprite.centre.y += sprite.motionB.y * dt;
}

bool LoadSpeedPart(QM_IOF_Virtual& ar, QM_BaseSpriteProp& sprites, float& maxX, float& maxY) {
  ar.ReadFloat(maxX);
  ar.ReadFloat(maxY);
  const ClassHeader header = ReadClassHeader(ar);
  return sprites.Load(ar, header.version);
}

bool SaveSpeedPart(QM_IOF_Virtual& ar, QM_BaseSpriteProp& sprites, float maxX, float maxY) {
  ar.WriteFloat(maxX);
  ar.WriteFloat(maxY);
  // The qualified call writes the QM_BaseSpriteProp part even if the object's own class overrides
  // Save.
  return sprites.QM_BaseSpriteProp::Save(ar);
}
