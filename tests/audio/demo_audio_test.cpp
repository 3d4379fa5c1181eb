// The demo show's generated sounds: the chime is a WAV the sound objects accept, and the music
// plays through the music graph to its end.
#include <gtest/gtest.h>

#include "audio_fixtures.h"
#include "shell/music_playlist.h"
#include "shell/sound_object.h"
#include "testing/sound_testing.h"

#ifdef ORVALIS_DEMO_AUDIO_DIR

namespace {

using namespace audio_fixtures;
namespace st = platform::sound::testing;

TEST(DemoAudio, TheChimeIsAPlainWavOfAboutOneAndAHalfSeconds) {
  const Bytes chime = ReadFile(std::filesystem::path(ORVALIS_DEMO_AUDIO_DIR) / "demo_chime.wav");
  WavSound wav;
  ASSERT_TRUE(ParseWavBytes(chime.data(), chime.size(), &wav));
  EXPECT_EQ(wav.format.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(wav.format.nChannels, 1);
  const double seconds = static_cast<double>(wav.data.size()) / wav.format.nAvgBytesPerSec;
  EXPECT_NEAR(seconds, 1.6, 0.01);
}

TEST(DemoAudio, TheMusicPlaysToItsEndWithOneCompleteEvent) {
  st::SetManualMix(true);
  platform::sound::SetNotifyPoster(&RecordPost);
  TakePosted();
  ASSERT_TRUE(StartMusicGraph(FakeWindow()));
  PlayMusicFile(U16(ORVALIS_DEMO_AUDIO_DIR "/demo_music.mp3"));
  LONGLONG length = 0;
  ASSERT_TRUE(SUCCEEDED(MusicGraph().seeking->GetDuration(&length)));
  EXPECT_NEAR(static_cast<double>(length) / 1e7, 24.0, 0.2);
  // The mix is audible and never clips.
  const std::vector<float> first = st::RenderMix(44100 * 4);
  double sum = 0.0;
  float peak = 0.0f;
  for (float s : first) {
    sum += static_cast<double>(s) * s;
    peak = std::max(peak, std::fabs(s));
  }
  EXPECT_GT(std::sqrt(sum / static_cast<double>(first.size())), 0.01);
  EXPECT_LT(peak, 1.0f);
  Mix(20.5);
  EXPECT_EQ(TakePosted().size(), 1u);
  EXPECT_EQ(NextMusicEvent(), EC_COMPLETE);
  ReleaseMusicGraph();
  platform::sound::SetNotifyPoster(nullptr);
  st::SetManualMix(false);
}

}  // namespace

#endif
