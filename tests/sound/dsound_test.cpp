// Sound buffers: format checks, gain and pan on the mixed output, one-shot and looping play.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "dsound/dsound.h"
#include "sound_fixtures.h"
#include "wave_reader.h"
#include "testing/sound_testing.h"

namespace {

using namespace sound_fixtures;
namespace st = platform::sound::testing;

// A made-up non-zero handle: no window is created, and the tests only pass it to
// SetCooperativeLevel.
HWND FakeWindow() { return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x1000)); }

// Each test gets its own device with mixing in manual mode, so playback moves on only by the
// frames a test asks RenderMix for. That is what lets the tests compare single samples and byte
// positions exactly. The device and mix switches are process-wide, so SetUp sets them and does not
// rely on what ran before.
class DirectSound : public ::testing::Test {
 protected:
  void SetUp() override {
    st::SetNoAudioDevice(false);
    st::SetManualMix(true);
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds_, nullptr), DS_OK);
    ASSERT_EQ(ds_->SetCooperativeLevel(FakeWindow(), DSSCL_NORMAL), DS_OK);
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when ds_ may still be null.
    if (ds_) ds_->Release();
    st::SetManualMix(false);
  }

  // A secondary buffer as sound objects make it (flags 0x40C0), filled with the samples.
  IDirectSoundBuffer8* MakeBuffer(const std::vector<std::int16_t>& samples, const Format& f = Format{}) {
    // The caller owns the returned reference and must release it. The samples are copied as 16-bit
    // data whatever f says, so f has to describe a 16-bit format.
    WAVEFORMATEX wfx = Wfx(f);
    DSBUFFERDESC desc{};
    desc.dwSize = DSBUFFERDESC_SIZE32;
    desc.dwFlags = DSBCAPS_STICKYFOCUS | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;
    // Two bytes per sample: 1000 samples make a buffer of 2000 bytes.
    desc.dwBufferBytes = static_cast<DWORD>(samples.size() * 2);
    desc.lpwfxFormat = &wfx;
    IDirectSoundBuffer* first = nullptr;
    EXPECT_EQ(ds_->CreateSoundBuffer(&desc, &first, nullptr), DS_OK);
    // ASSERT macros cannot be used in a function that returns a value, so a failure comes back as
    // nullptr and the calling test asserts on it.
    if (!first) return nullptr;
    IDirectSoundBuffer8* b = nullptr;
    EXPECT_EQ(first->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&b)), S_OK);
    // The reference from QueryInterface keeps the buffer alive, so the first one can go.
    first->Release();
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    // With DSBLOCK_ENTIREBUFFER the byte count of 0 is ignored. The lock starts at offset 0 and
    // never wraps, so it comes back as one piece and n2 is 0.
    EXPECT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
    EXPECT_EQ(n1, desc.dwBufferBytes);
    EXPECT_EQ(n2, 0u);
    std::memcpy(p1, samples.data(), n1);
    EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    return b;
  }
  // No byte count or format is given for a primary buffer. DSBCAPS_CTRLPAN is left out, and
  // PrimaryBufferRules depends on that when it expects SetPan to be refused.
  IDirectSoundBuffer* MakePrimary() {
    DSBUFFERDESC desc{};
    desc.dwSize = DSBUFFERDESC_SIZE32;
    desc.dwFlags = DSBCAPS_STICKYFOCUS | DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRLVOLUME;
    IDirectSoundBuffer* p = nullptr;
    EXPECT_EQ(ds_->CreateSoundBuffer(&desc, &p, nullptr), DS_OK);
    return p;
  }

  IDirectSound8* ds_ = nullptr;
};

TEST_F(DirectSound, FormatChecks) {
  struct Case {
    const char* name;
    Format f;
    HRESULT expected;
  };
  // The fields not set here keep their defaults; the three variants below each change one of them.
  auto fmt = [](WORD tag, WORD ch, DWORD rate, WORD bits) {
    Format f;
    f.tag = tag;
    f.channels = ch;
    f.rate = rate;
    f.bits = bits;
    return f;
  };
  Format zero_rate = fmt(WAVE_FORMAT_PCM, 1, 44100, 16);
  zero_rate.zero_byte_rate = true;
  Format bad_block = fmt(WAVE_FORMAT_PCM, 2, 44100, 16);
  // A 16-bit stereo frame takes 2 x 2 = 4 bytes, so a block of 3 contradicts the other fields.
  bad_block.block = 3;
  Format bad_rate = fmt(WAVE_FORMAT_PCM, 2, 44100, 16);
  // The consistent value would be 44100 x 4 = 176400 bytes per second; this one is the frame rate.
  bad_rate.byte_rate = 44100;
  const Case cases[] = {
      {"16-bit mono", fmt(WAVE_FORMAT_PCM, 1, 44100, 16), DS_OK},
      {"8-bit stereo 22050", fmt(WAVE_FORMAT_PCM, 2, 22050, 8), DS_OK},
      {"float stereo", fmt(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32), DS_OK},
      {"byte rate 0", zero_rate, DSERR_BADFORMAT},
      {"ADPCM tag", fmt(WAVE_FORMAT_ADPCM, 1, 44100, 4), DSERR_BADFORMAT},
      {"24-bit", fmt(WAVE_FORMAT_PCM, 1, 44100, 24), DSERR_BADFORMAT},
      {"no channels", fmt(WAVE_FORMAT_PCM, 0, 44100, 16), DSERR_BADFORMAT},
      {"block align 3", bad_block, DSERR_BADFORMAT},
      {"byte rate not rate x block", bad_rate, DSERR_BADFORMAT},
      {"rate 0", fmt(WAVE_FORMAT_PCM, 1, 0, 16), DSERR_BADFORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WAVEFORMATEX wfx = Wfx(c.f);
    DSBUFFERDESC desc{};
    desc.dwSize = DSBUFFERDESC_SIZE32;
    // The same three flags that MakeBuffer spells out by name.
    desc.dwFlags = 0x40C0;
    desc.dwBufferBytes = 4096;
    desc.lpwfxFormat = &wfx;
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(ds_->CreateSoundBuffer(&desc, &b, nullptr), c.expected);
    // The pointer has to agree with the result: a buffer on success, null on refusal.
    EXPECT_EQ(b != nullptr, c.expected == DS_OK);
    if (b) b->Release();
  }
  // The record's size and the buffer's size are checked too.
  WAVEFORMATEX wfx = Wfx(Format{});
  DSBUFFERDESC desc{};
  desc.dwSize = 20;
  desc.dwBufferBytes = 4096;
  desc.lpwfxFormat = &wfx;
  IDirectSoundBuffer* b = nullptr;
  EXPECT_EQ(ds_->CreateSoundBuffer(&desc, &b, nullptr), DSERR_INVALIDPARAM);
  // The size goes back to the whole record, which leaves the zero byte count as the field under
  // test.
  desc.dwSize = sizeof desc;
  desc.dwBufferBytes = 0;
  EXPECT_EQ(ds_->CreateSoundBuffer(&desc, &b, nullptr), DSERR_INVALIDPARAM);
  EXPECT_EQ(b, nullptr);
}

// Sum of squares of one channel of the mix.
double Energy(const std::vector<float>& mix, int channel) {
  double e = 0;
  // The mix is interleaved stereo, so channel 0 takes the even indexes and channel 1 the odd ones.
  for (std::size_t i = channel; i < mix.size(); i += 2) e += static_cast<double>(mix[i]) * mix[i];
  return e;
}

// Measures each gain from energy instead of single samples. A gain g multiplies the energy by g
// squared, so the square root of mix energy over source energy gives g back.
TEST_F(DirectSound, GainAndPanOnTheMix) {
  const auto tone = Tone(1000.0, 4410, 0.5);
  double reference = 0;
  // Samples are scaled by 32768 to match the float mix, where 16384 becomes 0.5.
  for (std::int16_t s : tone) reference += (s / 32768.0) * (s / 32768.0);
  struct Case {
    LONG volume, pan, master;
    double left, right;  // expected amplitude gains
  };
  // Volume and pan are in hundredths of a decibel, so the gain is 10^(v/2000): -3000 gives 10^-1.5
  // = 0.0316228. Positive pan lowers the left side, negative pan the right. At -10000 the expected
  // gain is exactly 0, not 10^-5. In the last row the left side adds up to -1000 - 2000 - 1000 =
  // -4000, or 0.01, and the right side to -2000, or 0.1.
  const Case cases[] = {
      {0, 0, 0, 1.0, 1.0},
      {-3000, 0, 0, 0.0316228, 0.0316228},  // volume 40 of a sound object
      {0, 5000, 0, 0.0031623, 1.0},         // balance 100: the left side is attenuated
      {0, -5000, 0, 1.0, 0.0031623},
      {-1000, 10000, 0, 0.0, 0.3162278},
      {-10000, 0, 0, 0.0, 0.0},
      {0, 0, -2000, 0.1, 0.1},  // the primary buffer's volume is a master gain
      {-1000, 2000, -1000, 0.1 * 0.1, 0.1},
  };
  IDirectSoundBuffer* primary = MakePrimary();
  ASSERT_NE(primary, nullptr);
  ASSERT_EQ(primary->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "volume " << c.volume << " pan " << c.pan << " master " << c.master);
    // A new buffer for each row keeps volume and pan from carrying over. The primary buffer is
    // shared, so its volume has to be set again every time.
    IDirectSoundBuffer8* b = MakeBuffer(tone);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(primary->SetVolume(c.master), DS_OK);
    ASSERT_EQ(b->SetVolume(c.volume), DS_OK);
    ASSERT_EQ(b->SetPan(c.pan), DS_OK);
    ASSERT_EQ(b->SetCurrentPosition(0), DS_OK);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    // Rendering exactly as many frames as the tone has captures all of its energy.
    const auto mix = st::RenderMix(tone.size());
    // The relative part of the tolerance is zero when the expected gain is 0, so a small absolute
    // part is added.
    EXPECT_NEAR(std::sqrt(Energy(mix, 0) / reference), c.left, c.left * 1e-4 + 1e-7);
    EXPECT_NEAR(std::sqrt(Energy(mix, 1) / reference), c.right, c.right * 1e-4 + 1e-7);
    b->Release();
  }
  primary->Release();
  EXPECT_EQ(st::ActiveVoices(), 0u);
}

TEST_F(DirectSound, OneShotEndsByItselfAndLoopRepeats) {
  const auto ramp = Ramp(1000);
  IDirectSoundBuffer8* b = MakeBuffer(ramp);
  ASSERT_NE(b, nullptr);
  // 99 is not the expected status, so the check below passes only if GetStatus writes the value.
  DWORD status = 99;
  ASSERT_EQ(b->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, 0u);

  // Once: the samples, then silence, and the buffer reports stopped.
  ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
  ASSERT_EQ(b->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, DSBSTATUS_PLAYING);
  auto mix = st::RenderMix(1500);
  for (std::size_t k = 0; k < 1500; ++k) {
    // Exact comparison works because dividing a 16-bit sample by 32768, a power of two, loses
    // nothing in a float, and the gain is 1.
    const float want = k < 1000 ? ramp[k] / 32768.0f : 0.0f;
    ASSERT_EQ(mix[2 * k], want) << k;
    ASSERT_EQ(mix[2 * k + 1], want) << k;  // mono plays on both sides
  }
  ASSERT_EQ(b->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(st::ActiveVoices(), 0u);

  // Looping from the middle: wraps to the start.
  ASSERT_EQ(b->SetCurrentPosition(1000), DS_OK);  // frame 500
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  mix = st::RenderMix(2600);
  // Output frame 499 is the last sample, ramp[999], and frame 500 is ramp[0] again. The 2600
  // frames cross the end three times.
  for (std::size_t k = 0; k < 2600; ++k) ASSERT_EQ(mix[2 * k], ramp[(k + 500) % 1000] / 32768.0f) << k;
  ASSERT_EQ(b->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  DWORD play = 0, write = 0;
  ASSERT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
  // Positions are in bytes: 3100 % 1000 = frame 100, at two bytes each, gives 200.
  EXPECT_EQ(play, ((2600 + 500) % 1000) * 2u);

  // Stop: silence, stopped, and the position stays.
  ASSERT_EQ(b->Stop(), DS_OK);
  ASSERT_EQ(b->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, 0u);
  mix = st::RenderMix(100);
  for (float s : mix) ASSERT_EQ(s, 0.0f);
  // The buffer holds 1000 x 2 = 2000 bytes, so an offset equal to the size is already refused.
  EXPECT_EQ(b->SetCurrentPosition(2000), DSERR_INVALIDPARAM);  // past the end
  b->Release();
}

// WAV files read from memory the way sound objects read them, then given to a buffer of the
// data chunk's stored size.
TEST_F(DirectSound, WaveFilesReadFromMemory) {
  const auto ramp = Ramp(500);
  Format zero_rate;
  zero_rate.zero_byte_rate = true;
  Format mp3_tag;
  mp3_tag.tag = 0x0055;
  struct Case {
    const char* name;
    Bytes file;
    HRESULT expected;
  };
  // The third value of a chunk is the size written in its header. The long data chunk claims
  // 100000 bytes but holds 500 x 2 = 1000.
  const Case cases[] = {
      {"16-byte fmt chunk", Riff({{"fmt ", FmtData(Format{}, 16)}, {"data", Pcm16(ramp)}}), DS_OK},
      {"fmt after data", Riff({{"data", Pcm16(ramp)}, {"fmt ", FmtData(Format{}, 18)}}), DS_OK},
      {"data longer than the file", Riff({{"fmt ", FmtData(Format{})}, {"data", Pcm16(ramp), 100000}}), DS_OK},
      {"byte rate 0", Riff({{"fmt ", FmtData(zero_rate)}, {"data", Pcm16(ramp)}}), DSERR_BADFORMAT},
      {"non-PCM tag", Riff({{"fmt ", FmtData(mp3_tag)}, {"data", Pcm16(ramp)}}), DSERR_BADFORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A cbSize left over in the caller's record does not matter for PCM.
    WaveRead w = ReadWave(c.file, 0xBEEF);
    // Reading succeeds for the bad formats too; it is CreateSoundBuffer that turns them down.
    ASSERT_EQ(w.fmt_result, MMSYSERR_NOERROR);
    ASSERT_EQ(w.data_result, MMSYSERR_NOERROR);
    DSBUFFERDESC desc{};
    desc.dwSize = DSBUFFERDESC_SIZE32;
    desc.dwFlags = 0x40C0;
    desc.dwBufferBytes = w.data_size;
    desc.lpwfxFormat = &w.wfx;
    IDirectSoundBuffer* b = nullptr;
    ASSERT_EQ(ds_->CreateSoundBuffer(&desc, &b, nullptr), c.expected);
    // A refused row ends here, as there is no buffer to fill or play.
    if (!b) continue;
    void* p1 = nullptr;
    DWORD n1 = 0;
    ASSERT_EQ(b->Lock(0, 0, &p1, &n1, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
    ASSERT_EQ(n1, w.data_size);
    // The copy stops at the bytes actually read. In the long row the buffer is larger than w.data,
    // and copying n1 bytes would read past its end. The silence expected from frame 500 means the
    // part left unfilled has to hold zeros.
    std::memcpy(p1, w.data.data(), std::min<std::size_t>(n1, w.data.size()));
    ASSERT_EQ(b->Unlock(p1, n1, nullptr, 0), DS_OK);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    const auto mix = st::RenderMix(600);
    for (std::size_t k = 0; k < 600; ++k) ASSERT_EQ(mix[2 * k], k < 500 ? ramp[k] / 32768.0f : 0.0f) << k;
    b->Release();
  }
}

TEST_F(DirectSound, LowerRateIsResampled) {
  Format f;
  f.rate = 22050;
  // A constant level keeps the interpolation method out of the result: between equal samples every
  // value is 16384 / 32768 = 0.5.
  const std::vector<std::int16_t> flat(100, 16384);
  IDirectSoundBuffer8* b = MakeBuffer(flat, f);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
  const auto mix = st::RenderMix(300);
  std::size_t sounding = 0;
  for (std::size_t k = 0; k < 300; ++k)
    if (mix[2 * k] != 0.0f) {
      ++sounding;
      EXPECT_NEAR(mix[2 * k], 0.5f, 1e-6);
    }
  // 100 frames at 22050 Hz last as long as 200 at 44100 Hz, with no extra partial frame at either
  // end.
  EXPECT_EQ(sounding, 200u);
  b->Release();
}

TEST_F(DirectSound, LockWrapsAroundTheEnd) {
  IDirectSoundBuffer8* b = MakeBuffer(std::vector<std::int16_t>(8, 0));
  ASSERT_NE(b, nullptr);
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  // The buffer has 8 x 2 = 16 bytes. Locking 8 bytes from offset 12 gives 4 up to the end and 4
  // from the start.
  ASSERT_EQ(b->Lock(12, 8, &p1, &n1, &p2, &n2, 0), DS_OK);
  EXPECT_EQ(n1, 4u);
  EXPECT_EQ(n2, 4u);
  // The first piece covers samples 6 and 7, the second samples 0 and 1, so 300 and 400 are heard
  // first.
  const std::int16_t a[2] = {100, 200}, c[2] = {300, 400};
  std::memcpy(p1, a, 4);
  std::memcpy(p2, c, 4);
  ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
  EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DSERR_INVALIDPARAM);  // no longer locked
  // One byte more than the whole buffer is refused, even though locks may wrap.
  EXPECT_EQ(b->Lock(0, 17, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
  ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
  const auto mix = st::RenderMix(8);
  const float want[8] = {300, 400, 0, 0, 0, 0, 100, 200};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(mix[2 * k], want[k] / 32768.0f) << k;
  b->Release();
}

TEST_F(DirectSound, PrimaryBufferRules) {
  IDirectSoundBuffer* p = MakePrimary();
  ASSERT_NE(p, nullptr);
  IDirectSoundBuffer8* b8 = nullptr;
  EXPECT_EQ(p->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&b8)), E_NOINTERFACE);
  EXPECT_EQ(p->Play(0, 0, 0), DSERR_INVALIDPARAM);  // the primary buffer only loops
  EXPECT_EQ(p->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  EXPECT_EQ(p->SetPan(0), DSERR_CONTROLUNAVAIL);    // made without DSBCAPS_CTRLPAN
  // Volume only attenuates: 0 is full level and the largest value accepted.
  EXPECT_EQ(p->SetVolume(1), DSERR_INVALIDPARAM);
  EXPECT_EQ(p->SetVolume(-10000), DS_OK);
  EXPECT_EQ(p->SetVolume(0), DS_OK);
  EXPECT_EQ(p->Stop(), DS_OK);
  p->Release();
}

TEST(DirectSoundDevice, NoAudioOutputMeansNoDirectSound) {
  st::SetNoAudioDevice(true);
  // A non-null start value shows that the failed call itself clears the pointer.
  IDirectSound8* ds = reinterpret_cast<IDirectSound8*>(1);
  EXPECT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DSERR_NODRIVER);
  EXPECT_EQ(ds, nullptr);
  // The switch is put back before the second attempt, which also shows that the earlier failure
  // does not stick.
  st::SetNoAudioDevice(false);
  ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
  ds->Release();
}

// A machine whose sound library finds no device (here: ALSA asked for a device it lacks): the
// device opens on the silent output, the sound library's own errors stay unprinted, and one line
// says so, once for the whole run.
TEST(DirectSoundDevice, WithoutASoundDeviceItPlaysOnInSilenceAndSaysSoOnce) {
  // The audio is closed first so that the next open picks up the driver and device named below.
  st::CloseAudio();
  // The last argument overwrites the value already in the environment, unlike the dummy driver's
  // default, which is set only if none is there.
  ASSERT_EQ(setenv("SDL_AUDIODRIVER", "alsa", 1), 0);
  ASSERT_EQ(setenv("AUDIODEV", "no-such-sound-device", 1), 0);
  ::testing::internal::CaptureStderr();
  const bool opened = st::OpenAudio();
  // Closing and opening again gives the notice a second chance to appear, which the line count
  // below rules out.
  st::CloseAudio();
  const bool reopened = st::OpenAudio();
  IDirectSound8* ds = nullptr;
  const HRESULT created = DirectSoundCreate8(nullptr, &ds, nullptr);
  const std::string said = ::testing::internal::GetCapturedStderr();
  if (ds != nullptr) ds->Release();
  EXPECT_TRUE(opened);
  EXPECT_TRUE(reopened);
  EXPECT_EQ(created, DS_OK);
  EXPECT_NE(said.find("playing on in silence"), std::string::npos) << said;
  // One newline covers both opens and the DirectSound creation, so a repeated notice or a message
  // from the sound library would fail here.
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

}  // namespace
