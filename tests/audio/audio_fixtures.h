// Fixtures of the audio tests: WAV files built chunk by chunk, MP3 files encoded with libsndfile,
// a private temporary folder for the run, and a recorder of the messages the graphs post.
#pragma once

#include <sndfile.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "../common/riff_builder.h"
#include "crt/wstr.h"
#include "dshow/dshow.h"
#include "testing/sound_testing.h"
#include "win32/mmsystem.h"
#include "win32/winuser.h"

namespace audio_fixtures {

// The tests mix through SDL's dummy audio driver unless the environment names another.
inline const bool kDummyAudio = [] { return setenv("SDL_AUDIODRIVER", "dummy", 0) == 0; }();

using test_riff::Bytes;
using test_riff::Chunk;
using test_riff::PutTag;
using test_riff::PutU16;
using test_riff::PutU32;
using test_riff::Riff;

struct Fmt {
  WORD tag = WAVE_FORMAT_PCM;
  WORD channels = 1;
  DWORD rate = 44100;
  WORD bits = 16;
  bool zeroByteRate = false;
  std::size_t size = 16;  // 16, or 18 with cbSize
  WORD cbSize = 0;
};

inline Bytes FmtChunk(const Fmt& f) {
  Bytes b;
  const WORD block = static_cast<WORD>(f.channels * f.bits / 8);
  PutU16(b, f.tag);
  PutU16(b, f.channels);
  PutU32(b, f.rate);
  PutU32(b, f.zeroByteRate ? 0 : f.rate * block);
  PutU16(b, block);
  PutU16(b, f.bits);
  if (f.size >= 18) PutU16(b, f.cbSize);
  b.resize(f.size, 0);
  return b;
}

// 16-bit mono samples of a quiet tone.
inline Bytes ToneData(std::size_t frames, int rate = 44100) {
  Bytes b;
  for (std::size_t i = 0; i < frames; ++i) {
    const double s = 0.25 * std::sin(2.0 * 3.14159265358979 * 440.0 * static_cast<double>(i) / rate);
    PutU16(b, static_cast<unsigned>(static_cast<std::int16_t>(s * 32767.0)) & 0xFFFFu);
  }
  return b;
}

// A plain mono 16-bit WAV of the given length.
inline Bytes Wav(double seconds, int rate = 44100) {
  Fmt f;
  f.rate = static_cast<DWORD>(rate);
  return Riff({{"fmt ", FmtChunk(f)}, {"data", ToneData(static_cast<std::size_t>(seconds * rate), rate)}});
}

// An MP3 of a tone, encoded by libsndfile; empty when it cannot encode.
inline Bytes Mp3(const std::string& scratchPath, double seconds) {
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 1;
  info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
  if (!sf_format_check(&info)) return {};
  SNDFILE* f = sf_open(scratchPath.c_str(), SFM_WRITE, &info);
  if (!f) return {};
  std::vector<float> s(static_cast<std::size_t>(seconds * 44100));
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = 0.25f * static_cast<float>(std::sin(0.0627 * static_cast<double>(i)));
  sf_writef_float(f, s.data(), static_cast<sf_count_t>(s.size()));
  sf_close(f);
  std::ifstream in(scratchPath, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline Bytes ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return {};
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::filesystem::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline vki_string U16(const std::string& s) { return crt::Utf16FromUtf8(s); }

// A root folder of its own for the test, with the private temporary folder inside it
// (ORVALIS_TEMP_DIR points there while the object lives).
class TempRoot {
 public:
  TempRoot() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orvalis-audio-XXXXXX").string();
    root_ = mkdtemp(tmpl.data()) ? tmpl : std::string();
    temp_ = root_ / "private" / "tmp";
    std::filesystem::create_directories(root_ / "private");
    setenv("ORVALIS_TEMP_DIR", temp_.c_str(), 1);
  }
  ~TempRoot() {
    unsetenv("ORVALIS_TEMP_DIR");
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  const std::filesystem::path& Root() const { return root_; }
  const std::filesystem::path& Temp() const { return temp_; }

  // Every regular file under the root, relative to it.
  std::vector<std::string> Files() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file()) out.push_back(std::filesystem::relative(it->path(), root_).string());
    }
    return out;
  }

 private:
  std::filesystem::path root_;
  std::filesystem::path temp_;
};

// Records the messages the graphs post.
struct PostedMessage {
  HWND window;
  UINT message;
};
inline std::mutex& PostedMutex() {
  static std::mutex m;
  return m;
}
inline std::vector<PostedMessage>& Posted() {
  static std::vector<PostedMessage> v;
  return v;
}
inline BOOL RecordPost(HWND window, UINT message, WPARAM, LPARAM) {
  std::lock_guard<std::mutex> lock(PostedMutex());
  Posted().push_back({window, message});
  return TRUE;
}
inline std::vector<PostedMessage> TakePosted() {
  std::lock_guard<std::mutex> lock(PostedMutex());
  std::vector<PostedMessage> v;
  v.swap(Posted());
  return v;
}

// Advances the mix by that many seconds, in device-sized steps.
inline void Mix(double seconds) {
  const std::size_t frames = static_cast<std::size_t>(seconds * platform::sound::testing::kMixRate);
  std::vector<float> out(1024 * 2);
  for (std::size_t done = 0; done < frames; done += 1024) {
    platform::sound::testing::RenderMix(out.data(), std::min<std::size_t>(1024, frames - done));
  }
}

inline HWND FakeWindow() { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x5A5A0)); }

}  // namespace audio_fixtures
