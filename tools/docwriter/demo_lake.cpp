#include "demo_lake.h"

#include "shaderfx/layers/fake_lake.h"

void MakeDemoLake(QM_SlideContainer& slide) {
  auto* lake = new FakeLake2D;
  if (slide.scene) {
    lake->picture.value = slide.scene->picture.value;
    lake->camera.Assign(slide.scene->camera);
  }
  // The water over the lower 35 % of the picture, a little bluer than the default green, with
  // a gentle ripple: the noise is levelled to 35 % when the map is built.
  lake->lakeHeight.Set(30);
  lake->rippleFlatness.Set(35);
  lake->rippleExtent.Set(140);
  lake->tintOpacity.Set(40);
  lake->lakeColour.value = 0x806030;
  slide.scene = QM_SafePtr<QM_2D_Light>(lake);
}
