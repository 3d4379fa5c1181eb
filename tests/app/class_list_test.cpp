// Every document class of the effects, picture layers and scene effects that a show can name,
// each marked built or not yet built. A built class has its reader in the tables the program
// installs, and its saved record read back through that reader gives the same object; a class
// not yet built has no reader, so a family that registers its readers flips its rows here.
//
// One row per line: families flip their own rows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "app/program_tables.h"
#include "model/ab_obj.h"
#include "model/archive.h"
#include "model/archive_writer.h"
#include "model/class_registry.h"
#include "model/render_obj.h"
#include "shell/picture_layer.h"
#include "shell/moire_screensaver.h"
#include "shell/project_loader.h"
#include "shell/slide_container.h"
#include "shell/slide_show.h"

namespace {

enum class Registry { kMain, kLayer };

struct DocumentClass {
  const char* name;
  bool built;
  Registry registry = Registry::kMain;
};

constexpr Registry kLayer = Registry::kLayer;

const DocumentClass kClasses[] = {
    // Full-screen effects on the common effect base.
    {"QM_BackgroundCopy", true},
    {"QM_LightFX", true},
    {"QM_WavesFX", true},
    {"QM_PatternBrush", true},
    {"QM_PatternBrushC", true},
    {"QM_LightFX_II", true},
    {"QM_WaterFX", true},
    {"QM_FireFX", true},
    {"QM_DayToNight", true},
    // Full-screen effects on the direction base.
    {"QM_MoveFX", true},
    {"QM_WaterfallFX", true},
    {"QM_CloudFX", true},
    {"QM_CorvaneLinear", true},
    // Full-screen effects on the central base.
    {"QM_ExpandFX", true},
    {"QM_RadialWaveFX", true},
    {"QM_RotationFX", true},
    {"QM_BendFX", true},
    {"QM_CorvaneRadial", true},
    {"QM_CorvaneVortical", true},
    // Full-screen effects on the line base.
    {"QM_PerspectiveFX", true},
    {"QM_StretchFX", true},
    // Picture layers.
    {"QM_FlameLight", false, kLayer},
    {"QM_MatrixCodeLight", false, kLayer},
    {"FakeUndervater", false, kLayer},
    {"QM_GlassBallLight", false, kLayer},
    {"FakeLake2D", true, kLayer},
    {"QM_WaterRingLight", true, kLayer},
    // Sprite effects.
    {"QM_GodRayConstructor", true},
    {"QM_SparkleConstructor", true},
    {"QM_FlowConstructor", true},
    {"QM_RainConstructor", true},
    {"QM_FishConstructor", true},
    {"QM_GhostConstructor", true},
    {"QM_BirdConstructor", true},
    {"QM_FogConstructor", true},
    {"QM_LightingConstructor", true},
    {"QM_GrassConstructor", false},
    {"QM_StatObjConstructor", false},
    {"QM_FlowerConstructor", false},
    {"QM_DischargeConstructor", false},
    {"QM_DischargeFXConstructor", false},
    {"QM_ExplosionConstructor", false},
    // Brownian particle systems, paths and the flight through space.
    {"VKI_BrownAnimation", false},
    {"VKI_Firefly", false},
    {"VKI_ParticlePath", false},
    {"VKI_ParticleTrace", false},
    {"VKI_ThroughSpaceCtrl", false},
    // 3D objects.
    {"QM_ButterflyConstructor", false},
    {"QM_ClockConstructor", false},
    {"QM_3D_in_2D_array_Constructor", false},
    // Burst and fountain particle systems.
    {"VKI_BurstPtclSys", true},
    {"VKI_FontainPtclSys", true},
    {"QM_PtclFire", true},
    {"QM_WaterJet", true},
    {"QM_LightBeams", true},
    // Splash and spray particle systems.
    {"VKI_SplashPtclSys", false},
    {"VKI_SprayPtclSys", false},
    {"QM_PtclFog", false},
    {"QM_BokehLights", false},
    // Vortex and stream particle systems, rain on glass, rays of light.
    {"VKI_VortexPtclSys", false},
    {"QM_StreamPtclSys", false},
    {"QM_RainOnGlass", false},
    {"QM_RayOfLight", false},
    // Air-brush generators.
    {"QM_CustomAirBrush", false},
    {"QM_TwinklingStars", false},
    {"QM_Bling", false},
    {"QM_Aurora", false},
    // Texture generators.
    {"QM_AnimatedFont", false},
    {"QM_FallingStars", true},
    {"QM_FireworkSimple", true},
    {"QM_LightningGN", false},
    {"QM_Plant", false},
    {"QM_RadialRays", false},
    {"QM_Smoke", false},
    // Single-particle objects and path animations.
    {"VKI_StaticObject", false},
    {"VKI_SigleObjectPath", false},
    {"QM_PathAnimtion", false},
    {"QM_StaticAnimation", false},
    {"QM_BrownAnimation", false},
    // Text constructors and text render objects.
    {"QM_StaticTextConstructor", false},
    {"QM_ScrollingTextConstructor", false},
    {"QM_TextLinkConstructor", false},
    {"QM_StaticText", false},
    {"QM_ScrollingTex", false},
    {"QM_TextLink", false},
};

vki_string Wide(const char* s) { return vki_string(s, s + std::char_traits<char>::length(s)); }

class ClassList : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RenderObjRegistry::Startup();
    RegisterProgramReaders();
    InstallProgramTables();
  }
};

bool Registered(const DocumentClass& c) {
  const vki_string name = Wide(c.name);
  if (c.registry == Registry::kLayer) return LightReaderRegistry().count(name) != 0;
  return ReaderRegistry().count(name) != 0;
}

template <class T>
std::vector<BYTE> Saved(T& object) {
  QM_IOF_W w;
  EXPECT_TRUE(object.Save(w));
  return w.TakeBytes();
}

// The record read back through the registry: every byte is read and the object is of the
// saved object's class.
template <class T, class Create>
std::unique_ptr<T> ReadBack(std::vector<BYTE>& bytes, const T& saved, Create create) {
  ResourceBuffer buffer(bytes.data(), bytes.size());
  QM_IOF_Reader r(&buffer);
  std::unique_ptr<T> object(create(r));
  EXPECT_EQ(buffer.Remaining(), 0u);
  if (object != nullptr) {
    EXPECT_EQ(typeid(*object), typeid(saved));
  }
  return object;
}

TEST_F(ClassList, NamesAreListedOnce) {
  for (std::size_t i = 0; i < std::size(kClasses); ++i) {
    for (std::size_t j = i + 1; j < std::size(kClasses); ++j) {
      EXPECT_STRNE(kClasses[i].name, kClasses[j].name);
    }
  }
}

TEST_F(ClassList, BuiltClassesAndOnlyThoseHaveReaders) {
  for (const DocumentClass& c : kClasses) {
    EXPECT_EQ(Registered(c), c.built) << c.name << (c.built ? " is marked built but has no reader"
                                                            : " has a reader: mark it built");
  }
}

TEST_F(ClassList, SavedRecordsOfBuiltClassesReadBackAsTheSameObject) {
  for (const DocumentClass& c : kClasses) {
    if (!c.built || !Registered(c)) continue;
    SCOPED_TRACE(c.name);
    const vki_string name = Wide(c.name);
    if (c.registry == Registry::kLayer) {
      std::unique_ptr<QM_2D_Light> layer(LightReaderRegistry().at(name)->CreateDefault());
      ASSERT_NE(layer, nullptr);
      std::vector<BYTE> bytes = Saved(*layer);
      auto back = ReadBack(bytes, *layer, [](QM_IOF_Virtual& r) { return CreateLightFromArchive(r); });
      ASSERT_NE(back, nullptr);
      EXPECT_EQ(Saved(*back), bytes);
    } else {
      std::unique_ptr<QM_ABObj_Constructor> object(ReaderRegistry().at(name)->CreateDefault());
      ASSERT_NE(object, nullptr);
      std::vector<BYTE> bytes = Saved(*object);
      ASSERT_FALSE(bytes.empty());
      // The record names the class it was read by.
      ResourceBuffer head(bytes.data(), bytes.size());
      QM_IOF_Reader hr(&head);
      EXPECT_EQ(ReadClassHeader(hr).name, name);
      auto back = ReadBack(bytes, *object, [](QM_IOF_Virtual& r) { return CreateObjectFromArchive(r); });
      ASSERT_NE(back, nullptr);
      EXPECT_EQ(Saved(*back), bytes);
    }
  }
}

// The objects of the demo show, with the values its author gave them: each saved record of a
// listed class reads back through the registry as an object that saves the same record.
TEST_F(ClassList, DemoShowObjectsOfListedClassesReadBackAsTheSameObject) {
  LoadedProject project;
  ASSERT_EQ(LoadProjectDocument(&project), S_OK);
  int checked = 0;
  for (const auto& slide : project.root->slides) {
    for (QM_ABObj_Constructor* object : slide->constructors) {
      if (object == nullptr) continue;
      std::vector<BYTE> bytes = Saved(*object);
      ResourceBuffer head(bytes.data(), bytes.size());
      QM_IOF_Reader hr(&head);
      const vki_string name = ReadClassHeader(hr).name;
      const DocumentClass* listed = nullptr;
      for (const DocumentClass& c : kClasses) {
        if (Wide(c.name) == name) listed = &c;
      }
      if (listed == nullptr) continue;
      SCOPED_TRACE(listed->name);
      EXPECT_TRUE(listed->built) << "the demo show uses a class marked not built";
      auto back = ReadBack(bytes, *object, [](QM_IOF_Virtual& r) { return CreateObjectFromArchive(r); });
      ASSERT_NE(back, nullptr);
      EXPECT_EQ(Saved(*back), bytes);
      ++checked;
    }
  }
  EXPECT_GT(checked, 0);
}

}  // namespace
