// The tests mix through SDL's dummy audio driver unless the environment names another.
#include <cstdlib>

namespace {
const bool kDummyAudio = [] { return setenv("SDL_AUDIODRIVER", "dummy", 0) == 0; }();
}  // namespace
