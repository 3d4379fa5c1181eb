#include "shaderfx/layers/layer_registry.h"

#include "model/class_registry.h"
#include "shaderfx/layers/fake_lake.h"
#include "shaderfx/layers/water_ring_light.h"

// Each layer family enters its class here with RegisterLightReader<X>(u"X"); a slide whose layer
// record names a class not entered cannot be read.
void RegisterEffectLayerReaders() {
  RegisterLakeLayerReaders();
  RegisterWaterRingLayerReaders();
}
