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
  // From the middle of the lake, straight up within 24 degrees, at 400 px/s under a gravity of
  // 350 px/s^2: up some 230 pixels, over the hills behind, and back down to the water in a
  // little over two seconds.
  jet->emitter.point.value = D3DXVECTOR3(pictureWidth * 0.5f, pictureHeight * 0.84f, 0.0f);
  jet->direction.Set(90u);
  jet->direction.spread.Set(24u);
  jet->speedValue.Set(100u);
  jet->gravity.Set(70u);
  jet->travelLength.Set(900u);
  jet->counter.rate.Set(2000u);  // 400 particles a second

  ParticleAppearance& a = jet->appearance;
  a.effectLink = QM_FileLink3::ConstructResource(kParticleEffectId, kModule);
  a.images.value.links.push_back(QM_ImageFileLink(QM_FileLink3::ConstructResource(kSoftDiscId, kModule)));
  a.size.value = 12;
  a.colour.value = 0x00FFF4E6;  // a pale blue white
  a.colour.transparency.Set(55);
  a.blendMode.value = 1;  // added to the scene: the spray catches the evening light
  // Drops that swell into spray as they fall and fade before they reach the water again.
  a.sizeStartFactor.Set(80u);
  a.sizeEndFactor.Set(220u);
  a.sizeGrowEnd.Set(10u);
  a.sizeShrinkStart.Set(40u);
  a.opacityGrowEnd.Set(5u);
  a.opacityShrinkStart.Set(75u);
  a.sizeJitter.Set(40u);
  a.opacityJitter.Set(30u);
  return jet;
}
