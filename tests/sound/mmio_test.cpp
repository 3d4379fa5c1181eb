// Memory files: RIFF descent, reads bounded by the chunk and by the buffer, seeking.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "sound_fixtures.h"
#include "win32/mmsystem.h"

namespace {

using namespace sound_fixtures;

HMMIO OpenMemory(Bytes& bytes) {
  MMIOINFO info{};
  info.fccIOProc = FOURCC_MEM;
  info.pchBuffer = reinterpret_cast<HPSTR>(bytes.data());
  info.cchBuffer = static_cast<LONG>(bytes.size());
  return mmioOpenW(nullptr, &info, MMIO_READ);
}

// What a WAV reader gets the way sound objects read it: 18 bytes of format from "fmt ", then,
// from the start again, the "data" chunk's stored size of bytes.
struct WaveRead {
  MMRESULT fmt_result = MMSYSERR_ERROR;
  LONG fmt_bytes = -1;
  WAVEFORMATEX wfx{};
  MMRESULT data_result = MMSYSERR_ERROR;
  DWORD data_size = 0;
  Bytes data;
};

WaveRead ReadWave(Bytes bytes) {
  WaveRead r;
  HMMIO h = OpenMemory(bytes);
  if (!h) return r;
  MMCKINFO riff{};
  riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
  MMCKINFO ck{};
  if (mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF) == MMSYSERR_NOERROR) {
    ck.ckid = mmioFOURCC('f', 'm', 't', ' ');
    r.fmt_result = mmioDescend(h, &ck, &riff, MMIO_FINDCHUNK);
    if (r.fmt_result == MMSYSERR_NOERROR)
      r.fmt_bytes = mmioRead(h, reinterpret_cast<HPSTR>(&r.wfx), sizeof r.wfx);
  }
  mmioSeek(h, 0, SEEK_SET);
  if (mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF) == MMSYSERR_NOERROR) {
    ck.ckid = mmioFOURCC('d', 'a', 't', 'a');
    r.data_result = mmioDescend(h, &ck, &riff, MMIO_FINDCHUNK);
    if (r.data_result == MMSYSERR_NOERROR) {
      r.data_size = ck.cksize;
      r.data.resize(std::min<DWORD>(ck.cksize, 1u << 20));
      const LONG n = mmioRead(h, reinterpret_cast<HPSTR>(r.data.data()), static_cast<LONG>(r.data.size()));
      r.data.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    }
  }
  EXPECT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);
  return r;
}

TEST(Mmio, SixteenByteFormatChunkReadsSixteenBytes) {
  const Bytes samples = Pcm16(Ramp(10));
  const WaveRead r = ReadWave(Riff({{"fmt ", FmtData(Format{})}, {"data", samples}}));
  ASSERT_EQ(r.fmt_result, MMSYSERR_NOERROR);
  EXPECT_EQ(r.fmt_bytes, 16);  // bounded by the chunk, not 18
  EXPECT_EQ(r.wfx.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(r.wfx.nSamplesPerSec, 44100u);
  EXPECT_EQ(r.wfx.nAvgBytesPerSec, 88200u);
  EXPECT_EQ(r.wfx.cbSize, 0);  // untouched
  ASSERT_EQ(r.data_result, MMSYSERR_NOERROR);
  EXPECT_EQ(r.data, samples);
}

TEST(Mmio, FormatAfterDataIsFound) {
  const Bytes samples = Pcm16(Ramp(7));  // odd size: the pad byte is skipped
  Format f;
  f.channels = 2;
  const WaveRead r =
      ReadWave(Riff({{"LIST", Bytes{'I', 'N', 'F', 'O'}}, {"data", samples}, {"fmt ", FmtData(f, 18)}}));
  ASSERT_EQ(r.fmt_result, MMSYSERR_NOERROR);
  EXPECT_EQ(r.fmt_bytes, 18);
  EXPECT_EQ(r.wfx.nChannels, 2);
  EXPECT_EQ(r.data, samples);
}

TEST(Mmio, DataChunkLongerThanFileGivesWhatIsThere) {
  const Bytes samples = Pcm16(Ramp(50));
  const WaveRead r = ReadWave(Riff({{"fmt ", FmtData(Format{})}, {"data", samples, 1000000}}));
  ASSERT_EQ(r.data_result, MMSYSERR_NOERROR);
  EXPECT_EQ(r.data_size, 1000000u);  // as stored
  EXPECT_EQ(r.data, samples);
}

TEST(Mmio, MissingChunksAreNotFound) {
  struct Case {
    const char* name;
    Bytes file;
    MMRESULT fmt;
    MMRESULT data;
  };
  Bytes riff_header_only = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A'};
  const Case cases[] = {
      {"no fmt", Riff({{"data", Pcm16(Ramp(4))}}), MMIOERR_CHUNKNOTFOUND, MMSYSERR_NOERROR},
      {"no data", Riff({{"fmt ", FmtData(Format{})}}), MMSYSERR_NOERROR, MMIOERR_CHUNKNOTFOUND},
      {"not WAVE", Riff({{"fmt ", FmtData(Format{})}}, "AVI "), MMSYSERR_ERROR, MMSYSERR_ERROR},
      {"truncated", riff_header_only, MMSYSERR_ERROR, MMSYSERR_ERROR},
      // A chunk size that runs past the end: the search stops there.
      {"huge first chunk", Riff({{"junk", Bytes(4), 0xFFFFFFF0}, {"fmt ", FmtData(Format{})}}),
       MMIOERR_CHUNKNOTFOUND, MMIOERR_CHUNKNOTFOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WaveRead r = ReadWave(c.file);
    EXPECT_EQ(r.fmt_result, c.fmt);
    EXPECT_EQ(r.data_result, c.data);
  }
}

TEST(Mmio, ReadsStopAtChunkAndBufferEnds) {
  Bytes file = Riff({{"abcd", Bytes{1, 2, 3}}, {"efgh", Bytes{4, 5}}});
  HMMIO h = OpenMemory(file);
  ASSERT_NE(h, nullptr);
  MMCKINFO riff{};
  ASSERT_EQ(mmioDescend(h, &riff, nullptr, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(riff.ckid, FOURCC_RIFF);
  EXPECT_EQ(riff.fccType, mmioFOURCC('W', 'A', 'V', 'E'));
  EXPECT_EQ(riff.dwDataOffset, 8u);
  MMCKINFO ck{};
  ASSERT_EQ(mmioDescend(h, &ck, &riff, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(ck.ckid, mmioFOURCC('a', 'b', 'c', 'd'));
  char buf[16] = {};
  EXPECT_EQ(mmioRead(h, buf, 16), 3);
  EXPECT_EQ(mmioRead(h, buf, 16), 0);
  ASSERT_EQ(mmioAscend(h, &ck, 0), MMSYSERR_NOERROR);  // past the pad byte
  ASSERT_EQ(mmioDescend(h, &ck, &riff, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(ck.ckid, mmioFOURCC('e', 'f', 'g', 'h'));
  EXPECT_EQ(mmioRead(h, buf, 16), 2);
  EXPECT_EQ(buf[0], 4);
  // Outside every chunk only the buffer bounds the read.
  EXPECT_EQ(mmioSeek(h, -3, SEEK_END), static_cast<LONG>(file.size()) - 3);
  EXPECT_EQ(mmioRead(h, buf, 16), 3);
  EXPECT_EQ(mmioSeek(h, 1, SEEK_END), -1);
  EXPECT_EQ(mmioSeek(h, -1, SEEK_SET), -1);
  EXPECT_EQ(mmioSeek(h, 0, 7), -1);
  EXPECT_EQ(mmioRead(h, buf, -1), -1);
  EXPECT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(mmioClose(h, 0), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(mmioRead(h, buf, 1), -1);
}

// Damaged files of every small shape: the reads stay inside the buffer (the sanitizer build
// checks it) and each one ends.
TEST(Mmio, RandomBytesStayInBounds) {
  std::mt19937 gen(12345);
  for (int i = 0; i < 3000; ++i) {
    Bytes file(gen() % 48);
    for (BYTE& b : file) b = static_cast<BYTE>(gen() % 6 == 0 ? gen() : "RIFFWAVEfmt data"[gen() % 16]);
    if (file.size() >= 12 && gen() % 2) {
      std::memcpy(file.data(), "RIFF", 4);
      std::memcpy(file.data() + 8, "WAVE", 4);
    }
    if (file.empty()) continue;
    const WaveRead r = ReadWave(file);
    EXPECT_LE(r.data.size(), file.size());
    EXPECT_LE(r.fmt_bytes, 18);
  }
}

TEST(Mmio, OpensOnlyMemoryFilesForReading) {
  Bytes file = Riff({});
  MMIOINFO info{};
  info.fccIOProc = FOURCC_MEM;
  info.pchBuffer = reinterpret_cast<HPSTR>(file.data());
  info.cchBuffer = static_cast<LONG>(file.size());
  WCHAR name[] = u"x.wav";
  EXPECT_EQ(mmioOpenW(name, &info, 0), nullptr);
  EXPECT_NE(info.wErrorRet, MMSYSERR_NOERROR);
  EXPECT_EQ(mmioOpenW(nullptr, &info, MMIO_WRITE), nullptr);
  info.cchBuffer = 0;
  EXPECT_EQ(mmioOpenW(nullptr, &info, 0), nullptr);
  info.cchBuffer = static_cast<LONG>(file.size());
  info.fccIOProc = FOURCC_DOS;
  EXPECT_EQ(mmioOpenW(nullptr, &info, 0), nullptr);
}

}  // namespace
