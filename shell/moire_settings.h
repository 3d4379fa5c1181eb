// The application's reads of its settings key (kept apart from the drawing headers).
#pragma once

#include "win32/windef.h"

// The sound settings from the registry into the process-wide values: a missing value leaves
// its global as it is; the volume is clamped to 0..100 and any non-zero mute counts as muted.
void RefreshSoundSettings();
// The volume (0..100, default 100) and mute flag (default off) of the sound objects.
void ReadSoundObjectSettings(int* volume, bool* muted);
// The picture position of the slides (0 stretch, 1 fit, 2 fill).
int SlidePicPosSetting();
// Points the settings key at the path.
void UseSettingsKeyPath(const WCHAR* path);
