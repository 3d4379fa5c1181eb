// The rules every sprite effect shares: random values from the program's one generator, the
// extent of a sprite from its size, scale and aspect, its colour from its brightness, the
// brightness pulse that re-creates a sprite when it fades out, and the plain drift by its
// velocity.
#pragma once

#include "effects/sprites/sprite_ctrl.h"

// rand() / 32767: one draw.
float SpriteRandom01();
// r x (b - a) + a with r = SpriteRandom01(): one draw.
float SpriteRandomIn(float a, float b);
// A choice with 50 % chance: true when a draw is odd.
bool SpriteChance();

// The half extents from s = sprite size x scale x 0.5: an aspect (height over width) below 1
// gives half width s and half height s x aspect, otherwise half height s and half width
// s / aspect.
void ApplySpriteShape(const QM_BaseSpriteProp& owner, SpriteRecord& sprite);

// (a << 24) | (R << 16) | (G << 8) | B with R, G, B the bytes of the COLORREF (red its low byte)
// and a = (int)(alpha byte x brightness) kept to its low 8 bits, so that a brightness above 1
// wraps as stored shows expect (255 x 1.5 gives 126); NaN gives 0.
D3DCOLOR SpriteColour(COLORREF colour, BYTE alpha, float brightness);
// The sprite's colour from the owner's colour and opacity at the sprite's brightness.
void ApplySpriteColour(const QM_BaseSpriteProp& owner, SpriteRecord& sprite);

// The brightness pulse over a step dt: brightness += pulse speed x dt; below the owner's
// minimum brightness the sprite is made afresh (the owner's InitSprite), its pulse turns and
// it starts at the minimum; above the maximum the pulse turns and it stays at the maximum;
// then the colour rule.
void ApplySpritePulse(QM_BaseSpriteProp& owner, SpriteRecord& sprite, float dt);

// The centre moved by the velocity (motion vector B, x and y) over dt.
void DriftSprite(SpriteRecord& sprite, float dt);

// The body the wandering sprites (fish, fog) share after their class header: the maximum x
// and y speeds (floats), then the sprite part with its header.
bool LoadSpeedPart(QM_IOF_Virtual& ar, QM_BaseSpriteProp& sprites, float& maxX, float& maxY);
bool SaveSpeedPart(QM_IOF_Virtual& ar, QM_BaseSpriteProp& sprites, float maxX, float maxY);
