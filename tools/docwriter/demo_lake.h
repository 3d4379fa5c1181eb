// The lake of the demo show, made in code for the document writer: a landscape whose lower part
// becomes a lake mirroring the hills.
#pragma once

#include "shell/slide_container.h"

// Gives the slide a lake layer in place of its plain picture layer: the same picture and camera,
// the lake over the lower third, rippling from the program's noise picture.
void MakeDemoLake(QM_SlideContainer& slide);
