// Entry point of the player: the screensaver shell with the settings dialogs, started from the
// command line's switches (/s full screen, /t test window, /p <window id> preview, /c settings,
// /a, /r, /n). The application with its slide show takes this place once it exists.
#include "shell/settings_dialogs.h"
#include "win32/commctrl.h"
#include "win32/processthreads.h"
#include "win32/winres.h"

int main(int argc, char** argv) {
  platform::SetCommandLineArgs(argc, argv);
  InitCommonControls();
  HINSTANCE instance = GetModuleHandleW(nullptr);
  SettingsModeSaver saver;
  WCHAR title[200] = {};
  if (LoadStringW(instance, 1000, title, 200) > 0) {
    for (int i = 0; i < 200; ++i) saver.title_[i] = title[i];
  }
  saver.Startup(instance);
  return saver.RunMode();
}
