// The quads a particle system writes over a few seconds, from a fixed seed, reduced to one
// checksum per rotation mode: every vertex's position, colour and texture coordinates, every
// frame. Any change to the routines, their order, their arithmetic or the quad writer shows
// here, so that the update can be made faster without changing what it draws.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "../d3d/d3d_fixture.h"
#include "crt/msrand.h"
#include "model/render_device.h"
#include "tests/psys/psys_fixture.h"

namespace {

using psys_test::StubSystem;

// Emits a few particles a step at drawn places, with drawn lifetimes and motion, and the
// appearance's routines; some change their texture coordinates.
class ChurningSystem final : public StubSystem {
 public:
  ChurningSystem() = default;
  ChurningSystem(const ChurningSystem&) = default;
  VKI_ParticleSystemCtrl* Clone() override { return new ChurningSystem(*this); }
  void Emit(float) override {
    for (int i = 0; i < 40; ++i) {
      const float x = static_cast<float>(crt::rand() % 640);
      const float y = static_cast<float>(crt::rand() % 480);
      QM_SafePtr<InnerParticle>& p = particles.Spawn(D3DXVECTOR3(x, y, static_cast<float>(i % 3)));
      p->velocity = D3DXVECTOR3(static_cast<float>(crt::rand() % 200) - 100.0f,
                                static_cast<float>(crt::rand() % 200) - 100.0f, 0.0f);
      p->acceleration = D3DXVECTOR3(0.0f, 30.0f, 0.0f);
      if (i % 4 == 0) {
        p->uvScale[0] = 0.5f;
        p->uvOffset[1] = 0.25f;
      }
      appearance.AttachRoutines(p, new IPR_ConstantAge(0.5f + static_cast<float>(crt::rand() % 100) / 40.0f));
      p->AddRoutine(QM_SafePtr<InnerParticleRoutine>(new IPR_Kinematic()));
    }
  }
  float PreRunTime() override { return 0.5f; }
};

std::uint64_t Fnv(std::uint64_t h, const void* bytes, std::size_t n) {
  const auto* b = static_cast<const std::uint8_t*>(bytes);
  for (std::size_t i = 0; i < n; ++i) {
    h ^= b[i];
    h *= 1099511628211ull;
  }
  return h;
}

class QuadChecksumTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    SetCurrentDevice(dev_);
  }
  void TearDown() override {
    SetCurrentDevice(nullptr);
    DeviceTest::TearDown();
  }

  // 150 updates at 30 frames a second of a system in the rotation mode, hashed.
  static std::uint64_t Run(int rotationMode, std::size_t* mostQuads) {
    crt::srand(20261219);
    ChurningSystem doc;
    ParticleAppearance& a = doc.appearance;
    a.size.value = 24;
    a.colour.value = 0x0040C0FF;
    a.colour.transparency.Set(20u);
    a.rotationMode.value = rotationMode;
    a.rotationClock.value = 20;
    a.rotationClock.Notify(nullptr);
    a.spinDirection.value = 2;
    a.startAngle.value = 30;
    a.startAngleSpread.value = 180;
    a.flipVertical.value = 1;
    a.sizeGrowEnd.Set(20u);
    a.sizeShrinkStart.Set(70u);
    a.opacityGrowEnd.Set(10u);
    a.opacityShrinkStart.Set(80u);
    a.sizeStartFactor.Set(30u);
    a.sizeEndFactor.Set(150u);
    a.opacityStartFactor.Set(0u);
    a.opacityEndFactor.Set(10u);
    a.sizeJitter.Set(40u);
    a.opacityJitter.Set(60u);
    a.spinJitter.Set(50u);
    a.opacityOscillation.mode.value = 1;
    a.opacityOscillation.frequency.Set(30u);
    a.opacityOscillation.amplitude.Set(60u);
    a.sizeOscillation.mode.value = 2;
    a.sizeOscillation.frequency.Set(20u);
    a.sizeOscillation.amplitude.Set(40u);
    std::unique_ptr<VKI_ParticleSystemMech> live(static_cast<VKI_ParticleSystemMech*>(doc.CreateObject()));
    FrameTextureSet set;
    set.imageWidth = 32;
    set.imageHeight = 16;
    set.uScale = 0.75f;
    set.vScale = 0.5f;
    set.aspect = 0.5f;
    live->control->appearance.textureSets.push_back(set);
    std::uint64_t h = 14695981039346656037ull;
    *mostQuads = 0;
    for (int frame = 1; frame <= 150; ++frame) {
      live->Update(static_cast<float>(frame) / 30.0f);
      const unsigned n = live->quadCounts[0];
      *mostQuads = std::max<std::size_t>(*mostQuads, n);
      h = Fnv(h, &n, sizeof n);
      void* p = nullptr;
      EXPECT_EQ(live->batches[0].vertexBuffer->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
      h = Fnv(h, p, static_cast<std::size_t>(n) * sizeof(PCTQuad));
      live->batches[0].vertexBuffer->Unlock();
    }
    return h;
  }
};

TEST_F(QuadChecksumTest, EveryRotationModeWritesTheSameQuadsAsBefore) {
  struct Case {
    int rotationMode;
    std::uint64_t checksum;
  };
  const Case cases[] = {
      {0, 0x3a65b55fceedc03bull},
      {1, 0xae5ff170b2632ec4ull},
      {2, 0xea28dbb67030a705ull},
  };
  for (const Case& c : cases) {
    std::size_t most = 0;
    const std::uint64_t h = Run(c.rotationMode, &most);
    EXPECT_GT(most, 1000u) << c.rotationMode;  // a churning system, not a handful
    EXPECT_EQ(h, c.checksum) << "rotation mode " << c.rotationMode << ": 0x" << std::hex << h;
  }
}

}  // namespace
