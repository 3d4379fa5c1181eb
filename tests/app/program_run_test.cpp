// The application run on the test clock in test mode: the splash on the first frame, the show
// loaded on the second, its slides from the third with the fade through black at the times the
// slide durations give; damaged documents end in the error text; a device reset keeps the show
// and its sound.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <cstdlib>

#include "../audio/audio_fixtures.h"
#include "../shell/saver_fixture.h"
#include "model/render_device.h"
#include "shell/frame_clock.h"
#include "shell/moire_screensaver.h"
#include "shell/music_playlist.h"
#include "shell/saver_errors.h"
#include "shell/saver_settings.h"
#include "shell/sound_object.h"
#include "show_writer.h"
#include "win32/perfcounter.h"

namespace {


constexpr DWORD kRed = 0xFFFF0000u;
constexpr DWORD kGreen = 0xFF00FF00u;
constexpr DWORD kBlue = 0xFF0000FFu;

// A w x h PNG, the left half in one colour and the right half in another (0xAARRGGBB).
std::vector<BYTE> Png(int w, int h, DWORD left, DWORD right) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const DWORD c = x < w / 2 ? left : right;
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 3];
      p[0] = static_cast<std::uint8_t>(c >> 16);
      p[1] = static_cast<std::uint8_t>(c >> 8);
      p[2] = static_cast<std::uint8_t>(c);
    }
  std::vector<BYTE> out;
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        auto* o = static_cast<std::vector<BYTE>*>(ctx);
        o->insert(o->end(), static_cast<BYTE*>(data), static_cast<BYTE*>(data) + size);
      },
      &out, w, h, 3, px.data(), w * 3);
  return out;
}

// Two slides (fade-in 1, display 2, fade-out 1): red | green, then all blue.
std::vector<BYTE> TwoSlideShow(bool withChime = false) {
  ShowWriter w;
  QM_SlideContainer& a = w.AddSlide(u"C:\\Show\\a.png", Png(64, 64, kRed, kGreen), 1.0f, 2.0f, 1.0f);
  w.AddSlide(u"C:\\Show\\b.png", Png(64, 64, kBlue, kBlue), 1.0f, 2.0f, 1.0f);
  if (withChime) w.AddSlideSound(a, u"C:\\Show\\none.wav", {});
  return w.Write();
}

int Channel(DWORD c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

::testing::AssertionResult Near(DWORD actual, DWORD expected, int tolerance = 8) {
  for (int s : {16, 8, 0}) {
    if (std::abs(Channel(actual, s) - Channel(expected, s)) > tolerance)
      return ::testing::AssertionFailure() << std::hex << "0x" << actual << " is not near 0x" << expected;
  }
  return ::testing::AssertionSuccess();
}

DWORD Scaled(DWORD c, float k) {
  auto ch = [&](int s) { return static_cast<DWORD>(static_cast<float>(Channel(c, s)) * k + 0.5f) << s; };
  return 0xFF000000u | ch(16) | ch(8) | ch(0);
}

class ProgramRunTest : public shelltest::SaverTest {
 protected:
  void SetUp() override {
    SaverTest::SetUp();
    RegisterProgramReaders();
  }
  void TearDown() override {
    SetCurrentDocResManager(nullptr);
    SetCurrentRenderContext(nullptr);
    SetCurrentDevice(nullptr);
    SaverTest::TearDown();
  }

  // The saver in test mode with its windowed device, the document from the bytes; with the
  // music graph its start-up builds when asked.
  void Start(CMoireScreensaver& saver, std::vector<BYTE> doc, bool withMusic = false) {
    document_ = std::move(doc);
    saver.loadProject = [this](LoadedProject* out) {
      return LoadProjectFromBytes(document_.data(), document_.size(), out);
    };
    ASSERT_NO_FATAL_FAILURE(shelltest::OpenSaver(saver, kSaverModeTest));
    if (withMusic) {
      ASSERT_TRUE(StartMusicGraph(saver.mainWindow_));
    }
    saver.StartDevices();
    ASSERT_FALSE(saver.errorFlag_);
    ASSERT_EQ(saver.unitCount_, 1u);
    SaverFrameClock().Reset();
  }

  // One frame at the clock's time plus dt; the frame presented.
  d3dtest::Image Frame(CMoireScreensaver& saver, double dt) {
    clock_.AdvanceSeconds(dt);
    saver.DrawFrame();
    return d3dtest::LastPresentedFrame(saver.units_[0].device);
  }

  platform::TestClock clock_{1'000'000'000};
  std::vector<BYTE> document_;
};

TEST_F(ProgramRunTest, SplashThenLoadThenSlidesWithTheirFades) {
  CMoireScreensaver saver;
  Start(saver, TwoSlideShow());
  RenderUnit& unit = *saver.Unit(0);

  // Frame 1: the splash, a centred square of side 2/3 of the height, over black.
  d3dtest::Image f1 = Frame(saver, 0.1);
  ASSERT_EQ(f1.width, 600u);
  EXPECT_EQ(unit.splashShown, 1);
  EXPECT_EQ(unit.documentLoaded, 0);
  EXPECT_NE(f1.At(300, 200) & 0xFFFFFFu, 0u);
  EXPECT_EQ(f1.At(100, 200) & 0xFFFFFFu, 0u);
  EXPECT_EQ(f1.At(300, 30) & 0xFFFFFFu, 0u);

  // Frame 2: the load.
  Frame(saver, 0.1);
  ASSERT_EQ(unit.documentLoaded, 1);
  ASSERT_TRUE(unit.document);
  EXPECT_FALSE(saver.errorFlag_);

  // Frame 3 on: the first slide, its picture filling the window (left red, right green).
  struct Step {
    double dt;
    DWORD left, right;  // at (150, 200) and (450, 200)
    const char* what;
  };
  const Step steps[] = {
      {0.1, kRed, kGreen, "first slide, no fade-in"},
      {1.0, kRed, kGreen, "displayed"},
      {1.5, Scaled(kRed, 0.5f), Scaled(kGreen, 0.5f), "half way through its fade-out"},
      {0.55, 0xFF000000u, 0xFF000000u, "the next slide starts black"},
      {0.5, Scaled(kBlue, 0.5f), Scaled(kBlue, 0.5f), "half way through its fade-in"},
      {1.0, kBlue, kBlue, "second slide displayed"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    d3dtest::Image f = Frame(saver, s.dt);
    EXPECT_TRUE(Near(f.At(150, 200), s.left));
    EXPECT_TRUE(Near(f.At(450, 200), s.right));
  }
  EXPECT_EQ(unit.document->current.Get(), unit.document->slides[1].Get());
  // The second slide's time: after its 4 seconds the first returns.
  Frame(saver, 2.6);
  EXPECT_EQ(unit.document->current.Get(), unit.document->slides[0].Get());
  saver.CloseDevices();
}

TEST_F(ProgramRunTest, AFailedSplashFrameIsTriedAgainBeforeTheLoad) {
  CMoireScreensaver saver;
  Start(saver, TwoSlideShow());
  IDirect3DDevice9* dev = saver.units_[0].device;
  ASSERT_EQ(dev->BeginScene(), D3D_OK);  // a scene left open: the splash's BeginScene fails
  clock_.AdvanceSeconds(0.1);
  saver.DrawFrame();
  EXPECT_EQ(saver.Unit(0)->splashShown, 0);
  dev->EndScene();
  Frame(saver, 0.1);
  EXPECT_EQ(saver.Unit(0)->splashShown, 1);
  EXPECT_EQ(saver.Unit(0)->documentLoaded, 0);
  Frame(saver, 0.1);
  EXPECT_EQ(saver.Unit(0)->documentLoaded, 1);
  saver.CloseDevices();
}

TEST_F(ProgramRunTest, DamagedDocumentsShowTheMediaError) {
  ShowWriter empty;
  const std::vector<BYTE> good = TwoSlideShow();
  std::vector<std::vector<BYTE>> docs = {
      {},
      empty.Write(),  // no slides
      std::vector<BYTE>(good.begin(), good.begin() + static_cast<long>(good.size() - 40)),  // resource part cut
  };
  for (std::size_t i = 0; i < docs.size(); ++i) {
    SCOPED_TRACE(i);
    CMoireScreensaver saver;
    Start(saver, docs[i]);
    Frame(saver, 0.1);
    Frame(saver, 0.1);
    EXPECT_TRUE(saver.errorFlag_);
    EXPECT_EQ(saver.errorCode_, kSaverErrMediaNotFound);
    EXPECT_FALSE(saver.Unit(0)->document);
    WCHAR text[400] = {};
    saver.ErrorText(saver.errorCode_, text, 400);
    EXPECT_EQ(std::u16string(text), u"Could not load required media.");
    // The unit draws nothing more (no document), and does not crash.
    saver.DrawUnit();
    saver.CloseDevices();
  }
}

TEST_F(ProgramRunTest, AResetBringsBackTheSlideAndTheSound) {
  CMoireScreensaver saver;
  Start(saver, TwoSlideShow());
  Frame(saver, 0.1);
  Frame(saver, 0.1);
  Frame(saver, 0.1);
  IDirect3DDevice9* dev = saver.units_[0].device;
  d3dtest::ForceDeviceLost(dev, 1);
  saver.DrawFrame();  // lost: skipped
  saver.DrawFrame();  // not reset: lose, reset, restore, draw
  EXPECT_FALSE(saver.errorFlag_);
  EXPECT_FALSE(saver.Unit(0)->deviceObjectsLost);
  d3dtest::Image f = Frame(saver, 0.1);
  EXPECT_TRUE(Near(f.At(150, 200), kRed));
  EXPECT_TRUE(Near(f.At(450, 200), kGreen));
  if (IDirectSoundBuffer* primary = GlobalDirectSound().primary) {
    DWORD status = 0;
    ASSERT_EQ(primary->GetStatus(&status), DS_OK);
    EXPECT_NE(status & DSBSTATUS_PLAYING, 0u);
  }
  saver.CloseDevices();
}

// The two-slide show with two short tracks of music.
std::vector<BYTE> TwoSlideShowWithMusic() {
  ShowWriter w;
  w.AddSlide(u"C:\\Show\\a.png", Png(64, 64, kRed, kGreen), 1.0f, 2.0f, 1.0f);
  w.AddSlide(u"C:\\Show\\b.png", Png(64, 64, kBlue, kBlue), 1.0f, 2.0f, 1.0f);
  w.AddMusic(u"first.wav", u"C:\\Show\\first.wav", audio_fixtures::Wav(0.05));
  w.AddMusic(u"second.wav", u"C:\\Show\\second.wav", audio_fixtures::Wav(0.05));
  return w.Write();
}

// The volume and mute of the settings reach the music and the sound objects' primary buffer on
// the frame that loads the show, before its first slide (and any sound of it) plays.
TEST_F(ProgramRunTest, TheSoundSettingsAreAppliedWhenTheShowLoads) {
  struct Row {
    DWORD volume, mute;
    LONG music, primary;
  };
  for (const Row& r : {Row{40, 0, -2400, -3000}, Row{40, 1, -10000, -10000}}) {
    SCOPED_TRACE(r.mute);
    WriteSettingsDword(kSoundVolumeValue, r.volume);
    WriteSettingsDword(kMuteSoundValue, r.mute);
    CMoireScreensaver saver;
    Start(saver, TwoSlideShowWithMusic(), true);
    Frame(saver, 0.1);
    Frame(saver, 0.1);
    RenderUnit& unit = *saver.Unit(0);
    ASSERT_TRUE(unit.document);
    EXPECT_FALSE(unit.document->current) << "no slide has played yet";
    EXPECT_EQ(unit.playlist.Position(), 1u) << "the first track plays";
    LONG music = 1;
    ASSERT_NE(MusicGraph().audio, nullptr);
    ASSERT_TRUE(SUCCEEDED(MusicGraph().audio->get_Volume(&music)));
    EXPECT_EQ(music, r.music);
    IDirectSoundBuffer* primary = GlobalDirectSound().primary;
    ASSERT_NE(primary, nullptr);
    LONG volume = 1;
    ASSERT_EQ(primary->GetVolume(&volume), DS_OK);
    EXPECT_EQ(volume, r.primary);
    saver.CloseDevices();
  }
  GlobalSoundSettings() = SoundSettings{};
}

// The end of a track, end to end: the graph posts its notice to the saver's window, the window
// procedure takes the graph's event and the playlist starts the next track.
TEST_F(ProgramRunTest, TheEndOfATrackStartsTheNextThroughTheWindow) {
  namespace st = platform::sound::testing;
  st::SetManualMix(true);
  CMoireScreensaver saver;
  Start(saver, TwoSlideShowWithMusic(), true);
  Frame(saver, 0.1);
  Frame(saver, 0.1);
  RenderUnit& unit = *saver.Unit(0);
  ASSERT_EQ(unit.playlist.Position(), 1u);
  st::RenderMix(44100 / 5);  // past the end of the first track's 0.05 s
  EXPECT_EQ(unit.playlist.Position(), 1u) << "nothing moves before the window hears of it";
  MSG msg;
  for (int i = 0; i < 1000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) DispatchMessageW(&msg);
  EXPECT_EQ(unit.playlist.Position(), 2u) << "the second track plays";
  st::RenderMix(44100 / 5);
  for (int i = 0; i < 1000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) DispatchMessageW(&msg);
  EXPECT_EQ(unit.playlist.Position(), 1u) << "after the last, the first again";
  st::SetManualMix(false);
  saver.CloseDevices();
}

}  // namespace
