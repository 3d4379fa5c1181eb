// The sound settings the application reads from its key: the music's volume figure and the
// primary buffer's, by registry values, missing and out-of-range values included.
#include "../shell/saver_fixture.h"
#include "shell/moire_screensaver.h"
#include "shell/music_playlist.h"
#include "shell/saver_settings.h"

namespace {

class SoundSettingsTest : public shelltest::SaverTest {};

TEST_F(SoundSettingsTest, VolumesByRegistryValues) {
  CMoireScreensaver saver;  // points the settings at its key
  EXPECT_EQ(std::u16string(SettingsKeyPath()), u"Software\\Quellwood\\Tessivane\\Screensaver\\");
  struct Row {
    long long volume;  // -1: missing
    long long mute;    // -1: missing
    LONG music;
    LONG primary;
  };
  const Row rows[] = {
      {-1, -1, 0, 0},          {40, 0, -2400, -3000},     {0, 0, -4000, -5000},  {73, 1, -10000, -10000},
      {1, 0, -3960, -4950},    {0xFFFFFFFF, 0, -4000, -5000}, {250, 0, 0, 0},     {50, 2, -10000, -10000},
      {0x80000000LL, 0, -4000, -5000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.volume << " " << r.mute);
    HKEY key = OpenSettingsKey();
    ASSERT_NE(key, nullptr);
    RegDeleteValueW(key, kSoundVolumeValue);
    RegDeleteValueW(key, kMuteSoundValue);
    RegCloseKey(key);
    if (r.volume >= 0) WriteSettingsDword(kSoundVolumeValue, static_cast<DWORD>(r.volume));
    if (r.mute >= 0) WriteSettingsDword(kMuteSoundValue, static_cast<DWORD>(r.mute));
    GlobalSoundSettings() = SoundSettings{};
    RefreshSoundSettings();
    const SoundSettings& s = GlobalSoundSettings();
    EXPECT_EQ(s.muted ? -10000 : MusicVolumeFigure(s.volume), r.music);
    int volume = 0;
    bool muted = false;
    ReadSoundObjectSettings(&volume, &muted);
    EXPECT_EQ(muted ? -10000 : (volume - 100) * 50, r.primary);
  }
  GlobalSoundSettings() = SoundSettings{};
}

}  // namespace
