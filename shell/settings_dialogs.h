// Settings mode: the settings dialog (picture position, the display and sound dialogs, the web
// site), the sound dialog, and the application's settings operations over the registry. The
// application (derived from CD3DScreensaver) owns one of these and forwards its operations:
//
//   void ShowSettingsDialog() override { settings_.ShowSettingsDialog(); }
//   void ShowInfoDialog(HWND p) override { settings_.ShowInfoDialog(p); }
//   void LoadSettings() override { settings_.LoadSettings(); }
//   INT_PTR SoundDialogProc(HWND h, UINT m, WPARAM w, LPARAM l) override {
//     return settings_.SoundDialogProc(h, m, w, l); }
#pragma once

#include "shell/d3d_screensaver.h"
#include "shell/display_dialog.h"
#include "shell/saver_settings.h"

class SaverSettingsDialogs {
 public:
  // Gives the saver the settings key's path when it has none, and makes this the process's
  // settings object (the settings dialog's procedure uses the last one made).
  explicit SaverSettingsDialogs(CD3DScreensaver& saver);
  ~SaverSettingsDialogs();
  SaverSettingsDialogs(const SaverSettingsDialogs&) = delete;
  SaverSettingsDialogs& operator=(const SaverSettingsDialogs&) = delete;

  static SaverSettingsDialogs* Current();

  void ShowSettingsDialog();
  // The program has no information dialog: nothing is shown.
  void ShowInfoDialog(HWND parent);
  // Reads the screen settings from the key.
  void LoadSettings();
  // Writes the settings table and the screen settings to the key.
  void StoreSettings();
  // Reads the screen settings again, dropping changes made in the display dialog.
  void ReloadScreenSettings();
  INT_PTR SoundDialogProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);
  INT_PTR SettingsDialogProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);

  CD3DScreensaver& Saver() { return saver_; }
  SettingsTable& Table() { return table_; }
  DisplaySettingsDialog& Display() { return display_; }

 private:
  CD3DScreensaver& saver_;
  SettingsTable table_{};
  DisplaySettingsDialog display_;
  // The sound dialog's own copies of the stored values.
  int soundVolume_ = 100;
  int muteSound_ = 0;
  SaverSettingsDialogs* previous_ = nullptr;
};

// The procedures handed to DialogBoxParamW.
INT_PTR SettingsDialogProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);
// Forwards to the saver object's SoundDialogProc.
INT_PTR SoundDialogProcThunk(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);
INT_PTR InfoDialogProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);

// A saver with the settings dialogs and nothing to draw: for a program that has the shell but
// not yet the application.
class SettingsModeSaver : public CD3DScreensaver {
 public:
  SettingsModeSaver() : settings_(*this) {}
  void ShowSettingsDialog() override { settings_.ShowSettingsDialog(); }
  void ShowInfoDialog(HWND parent) override { settings_.ShowInfoDialog(parent); }
  void LoadSettings() override { settings_.LoadSettings(); }
  INT_PTR SoundDialogProc(HWND h, UINT m, WPARAM w, LPARAM l) override { return settings_.SoundDialogProc(h, m, w, l); }

 private:
  SaverSettingsDialogs settings_;
};
