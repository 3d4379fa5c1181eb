#include "dialog_resources.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "res/resources.h"

namespace dialogs_test {
namespace {

std::vector<BYTE> ReadFile(const char* path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return {};
  return std::vector<BYTE>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace

bool InstallDialogResources() {
  std::vector<BYTE> all;
#ifdef DIALOGS_TEST_PROGRAM_RES
  all = ReadFile(DIALOGS_TEST_PROGRAM_RES);
#endif
  while (all.size() % 4) all.push_back(0);
  std::vector<BYTE> dialogs = ReadFile(DIALOGS_TEST_RES);
  if (dialogs.empty()) return false;
  // A .res file is a list of entries that starts with an empty one, so two of them joined are one.
  all.insert(all.end(), dialogs.begin(), dialogs.end());
  while (all.size() % 4) all.push_back(0);
  res::SetProgramResources(all);
  return true;
}

}  // namespace dialogs_test
