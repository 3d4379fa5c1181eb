// The particle generators of the demo show, made in code for the document writer.
#pragma once

#include "effects/generators/falling_stars.h"
#include "effects/generators/fireworks.h"

// The glow effect the generators link from the shared resource library.
inline constexpr int kGlowComposeEffectId = 250;

// Shooting stars over the upper part of a night picture (w x h pixels): twinkles of the shared
// resource library streaking down to the left, fading in and out, trailing sparks, all glowing.
QM_FallingStars* NewDemoShootingStars(float w, float h);
// Fireworks bursting above the hills of a night picture (w x h pixels): each time its random
// timeline shows, a burst of glowing particles flies out from one point, trailing sparks that
// drift, swell and fade.
QM_FireworkSimple* NewDemoFireworks(float w, float h);
