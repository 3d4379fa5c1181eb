// The water rings of the demo show, made in code for the document writer: drops falling into
// the still water of a lake.
#pragma once

#include "shell/slide_container.h"

// Gives the slide a water-ring layer in place of its plain picture layer: the same picture and
// camera, a drop every two thirds of a second.
void MakeDemoWaterRings(QM_SlideContainer& slide);
