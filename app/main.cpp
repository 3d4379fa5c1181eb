// Entry point of the player.
#include <cstdio>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::fputs("orvalis: the screensaver shell is not part of this build yet.\n", stderr);
  return 0;
}
