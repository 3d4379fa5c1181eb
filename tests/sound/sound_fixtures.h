// Small audio fixtures built in memory: RIFF files with chosen chunks, PCM tones, and files
// written by libsndfile in other formats.
#pragma once

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../common/riff_builder.h"
#include "win32/mmsystem.h"

namespace sound_fixtures {

using test_riff::Bytes;
using test_riff::Chunk;
using test_riff::PutTag;
using test_riff::PutU16;
using test_riff::PutU32;
using test_riff::Riff;

struct Format {
  WORD tag = WAVE_FORMAT_PCM;
  WORD channels = 1;
  DWORD rate = 44100;
  WORD bits = 16;
  DWORD byte_rate = 0;   // computed when 0 and `zero_byte_rate` is false
  WORD block = 0;        // computed when 0
  bool zero_byte_rate = false;
};

inline WAVEFORMATEX Wfx(const Format& f) {
  WAVEFORMATEX w{};
  w.wFormatTag = f.tag;
  w.nChannels = f.channels;
  w.nSamplesPerSec = f.rate;
  w.wBitsPerSample = f.bits;
  w.nBlockAlign = f.block ? f.block : static_cast<WORD>(f.channels * f.bits / 8);
  w.nAvgBytesPerSec = f.zero_byte_rate ? 0 : (f.byte_rate ? f.byte_rate : f.rate * w.nBlockAlign);
  w.cbSize = 0;
  return w;
}

// The "fmt " chunk's data: 16 bytes (no cbSize) or 18.
inline Bytes FmtData(const Format& f, std::size_t size = 16) {
  const WAVEFORMATEX w = Wfx(f);
  Bytes b(reinterpret_cast<const BYTE*>(&w), reinterpret_cast<const BYTE*>(&w) + sizeof w);
  b.resize(size);
  return b;
}

// A sine tone of 16-bit samples.
inline std::vector<std::int16_t> Tone(double hz, std::size_t frames, double amplitude, int rate = 44100) {
  std::vector<std::int16_t> s(frames);
  for (std::size_t i = 0; i < frames; ++i)
    s[i] = static_cast<std::int16_t>(std::lround(amplitude * 32767.0 * std::sin(2.0 * M_PI * hz * i / rate)));
  return s;
}
// A ramp that never repeats within 30000 frames, to see where playback is.
inline std::vector<std::int16_t> Ramp(std::size_t frames) {
  std::vector<std::int16_t> s(frames);
  for (std::size_t i = 0; i < frames; ++i) s[i] = static_cast<std::int16_t>(i + 1);
  return s;
}

inline Bytes Pcm16(const std::vector<std::int16_t>& s) {
  Bytes b(s.size() * 2);
  std::memcpy(b.data(), s.data(), b.size());
  return b;
}

// A plain 16-bit PCM WAV file.
inline Bytes Wav16(const std::vector<std::int16_t>& samples, WORD channels = 1, DWORD rate = 44100) {
  Format f;
  f.channels = channels;
  f.rate = rate;
  return Riff({{"fmt ", FmtData(f)}, {"data", Pcm16(samples)}});
}

// A folder of its own for one test's files.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orvalis-sound-XXXXXX").string();
    path_ = mkdtemp(tmpl.data()) ? tmpl : std::string();
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  std::string Write(const std::string& name, const Bytes& bytes) const {
    const std::string p = path_ + "/" + name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
    return p;
  }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Writes mono float samples through libsndfile in the given format; false when it cannot.
inline bool WriteWithSndfile(const std::string& path, int format, int rate, const std::vector<float>& samples) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = format;
  if (!sf_format_check(&info)) return false;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  const sf_count_t n = sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(f);
  return n == static_cast<sf_count_t>(samples.size());
}

}  // namespace sound_fixtures
