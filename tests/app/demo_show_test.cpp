// The demo show embedded in the program: it loads, and played it shows its first landscape.
#include "../shell/saver_fixture.h"
#include "effects/generators/falling_stars.h"
#include "effects/generators/fireworks.h"
#include "effects/particles/burst_particles.h"
#include "effects/sprites/flow_sprites.h"
#include "effects/sprites/god_rays_sparkles.h"
#include "app/program_tables.h"
#include "model/render_device.h"
#include "shaderfx/central_fx.h"
#include "shaderfx/cloud_fx.h"
#include "shaderfx/corvane_fx.h"
#include "shaderfx/day_night_fx.h"
#include "shaderfx/fire_fx.h"
#include "shaderfx/layers/fake_lake.h"
#include "shaderfx/layers/water_ring_light.h"
#include "shaderfx/move_fx.h"
#include "shaderfx/pattern_fx.h"
#include "shaderfx/perspective_fx.h"
#include "shaderfx/water_fx.h"
#include "shaderfx/waves_light_fx.h"
#include "shell/frame_clock.h"
#include "shell/moire_screensaver.h"
#include "shell/music_playlist.h"
#include "win32/perfcounter.h"

namespace {

class DemoShowTest : public shelltest::SaverTest {
 protected:
  void SetUp() override {
    SaverTest::SetUp();
    RegisterProgramReaders();
    InstallProgramTables();  // as the program's entry does
  }
  void TearDown() override {
    SetCurrentDocResManager(nullptr);
    SetCurrentRenderContext(nullptr);
    SetCurrentDevice(nullptr);
    SaverTest::TearDown();
  }
};

int Channel(DWORD c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

TEST_F(DemoShowTest, TheEmbeddedShowLoads) {
  LoadedProject p;
  ASSERT_EQ(LoadProjectDocument(&p), S_OK);
  ASSERT_EQ(p.root->slides.size(), 30u);
  for (const auto& s : p.root->slides) {
    ASSERT_TRUE(s->scene);
    EXPECT_FALSE(s->scene->picture.value.name.empty());
    EXPECT_GE(s->fadeIn.value + s->display.value + s->fadeOut.value, 4.0f);
  }
  EXPECT_EQ(p.root->slides[1]->slideConstructors.size(), 1u);  // the chime
  // One effect over each picture but the first: waves in the sky, the lake's water, light
  // over the stone, a blended light over the last hills; then swaying hills, fire over the
  // stone, ripples on the lake, a swelling sky, a waterfall down the hills, the stone copied
  // along itself, the hills behind a leaded window, a millstone turning in the stone and a
  // whirlpool in the lake; after the water jet, the god rays, the glitter, the rain and the
  // leaves, the hills rocking about the horizon, the stone breathing, ripples up the lake,
  // rings through the sky and the hills swirling; clouds over the sky and nightfall over the
  // hills; last the hills above a lake and drops falling into the lake, each the slide's
  // picture layer.
  EXPECT_TRUE(p.root->slides[0]->constructors.empty());
  // The lake's and the water rings' slides have their effect in their picture layer.
  const FakeLake2D* lake = nullptr;
  const QM_WaterRingLight* waterRings = nullptr;
  for (size_t i = 1; i < p.root->slides.size(); ++i) {
    const QM_2D_Light* layer = p.root->slides[i]->scene.Get();
    const auto* lakeLayer = dynamic_cast<const FakeLake2D*>(layer);
    const auto* ringLayer = dynamic_cast<const QM_WaterRingLight*>(layer);
    if (lakeLayer != nullptr && lake == nullptr) lake = lakeLayer;
    if (ringLayer != nullptr && waterRings == nullptr) waterRings = ringLayer;
    const bool effectLayer = lakeLayer != nullptr || ringLayer != nullptr;
    ASSERT_EQ(p.root->slides[i]->constructors.size(), effectLayer ? 0u : 1u) << i;
  }
  ASSERT_NE(waterRings, nullptr);
  EXPECT_GT(waterRings->dropRate.value, 0u) << "drops fall";
  ASSERT_NE(lake, nullptr);
  EXPECT_LT(lake->rippleFlatness.value, 100u) << "the noise is not levelled out: the lake ripples";
  EXPECT_FALSE(lake->picture.value.name.empty());
  // The slide's effect object; none on the lake slide.
  auto effectOf = [&](size_t i) -> QM_ABObj_Constructor* {
    const auto& list = p.root->slides[i]->constructors;
    return list.empty() ? nullptr : list.front();
  };
  EXPECT_NE(dynamic_cast<QM_WavesFX*>(effectOf(1)), nullptr);
  EXPECT_NE(dynamic_cast<QM_WaterFX*>(effectOf(2)), nullptr);
  EXPECT_NE(dynamic_cast<QM_LightFX*>(effectOf(3)), nullptr);
  const auto* glow = dynamic_cast<QM_LightFX_II*>(effectOf(4));
  ASSERT_NE(glow, nullptr);
  EXPECT_EQ(glow->blendMode.value, 1);  // blended with the scene under it
  EXPECT_NE(dynamic_cast<QM_MoveFX*>(effectOf(5)), nullptr);
  EXPECT_NE(dynamic_cast<QM_FireFX*>(effectOf(6)), nullptr);
  EXPECT_NE(dynamic_cast<QM_RadialWaveFX*>(effectOf(7)), nullptr);
  EXPECT_NE(dynamic_cast<QM_ExpandFX*>(effectOf(8)), nullptr);
  const auto* fall = dynamic_cast<QM_WaterfallFX*>(effectOf(9));
  ASSERT_NE(fall, nullptr);
  EXPECT_EQ(fall->effectLink.value.key, kWaterfallEffectId);
  EXPECT_NE(dynamic_cast<QM_BackgroundCopy*>(effectOf(10)), nullptr);
  const auto* window = dynamic_cast<QM_PatternBrush*>(effectOf(11));
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(window->pattern.GetName().empty());
  const auto* turn = dynamic_cast<QM_RotationFX*>(effectOf(12));
  ASSERT_NE(turn, nullptr);
  EXPECT_EQ(turn->effectLink.value.key, kRotationEffectId);
  const auto* whirl = dynamic_cast<QM_BendFX*>(effectOf(13));
  ASSERT_NE(whirl, nullptr);
  EXPECT_EQ(whirl->effectLink.value.key, kBendEffectId);
  const auto* tilt = dynamic_cast<QM_PerspectiveFX*>(effectOf(19));
  ASSERT_NE(tilt, nullptr);
  EXPECT_EQ(tilt->effectLink.value.key, kPerspectiveEffectId);
  EXPECT_EQ(tilt->waveMode.value, kWaveSine);
  const auto* stretch = dynamic_cast<QM_StretchFX*>(effectOf(20));
  ASSERT_NE(stretch, nullptr);
  EXPECT_EQ(stretch->effectLink.value.key, kStretchEffectId);
  const auto* ripples = dynamic_cast<QM_CorvaneLinear*>(effectOf(21));
  ASSERT_NE(ripples, nullptr);
  EXPECT_EQ(ripples->effectLink.value.key, kCorvaneLinearEffectId);
  const auto* rings = dynamic_cast<QM_CorvaneRadial*>(effectOf(22));
  ASSERT_NE(rings, nullptr);
  EXPECT_EQ(rings->effectLink.value.key, kCorvaneRadialEffectId);
  const auto* swirl = dynamic_cast<QM_CorvaneVortical*>(effectOf(23));
  ASSERT_NE(swirl, nullptr);
  EXPECT_EQ(swirl->effectLink.value.key, kCorvaneVorticalEffectId);
  const auto* clouds = dynamic_cast<QM_CloudFX*>(effectOf(24));
  ASSERT_NE(clouds, nullptr);
  EXPECT_EQ(clouds->effectLink.value.key, kCloudEffectId);
  EXPECT_EQ(clouds->cloudPicture.value.key, kCloudPictureId);
  const auto* night = dynamic_cast<QM_DayToNight*>(effectOf(25));
  ASSERT_NE(night, nullptr);
  EXPECT_EQ(night->effectLink.value.key, kDayToNightEffectId);
  EXPECT_EQ(night->timing.Kind(), 2) << "night falls over the slide";
  ASSERT_EQ(p.root->music.size(), 1u);
  EXPECT_GT(p.root->music[0]->file.bytes.size(), 1000u);
  EXPECT_EQ(CurrentDocResManager(), p.manager.get());
  // The effects and the water's bump picture travel in the show, not only in the shared library.
  DocResTables& t = p.manager->Tables();
  for (int id : {90, 77, 76, 190, 91, 92, 102, 103, 240, 75, 78, 241, 242, 260, 261, 262, 263, 264, 265, 266}) {
    const auto effect = t.fileEntries.find(FileLinkKey(u"common_res.dll", id));
    ASSERT_NE(effect, t.fileEntries.end()) << id;
    ASSERT_FALSE(effect->second.empty()) << id;
    EXPECT_GT(effect->second.front().file.Size(), 100u) << id;
  }
  // So do the water's bump picture, the fire's noise and flame pictures and the clouds.
  for (int id : {89, 8, 93, 270}) {
    const auto picture = t.imageEntries.find(FileLinkKey(u"common_res.dll", id));
    ASSERT_NE(picture, t.imageEntries.end()) << id;
    ASSERT_FALSE(picture->second.empty()) << id;
    EXPECT_GT(picture->second.front().file.Size(), 100u) << id;
  }
  // The window's pattern picture, and the masks of the millstone, the whirlpool and the ripples.
  const auto pattern = t.imageEntries.find(window->pattern.Key());
  ASSERT_NE(pattern, t.imageEntries.end());
  ASSERT_FALSE(pattern->second.empty());
  EXPECT_GT(pattern->second.front().file.Size(), 100u);
  const QM_FX_Constructor* masked[] = {turn, whirl, ripples};
  for (const QM_FX_Constructor* fx : masked) {
    const auto mask = t.snapshotImages.find(fx->resourceKey);
    ASSERT_NE(mask, t.snapshotImages.end());
    EXPECT_GT(mask->second.Size(), 100u);
  }
  // A water jet rises from the lake: the particle effect, the soft disc and the glow's blur
  // travel in the show.
  const QM_WaterJet* jet = nullptr;
  for (size_t i = 1; i < p.root->slides.size() && jet == nullptr; ++i) {
    jet = dynamic_cast<const QM_WaterJet*>(effectOf(i));
  }
  ASSERT_NE(jet, nullptr);
  EXPECT_EQ(jet->appearance.effectLink.value.key, 230);
  ASSERT_EQ(jet->appearance.images.value.links.size(), 1u);
  EXPECT_EQ(jet->appearance.images.value.links[0].value.key, 231);
  EXPECT_GT(jet->counter.rate.value, 0u);
  for (int id : {230, 202}) {
    const auto effect = t.fileEntries.find(FileLinkKey(u"common_res.dll", id));
    ASSERT_NE(effect, t.fileEntries.end()) << id;
    ASSERT_FALSE(effect->second.empty()) << id;
  }
  const auto disc = t.imageEntries.find(FileLinkKey(u"common_res.dll", 231));
  ASSERT_NE(disc, t.imageEntries.end());
  ASSERT_FALSE(disc->second.empty());
  // Shafts of sun fall through a forest and the lake glitters: the sprite pictures travel in
  // the show.
  const QM_GodRayConstructor* rays = nullptr;
  const QM_SparkleConstructor* sparkles = nullptr;
  for (size_t i = 1; i < p.root->slides.size(); ++i) {
    if (rays == nullptr) rays = dynamic_cast<const QM_GodRayConstructor*>(effectOf(i));
    if (sparkles == nullptr) sparkles = dynamic_cast<const QM_SparkleConstructor*>(effectOf(i));
  }
  ASSERT_NE(rays, nullptr);
  ASSERT_NE(sparkles, nullptr);
  EXPECT_EQ(rays->spriteImage.value.key, 243);
  EXPECT_GT(rays->spriteCount.value, 1u);
  EXPECT_NE(rays->rayAngle.value, 90u);  // slanted
  EXPECT_EQ(sparkles->spriteImage.value.key, 244);
  EXPECT_GT(sparkles->spriteCount.value, 10u);
  // Rain falls over the hills and leaves drift across them, turned with their way and
  // fading at the far edges.
  const QM_RainConstructor* rain = nullptr;
  const QM_FlowConstructor* leaves = nullptr;
  for (size_t i = 1; i < p.root->slides.size(); ++i) {
    const QM_ABObj_Constructor* c = effectOf(i);
    if (rain == nullptr) rain = dynamic_cast<const QM_RainConstructor*>(c);
    if (leaves == nullptr && dynamic_cast<const QM_RainConstructor*>(c) == nullptr) {
      leaves = dynamic_cast<const QM_FlowConstructor*>(c);
    }
  }
  ASSERT_NE(rain, nullptr);
  ASSERT_NE(leaves, nullptr);
  EXPECT_EQ(rain->spriteImage.value.key, 245);
  EXPECT_GT(rain->spriteCount.value, 100u);
  EXPECT_EQ(leaves->spriteImage.value.key, 246);
  EXPECT_EQ(leaves->orientation.value, 1);
  EXPECT_GT(leaves->wobbleAmplitude.value, 0u);
  EXPECT_GT(leaves->edges[kEdgeRight].fadeOutTime.value, 0u);
  EXPECT_GT(leaves->edges[kEdgeRight].pauseMax.value, 0u);
  for (int id : {243, 244, 245, 246}) {
    const auto picture = t.imageEntries.find(FileLinkKey(u"common_res.dll", id));
    ASSERT_NE(picture, t.imageEntries.end()) << id;
    ASSERT_FALSE(picture->second.empty()) << id;
    EXPECT_GT(picture->second.front().file.Size(), 100u) << id;
  }
  // A night of shooting stars and one of fireworks: both glow through the authored glow
  // effect, which travels in the show with the spark picture.
  const QM_FallingStars* stars = nullptr;
  const QM_FireworkSimple* fireworks = nullptr;
  for (size_t i = 1; i < p.root->slides.size(); ++i) {
    if (stars == nullptr) stars = dynamic_cast<const QM_FallingStars*>(effectOf(i));
    if (fireworks == nullptr) fireworks = dynamic_cast<const QM_FireworkSimple*>(effectOf(i));
  }
  ASSERT_NE(stars, nullptr);
  ASSERT_NE(fireworks, nullptr);
  EXPECT_EQ(stars->effect.value.key, 250);
  ASSERT_EQ(stars->textures.size(), 4u);  // star, sparkle and their glows
  EXPECT_EQ(stars->textures[0].value.key, 244);
  EXPECT_GT(stars->starRate.value, 0u);
  EXPECT_NE(stars->emission.value, 0);  // with trails
  EXPECT_EQ(fireworks->effect.value.key, 250);
  ASSERT_EQ(fireworks->textures.size(), 1u);
  EXPECT_EQ(fireworks->timing.Kind(), 1);  // a burst each time its timeline shows
  EXPECT_GT(fireworks->burstCount.value, 10u);
  EXPECT_NE(fireworks->emission.value, 0);
  const auto glowEffect = t.fileEntries.find(FileLinkKey(u"common_res.dll", 250));
  ASSERT_NE(glowEffect, t.fileEntries.end());
  ASSERT_FALSE(glowEffect->second.empty());
  const auto spark = t.imageEntries.find(FileLinkKey(u"common_res.dll", 232));
  ASSERT_NE(spark, t.imageEntries.end());
  ASSERT_FALSE(spark->second.empty());
}

TEST_F(DemoShowTest, PlayedItShowsTheFirstLandscape) {
  platform::TestClock clock(1'000'000'000);
  CMoireScreensaver saver;
  ASSERT_NO_FATAL_FAILURE(shelltest::OpenSaver(saver, kSaverModeTest));
  saver.StartDevices();
  ASSERT_EQ(saver.unitCount_, 1u);
  SaverFrameClock().Reset();
  for (int i = 0; i < 3; ++i) {
    clock.AdvanceSeconds(0.05);
    saver.DrawFrame();
  }
  ASSERT_FALSE(saver.errorFlag_);
  d3dtest::Image f = d3dtest::LastPresentedFrame(saver.units_[0].device);
  ASSERT_EQ(f.width, 600u);
  // An evening sky above (more red than blue), green hills below.
  for (UINT x : {60u, 300u, 540u}) {
    const DWORD sky = f.At(x, 8);
    const DWORD hill = f.At(x, 392);
    EXPECT_GT(Channel(sky, 16), Channel(sky, 0) + 20) << std::hex << sky;
    EXPECT_GT(Channel(hill, 8), Channel(hill, 16) + 20) << std::hex << hill;
    EXPECT_GT(Channel(hill, 8), Channel(hill, 0) + 20) << std::hex << hill;
  }
  saver.CloseDevices();
}

TEST_F(DemoShowTest, AResetBringsTheMusicBack) {
  platform::TestClock clock(1'000'000'000);
  CMoireScreensaver saver;
  ASSERT_NO_FATAL_FAILURE(shelltest::OpenSaver(saver, kSaverModeTest));
  ASSERT_TRUE(StartMusicGraph(saver.mainWindow_));  // as the saver's start-up does
  saver.StartDevices();
  SaverFrameClock().Reset();
  for (int i = 0; i < 3; ++i) {
    clock.AdvanceSeconds(0.05);
    saver.DrawFrame();
  }
  ASSERT_FALSE(saver.errorFlag_);
  auto running = [] {
    OAFilterState state = State_Stopped;
    return MusicGraph().control != nullptr && SUCCEEDED(MusicGraph().control->GetState(0, &state)) &&
           state == State_Running;
  };
  EXPECT_TRUE(running());
  d3dtest::ForceDeviceLost(saver.units_[0].device, 1);
  saver.DrawFrame();
  saver.DrawFrame();
  EXPECT_FALSE(saver.errorFlag_);
  EXPECT_TRUE(running());
  saver.CloseDevices();
  EXPECT_EQ(MusicGraph().graph, nullptr);
}

}  // namespace
