// Writes show documents:
//   orvalis_docwriter demo <out.dds> <picture folder> <audio folder> [<module script> <ids header>]
// The demo show: landscapes, a sky and a stone texture with the camera's pan and zoom and the
// fades between slides, a lake whose water moves, waves running through the sky, a pulsing
// light over the stone, a warm flickering light blended over the last hills; then swaying
// hills, fire over the stone, ripples on the lake, a swelling sky, a waterfall down the hills
// and the stone copied along itself; the hills behind a leaded window, a millstone turning in
// the stone and a whirlpool in the lake; a jet of water rising from the lake; shafts of sun
// through a forest and glitter on the lake; rain over the hills and autumn leaves drifting
// across them; the hills rocking about the horizon, the stone breathing, ripples running up
// the lake, rings shimmering through the sky and the hills swirling; clouds drifting across
// the sky and the hills passing from day into night; the hills above a lake that mirrors
// them; a night of shooting stars, then of fireworks; drops falling into the still lake; its
// music, and a chime with one slide. The
// pictures (hills_a.png, sky.png, stone.png, lake.png with its mask lake_mask.png,
// hills_b.png, the window's pattern lattice.png, the millstone's mask stone_disc.png,
// forest.png, night.png) and
// sounds (demo_music.mp3, demo_chime.wav) are read from the folders; a sound that is missing
// is left out. With the shared resource library's script and id header, the
// effects and pictures the show links from it travel in the show itself.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "shaderfx/central_fx.h"
#include "shaderfx/fire_fx.h"
#include "shaderfx/geofx_registry.h"
#include "shaderfx/move_fx.h"
#include "shaderfx/pattern_fx.h"
#include "shaderfx/water_fx.h"
#include "shaderfx/waves_light_fx.h"
#include "shell/camera.h"
#include "demo_generators.h"
#include "demo_lake.h"
#include "demo_particles.h"
#include "demo_sky.h"
#include "demo_water_rings.h"
#include "demo_sprites.h"
#include "demo_warps.h"
#include "show_writer.h"

namespace {

// The effect drawn over a slide's picture.
enum class DemoEffect {
  kNone,
  kWater,
  kWaves,
  kLight,
  kBlendedLight,
  kMove,
  kWaterfall,
  kFire,
  kExpand,
  kRadialWave,
  kBackgroundCopy,
  kWaterJet,
  kPattern,
  kRotation,
  kBend,
  kGodRays,
  kSparkles,
  kRain,
  kLeaves,
  kTilt,
  kStretch,
  kLakeRipples,
  kRings,
  kSwirl,
  kClouds,
  kNightfall,
  kLake,
  kShootingStars,
  kFireworks,
  kWaterRings,
};

struct DemoSlide {
  const char* file;
  float width, height;  // the picture's size in pixels
  float fadeIn, display, fadeOut;
  int camera;
  unsigned zoom, speed;
  bool chime;
  DemoEffect effect;
  const char* mask;  // the effect's mask (a picture whose alpha is the mask), or null
};

constexpr DemoSlide kDemoSlides[] = {
    {"hills_a.png", 1024, 512, 1.0f, 5.0f, 1.0f, kCameraRandomPan, 130, 40, false, DemoEffect::kNone, nullptr},
    {"sky.png", 1024, 512, 1.5f, 5.0f, 1.0f, kCameraRandomPan, 160, 60, true, DemoEffect::kWaves, nullptr},
    {"lake.png", 1024, 512, 1.0f, 8.0f, 1.0f, kCameraNone, 100, 50, false, DemoEffect::kWater, "lake_mask.png"},
    {"stone.png", 512, 512, 1.0f, 5.0f, 1.0f, kCameraNone, 100, 50, false, DemoEffect::kLight, nullptr},
    {"hills_b.png", 1024, 512, 1.0f, 6.0f, 1.5f, kCameraRandomPan, 140, 50, false, DemoEffect::kBlendedLight,
     nullptr},
    {"hills_a.png", 1024, 512, 0.75f, 3.0f, 0.75f, kCameraNone, 100, 50, false, DemoEffect::kMove, nullptr},
    {"stone.png", 512, 512, 0.75f, 3.0f, 0.75f, kCameraNone, 100, 50, false, DemoEffect::kFire, nullptr},
    {"lake.png", 1024, 512, 0.75f, 3.0f, 0.75f, kCameraNone, 100, 50, false, DemoEffect::kRadialWave, nullptr},
    {"sky.png", 1024, 512, 0.75f, 3.0f, 0.75f, kCameraNone, 100, 50, false, DemoEffect::kExpand, nullptr},
    {"hills_b.png", 1024, 512, 0.75f, 3.0f, 0.75f, kCameraNone, 100, 50, false, DemoEffect::kWaterfall, nullptr},
    {"stone.png", 512, 512, 0.75f, 3.0f, 0.75f, kCameraRandomPan, 130, 40, false, DemoEffect::kBackgroundCopy,
     nullptr},
    {"hills_a.png", 1024, 512, 0.75f, 3.0f, 0.75f, kCameraRandomPan, 125, 40, false, DemoEffect::kPattern, nullptr},
    {"stone.png", 512, 512, 0.75f, 3.0f, 0.75f, kCameraNone, 100, 50, false, DemoEffect::kRotation, "stone_disc.png"},
    {"lake.png", 1024, 512, 0.75f, 3.0f, 0.75f, kCameraNone, 100, 50, false, DemoEffect::kBend, "lake_mask.png"},
    {"lake.png", 1024, 512, 1.0f, 6.0f, 1.0f, kCameraNone, 100, 50, false, DemoEffect::kWaterJet, nullptr},
    {"forest.png", 1024, 512, 1.0f, 7.0f, 1.0f, kCameraNone, 100, 50, false, DemoEffect::kGodRays, nullptr},
    {"lake.png", 1024, 512, 1.0f, 6.0f, 1.0f, kCameraNone, 100, 50, false, DemoEffect::kSparkles, nullptr},
    {"hills_b.png", 1024, 512, 1.0f, 6.0f, 1.0f, kCameraNone, 100, 50, false, DemoEffect::kRain, nullptr},
    {"hills_a.png", 1024, 512, 1.0f, 7.0f, 1.0f, kCameraNone, 100, 50, false, DemoEffect::kLeaves, nullptr},
    {"hills_b.png", 1024, 512, 0.75f, 4.0f, 0.75f, kCameraNone, 100, 50, false, DemoEffect::kTilt, nullptr},
    {"stone.png", 512, 512, 0.75f, 3.0f, 0.75f, kCameraNone, 100, 50, false, DemoEffect::kStretch, nullptr},
    {"lake.png", 1024, 512, 0.75f, 4.0f, 0.75f, kCameraNone, 100, 50, false, DemoEffect::kLakeRipples,
     "lake_mask.png"},
    {"sky.png", 1024, 512, 0.75f, 3.0f, 0.75f, kCameraNone, 100, 50, false, DemoEffect::kRings, nullptr},
    {"hills_a.png", 1024, 512, 0.75f, 3.0f, 0.75f, kCameraNone, 100, 50, false, DemoEffect::kSwirl, nullptr},
    {"sky.png", 1024, 512, 1.0f, 6.0f, 1.0f, kCameraNone, 100, 50, false, DemoEffect::kClouds, nullptr},
    {"hills_a.png", 1024, 512, 1.0f, 7.0f, 1.0f, kCameraNone, 100, 50, false, DemoEffect::kNightfall, nullptr},
    {"hills_b.png", 1024, 512, 1.0f, 6.0f, 1.0f, kCameraNone, 100, 50, false, DemoEffect::kLake, nullptr},
    {"night.png", 1024, 512, 1.5f, 7.0f, 0.5f, kCameraNone, 100, 50, false, DemoEffect::kShootingStars, nullptr},
    {"night.png", 1024, 512, 0.5f, 8.0f, 1.5f, kCameraNone, 100, 50, false, DemoEffect::kFireworks, nullptr},
    {"lake.png", 1024, 512, 1.0f, 7.0f, 1.0f, kCameraNone, 100, 50, false, DemoEffect::kWaterRings, nullptr},
};

// Gives an effect made by the writer its mask: the picture is kept as the document's snapshot
// under the effect's key, where the live object built from the read document finds it.
void AttachMask(QM_DocResManager& manager, QM_FX_Constructor& fx, const vki_string& path, std::vector<BYTE> bytes) {
  if (bytes.empty()) return;
  EmbeddedFile& file = manager.Tables().snapshotImages[fx.resourceKey];
  file.SetPath(path);
  file.SetBytes(bytes.data(), bytes.size());
}

int WriteDemo(const std::string& out, const std::string& pictures, const std::string& audio,
              const std::string& moduleScript, const std::string& moduleIds) {
  ShowWriter w;
  if (!moduleScript.empty() && w.PreloadModuleResources(u"common_res.dll", moduleScript, moduleIds) == 0) {
    std::fprintf(stderr, "orvalis_docwriter: nothing read from %s\n", moduleScript.c_str());
    return 1;
  }
  for (const DemoSlide& s : kDemoSlides) {
    std::vector<BYTE> bytes = ReadFileBytes(pictures + "/" + s.file);
    if (bytes.empty()) {
      std::fprintf(stderr, "orvalis_docwriter: cannot read %s/%s\n", pictures.c_str(), s.file);
      return 1;
    }
    QM_SlideContainer& slide =
        w.AddSlide(u"C:\\Show\\" + crt::Utf16FromUtf8(s.file), std::move(bytes), s.fadeIn, s.display, s.fadeOut);
    ShowWriter::SetCamera(slide, s.camera, s.zoom, s.speed);
    std::vector<BYTE> mask;
    if (s.mask != nullptr) {
      mask = ReadFileBytes(pictures + "/" + s.mask);
      if (mask.empty()) {
        std::fprintf(stderr, "orvalis_docwriter: cannot read %s/%s\n", pictures.c_str(), s.mask);
        return 1;
      }
    }
    const vki_string maskPath = s.mask != nullptr ? u"C:\\Show\\" + crt::Utf16FromUtf8(s.mask) : vki_string();
    if (s.effect == DemoEffect::kWater) {
      QM_WaterFX* water = NewWaterWithMask(w.Manager(), maskPath, std::move(mask), s.width, s.height);
      water->shadows.Set(30);
      slide.constructors.push_back(water);
    } else if (s.effect == DemoEffect::kWaves) {
      auto* waves = new QM_WavesFX;
      PlaceFxOverPicture(*waves, u"Waves", s.width, s.height);
      waves->direction.Set(90u);
      waves->waveAmplitude.Set(80);
      slide.constructors.push_back(waves);
    } else if (s.effect == DemoEffect::kLight) {
      auto* light = new QM_LightFX;
      PlaceFxOverPicture(*light, u"Light", s.width, s.height);
      light->multiplier.Set(35);
      slide.constructors.push_back(light);
    } else if (s.effect == DemoEffect::kBlendedLight) {
      auto* glow = new QM_LightFX_II;
      PlaceFxOverPicture(*glow, u"Warm light", s.width, s.height);
      glow->effectLink = QM_FileLink3::ConstructResource(kLightIIEffectId, u"common_res.dll");
      glow->blendMode.value = 1;
      glow->flickerMode.value = 1;
      glow->opacity.Set(45);
      glow->blendColor.value = 0x0040A0FF;
      slide.constructors.push_back(glow);
    } else if (s.effect == DemoEffect::kMove) {
      // The hills sway from side to side.
      auto* move = new QM_MoveFX;
      PlaceFxOverPicture(*move, u"Sway", s.width, s.height);
      move->mode.value = 4;
      move->magnitude.Set(200);
      move->backAmplitude.Set(200);
      move->speed.Set(40);
      slide.constructors.push_back(move);
    } else if (s.effect == DemoEffect::kFire) {
      // Flames rising from the lower part of the stone: the first and third corners on the
      // top edge of the rectangle, the flames' base on the picture's bottom edge.
      auto* fire = new QM_FireFX;
      fire->name = u"Fire";
      fire->corners.Corner(0).value = D3DXVECTOR3(0.0f, s.height * 0.4f, 0.0f);
      fire->corners.Corner(1).value = D3DXVECTOR3(0.0f, s.height, 0.0f);
      fire->corners.Corner(2).value = D3DXVECTOR3(s.width, s.height * 0.4f, 0.0f);
      fire->corners.Corner(3).value = D3DXVECTOR3(s.width, s.height, 0.0f);
      fire->brightness.Set(40);
      slide.constructors.push_back(fire);
    } else if (s.effect == DemoEffect::kRadialWave) {
      // Rings running out over the lake from its middle.
      auto* ripple = new QM_RadialWaveFX;
      PlaceFxOverPicture(*ripple, u"Ripples", s.width, s.height);
      ripple->centre.value = D3DXVECTOR3(s.width * 0.5f, s.height * 0.7f, 0.0f);
      ripple->amplitude.Set(15);
      ripple->outward.value = 1;
      slide.constructors.push_back(ripple);
    } else if (s.effect == DemoEffect::kExpand) {
      // The sky swells out from its centre and back.
      auto* expand = new QM_ExpandFX;
      PlaceFxOverPicture(*expand, u"Swell", s.width, s.height);
      expand->centre.value = D3DXVECTOR3(s.width * 0.5f, s.height * 0.5f, 0.0f);
      expand->amplitude.Set(30);
      expand->backAmplitude.Set(30);
      expand->mode.value = 4;
      slide.constructors.push_back(expand);
    } else if (s.effect == DemoEffect::kWaterfall) {
      // Water falling down a strip of the hills.
      auto* fall = new QM_WaterfallFX;
      fall->name = u"Waterfall";
      const float left = s.width * 0.42f, right = s.width * 0.58f;
      fall->corners.corner0.value = D3DXVECTOR3(left, 0.0f, 0.0f);
      fall->corners.corner1.value = D3DXVECTOR3(right, 0.0f, 0.0f);
      fall->corners.corner2.value = D3DXVECTOR3(left, s.height, 0.0f);
      fall->corners.corner3.value = D3DXVECTOR3(right, s.height, 0.0f);
      fall->effectLink = QM_FileLink3::ConstructResource(kWaterfallEffectId, u"common_res.dll");
      fall->noiseMap = QM_ImageFileLink(QM_FileLink3::ConstructResource(kFireNoiseId, u"common_res.dll"));
      fall->fullScreen.value = 1;
      fall->direction.Set(90u);
      fall->speed.Set(50);
      fall->magnitude.Set(25);
      fall->waveCount.value = 4;
      fall->waveOpacity.Set(75);
      fall->noiseAmplitude.Set(400);
      fall->threshold.Set(300);
      fall->baseColor.value = 0x00F0E0C0;
      slide.constructors.push_back(fall);
    } else if (s.effect == DemoEffect::kBackgroundCopy) {
      // The stone shown half a picture along and a third down, mirrored past its edges: its
      // right half fills both halves, mirrored about the middle.
      auto* copy = new QM_BackgroundCopy;
      PlaceFxOverPicture(*copy, u"Copy", s.width, s.height);
      copy->copyArea.offsetX.value = static_cast<int>(s.width / 2);
      copy->copyArea.offsetY.value = static_cast<int>(s.height / 3);
      slide.constructors.push_back(copy);
    } else if (s.effect == DemoEffect::kPattern) {
      // The hills seen through a leaded window: the lattice tile repeated eight times across,
      // turned a little.
      std::vector<BYTE> tile = ReadFileBytes(pictures + "/lattice.png");
      if (tile.empty()) {
        std::fprintf(stderr, "orvalis_docwriter: cannot read %s/lattice.png\n", pictures.c_str());
        return 1;
      }
      auto* window = new QM_PatternBrush;
      PlaceFxOverPicture(*window, u"Window", s.width, s.height);
      window->pattern = QM_ImageFileLink(
          QM_FileLink3::ConstructFromKey(w.AddFile(u"C:\\Show\\lattice.png", std::move(tile))));
      window->patternScale.Set(50);
      window->patternAngle.value = 15;
      slide.constructors.push_back(window);
    } else if (s.effect == DemoEffect::kRotation) {
      // A round millstone cut in the stone, turning about the picture's centre.
      auto* turn = new QM_RotationFX;
      PlaceFxOverPicture(*turn, u"Millstone", s.width, s.height);
      AttachMask(w.Manager(), *turn, maskPath, std::move(mask));
      turn->effectLink = QM_FileLink3::ConstructResource(kRotationEffectId, u"common_res.dll");
      turn->centre.value = D3DXVECTOR3(s.width * 0.5f, s.height * 0.5f, 0.0f);
      turn->aspect.Set(1000);
      turn->speed.Set(160);
      slide.constructors.push_back(turn);
    } else if (s.effect == DemoEffect::kBend) {
      // A whirlpool in the lake, winding up to four radians at its heart and easing off; the
      // sharp falloff keeps the shore still.
      auto* whirl = new QM_BendFX;
      PlaceFxOverPicture(*whirl, u"Whirlpool", s.width, s.height);
      AttachMask(w.Manager(), *whirl, maskPath, std::move(mask));
      whirl->effectLink = QM_FileLink3::ConstructResource(kBendEffectId, u"common_res.dll");
      whirl->centre.value = D3DXVECTOR3(s.width * 0.5f, s.height * 0.84f, 0.0f);
      whirl->amplitude.Set(2000);
      whirl->backAmplitude.Set(0);
      whirl->bend.Set(700);
      whirl->mode.value = 3;
      whirl->speed.Set(40);
      slide.constructors.push_back(whirl);
    } else if (s.effect == DemoEffect::kTilt) {
      slide.constructors.push_back(NewDemoTilt(s.width, s.height));
    } else if (s.effect == DemoEffect::kStretch) {
      slide.constructors.push_back(NewDemoStretch(s.width, s.height));
    } else if (s.effect == DemoEffect::kLakeRipples) {
      QM_CorvaneLinear* ripples = NewDemoLakeRipples(s.width, s.height);
      AttachMask(w.Manager(), *ripples, maskPath, std::move(mask));
      slide.constructors.push_back(ripples);
    } else if (s.effect == DemoEffect::kRings) {
      slide.constructors.push_back(NewDemoRings(s.width, s.height));
    } else if (s.effect == DemoEffect::kSwirl) {
      slide.constructors.push_back(NewDemoSwirl(s.width, s.height));
    } else if (s.effect == DemoEffect::kClouds) {
      slide.constructors.push_back(NewDemoClouds(s.width, s.height));
    } else if (s.effect == DemoEffect::kNightfall) {
      slide.constructors.push_back(NewDemoNightfall(s.width, s.height));
    } else if (s.effect == DemoEffect::kLake) {
      MakeDemoLake(slide);
    } else if (s.effect == DemoEffect::kWaterRings) {
      MakeDemoWaterRings(slide);
    } else if (s.effect == DemoEffect::kWaterJet) {
      // A jet of water rising from the lake and falling back as spray.
      slide.constructors.push_back(NewDemoWaterJet(s.width, s.height));
    } else if (s.effect == DemoEffect::kGodRays) {
      slide.constructors.push_back(NewDemoGodRays());
    } else if (s.effect == DemoEffect::kSparkles) {
      slide.constructors.push_back(NewDemoSparkles());
    } else if (s.effect == DemoEffect::kRain) {
      slide.constructors.push_back(NewDemoRain());
    } else if (s.effect == DemoEffect::kLeaves) {
      slide.constructors.push_back(NewDemoLeaves());
    } else if (s.effect == DemoEffect::kShootingStars) {
      slide.constructors.push_back(NewDemoShootingStars(s.width, s.height));
    } else if (s.effect == DemoEffect::kFireworks) {
      slide.constructors.push_back(NewDemoFireworks(s.width, s.height));
    }
    if (s.chime) {
      std::vector<BYTE> chime = ReadFileBytes(audio + "/demo_chime.wav");
      if (!chime.empty()) w.AddSlideSound(slide, u"C:\\Show\\demo_chime.wav", std::move(chime));
    }
  }
  std::vector<BYTE> music = ReadFileBytes(audio + "/demo_music.mp3");
  if (!music.empty()) w.AddMusic(u"Demo music", u"C:\\Show\\demo_music.mp3", std::move(music));
  const std::vector<BYTE> doc = w.Write();
  std::ofstream f(out, std::ios::binary);
  f.write(reinterpret_cast<const char*>(doc.data()), static_cast<std::streamsize>(doc.size()));
  if (!f) {
    std::fprintf(stderr, "orvalis_docwriter: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 5 || argc == 7) && std::strcmp(argv[1], "demo") == 0)
    return WriteDemo(argv[2], argv[3], argv[4], argc == 7 ? argv[5] : "", argc == 7 ? argv[6] : "");
  std::fprintf(stderr, "usage: %s demo <out.dds> <picture folder> <audio folder> [<module script> <ids header>]\n",
               argv[0]);
  return 2;
}
