// Memory files: RIFF descent, reads bounded by the chunk and by the buffer, seeking.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "sound_fixtures.h"
#include "wave_reader.h"
#include "win32/mmsystem.h"

namespace {

using namespace sound_fixtures;

// Runs the memory-file calls over RIFF images built in memory. Most tests go through ReadWave,
// which opens the bytes, finds the format chunk, seeks back to the start and searches again for
// the samples, so one WaveRead reports two independent results. Two tests call the mmio functions
// directly, to pin down positions, return values and refused opens. The random test looks only at
// sizes, since nearly any result is valid for damaged input.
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

// The samples come before the format here. ReadWave returns to offset 0 between its two searches,
// so the second one still reaches a chunk that the first has already passed.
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
  // ReadWave asks for at most 1 << 20 bytes, so the stored 1000000 is requested in full and only
  // the end of the file cuts the read, to 50 * 2 = 100 bytes.
  const WaveRead r = ReadWave(Riff({{"fmt ", FmtData(Format{})}, {"data", samples, 1000000}}));
  ASSERT_EQ(r.data_result, MMSYSERR_NOERROR);
  EXPECT_EQ(r.data_size, 1000000u);  // as stored
  EXPECT_EQ(r.data, samples);
}

// The expected codes tell two failures apart: when the WAVE form itself is not found, ReadWave
// leaves both results at their initial MMSYSERR_ERROR, while a missing chunk inside a good form
// gives MMIOERR_CHUNKNOTFOUND.
TEST(Mmio, MissingChunksAreNotFound) {
  struct Case {
    const char* name;
    Bytes file;
    MMRESULT fmt;
    MMRESULT data;
  };
  // Tag and size are whole, but the form type stops after two of its four letters.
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
  // With no find flag the descent takes whichever chunk comes next and reports its id.
  ASSERT_EQ(mmioDescend(h, &riff, nullptr, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(riff.ckid, FOURCC_RIFF);
  EXPECT_EQ(riff.fccType, mmioFOURCC('W', 'A', 'V', 'E'));
  // Just past the 4-byte tag and 4-byte size, so the form type counts as part of the RIFF chunk's
  // data.
  EXPECT_EQ(riff.dwDataOffset, 8u);
  MMCKINFO ck{};
  ASSERT_EQ(mmioDescend(h, &ck, &riff, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(ck.ckid, mmioFOURCC('a', 'b', 'c', 'd'));
  char buf[16] = {};
  EXPECT_EQ(mmioRead(h, buf, 16), 3);
  // The end of a chunk reads as 0 bytes, not as an error.
  EXPECT_EQ(mmioRead(h, buf, 16), 0);
  ASSERT_EQ(mmioAscend(h, &ck, 0), MMSYSERR_NOERROR);  // past the pad byte
  ASSERT_EQ(mmioDescend(h, &ck, &riff, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(ck.ckid, mmioFOURCC('e', 'f', 'g', 'h'));
  EXPECT_EQ(mmioRead(h, buf, 16), 2);
  EXPECT_EQ(buf[0], 4);
  // Outside every chunk only the buffer bounds the read.
  EXPECT_EQ(mmioSeek(h, -3, SEEK_END), static_cast<LONG>(file.size()) - 3);
  // More than the two data bytes of the last chunk: the read starts on the final byte of its size
  // field.
  EXPECT_EQ(mmioRead(h, buf, 16), 3);
  // Positions outside the buffer and an unknown origin are refused with -1.
  EXPECT_EQ(mmioSeek(h, 1, SEEK_END), -1);
  EXPECT_EQ(mmioSeek(h, -1, SEEK_SET), -1);
  EXPECT_EQ(mmioSeek(h, 0, 7), -1);
  EXPECT_EQ(mmioRead(h, buf, -1), -1);
  EXPECT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);
  // The first close ends the handle, so a second close and a later read must both fail cleanly.
  EXPECT_EQ(mmioClose(h, 0), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(mmioRead(h, buf, 1), -1);
}

// Damaged files of every small shape: the reads stay inside the buffer (the sanitizer build
// checks it) and each one ends.
TEST(Mmio, RandomBytesStayInBounds) {
  // A fixed seed makes a failing iteration repeatable.
  std::mt19937 gen(12345);
  for (int i = 0; i < 3000; ++i) {
    Bytes file(gen() % 48);
    for (BYTE& b : file) b = static_cast<BYTE>(gen() % 6 == 0 ? gen() : "RIFFWAVEfmt data"[gen() % 16]);
    // About half of the files that are long enough get a valid form header, so the chunk search
    // behind it is exercised too. The size at offsets 4 to 7 stays random.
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

// Breaks one condition per call: a file name, write mode, an empty buffer, another I/O procedure.
// The length is restored before the last call so that only the procedure can be the cause.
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
