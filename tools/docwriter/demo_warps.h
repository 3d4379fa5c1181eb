// The warps of the demo show, made in code for the document writer: a tilting and a
// stretching picture, ripples over water, rings and a swirl.
#pragma once

#include "shaderfx/corvane_fx.h"
#include "shaderfx/perspective_fx.h"

// Each covers the whole picture of the given size and draws with our effect of the shared
// resource library.
QM_PerspectiveFX* NewDemoTilt(float pictureWidth, float pictureHeight);
QM_StretchFX* NewDemoStretch(float pictureWidth, float pictureHeight);
QM_CorvaneLinear* NewDemoLakeRipples(float pictureWidth, float pictureHeight);
QM_CorvaneRadial* NewDemoRings(float pictureWidth, float pictureHeight);
QM_CorvaneVortical* NewDemoSwirl(float pictureWidth, float pictureHeight);
