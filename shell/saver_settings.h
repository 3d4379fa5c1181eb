// The screensaver's settings in the registry (one key under HKEY_CURRENT_USER), the web-site
// launch through the registered browser command, and the application's settings table.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/resource_records.h"
#include "win32/windef.h"
#include "win32/winreg.h"

// The key's path under HKEY_CURRENT_USER; the application sets its own (this is the default).
extern const WCHAR kDefaultSettingsKeyPath[];
void SetSettingsKeyPath(const WCHAR* path);
const WCHAR* SettingsKeyPath();
// Opens the key with full access, creating it when missing; null when that fails (callers then
// skip their read or write).
HKEY OpenSettingsKey();

// Value names: the quotation marks belong to the names.
extern const WCHAR kPicPosValue[];       // "PicPos"
extern const WCHAR kSoundVolumeValue[];  // "SoundVolume"
extern const WCHAR kMuteSoundValue[];    // "MuteSound"

// The picture positions (kPicPosStretch 0, kPicPosFit 1, kPicPosFill 2) are the render context's.

// A REG_DWORD value of the settings key; nullopt when the key cannot be opened or the value is
// missing, of another type or of another size.
std::optional<DWORD> ReadSettingsDword(const WCHAR* name);
void WriteSettingsDword(const WCHAR* name, DWORD value);

// The picture position: read once per process (default Fill) and kept; a stored value outside
// 0..2 is clamped into it.
int PicPosSetting();
int ReadPicPos();
// Stores a picture position; a value outside 0..2 (no selection) changes nothing.
void StorePicPos(int value);
// Forgets the kept picture position, as a new process would (tests).
void ResetPicPosSetting();

// The sound settings as the saver modes use them: the volume clamped to 0..100 (default 100),
// mute as 0 or 1 (default 0).
int ReadSoundVolume();
int ReadMuteSound();
void StoreSoundVolume(int volume);
void StoreMuteSound(int mute);

// The browser command with the URL in it: a quoted "%1" gets the URL inside its quotes, any other
// command gets a blank and the URL after it.
std::u16string ComposeBrowserCommand(std::u16string_view command, std::u16string_view url);
// The default value of HKEY_CLASSES_ROOT\http\shell\open\command; nullopt when unreadable.
std::optional<std::u16string> ReadBrowserCommand();
// Starts the command with the URL (never through a shell); FALSE without a command.
BOOL LaunchBrowser(const std::optional<std::u16string>& command, std::u16string_view url);
BOOL OpenUrlInBrowser(const WCHAR* url);
// The maker's web site with the query the settings dialog appends.
std::u16string WebsiteAddress();
extern const WCHAR kWebsiteQuery[];

// ---- The settings table of the application ----
// Entry types: 0 check box, 1 and 3 text, 4 trackbar; 2 is neither shown nor stored.
struct SettingsEntry {
  int type;
  int value;  // a check box state in its low byte
  WCHAR text[260];
  int controlId;
  WCHAR valueName[40];
};
constexpr int kSettingsEntries = 3;
struct SettingsTable {
  SettingsEntry entries[kSettingsEntries];
};
void InitSettingsTable(SettingsTable& table);
void StoreSettingsTable(const SettingsTable& table, HKEY key);
void ReadSettingsControls(SettingsTable& table, HWND dialog);
void FillSettingsControls(const SettingsTable& table, HWND dialog);
