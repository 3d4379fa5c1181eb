// The generator of the demo show's sounds, run by the build:
//   orvalis_musicgen music <out.mp3> [seconds]   a short piece of music, encoded as MP3
//   orvalis_musicgen chime <out.wav>             a bell-like chime, a 16-bit mono WAV
// Both are synthesised here, note by note, so the output is the same on every machine.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

double NoteHz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// A soft plucked tone: a few harmonics with their own decays and a short attack.
void AddPluck(std::vector<float>& left, std::vector<float>& right, int rate, double start, double length,
              int midi, double gain, double pan) {
  const double hz = NoteHz(midi);
  const std::size_t first = static_cast<std::size_t>(start * rate);
  const std::size_t count = static_cast<std::size_t>(length * rate);
  const double gl = gain * std::cos(pan * kPi / 2.0);
  const double gr = gain * std::sin(pan * kPi / 2.0);
  for (std::size_t i = 0; i < count && first + i < left.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double attack = std::min(1.0, t / 0.008);
    const double release = std::min(1.0, (length - t) / 0.05);
    double s = 0.0;
    s += std::sin(2.0 * kPi * hz * t) * std::exp(-t * 2.2);
    s += 0.35 * std::sin(2.0 * kPi * 2.0 * hz * t) * std::exp(-t * 4.0);
    s += 0.15 * std::sin(2.0 * kPi * 3.0 * hz * t) * std::exp(-t * 7.0);
    s *= attack * std::max(0.0, release);
    left[first + i] += static_cast<float>(s * gl);
    right[first + i] += static_cast<float>(s * gr);
  }
}

// A slow pad: two slightly detuned sines with a gentle swell.
void AddPad(std::vector<float>& left, std::vector<float>& right, int rate, double start, double length, int midi,
            double gain) {
  const double hz = NoteHz(midi);
  const std::size_t first = static_cast<std::size_t>(start * rate);
  const std::size_t count = static_cast<std::size_t>(length * rate);
  for (std::size_t i = 0; i < count && first + i < left.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double env = std::sin(kPi * t / length);
    const double a = std::sin(2.0 * kPi * hz * 0.998 * t);
    const double b = std::sin(2.0 * kPi * hz * 1.002 * t);
    left[first + i] += static_cast<float>(gain * env * env * a);
    right[first + i] += static_cast<float>(gain * env * env * b);
  }
}

// The piece: four bars of chords, an arpeggio and a melody in D major at 84 beats per minute,
// repeated to fill the length, with a fade at the end.
void Compose(std::vector<float>& left, std::vector<float>& right, int rate, double seconds) {
  const double beat = 60.0 / 84.0;
  // Chord roots and their triads (MIDI numbers): D, B minor, G, A.
  const int chords[4][3] = {{62, 66, 69}, {59, 62, 66}, {55, 59, 62}, {57, 61, 64}};
  // The melody of each bar: notes (0 = rest) on the eight half beats.
  const int melody[4][8] = {{74, 0, 73, 74, 76, 0, 74, 0},
                            {71, 0, 0, 73, 74, 0, 71, 0},
                            {67, 0, 69, 71, 74, 0, 71, 69},
                            {69, 0, 73, 0, 76, 74, 73, 0}};
  const double bar = 4.0 * beat;
  for (int n = 0; n * bar < seconds; ++n) {
    const int c = n % 4;
    const double t0 = n * bar;
    AddPad(left, right, rate, t0, bar * 1.02, chords[c][0] - 12, 0.06);
    AddPad(left, right, rate, t0, bar * 1.02, chords[c][2] - 12, 0.04);
    for (int k = 0; k < 8; ++k) {
      const int note = chords[c][k % 3] + (k >= 3 && k < 6 ? 12 : 0);
      AddPluck(left, right, rate, t0 + k * beat / 2.0, beat * 1.5, note, 0.10, 0.3 + 0.05 * (k % 3));
    }
    if (n >= 2) {
      for (int k = 0; k < 8; ++k) {
        if (melody[c][k] != 0) AddPluck(left, right, rate, t0 + k * beat / 2.0, beat * 1.2, melody[c][k], 0.16, 0.62);
      }
    }
  }
  const std::size_t total = left.size();
  const std::size_t fade = static_cast<std::size_t>(2.0 * rate);
  for (std::size_t i = 0; i < total; ++i) {
    double g = 1.0;
    if (i < static_cast<std::size_t>(0.05 * rate)) g = static_cast<double>(i) / (0.05 * rate);
    if (total - i < fade) g = std::min(g, static_cast<double>(total - i) / fade);
    left[i] = static_cast<float>(std::clamp(left[i] * g, -0.98, 0.98));
    right[i] = static_cast<float>(std::clamp(right[i] * g, -0.98, 0.98));
  }
}

int WriteMusic(const char* path, double seconds) {
  const int rate = 44100;
  const std::size_t frames = static_cast<std::size_t>(seconds * rate);
  std::vector<float> left(frames, 0.0f);
  std::vector<float> right(frames, 0.0f);
  Compose(left, right, rate, seconds);
  std::vector<float> interleaved(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    interleaved[2 * i] = left[i];
    interleaved[2 * i + 1] = right[i];
  }
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 2;
  info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
  if (!sf_format_check(&info)) {
    std::fprintf(stderr, "orvalis_musicgen: this libsndfile cannot encode MP3\n");
    return 1;
  }
  SNDFILE* f = sf_open(path, SFM_WRITE, &info);
  if (f == nullptr) {
    std::fprintf(stderr, "orvalis_musicgen: cannot write %s: %s\n", path, sf_strerror(nullptr));
    return 1;
  }
  double level = 0.6;  // a moderate bit rate keeps the file small
  sf_command(f, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
  const sf_count_t written = sf_writef_float(f, interleaved.data(), static_cast<sf_count_t>(frames));
  sf_close(f);
  return written == static_cast<sf_count_t>(frames) ? 0 : 1;
}

void PutU16(std::vector<unsigned char>& b, unsigned v) {
  b.push_back(static_cast<unsigned char>(v));
  b.push_back(static_cast<unsigned char>(v >> 8));
}
void PutU32(std::vector<unsigned char>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void PutTag(std::vector<unsigned char>& b, const char* tag) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(tag[i]));
}

int WriteChime(const char* path) {
  const int rate = 22050;
  const double seconds = 1.6;
  const std::size_t frames = static_cast<std::size_t>(seconds * rate);
  // A bell: inharmonic partials over 880 Hz, each decaying at its own pace.
  const double partials[][3] = {{1.0, 1.0, 2.5}, {2.76, 0.45, 4.0}, {5.40, 0.25, 6.5}, {8.93, 0.12, 9.0}};
  std::vector<unsigned char> data;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    double s = 0.0;
    for (const auto& p : partials) s += p[1] * std::sin(2.0 * kPi * 880.0 * p[0] * t) * std::exp(-t * p[2]);
    s *= std::min(1.0, t / 0.003) * std::min(1.0, (seconds - t) / 0.05) * 0.35;
    PutU16(data, static_cast<unsigned>(static_cast<std::int16_t>(std::clamp(s, -1.0, 1.0) * 32767.0)) & 0xFFFFu);
  }
  std::vector<unsigned char> out;
  PutTag(out, "RIFF");
  PutU32(out, static_cast<std::uint32_t>(4 + 8 + 16 + 8 + data.size()));
  PutTag(out, "WAVE");
  PutTag(out, "fmt ");
  PutU32(out, 16);
  PutU16(out, 1);               // PCM
  PutU16(out, 1);               // mono
  PutU32(out, rate);
  PutU32(out, rate * 2);        // bytes per second
  PutU16(out, 2);               // block align
  PutU16(out, 16);              // bits
  PutTag(out, "data");
  PutU32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return f ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "music") == 0) {
    const double seconds = argc >= 4 ? std::atof(argv[3]) : 24.0;
    if (!(seconds > 0.5 && seconds <= 600.0)) {
      std::fprintf(stderr, "orvalis_musicgen: length out of range\n");
      return 2;
    }
    return WriteMusic(argv[2], seconds);
  }
  if (argc == 3 && std::strcmp(argv[1], "chime") == 0) return WriteChime(argv[2]);
  std::fprintf(stderr, "usage: orvalis_musicgen music <out.mp3> [seconds] | chime <out.wav>\n");
  return 2;
}
