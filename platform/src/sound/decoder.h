// Decoders of whole audio files held in memory: MP3 through libmpg123, WAV, AIFF, FLAC and Ogg
// through libsndfile. A decoder reads the file's bytes only, never past them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "win32/windef.h"

namespace platform::sound {

using FileBytes = std::shared_ptr<const std::vector<BYTE>>;

enum class MediaKind { kUnknown, kMpeg, kSndfile };

// What the first bytes say the file holds: "ID3" or an MPEG frame sync for MP3; "RIFF....WAVE",
// "FORM....AIFF", "fLaC" and "OggS" for libsndfile; anything else is unknown.
MediaKind SniffMedia(const BYTE* bytes, std::size_t size);

class Decoder {
 public:
  virtual ~Decoder() = default;
  int rate() const { return rate_; }
  int channels() const { return channels_; }
  // The exact length in frames.
  std::int64_t frames() const { return frames_; }
  // Reads up to `count` frames as interleaved floats of channels() samples; fewer at the end,
  // 0 at the end or on a damaged stream. Samples that are not finite read as 0.
  virtual std::size_t Read(float* out, std::size_t count) = 0;
  // Positions the next Read at frame `frame`.
  virtual bool Seek(std::int64_t frame) = 0;

 protected:
  int rate_ = 0;
  int channels_ = 0;
  std::int64_t frames_ = 0;
};

// A decoder for the bytes, or null when they are of no kind we decode or cannot be decoded.
std::unique_ptr<Decoder> OpenDecoder(FileBytes bytes);

// Reads a whole file of at most `max_bytes`; null when it cannot be read or is larger.
FileBytes ReadFileBytes(const char* utf8_path, std::size_t max_bytes);

}  // namespace platform::sound
