/*
 * Keeps the screensaver's settings in one registry key, starts the web browser on an address, and
 * moves a small table of entries between dialog controls and the registry. The value helpers open
 * the key by the path held in this process, do one read or write and close it again. The readers
 * built on them turn a missing or odd value into a default or a value in range. The picture
 * position is also cached, whereas volume and mute are read from the registry on each call.
 */
#include "shell/saver_settings.h"

#include <algorithm>
#include <cstring>

#include "crt/wstr.h"
#include "res/branding.h"
#include "win32/commctrl.h"
#include "win32/dialogs.h"
#include "win32/processthreads.h"

const WCHAR kDefaultSettingsKeyPath[] = u"Software\\Quellwood\\Tessivane\\Screensaver\\";
const WCHAR kPicPosValue[] = u"\"PicPos\"";
const WCHAR kSoundVolumeValue[] = u"\"SoundVolume\"";
const WCHAR kMuteSoundValue[] = u"\"MuteSound\"";
const WCHAR kWebsiteQuery[] = u"?utm_source=screensaver&utm_medium=website&utm_campaign=customer_content&utm_nooverride=1";

namespace {

WCHAR g_keyPath[MAX_PATH] = u"Software\\Quellwood\\Tessivane\\Screensaver\\";
bool g_picPosRead = false;
int g_picPos = kPicPosFill;

}  // namespace

// A null path brings back the default, and a path too long for the buffer is cut. A picture
// position already cached from the earlier key stays in force.
void SetSettingsKeyPath(const WCHAR* path) {
  crt::WcsCopyTruncate(g_keyPath, MAX_PATH, path ? std::u16string_view(path, crt::WcsLen(path)) : kDefaultSettingsKeyPath);
}

const WCHAR* SettingsKeyPath() { return g_keyPath; }

HKEY OpenSettingsKey() {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, g_keyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return nullptr;
  return key;
}

std::optional<DWORD> ReadSettingsDword(const WCHAR* name) {
  HKEY key = OpenSettingsKey();
  if (!key) return std::nullopt;
  DWORD type = 0, value = 0, size = sizeof value;
  LSTATUS st = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
  RegCloseKey(key);
  // Type and size are checked besides the status, because a four-byte REG_BINARY value or a
  // shorter REG_DWORD would also be read successfully.
  if (st != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value) return std::nullopt;
  return value;
}

void WriteSettingsDword(const WCHAR* name, DWORD value) {
  HKEY key = OpenSettingsKey();
  if (!key) return;
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
}

int ReadPicPos() {
  int v = kPicPosFill;
  // The cast comes before the clamp: a stored 0xFFFFFFFF becomes -1 and gives 0 (Stretch), while a
  // stored 7 gives 2 (Fill).
  if (auto stored = ReadSettingsDword(kPicPosValue)) v = std::clamp(static_cast<int>(*stored), static_cast<int>(kPicPosStretch), static_cast<int>(kPicPosFill));
  return v;
}

int PicPosSetting() {
  if (!g_picPosRead) {
    g_picPos = ReadPicPos();
    g_picPosRead = true;
  }
  return g_picPos;
}

void StorePicPos(int value) {
  // Marks the cached value as read first. Otherwise the next PicPosSetting would read the registry
  // and replace the new value, which matters when the write below fails.
  PicPosSetting();
  if (value < kPicPosStretch || value > kPicPosFill) return;
  g_picPos = value;
  WriteSettingsDword(kPicPosValue, static_cast<DWORD>(value));
}

void ResetPicPosSetting() {
  g_picPosRead = false;
  g_picPos = kPicPosFill;
}

int ReadSoundVolume() {
  int v = 100;
  if (auto stored = ReadSettingsDword(kSoundVolumeValue)) v = std::clamp(static_cast<int>(*stored), 0, 100);
  return v;
}

int ReadMuteSound() {
  int v = 0;
  if (auto stored = ReadSettingsDword(kMuteSoundValue)) v = *stored != 0 ? 1 : 0;
  return v;
}

void StoreSoundVolume(int volume) { WriteSettingsDword(kSoundVolumeValue, static_cast<DWORD>(std::clamp(volume, 0, 100))); }

void StoreMuteSound(int mute) { WriteSettingsDword(kMuteSoundValue, mute ? 1u : 0u); }

// ---- Browser ----

std::u16string ComposeBrowserCommand(std::u16string_view command, std::u16string_view url) {
  std::u16string out;
  // The pattern is four characters long. In b.exe "%1" it starts at 6: the seven characters up to
  // the opening quote are kept, the URL follows, and the copy goes on at 9 with the closing quote,
  // so just %1 is dropped.
  std::size_t at = command.find(u"\"%1\"");
  if (at != std::u16string_view::npos) {
    out.append(command.substr(0, at + 1));
    out.append(url);
    out.append(command.substr(at + 3));
  } else {
    out.append(command);
    out.push_back(u' ');
    out.append(url);
  }
  return out;
}

std::optional<std::u16string> ReadBrowserCommand() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, u"http\\shell\\open\\command", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return std::nullopt;
  // The value's size is asked for first, so that a long command is read whole (up to a bound).
  constexpr DWORD kMaxBytes = 32 * 1024;
  DWORD type = 0, size = 0;
  std::optional<std::u16string> result;
  if (RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && size >= 2 && size <= kMaxBytes) {
    std::u16string buf(size / 2 + 1, u'\0');
    DWORD got = size;
    if (RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(buf.data()), &got) == ERROR_SUCCESS) {
      // The registry may return a string with or without terminating nulls. They are dropped,
      // since a null inside the composed command line would end it before the URL.
      buf.resize(std::min<std::size_t>(got / 2, buf.size()));
      while (!buf.empty() && buf.back() == u'\0') buf.pop_back();
      if (!buf.empty()) result = std::move(buf);
    }
  }
  RegCloseKey(key);
  return result;
}

BOOL LaunchBrowser(const std::optional<std::u16string>& command, std::u16string_view url) {
  if (!command) return FALSE;
  // CreateProcessW may write into its command-line buffer, so it gets a local string it can
  // change. With a null application name, the program is taken from the start of this line.
  std::u16string line = ComposeBrowserCommand(*command, url);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  return CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
}

BOOL OpenUrlInBrowser(const WCHAR* url) {
  if (!url) return FALSE;
  return LaunchBrowser(ReadBrowserCommand(), std::u16string_view(url, crt::WcsLen(url)));
}

std::u16string WebsiteAddress() { return std::u16string(u"" ORVALIS_WEBSITE) + kWebsiteQuery; }

// ---- Settings table ----

void InitSettingsTable(SettingsTable& table) {
  struct Init {
    const WCHAR* name;
    const WCHAR* text;
  };
  const Init inits[kSettingsEntries] = {{u"Path", u"C://"}, {u"URL1", u""}, {u"file_path", u""}};
  for (int i = 0; i < kSettingsEntries; ++i) {
    SettingsEntry& e = table.entries[i];
    e = SettingsEntry{};
    // Type 2 falls into the default branch of the three functions below, so these entries keep
    // their text but take no part in storing or in the dialog.
    e.type = 2;
    e.controlId = 0;
    crt::WcsCopyTruncate(e.valueName, 40, inits[i].name);
    crt::WcsCopyTruncate(e.text, 260, inits[i].text);
  }
}

void StoreSettingsTable(const SettingsTable& table, HKEY key) {
  if (!key) return;
  for (const SettingsEntry& e : table.entries) {
    switch (e.type) {
      case 0: {
        DWORD v = static_cast<DWORD>(e.value) & 0xFF;
        RegSetValueExW(key, e.valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
        break;
      }
      case 1:
      case 3:
        RegSetValueExW(key, e.valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(e.text), 518);
        break;
      case 4: {
        DWORD v = static_cast<DWORD>(e.value);
        RegSetValueExW(key, e.valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
        break;
      }
      default:
        break;
    }
  }
}

void ReadSettingsControls(SettingsTable& table, HWND dialog) {
  for (SettingsEntry& e : table.entries) {
    switch (e.type) {
      case 0:
        // Replaces the low byte and keeps the upper ones: 0x1200 with a checked box becomes
        // 0x1201.
        e.value = (e.value & ~0xFF) | static_cast<int>(IsDlgButtonChecked(dialog, e.controlId) & 0xFF);
        break;
      case 1:
        GetDlgItemTextW(dialog, e.controlId, e.text, 260);
        break;
      case 4:
        // The entry counts from 1 and the trackbar from 0: position 4 is kept as 5, and
        // FillSettingsControls takes the 1 off again.
        e.value = static_cast<int>(SendDlgItemMessageW(dialog, e.controlId, TBM_GETPOS, 0, 0)) + 1;
        break;
      default:
        break;
    }
  }
}

void FillSettingsControls(const SettingsTable& table, HWND dialog) {
  for (const SettingsEntry& e : table.entries) {
    switch (e.type) {
      case 0:
        // A box is checked here but never cleared, so the dialog's boxes must start unchecked.
        if (e.value & 0xFF) CheckDlgButton(dialog, e.controlId, BST_CHECKED);
        break;
      case 1:
        SetDlgItemTextW(dialog, e.controlId, e.text);
        break;
      case 4:
        SendDlgItemMessageW(dialog, e.controlId, TBM_SETPOS, TRUE, e.value - 1);
        break;
      default:
        break;
    }
  }
}
