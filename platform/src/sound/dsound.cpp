// Sound buffers over the mixer.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "dsound/dsound.h"
#include "mixer.h"

namespace platform::sound {
namespace {

// What a device object shares with its buffers (guarded by the mixer's lock).
struct DeviceCore {
  // A linear gain, not hundredths of a decibel: PrimaryBuffer::SetVolume writes it and
  // SecondaryVoice::Mix reads it.
  float master = 1.0f;  // the primary buffer's volume
};

// Callers may pass the full structure or the shorter one, so CreateSoundBuffer must not read a
// field that lies past the shorter size.
bool ValidDescSize(DWORD size) { return size == sizeof(DSBUFFERDESC) || size == DSBUFFERDESC_SIZE32; }

// A volume or pan of a buffer created with the control `cap`.
HRESULT GetControl(DWORD flags, DWORD cap, LONG value, LONG* out) {
  if (!out) return DSERR_INVALIDPARAM;
  if (!(flags & cap)) return DSERR_CONTROLUNAVAIL;
  *out = value;
  return DS_OK;
}

// Whether a buffer created with `flags` takes `value` for the control `cap`, in [lo, hi].
HRESULT CheckControl(DWORD flags, DWORD cap, LONG value, LONG lo, LONG hi) {
  // A missing control is reported before a bad value, so a buffer without the control gives the
  // same error for any value.
  if (!(flags & cap)) return DSERR_CONTROLUNAVAIL;
  if (value < lo || value > hi) return DSERR_INVALIDPARAM;
  return DS_OK;
}

// The formats a secondary buffer plays: integer PCM of 8 or 16 bits or 32-bit float, in one or
// two channels, with a consistent block size and byte rate.
bool PlayableFormat(const WAVEFORMATEX& f) {
  if (f.nChannels < 1 || f.nChannels > 2) return false;
  if (f.nSamplesPerSec < DSBFREQUENCY_MIN || f.nSamplesPerSec > DSBFREQUENCY_MAX) return false;
  if (f.wFormatTag == WAVE_FORMAT_PCM) {
    if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) return false;
  } else if (f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
    if (f.wBitsPerSample != 32) return false;
  } else {
    return false;
  }
  // For 16-bit stereo the block must be 2 * (16 / 8) = 4 bytes, and at 44100 Hz the byte rate
  // 176400. This also keeps nBlockAlign above zero, which SecondaryVoice relies on when it divides
  // by it.
  if (f.nBlockAlign != f.nChannels * (f.wBitsPerSample / 8)) return false;
  return f.nAvgBytesPerSec == f.nSamplesPerSec * f.nBlockAlign;
}

// The samples and play state of one secondary buffer, resampled to the mixer's rate by linear
// interpolation. The mixer's list and the SecondaryBuffer share ownership. The audio thread runs
// Mix under the mixer's lock, so callers must hold that lock to touch the play state, position,
// gains or sample bytes.
class SecondaryVoice final : public Voice {
 public:
  // A new buffer starts silent: 8-bit PCM is unsigned with its midpoint at 0x80, while the other
  // formats are silent at zero.
  SecondaryVoice(const WAVEFORMATEX& fmt, std::size_t bytes, std::shared_ptr<DeviceCore> device)
      : fmt_(fmt), data_(bytes, fmt.wBitsPerSample == 8 ? BYTE{0x80} : BYTE{0}), device_(std::move(device)) {
    // Bytes left over after the last whole frame are never played.
    frames_ = bytes / fmt_.nBlockAlign;
    // A 22050 Hz source gives a step of 0x80000000, half a source frame for each output frame at
    // 44100 Hz.
    step_ = (static_cast<std::uint64_t>(fmt_.nSamplesPerSec) << 32) / static_cast<std::uint64_t>(Mixer::kRate);
  }

  bool Mix(float* out, std::size_t frames, std::vector<Notice>&) override {
    // Returning false makes the mixer drop the voice from its list.
    if (!playing) return false;
    const float gl = left_ * device_->master;
    const float gr = right_ * device_->master;
    for (std::size_t k = 0; k < frames; ++k) {
      std::uint64_t i = pos_ >> 32;
      // The end is tested before a frame is read, because the step at the bottom of the loop may
      // have carried the position past it.
      if (i >= frames_) {
        if (looping && frames_ > 0) {
          // Takes off whole passes and keeps the fraction, so the loop stays in phase. With 100
          // frames, position 250.5 becomes 50.5; the division also covers a step longer than the
          // buffer.
          pos_ -= (i / frames_) * (frames_ << 32);
          i = pos_ >> 32;
        } else {
          // The rest of out keeps what other voices put there. Rewinding makes the next Play start
          // from the beginning.
          playing = false;
          pos_ = 0;
          return false;
        }
      }
      // The frame to blend towards: after the last one comes frame 0 when looping, or the last
      // frame itself when not, so no read passes the end.
      const std::uint64_t j = i + 1 < frames_ ? i + 1 : (looping ? 0 : i);
      const float frac = static_cast<float>(static_cast<double>(pos_ & 0xFFFFFFFFu) / 4294967296.0);
      float l0, r0, l1, r1;
      Frame(i, l0, r0);
      Frame(j, l1, r1);
      // Adds rather than stores, since the voices share one output that the mixer has cleared
      // beforehand.
      out[2 * k] += (l0 + (l1 - l0) * frac) * gl;
      out[2 * k + 1] += (r0 + (r1 - r0) * frac) * gr;
      pos_ += step_;
    }
    return true;
  }

  // Folds volume and pan into one gain per side. Volume -2000 gives 0.1; with pan 2000 the left
  // side becomes 0.01 and the right stays 0.1.
  void SetGains(LONG volume, LONG pan) {
    float pl, pr;
    PanGains(pan, pl, pr);
    const float g = GainFromCentibels(volume);
    left_ = g * pl;
    right_ = g * pr;
  }
  DWORD PositionBytes() const {
    std::uint64_t f = pos_ >> 32;
    // Between two mixes the position may stand past the end, because Mix wraps it only when it
    // next reads. A looping voice reports the wrapped place, another one the end of its last whole
    // frame.
    if (f >= frames_) f = looping && frames_ > 0 ? f % frames_ : frames_;
    return static_cast<DWORD>(f * fmt_.nBlockAlign);
  }
  // Rounds down to a whole frame and clears the fraction: with 4-byte frames, byte 7 becomes frame
  // 1.
  void SetPositionBytes(DWORD bytes) { pos_ = static_cast<std::uint64_t>(bytes / fmt_.nBlockAlign) << 32; }

  const WAVEFORMATEX fmt_;
  std::vector<BYTE> data_;
  bool playing = false;
  bool looping = false;

 private:
  // Scales a sample to about -1 to 1: in 8 bits, 0 gives -1 and 128 gives 0. The wider types go
  // through memcpy because p need not be aligned for them.
  float Sample(const BYTE* p) const {
    switch (fmt_.wBitsPerSample) {
      case 8: return (static_cast<float>(*p) - 128.0f) / 128.0f;
      case 16: {
        std::int16_t s;
        std::memcpy(&s, p, 2);
        return static_cast<float>(s) / 32768.0f;
      }
      default: {
        float f;
        std::memcpy(&f, p, 4);
        // A NaN or infinity would spoil the sum of all voices, so it counts as silence.
        return std::isfinite(f) ? f : 0.0f;
      }
    }
  }
  // The caller keeps i below frames_. A mono sample feeds both sides.
  void Frame(std::uint64_t i, float& l, float& r) const {
    const BYTE* p = data_.data() + i * fmt_.nBlockAlign;
    l = Sample(p);
    r = fmt_.nChannels == 2 ? Sample(p + fmt_.wBitsPerSample / 8) : l;
  }

  std::shared_ptr<DeviceCore> device_;
  std::uint64_t frames_ = 0;
  std::uint64_t pos_ = 0;   // in frames, 32.32 fixed point
  std::uint64_t step_ = 0;  // source frames per output frame, 32.32
  float left_ = 1.0f;
  float right_ = 1.0f;
};

// The caller's side of a secondary buffer: it checks arguments, keeps the settings as they were
// given and changes the voice under the mixer's lock. The voice is in the mixer only while it
// plays.
class SecondaryBuffer final : public ComObject<IDirectSoundBuffer8> {
 public:
  SecondaryBuffer(DWORD flags, const WAVEFORMATEX& fmt, DWORD bytes, std::shared_ptr<DeviceCore> device)
      : flags_(flags), voice_(std::make_shared<SecondaryVoice>(fmt, bytes, std::move(device))) {}

  // Both cursors report the same place, and either pointer may be null, but not both.
  HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override {
    if (!play && !write) return DSERR_INVALIDPARAM;
    std::lock_guard lock(Mixer::Get().mutex());
    const DWORD p = voice_->PositionBytes();
    if (play) *play = p;
    if (write) *write = p;
    return DS_OK;
  }
  HRESULT GetVolume(LONG* v) override { return GetControl(flags_, DSBCAPS_CTRLVOLUME, volume_, v); }
  HRESULT GetPan(LONG* p) override { return GetControl(flags_, DSBCAPS_CTRLPAN, pan_, p); }
  HRESULT GetStatus(DWORD* status) override {
    if (!status) return DSERR_INVALIDPARAM;
    std::lock_guard lock(Mixer::Get().mutex());
    *status = voice_->playing ? (DSBSTATUS_PLAYING | (voice_->looping ? DSBSTATUS_LOOPING : 0)) : 0;
    return DS_OK;
  }
  // Hands out a copy of the region, not the live samples, so the mixer goes on playing the old
  // data until Unlock writes the copy back. The outputs are cleared first and stay so on failure.
  HRESULT Lock(DWORD offset, DWORD bytes, void** p1, DWORD* n1, void** p2, DWORD* n2, DWORD flags) override {
    if (!p1 || !n1) return DSERR_INVALIDPARAM;
    *p1 = nullptr;
    *n1 = 0;
    if (p2) *p2 = nullptr;
    if (n2) *n2 = 0;
    const DWORD size = static_cast<DWORD>(voice_->data_.size());
    std::lock_guard lock(Mixer::Get().mutex());
    if (flags & DSBLOCK_FROMWRITECURSOR) offset = voice_->PositionBytes();
    // Only the length changes here; with an offset above zero the region still wraps round to the
    // start.
    if (flags & DSBLOCK_ENTIREBUFFER) bytes = size;
    if (bytes == 0 || bytes > size || offset >= size) return DSERR_INVALIDPARAM;
    // A region past the end continues at the start: with size 1000, offset 800 and 400 bytes, both
    // parts are 200 bytes long.
    const DWORD first = std::min(bytes, size - offset);
    const DWORD second = bytes - first;
    if (second > 0 && (!p2 || !n2)) return DSERR_INVALIDPARAM;
    LockedRegion region;
    region.offset = offset;
    region.first = first;
    region.second = second;
    try {
      region.copy.reset(new BYTE[bytes]);
    } catch (const std::bad_alloc&) {
      return DSERR_OUTOFMEMORY;
    }
    std::memcpy(region.copy.get(), voice_->data_.data() + offset, first);
    if (second > 0) std::memcpy(region.copy.get() + first, voice_->data_.data(), second);
    *p1 = region.copy.get();
    *n1 = first;
    if (second > 0) {
      *p2 = region.copy.get() + first;
      *n2 = second;
    }
    // Moving the region keeps its heap block in place, so the pointers just given out stay valid,
    // also when the vector grows.
    locks_.push_back(std::move(region));
    return DS_OK;
  }
  // Playback goes on from the current position. On a buffer that already plays, only the looping
  // flag changes, since Add ignores a voice that is in the list.
  HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override {
    if (reserved != 0) return DSERR_INVALIDPARAM;
    if (priority != 0 && !(flags_ & DSBCAPS_LOCDEFER)) return DSERR_INVALIDPARAM;
    std::lock_guard lock(Mixer::Get().mutex());
    voice_->looping = (flags & DSBPLAY_LOOPING) != 0;
    voice_->playing = true;
    Mixer::Get().Add(voice_);
    return DS_OK;
  }
  HRESULT SetCurrentPosition(DWORD position) override {
    if (position > 0 && position >= voice_->data_.size()) return DSERR_INVALIDPARAM;
    std::lock_guard lock(Mixer::Get().mutex());
    voice_->SetPositionBytes(position);
    return DS_OK;
  }
  HRESULT SetVolume(LONG v) override {
    if (HRESULT hr = CheckControl(flags_, DSBCAPS_CTRLVOLUME, v, DSBVOLUME_MIN, DSBVOLUME_MAX); FAILED(hr)) return hr;
    std::lock_guard lock(Mixer::Get().mutex());
    volume_ = v;
    // The gains combine both settings, so a change of either one recomputes them from the stored
    // pair.
    voice_->SetGains(volume_, pan_);
    return DS_OK;
  }
  HRESULT SetPan(LONG p) override {
    if (HRESULT hr = CheckControl(flags_, DSBCAPS_CTRLPAN, p, DSBPAN_LEFT, DSBPAN_RIGHT); FAILED(hr)) return hr;
    std::lock_guard lock(Mixer::Get().mutex());
    pan_ = p;
    voice_->SetGains(volume_, pan_);
    return DS_OK;
  }
  // The position is kept, so a later Play resumes where this stopped.
  HRESULT Stop() override {
    std::lock_guard lock(Mixer::Get().mutex());
    voice_->playing = false;
    Mixer::Get().Remove(voice_.get());
    return DS_OK;
  }
  // Finds the region by the first pointer that Lock returned and writes back only the byte counts
  // given here, which may be less than was locked. After an error the region stays locked and can
  // be unlocked again.
  HRESULT Unlock(void* p1, DWORD n1, void* p2, DWORD n2) override {
    if (!p1) return DSERR_INVALIDPARAM;
    auto it = std::find_if(locks_.begin(), locks_.end(),
                           [&](const LockedRegion& r) { return r.copy.get() == p1; });
    if (it == locks_.end()) return DSERR_INVALIDPARAM;
    if (n1 > it->first || (p2 && p2 != it->copy.get() + it->first) || (n2 > 0 && (!p2 || n2 > it->second)))
      return DSERR_INVALIDPARAM;
    {
      // Held for both copies, so that the audio thread never mixes a half-written region.
      std::lock_guard lock(Mixer::Get().mutex());
      std::memcpy(voice_->data_.data() + it->offset, it->copy.get(), n1);
      if (n2 > 0) std::memcpy(voice_->data_.data(), it->copy.get() + it->first, n2);
    }
    locks_.erase(it);
    return DS_OK;
  }

 protected:
  // Takes the voice out of the mixer, whose own reference would otherwise keep it playing after
  // the buffer is gone.
  ~SecondaryBuffer() override {
    std::lock_guard lock(Mixer::Get().mutex());
    voice_->playing = false;
    Mixer::Get().Remove(voice_.get());
  }
  void* QueryExtra(REFIID riid) override {
    return riid == IID_IDirectSoundBuffer ? static_cast<IDirectSoundBuffer*>(this) : nullptr;
  }

 private:
  // One outstanding Lock: `first` bytes at `offset`, then `second` bytes at the buffer's start,
  // stored one after the other in `copy`.
  struct LockedRegion {
    DWORD offset = 0;
    DWORD first = 0;
    DWORD second = 0;
    std::unique_ptr<BYTE[]> copy;
  };
  const DWORD flags_;
  LONG volume_ = 0;
  LONG pan_ = 0;
  std::shared_ptr<SecondaryVoice> voice_;
  std::vector<LockedRegion> locks_;
};

// Holds no samples. Its volume becomes the device's master gain, which the secondary voices apply
// at each mix; play state is only kept for GetStatus.
class PrimaryBuffer final : public ComObject<IDirectSoundBuffer> {
 public:
  PrimaryBuffer(DWORD flags, std::shared_ptr<DeviceCore> device) : flags_(flags), device_(std::move(device)) {}

  HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override {
    if (!play && !write) return DSERR_INVALIDPARAM;
    if (play) *play = 0;
    if (write) *write = 0;
    return DS_OK;
  }
  HRESULT GetVolume(LONG* v) override { return GetControl(flags_, DSBCAPS_CTRLVOLUME, volume_, v); }
  HRESULT GetPan(LONG* p) override { return GetControl(flags_, DSBCAPS_CTRLPAN, pan_, p); }
  HRESULT GetStatus(DWORD* status) override {
    if (!status) return DSERR_INVALIDPARAM;
    *status = playing_ ? (DSBSTATUS_PLAYING | DSBSTATUS_LOOPING) : 0;
    return DS_OK;
  }
  // The primary buffer is written by the mixer alone.
  HRESULT Lock(DWORD, DWORD, void** p1, DWORD* n1, void** p2, DWORD* n2, DWORD) override {
    if (p1) *p1 = nullptr;
    if (n1) *n1 = 0;
    if (p2) *p2 = nullptr;
    if (n2) *n2 = 0;
    return DSERR_PRIOLEVELNEEDED;
  }
  HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override {
    // The primary buffer can only be played looping.
    if (reserved != 0 || priority != 0 || !(flags & DSBPLAY_LOOPING)) return DSERR_INVALIDPARAM;
    playing_ = true;
    return DS_OK;
  }
  HRESULT SetCurrentPosition(DWORD) override { return DSERR_INVALIDCALL; }
  HRESULT SetVolume(LONG v) override {
    if (HRESULT hr = CheckControl(flags_, DSBCAPS_CTRLVOLUME, v, DSBVOLUME_MIN, DSBVOLUME_MAX); FAILED(hr)) return hr;
    volume_ = v;
    // The audio thread reads master during a mix, so it changes only under the lock.
    std::lock_guard lock(Mixer::Get().mutex());
    device_->master = GainFromCentibels(v);
    return DS_OK;
  }
  HRESULT SetPan(LONG p) override {
    if (HRESULT hr = CheckControl(flags_, DSBCAPS_CTRLPAN, p, DSBPAN_LEFT, DSBPAN_RIGHT); FAILED(hr)) return hr;
    pan_ = p;
    return DS_OK;
  }
  // Stopping the primary buffer does not silence the secondary buffers that play.
  HRESULT Stop() override {
    playing_ = false;
    return DS_OK;
  }
  HRESULT Unlock(void*, DWORD, void*, DWORD) override { return DSERR_INVALIDCALL; }

 private:
  const DWORD flags_;
  std::shared_ptr<DeviceCore> device_;
  LONG volume_ = 0;
  LONG pan_ = 0;
  bool playing_ = false;
};

// Creates the buffers and gives each the shared core, which therefore lives on if the device is
// released before them.
class Device final : public ComObject<IDirectSound8> {
 public:
  HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* out, LPUNKNOWN outer) override {
    if (!out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (outer) return DSERR_NOAGGREGATION;
    if (!desc || !ValidDescSize(desc->dwSize)) return DSERR_INVALIDPARAM;
    const DWORD flags = desc->dwFlags;
    if (flags & DSBCAPS_PRIMARYBUFFER) {
      // A primary buffer has no size or format of its own to set.
      if (desc->dwBufferBytes != 0 || desc->lpwfxFormat) return DSERR_INVALIDPARAM;
      if (flags & (DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLFX | DSBCAPS_STATIC))
        return DSERR_INVALIDPARAM;
      if (flags & DSBCAPS_CTRL3D) return DSERR_UNSUPPORTED;
      *out = new PrimaryBuffer(flags, core_);
      return DS_OK;
    }
    if (!desc->lpwfxFormat) return DSERR_INVALIDPARAM;
    if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX) return DSERR_INVALIDPARAM;
    if ((flags & DSBCAPS_LOCHARDWARE) && (flags & DSBCAPS_LOCSOFTWARE)) return DSERR_INVALIDPARAM;
    if (flags & (DSBCAPS_CTRL3D | DSBCAPS_CTRLFX | DSBCAPS_CTRLPOSITIONNOTIFY)) return DSERR_UNSUPPORTED;
    WAVEFORMATEX fmt;
    // The copy is what gets checked and handed on, so later changes to the caller's structure have
    // no effect.
    std::memcpy(&fmt, desc->lpwfxFormat, sizeof fmt);
    if (!PlayableFormat(fmt)) return DSERR_BADFORMAT;
    // The sample storage is allocated here, and running out of memory becomes an error code
    // instead of an exception crossing the COM interface.
    try {
      *out = new SecondaryBuffer(flags, fmt, desc->dwBufferBytes, core_);
    } catch (const std::bad_alloc&) {
      return DSERR_OUTOFMEMORY;
    }
    return DS_OK;
  }
  HRESULT SetCooperativeLevel(HWND window, DWORD level) override {
    if (!window || level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
    level_ = level;
    return DS_OK;
  }

 private:
  std::shared_ptr<DeviceCore> core_ = std::make_shared<DeviceCore>();
  DWORD level_ = 0;
};

}  // namespace
}  // namespace platform::sound

// Only the default device exists, named by null or GUID_NULL. The mixer's output is opened before
// the object is made, so a failure there leaves *out null.
HRESULT DirectSoundCreate8(const GUID* device, LPDIRECTSOUND8* out, LPUNKNOWN outer) {
  if (!out) return DSERR_INVALIDPARAM;
  *out = nullptr;
  if (outer) return DSERR_NOAGGREGATION;
  if (device && *device != GUID_NULL) return DSERR_NODRIVER;
  if (!platform::sound::Mixer::Get().EnsureOpen()) return DSERR_NODRIVER;
  *out = new platform::sound::Device;
  return DS_OK;
}
