// Test hooks of the audio mixer: render the mix into a buffer instead of the device.
#pragma once

#include <cstddef>
#include <vector>

namespace platform::sound::testing {

// The mixer's output rate; the mix is stereo.
inline constexpr int kMixRate = 44100;

// In manual mode the audio device's own thread stops pulling, so the mix advances only through
// RenderMix; call it before anything plays for exact results.
void SetManualMix(bool manual);
// Mixes `frames` stereo frames (interleaved left, right; not clipped), advancing every playing
// buffer and running graph, and posts the end-of-stream messages that come due.
void RenderMix(float* out, std::size_t frames);
std::vector<float> RenderMix(std::size_t frames);

// Opens or closes the audio device; closed, the layer behaves as on a machine without one until
// something opens it again.
bool OpenAudio();
void CloseAudio();
bool AudioIsOpen();
// While set, the machine has no audio output: opening the device fails (and an open device is
// closed), so DirectSoundCreate8 fails and graphs render nothing.
void SetNoAudioDevice(bool none);
// The number of frames each graph source decodes at a time (tests make it small to cross block
// edges often); 0 restores the default.
void SetDecodeBlockFrames(std::size_t frames);

// Voices in the mixer: playing buffers and running graphs.
std::size_t ActiveVoices();

}  // namespace platform::sound::testing
