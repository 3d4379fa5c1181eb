// The program's entry: the command line's switches (/s full screen, /t test window,
// /p <window id> preview, /c settings, /a, /r, /n) reach the saver through GetCommandLineW, and
// the application plays the show embedded in the program in the mode they ask for.
#include "shell/moire_screensaver.h"
#include "win32/processthreads.h"
#include "win32/winres.h"

int main(int argc, char** argv) {
  platform::SetCommandLineArgs(argc, argv);
  return wWinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), 1);
}
