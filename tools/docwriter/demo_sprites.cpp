#include "demo_sprites.h"

#include "model/file_link.h"

namespace {

constexpr char16_t kModule[] = u"common_res.dll";
constexpr int kLightShaftId = 243;  // a shaft of light, fading downwards
constexpr int kTwinkleId = 244;     // a twinkle with four long and four short rays
constexpr int kRainDropId = 245;    // a falling drop's streak
constexpr int kAutumnLeafId = 246;  // an autumn leaf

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
  sparkles->spriteSize.value = 48;
  sparkles->minScale = 0.4f;
  sparkles->maxScale = 1.1f;
  sparkles->spriteImage = ModuleImage(kTwinkleId);
  sparkles->colour.value = 0x00F8F0E8;
  sparkles->blendMode.value = 1;
  sparkles->pulseSpeed = 1.4f;
  return sparkles;
}

QM_RainConstructor* NewDemoRain() {
  auto* rain = new QM_RainConstructor;
  rain->name = u"Rain";
  rain->spriteCount.value = 400;
  rain->spriteSize.value = 56;
  rain->spriteImage = ModuleImage(kRainDropId);
  rain->speed = 700.0f;
  rain->directionAngle.value = 280;  // down and a little to the right, on the wind
  rain->colour.value = 0x00F8E8D8;   // a cold white
  rain->transparency.Set(45);
  rain->blendMode.value = 1;
  // A drop brightens and fades within about half a second, then falls again elsewhere.
  rain->pulseSpeed = 3.0f;
  rain->minBrightness = 0.1f;
  return rain;
}

QM_FlowConstructor* NewDemoLeaves() {
  auto* leaves = new QM_FlowConstructor;
  leaves->name = u"Falling leaves";
  leaves->spriteCount.value = 24;
  leaves->spriteSize.value = 42;
  leaves->minScale = 0.6f;
  leaves->maxScale = 1.2f;
  leaves->spriteImage = ModuleImage(kAutumnLeafId);
  leaves->speed = 70.0f;
  leaves->directionAngle.value = 340;  // across to the right, sinking slowly
  leaves->wobbleAmplitude.value = 14;  // up to 42 px/s across their way
  leaves->wobbleRate.value = 2;        // a new sway every two seconds at most
  leaves->orientation.value = 1;       // turned with their way
  // Beyond the right and bottom edges a leaf fades out, waits up to a second and a half and
  // drifts in again from the other side.
  for (int e : {kEdgeRight, kEdgeBottom}) {
    QM_BoundControl& edge = leaves->edges[e];
    edge.fadeOutTime.value = 400;
    edge.fadeInTime.value = 700;
    edge.pauseMin.value = 200;
    edge.pauseMax.value = 1500;
  }
  return leaves;
}
