// Audio decoders over libmpg123 and libsndfile, both reading from memory.
#include "decoder.h"

#include <mpg123.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace platform::sound {
namespace {

// The highest rate and channel count a stream may claim.
constexpr int kMaxRate = 768000;
constexpr int kMaxChannels = 32;
// Lengths past this many frames (about 18 days at 44.1 kHz) are not believed.
constexpr std::int64_t kMaxFrames = std::int64_t{1} << 36;

// The caller must have checked that four bytes are readable at p.
bool Tag(const BYTE* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

// Here n counts samples, not frames, so both decoders pass frames times channels.
void ZapNonFinite(float* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isfinite(p[i])) p[i] = 0.0f;
}

// A read position over the shared bytes.
struct MemoryReader {
  // This share of the bytes keeps them alive as long as the decoder that reads through it.
  FileBytes bytes;
  std::int64_t pos = 0;

  std::int64_t size() const { return static_cast<std::int64_t>(bytes->size()); }
  std::size_t Read(void* out, std::size_t n) {
    // Near the end the count is cut short: with 10 bytes, pos 8 and n 4, left is 2 and two bytes
    // are copied. At the end it returns 0, which the libraries take as end of file.
    const std::int64_t left = std::max<std::int64_t>(0, size() - pos);
    const std::size_t k = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(n)));
    if (k > 0) std::memcpy(out, bytes->data() + pos, k);
    pos += static_cast<std::int64_t>(k);
    return k;
  }
  std::int64_t Seek(std::int64_t offset, int whence) {
    std::int64_t base = 0;
    if (whence == SEEK_CUR) base = pos;
    else if (whence == SEEK_END) base = size();
    else if (whence != SEEK_SET) return -1;
    const std::int64_t to = base + offset;
    // The size itself is a valid position, so seeking to the very end works. A refused seek leaves
    // pos as it was, which keeps pos within 0 and size().
    if (to < 0 || to > size()) return -1;
    pos = to;
    return pos;
  }
};

// ---- libmpg123 ----

mpg123_ssize_t MpgRead(void* handle, void* out, size_t n) {
  return static_cast<mpg123_ssize_t>(static_cast<MemoryReader*>(handle)->Read(out, n));
}
off_t MpgSeek(void* handle, off_t offset, int whence) {
  return static_cast<off_t>(static_cast<MemoryReader*>(handle)->Seek(offset, whence));
}

// libmpg123 holds a pointer to reader_ from Open on, so the object must stay at one address. The
// destructor closes the handle before reader_ is destroyed.
class MpegDecoder final : public Decoder {
 public:
  ~MpegDecoder() override {
    if (mh_) {
      mpg123_close(mh_);
      mpg123_delete(mh_);
    }
  }

  // Any step may return false and leave mh_ set; the destructor then frees it.
  bool Open(FileBytes bytes) {
    static std::once_flag init;
    std::call_once(init, [] { mpg123_init(); });
    reader_.bytes = std::move(bytes);
    int err = MPG123_OK;
    mh_ = mpg123_new(nullptr, &err);
    if (!mh_) return false;
    mpg123_param(mh_, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Bytes that are not MPEG are given up on soon.
    mpg123_param(mh_, MPG123_RESYNC_LIMIT, 4096, 0.0);
    // All output formats are cleared, then each rate the library knows is allowed with float
    // samples only. The stream keeps its own rate and channel count, and Read can treat the output
    // as floats.
    mpg123_format_none(mh_);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i) mpg123_format(mh_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    // The callbacks must be in place before the handle is opened. No cleanup callback is given,
    // because reader_ belongs to this object.
    if (mpg123_replace_reader_handle(mh_, &MpgRead, &MpgSeek, nullptr) != MPG123_OK) return false;
    if (mpg123_open_handle(mh_, &reader_) != MPG123_OK) return false;
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(mh_, &rate, &channels, &encoding) != MPG123_OK) return false;
    if (rate <= 0 || rate > kMaxRate || channels < 1 || channels > 2 || encoding != MPG123_ENC_FLOAT_32) return false;
    // One output format for the whole stream.
    mpg123_format_none(mh_);
    mpg123_format(mh_, rate, channels, encoding);
    // The scan walks the whole stream, so that mpg123_length gives a counted length and not an
    // estimate.
    if (mpg123_scan(mh_) != MPG123_OK) return false;
    const off_t length = mpg123_length(mh_);
    if (length <= 0 || length > kMaxFrames) return false;
    rate_ = static_cast<int>(rate);
    channels_ = channels;
    frames_ = length;
    // Returns to the first frame, so that reading starts there after the scan.
    return mpg123_seek(mh_, 0, SEEK_SET) >= 0;
  }

  // Counts are in frames outside and in bytes towards libmpg123. A stereo frame takes 8 bytes, so
  // 1000 frames ask for 8000; if only 7996 arrive, 999 whole frames are returned.
  std::size_t Read(float* out, std::size_t count) override {
    const std::size_t frame_bytes = sizeof(float) * static_cast<std::size_t>(channels_);
    auto* dst = reinterpret_cast<unsigned char*>(out);
    std::size_t got = 0;  // bytes
    const std::size_t want = count * frame_bytes;
    while (got < want) {
      size_t done = 0;
      const int r = mpg123_read(mh_, dst + got, want - got, &done);
      got += done;
      // A format notice is not an end: the loop goes on reading.
      if (r == MPG123_NEW_FORMAT) continue;
      // The end of the stream and an error both stop the loop, and what was decoded before is
      // still returned. The test for zero bytes keeps the loop from spinning without progress.
      if (r != MPG123_OK || done == 0) break;
    }
    // A partial frame at a damaged end is dropped.
    const std::size_t frames = got / frame_bytes;
    ZapNonFinite(out, frames * static_cast<std::size_t>(channels_));
    return frames;
  }

  bool Seek(std::int64_t frame) override { return mpg123_seek(mh_, static_cast<off_t>(frame), SEEK_SET) >= 0; }

 private:
  MemoryReader reader_;
  mpg123_handle* mh_ = nullptr;
};

// ---- libsndfile ----

sf_count_t SfLength(void* user) { return static_cast<MemoryReader*>(user)->size(); }
sf_count_t SfSeek(sf_count_t offset, int whence, void* user) {
  return static_cast<MemoryReader*>(user)->Seek(offset, whence);
}
// Counts of zero or less are turned away before the cast to an unsigned size, where a negative one
// would become huge.
sf_count_t SfRead(void* out, sf_count_t n, void* user) {
  if (n <= 0) return 0;
  return static_cast<sf_count_t>(static_cast<MemoryReader*>(user)->Read(out, static_cast<std::size_t>(n)));
}
// Fills the write slot of the callback table; the file is opened for reading only.
sf_count_t SfWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t SfTell(void* user) { return static_cast<MemoryReader*>(user)->pos; }

class SndfileDecoder final : public Decoder {
 public:
  ~SndfileDecoder() override {
    if (file_) sf_close(file_);
  }

  bool Open(FileBytes bytes) {
    reader_.bytes = std::move(bytes);
    SF_VIRTUAL_IO io{&SfLength, &SfSeek, &SfRead, &SfWrite, &SfTell};
    SF_INFO info;
    // libsndfile wants the format field to be zero when a file is opened for reading.
    std::memset(&info, 0, sizeof info);
    file_ = sf_open_virtual(&io, SFM_READ, &info, &reader_);
    if (!file_) return false;
    if (info.samplerate <= 0 || info.samplerate > kMaxRate || info.channels < 1 || info.channels > kMaxChannels)
      return false;
    // A length of zero is accepted here, unlike in MpegDecoder.
    if (info.frames < 0 || info.frames > kMaxFrames) return false;
    rate_ = info.samplerate;
    channels_ = info.channels;
    frames_ = info.frames;
    return true;
  }

  std::size_t Read(float* out, std::size_t count) override {
    const sf_count_t n = sf_readf_float(file_, out, static_cast<sf_count_t>(count));
    if (n <= 0) return 0;
    const auto frames = static_cast<std::size_t>(n);
    ZapNonFinite(out, frames * static_cast<std::size_t>(channels_));
    return frames;
  }

  // Landing on any other frame than the one asked for counts as failure.
  bool Seek(std::int64_t frame) override { return sf_seek(file_, frame, SEEK_SET) == frame; }

 private:
  MemoryReader reader_;
  SNDFILE* file_ = nullptr;
};

}  // namespace

MediaKind SniffMedia(const BYTE* p, std::size_t n) {
  if (n >= 3 && std::memcmp(p, "ID3", 3) == 0) return MediaKind::kMpeg;
  // An MPEG frame starts with eleven set bits. For FF FB the second byte masked with E0 gives E0,
  // so it matches; FF 1F gives 00 and does not.
  if (n >= 2 && p[0] == 0xFF && (p[1] & 0xE0) == 0xE0) return MediaKind::kMpeg;
  // Bytes 4 to 7 hold the chunk size and are not looked at.
  if (n >= 12 && Tag(p, "RIFF") && Tag(p + 8, "WAVE")) return MediaKind::kSndfile;
  if (n >= 12 && Tag(p, "FORM") && (Tag(p + 8, "AIFF") || Tag(p + 8, "AIFC"))) return MediaKind::kSndfile;
  if (n >= 4 && (Tag(p, "fLaC") || Tag(p, "OggS"))) return MediaKind::kSndfile;
  return MediaKind::kUnknown;
}

std::unique_ptr<Decoder> OpenDecoder(FileBytes bytes) {
  if (!bytes) return nullptr;
  const MediaKind kind = SniffMedia(bytes->data(), bytes->size());
  if (kind == MediaKind::kUnknown) return nullptr;
  if (kind == MediaKind::kMpeg) {
    auto mpeg = std::make_unique<MpegDecoder>();
    // The bytes are passed as a shared copy, so they are still there for the second attempt if
    // this one fails.
    if (mpeg->Open(bytes)) return mpeg;
  }
  // libsndfile also reads MPEG streams: the fall-back when libmpg123 cannot.
  auto snd = std::make_unique<SndfileDecoder>();
  if (snd->Open(bytes)) return snd;
  return nullptr;
}

// The file is read in chunks until fread gives nothing, without asking for its size first. An
// empty file yields an empty vector, not null.
FileBytes ReadFileBytes(const char* utf8_path, std::size_t max_bytes) {
  std::FILE* f = std::fopen(utf8_path, "rb");
  if (!f) return nullptr;
  auto bytes = std::make_shared<std::vector<BYTE>>();
  BYTE chunk[65536];
  bool ok = true;
  for (;;) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, f);
    if (n == 0) {
      // fread returns 0 both at the end and on an error; only ferror tells them apart.
      ok = std::ferror(f) == 0;
      break;
    }
    // Tested before appending, so the vector never holds more than max_bytes. A file of exactly
    // that size passes.
    if (bytes->size() + n > max_bytes) {
      ok = false;
      break;
    }
    bytes->insert(bytes->end(), chunk, chunk + n);
  }
  std::fclose(f);
  if (!ok) return nullptr;
  return bytes;
}

}  // namespace platform::sound
