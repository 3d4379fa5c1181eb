// Fuzz target of the whole show document as the program reads it: header line, the root with
// its slides, picture layers, scene objects and music, then the resource part. With no device
// nothing is decoded. Every reader the program installs is installed. Every input must end in the media error or a complete load.
#include <cstddef>
#include <cstdint>

#include "app/program_tables.h"
#include "shell/moire_screensaver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool registered = (RegisterProgramReaders(), InstallProgramTables(), true);
  (void)registered;
  LoadedProject project;
  (void)LoadProjectFromBytes(data, size, &project);
  return 0;
}
