#include "demo_sprites.h"

#include "model/file_link.h"

namespace {

constexpr char16_t kModule[] = u"common_res.dll";
constexpr int kLightShaftId = 243;  // a shaft of light, fading downwards
constexpr int kTwinkleId = 244;     // a twinkle with four long and four short rays

QM_ImageFileLink ModuleImage(int id) { return QM_ImageFileLink(QM_FileLink3::ConstructResource(id, kModule)); }

}  // namespace

QM_GodRayConstructor* NewDemoGodRays() {
  auto* rays = new QM_GodRayConstructor;
  rays->name = u"Sun through the trees";
  // Seven shafts over the left two thirds, where the canopy opens, leaning down to the right.
  rays->x0 = 0.05f;
  rays->x1 = 0.7f;
  rays->spriteCount.value = 7;
  rays->spriteSize.value = 110;
  rays->rayAngle.value = 70;
  rays->spriteImage = ModuleImage(kLightShaftId);
  rays->colour.value = 0x00B0E8FF;  // a warm white
  rays->transparency.Set(35);
  rays->blendMode.value = 1;  // added to the scene
  // Each shaft brightens and fades over several seconds, and is lit anew elsewhere once faded.
  rays->pulseSpeed = 0.18f;
  rays->minBrightness = 0.05f;
  rays->maxBrightness = 0.9f;
  return rays;
}

QM_SparkleConstructor* NewDemoSparkles() {
  auto* sparkles = new QM_SparkleConstructor;
  sparkles->name = u"Glitter on the water";
  sparkles->y0 = 0.66f;
  sparkles->y1 = 1.0f;
  sparkles->spriteCount.value = 45;
  sparkles->spriteSize.value = 36;
  sparkles->minScale = 0.4f;
  sparkles->maxScale = 1.1f;
  sparkles->spriteImage = ModuleImage(kTwinkleId);
  sparkles->colour.value = 0x00F8F0E8;
  sparkles->blendMode.value = 1;
  sparkles->pulseSpeed = 1.4f;
  return sparkles;
}
