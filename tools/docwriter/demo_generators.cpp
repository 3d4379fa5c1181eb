#include "demo_generators.h"

#include "model/file_link.h"
#include "model/timing.h"

namespace {

constexpr char16_t kModule[] = u"common_res.dll";
constexpr int kSoftDiscId = 231;  // a soft round disc
constexpr int kSparkId = 232;     // a small spark
constexpr int kTwinkleId = 244;   // a twinkle with four long and four short rays

QM_ImageFileLink ModuleImage(int id) { return QM_ImageFileLink(QM_FileLink3::ConstructResource(id, kModule)); }

}  // namespace

QM_FallingStars* NewDemoShootingStars(float w, float h) {
  auto* stars = new QM_FallingStars;
  stars->name = u"Shooting stars";
  stars->effect = QM_FileLink3::ConstructResource(kGlowComposeEffectId, kModule);
  // Star, sparkle, star glow, sparkle glow.
  stars->textures = {ModuleImage(kTwinkleId), ModuleImage(kSparkId), ModuleImage(kSoftDiscId),
                     ModuleImage(kSoftDiscId)};
  // Born over the upper half of the sky, flying down to the left at 480 px/s.
  stars->region.corner0.value = D3DXVECTOR3(w * 0.25f, h * 0.05f, 0.0f);
  stars->region.corner3.value = D3DXVECTOR3(w * 0.95f, h * 0.45f, 0.0f);
  stars->fallSpeed.Set(60);
  stars->fallDirection.Set(205);
  stars->starRate.Set(60);  // 1.2 stars a second on average
  stars->starSize.value = 30;
  stars->glowFactor.Set(50);  // glows three times as wide
  stars->fadeInTime.Set(20);
  stars->holdTime.Set(50);
  stars->fadeOutTime.Set(50);
  stars->colour.value = 0x00FFF8F0;  // a cold white
  stars->secondColour.value = 0x00FFC890;
  stars->secondColour.transparency.Set(45);
  // Trails: 40 sparkles a second a star, living 0.8 s, 0.4 of a star's size, drifting slowly.
  stars->emission.value = 1;
  stars->rate.Set(20);
  stars->life.Set(80);
  stars->size.Set(40);
  stars->maxSpeed.Set(15);
  return stars;
}

QM_FireworkSimple* NewDemoFireworks(float w, float h) {
  auto* fireworks = new QM_FireworkSimple;
  fireworks->name = u"Fireworks";
  fireworks->effect = QM_FileLink3::ConstructResource(kGlowComposeEffectId, kModule);
  fireworks->textures = {ModuleImage(kSoftDiscId)};
  fireworks->position.value = D3DXVECTOR3(w * 0.5f, h * 0.35f, 0.0f);
  // One burst every showing: 60 particles at up to 180 px/s for 1.2 to 1.6 s, then a pause.
  auto* bursts = new VKI_RandomTimeLine;
  bursts->fadeIn.Set(10);
  bursts->fadeOut.Set(60);
  bursts->shown.minimum.Set(60);
  bursts->shown.maximum.Set(100);
  bursts->hidden.minimum.Set(30);
  bursts->hidden.maximum.Set(90);
  fireworks->timing.value = 1;
  fireworks->timing.SetTimeline(bursts);
  fireworks->burstCount.value = 60;
  fireworks->spriteSize.value = 10;
  fireworks->burstSpeed.Set(45);
  fireworks->glowFactor.Set(50);
  fireworks->originSpeed.Set(50);  // real time
  fireworks->colour.value = 0x0060D0FF;  // gold
  fireworks->secondColour.value = 0x002060FF;
  fireworks->secondColour.transparency.Set(50);
  // Sparks: 25 a second per burst particle, living 0.7 s, swelling to twice their size.
  fireworks->emission.value = 1;
  fireworks->rate.Set(12);
  fireworks->life.Set(70);
  fireworks->size.Set(10);
  fireworks->maxSpeed.Set(20);
  return fireworks;
}
