// The cost of one device period (1024 frames) of the mix: looping sound buffers, and a graph
// decoding a file.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "crt/wstr.h"
#include "dshow/dshow.h"
#include "dsound/dsound.h"
#include "testing/sound_testing.h"

namespace {

namespace st = platform::sound::testing;
// Both benchmarks pull sound from the mixer themselves, one RenderMix call of kPeriod frames per
// iteration, after Setup has turned on manual mixing. One mixes buffers that loop by themselves;
// the other plays a temporary WAVE file through a filter graph and seeks back to its start when no
// voice is left active.
constexpr std::size_t kPeriod = 1024;

// The last argument of setenv keeps a driver already chosen in the environment; otherwise the
// dummy one is used, which needs no sound hardware. Calling this again before each benchmark
// changes nothing.
void Setup() {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  st::SetManualMix(true);
}

void BM_SoundBuffers(benchmark::State& state) {
  Setup();
  IDirectSound8* ds = nullptr;
  if (DirectSoundCreate8(nullptr, &ds, nullptr) != DS_OK) {
    state.SkipWithError("no audio output");
    return;
  }
  WAVEFORMATEX wfx{WAVE_FORMAT_PCM, 2, 22050, 22050 * 4, 4, 16, 0};
  std::vector<IDirectSoundBuffer*> buffers;
  for (int i = 0; i < state.range(0); ++i) {
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;
    // One second of sound: 22,050 frames of two 16-bit channels, 88,200 bytes.
    desc.dwBufferBytes = 22050 * 4;
    desc.lpwfxFormat = &wfx;
    IDirectSoundBuffer* b = nullptr;
    ds->CreateSoundBuffer(&desc, &b, nullptr);
    // Volume and pan are in hundredths of a decibel, so this is 6 dB down. The pan moves right by
    // 1000 per buffer, reaching 7000 with eight; the limit is 10000, so i may not pass 10.
    b->SetVolume(-600);
    b->SetPan(1000 * i);
    b->Play(0, 0, DSBPLAY_LOOPING);
    buffers.push_back(b);
  }
  std::vector<float> out(kPeriod * 2);
  for (auto _ : state) {
    st::RenderMix(out.data(), kPeriod);
    benchmark::DoNotOptimize(out.data());
  }
  for (auto* b : buffers) b->Release();
  ds->Release();
}
BENCHMARK(BM_SoundBuffers)->Arg(1)->Arg(8);

void BM_GraphDecodingWave(benchmark::State& state) {
  Setup();
  // Ten seconds of a stereo 48 kHz tone, so the graph resamples and decodes as it plays.
  const int rate = 48000, frames = rate * 10;
  std::vector<std::int16_t> pcm(static_cast<std::size_t>(frames) * 2);
  // Both channels get the same sample, peaking near a quarter of full scale. At 0.05 radians per
  // frame the tone is about 382 Hz.
  for (int i = 0; i < frames; ++i)
    pcm[2 * i] = pcm[2 * i + 1] = static_cast<std::int16_t>(8000 * std::sin(i * 0.05));
  const std::string path = (std::filesystem::temp_directory_path() / "orvalis-bench-tone.wav").string();
  {
    // These write the bytes as they lie in memory, which fits the little-endian WAVE fields only
    // on a little-endian machine.
    auto u32 = [](std::ofstream& o, std::uint32_t v) { o.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](std::ofstream& o, std::uint16_t v) { o.write(reinterpret_cast<const char*>(&v), 2); };
    // The enclosing block closes this stream, so the file is complete before RenderFile opens it.
    std::ofstream o(path, std::ios::binary);
    const std::uint32_t data = static_cast<std::uint32_t>(pcm.size() * 2);
    o.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8
    // for the data header make 36. With 1,920,000 bytes of samples it is 1,920,036.
    u32(o, 36 + data);
    o.write("WAVEfmt ", 8);
    u32(o, 16);
    u16(o, 1);
    u16(o, 2);
    u32(o, rate);
    u32(o, rate * 4);
    u16(o, 4);
    u16(o, 16);
    o.write("data", 4);
    u32(o, data);
    o.write(reinterpret_cast<const char*>(pcm.data()), data);
  }
  IGraphBuilder* graph = nullptr;
  CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                   reinterpret_cast<void**>(&graph));
  IMediaControl* control = nullptr;
  IMediaSeeking* seeking = nullptr;
  graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
  graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
  const std::u16string wpath = crt::Utf16FromUtf8(path);
  if (graph->RenderFile(wpath.c_str(), nullptr) != S_OK) {
    state.SkipWithError("cannot render");
  } else {
    control->Run();
    std::vector<float> out(kPeriod * 2);
    LONGLONG zero = 0;
    for (auto _ : state) {
      st::RenderMix(out.data(), kPeriod);
      // The tone has played out, so it is started again to keep the next periods from measuring
      // silence. The seek is kept out of the timing, and the stop position is left as it was.
      if (st::ActiveVoices() == 0) {
        state.PauseTiming();
        seeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
        state.ResumeTiming();
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
  seeking->Release();
  control->Release();
  graph->Release();
  std::filesystem::remove(path);
}
BENCHMARK(BM_GraphDecodingWave);

}  // namespace

BENCHMARK_MAIN();
