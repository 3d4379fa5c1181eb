// The sky and light of the demo show, made in code for the document writer: clouds drifting
// across a sky, and a landscape passing from day into night.
#pragma once

#include "shaderfx/cloud_fx.h"
#include "shaderfx/day_night_fx.h"

// Clouds of the shared resource library's cloud picture over the upper part of a sky picture
// of the given size, drawn with our cloud effect.
QM_CloudFX* NewDemoClouds(float pictureWidth, float pictureHeight);
// The whole picture darkened, tinted blue and greyed from half a second into the slide over
// the next four and a half, drawn with our day-to-night effect.
QM_DayToNight* NewDemoNightfall(float pictureWidth, float pictureHeight);
