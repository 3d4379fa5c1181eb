/*
 * Carries values from the settings key to the sound and slide code, and sets that key's path.
 */
#include "shell/moire_settings.h"

#include <algorithm>
#include <optional>

#include "shell/music_playlist.h"
#include "shell/saver_settings.h"

void RefreshSoundSettings() {
  SoundSettings& s = GlobalSoundSettings();
  if (std::optional<DWORD> v = ReadSettingsDword(kSoundVolumeValue)) {
    // The signed cast comes before the clamp, so a stored 0xFFFFFFFF reads as -1 and becomes 0,
    // not 100.
    s.volume = std::clamp(static_cast<int>(static_cast<LONG>(*v)), 0, 100);
  }
  if (std::optional<DWORD> m = ReadSettingsDword(kMuteSoundValue)) s.muted = *m != 0 ? 1 : 0;
}

void ReadSoundObjectSettings(int* volume, bool* muted) {
  *volume = ReadSoundVolume();
  *muted = ReadMuteSound() != 0;
}

int SlidePicPosSetting() { return PicPosSetting(); }

void UseSettingsKeyPath(const WCHAR* path) { SetSettingsKeyPath(path); }
