#include "demo_particles.h"

#include "model/file_link.h"

namespace {

constexpr char16_t kModule[] = u"common_res.dll";
constexpr int kParticleEffectId = 230;  // particle sprites and their glow
constexpr int kSoftDiscId = 231;        // soft round disc, white with alpha

}  // namespace

QM_WaterJet* NewDemoWaterJet(float pictureWidth, float pictureHeight) {
  auto* jet = new QM_WaterJet;
  jet->name = u"Water jet";
  // From the middle of the lake, straight up within 16 degrees, at 328 px/s under a gravity of
  // 300 px/s^2: up some 180 pixels and back down to the water in about two seconds.
  jet->emitter.point.value = D3DXVECTOR3(pictureWidth * 0.5f, pictureHeight * 0.84f, 0.0f);
  jet->direction.Set(90u);
  jet->direction.spread.Set(16u);
  jet->speedValue.Set(82u);
  jet->gravity.Set(60u);
  jet->travelLength.Set(700u);
  jet->counter.rate.Set(1000u);  // 200 particles a second

  ParticleAppearance& a = jet->appearance;
  a.effectLink = QM_FileLink3::ConstructResource(kParticleEffectId, kModule);
  a.images.value.links.push_back(QM_ImageFileLink(QM_FileLink3::ConstructResource(kSoftDiscId, kModule)));
  a.size.value = 18;
  a.colour.value = 0x00FFF4E6;  // a pale blue white
  a.colour.transparency.Set(35);
  // Drops that swell into spray as they fall and fade before they reach the water again.
  a.sizeStartFactor.Set(40u);
  a.sizeEndFactor.Set(160u);
  a.sizeGrowEnd.Set(10u);
  a.sizeShrinkStart.Set(50u);
  a.opacityGrowEnd.Set(5u);
  a.opacityShrinkStart.Set(55u);
  a.sizeJitter.Set(40u);
  a.opacityJitter.Set(30u);
  return jet;
}
