// Reading a WAV from memory the way sound objects do, through the memory-file calls.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>

#include "sound_fixtures.h"
#include "win32/mmsystem.h"

namespace sound_fixtures {

inline HMMIO OpenMemory(Bytes& bytes) {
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

inline WaveRead ReadWave(Bytes bytes, WORD initial_cb_size = 0) {
  WaveRead r;
  r.wfx.cbSize = initial_cb_size;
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

}  // namespace sound_fixtures
