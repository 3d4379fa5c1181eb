// The program's entry: the command line's switches (/s full screen, /t test window,
// /p <window id> preview, /c settings, /a, /r, /n) reach the saver through GetCommandLineW, and
// the application plays the show embedded in the program in the mode they ask for. The tables
// of the libraries above the shell are installed here; wWinMain installs the shell's own.
#include "app/program_tables.h"
#include "shell/moire_screensaver.h"
#include "win32/processthreads.h"
#include "win32/winres.h"

int main(int argc, char** argv) {
  platform::SetCommandLineArgs(argc, argv);
  InstallProgramTables();
  return wWinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), 1);
}
