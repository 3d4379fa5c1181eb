/*
 * Swaps the slide's picture layer for a water-ring layer, copying picture and camera across first
 * because the last assignment replaces the old scene.
 */
#include "demo_water_rings.h"

#include "shaderfx/layers/water_ring_light.h"

void MakeDemoWaterRings(QM_SlideContainer& slide) {
  auto* water = new QM_WaterRingLight;
  if (slide.scene) {
    water->picture.value = slide.scene->picture.value;
    water->camera.Assign(slide.scene->camera);
  }
  water->dropRate.Set(90);  // drops a minute
  water->dropStrength.value = 60;
  water->damping.value = 60;
  water->refractionDepth.value = 30;
  slide.scene = QM_SafePtr<QM_2D_Light>(water);
}
