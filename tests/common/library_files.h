// The files of the shared resource library as the tests read them from the source tree.
#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "win32/windef.h"

namespace test_files {

// The whole file, or nothing when it cannot be read.
inline std::vector<BYTE> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// A file of the shared resource library, by its path below res/common_res/.
inline std::string Library(const std::string& file) {
  const char* src = std::getenv("ORVALIS_SOURCE_DIR");
  return std::string(src ? src : ".") + "/res/common_res/" + file;
}

}  // namespace test_files
