/*
 * Runs the modal dialogs of the settings mode and carries their values to the registry and back.
 * Windows calls plain functions, so the settings procedure finds its object through g_current and
 * the sound procedure goes through the current saver. Picture position and sound values are
 * written by their own helpers, the table and the screen settings by StoreSettings. The sound
 * dialog writes on its own OK, so a later Cancel in the settings dialog does not undo it.
 */
#include "shell/settings_dialogs.h"

#include "crt/wstr.h"
#include "res/dialog_ids.h"
#include "win32/commctrl.h"
#include "win32/dialogs.h"

namespace {

SaverSettingsDialogs* g_current = nullptr;

}  // namespace

// The path must be set before anything opens the key, as the registry helpers share it. The former
// current object is remembered so that the destructor can put it back.
SaverSettingsDialogs::SaverSettingsDialogs(CD3DScreensaver& saver) : saver_(saver), display_(saver) {
  if (saver_.registryPath_[0] == 0) crt::WcsCopyTruncate(saver_.registryPath_, MAX_PATH, kDefaultSettingsKeyPath);
  SetSettingsKeyPath(saver_.registryPath_);
  InitSettingsTable(table_);
  previous_ = g_current;
  g_current = this;
}

// Objects must end in the reverse order of their making, because each keeps a plain pointer to the
// one before it.
SaverSettingsDialogs::~SaverSettingsDialogs() {
  if (g_current == this) g_current = previous_;
}

SaverSettingsDialogs* SaverSettingsDialogs::Current() { return g_current; }

void SaverSettingsDialogs::ShowSettingsDialog() {
  // A dialog that cannot be shown (no display) has said why; the program then ends with 1.
  if (DialogBoxParamW(saver_.instance_, MAKEINTRESOURCEW(IDD_SETTINGS), saver_.parentWindow_, ::SettingsDialogProc,
                      0) == -1)
    saver_.exitCode_ = 1;
}

void SaverSettingsDialogs::ShowInfoDialog(HWND parent) {
  DialogBoxParamW(saver_.instance_, MAKEINTRESOURCEW(IDD_INFO), parent, InfoDialogProc, 0);
}

void SaverSettingsDialogs::LoadSettings() {
  HKEY key = OpenSettingsKey();
  if (!key) return;
  saver_.LoadScreenSettings(key);
  RegCloseKey(key);
}

void SaverSettingsDialogs::StoreSettings() {
  HKEY key = OpenSettingsKey();
  if (!key) return;
  StoreSettingsTable(table_, key);
  saver_.StoreScreenSettings(key);
  RegCloseKey(key);
}

void SaverSettingsDialogs::ReloadScreenSettings() { LoadSettings(); }

INT_PTR SaverSettingsDialogs::SettingsDialogProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM) {
  if (msg == WM_INITDIALOG) {
    SetWindowTextW(dialog, saver_.title_);
    // Writing back what was read at start-up creates the values that are missing.
    StoreSettings();
    // The order matters: an item's index in the list is the picture position stored for it,
    // Stretch 0, Fit 1, Fill 2. CB_SETCURSEL below needs the items in place.
    for (const WCHAR* item : {u"Stretch", u"Fit", u"Fill"})
      SendDlgItemMessageW(dialog, IDC_PICTURE_POSITION, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    FillSettingsControls(table_, dialog);
    SendDlgItemMessageW(dialog, IDC_PICTURE_POSITION, CB_SETCURSEL, static_cast<WPARAM>(PicPosSetting()), 0);
    return TRUE;
  }
  if (msg != WM_COMMAND) return FALSE;
  switch (LOWORD(wparam)) {
    case IDOK:
      // The controls go into the table first, since StoreSettings writes the table and does not
      // look at the dialog.
      ReadSettingsControls(table_, dialog);
      // With no item selected CB_GETCURSEL gives CB_ERR, which is -1, and StorePicPos ignores it.
      StorePicPos(static_cast<int>(SendDlgItemMessageW(dialog, IDC_PICTURE_POSITION, CB_GETCURSEL, 0, 0)));
      StoreSettings();
      EndDialog(dialog, IDOK);
      break;
    case IDCANCEL:
      ReloadScreenSettings();
      EndDialog(dialog, IDCANCEL);
      break;
    case IDC_DISPLAY_SETTINGS:
      display_.ShowDisplayDialog(dialog);
      break;
    case IDC_SOUND_SETTINGS:
      DialogBoxParamW(saver_.instance_, MAKEINTRESOURCEW(IDD_SOUND), dialog, SoundDialogProcThunk, 0);
      break;
    case IDC_WEBSITE: {
      std::u16string url = WebsiteAddress();
      OpenUrlInBrowser(url.c_str());
      break;
    }
    default:
      break;
  }
  return TRUE;
}

INT_PTR SaverSettingsDialogs::SoundDialogProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      soundVolume_ = ReadSoundVolume();
      muteSound_ = ReadMuteSound();
      SendDlgItemMessageW(dialog, IDC_VOLUME, TBM_SETTICFREQ, 10, 0);
      SendDlgItemMessageW(dialog, IDC_VOLUME, TBM_SETRANGE, FALSE, MAKELPARAM(0, 100));
      // The top of the bar is loud.
      SendDlgItemMessageW(dialog, IDC_VOLUME, TBM_SETPOS, TRUE, 100 - soundVolume_);
      CheckDlgButton(dialog, IDC_MUTE, muteSound_ ? BST_CHECKED : BST_UNCHECKED);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case IDOK:
          // Turns the bar's position back into loudness: position 25 is stored as volume 75.
          StoreSoundVolume(100 - static_cast<int>(SendDlgItemMessageW(dialog, IDC_VOLUME, TBM_GETPOS, 0, 0)));
          StoreMuteSound(IsDlgButtonChecked(dialog, IDC_MUTE) == BST_CHECKED ? 1 : 0);
          EndDialog(dialog, IDOK);
          break;
        case IDCANCEL:
          EndDialog(dialog, IDCANCEL);
          break;
        default:
          break;
      }
      return TRUE;
    default:
      return FALSE;
  }
}

INT_PTR SettingsDialogProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
  SaverSettingsDialogs* s = SaverSettingsDialogs::Current();
  if (!s) {
    // Without a settings object OK and Cancel still close the dialog, which otherwise could not be
    // left.
    if (msg == WM_COMMAND && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) EndDialog(dialog, LOWORD(wparam));
    return msg == WM_INITDIALOG || msg == WM_COMMAND;
  }
  return s->SettingsDialogProc(dialog, msg, wparam, lparam);
}

INT_PTR SoundDialogProcThunk(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
  CD3DScreensaver* saver = CD3DScreensaver::Current();
  return saver ? saver->SoundDialogProc(dialog, msg, wparam, lparam) : FALSE;
}

INT_PTR InfoDialogProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND) {
    if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) EndDialog(dialog, LOWORD(wparam));
    return TRUE;
  }
  return FALSE;
}
