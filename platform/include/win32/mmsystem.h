// Multimedia system: the wave format record and RIFF reading from memory files.
// Only memory files are supported (fccIOProc FOURCC_MEM), opened for reading. Every read is
// bounded by the innermost chunk that holds the position and by the end of the buffer.
#pragma once

#include <cstdio>  // SEEK_SET, SEEK_CUR, SEEK_END for mmioSeek

#include "win32/perfcounter.h"  // timeGetTime
#include "win32/windef.h"

using FOURCC = DWORD;
using MMRESULT = UINT;
using HPSTR = char*;

constexpr FOURCC mmioFOURCC(char a, char b, char c, char d) { return MAKEFOURCC(a, b, c, d); }

inline constexpr FOURCC FOURCC_RIFF = mmioFOURCC('R', 'I', 'F', 'F');
inline constexpr FOURCC FOURCC_LIST = mmioFOURCC('L', 'I', 'S', 'T');
inline constexpr FOURCC FOURCC_DOS = mmioFOURCC('D', 'O', 'S', ' ');
inline constexpr FOURCC FOURCC_MEM = mmioFOURCC('M', 'E', 'M', ' ');

// Result codes.
inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT MMIOERR_BASE = 256;
inline constexpr MMRESULT MMIOERR_FILENOTFOUND = MMIOERR_BASE + 1;
inline constexpr MMRESULT MMIOERR_OUTOFMEMORY = MMIOERR_BASE + 2;
inline constexpr MMRESULT MMIOERR_CANNOTOPEN = MMIOERR_BASE + 3;
inline constexpr MMRESULT MMIOERR_CANNOTCLOSE = MMIOERR_BASE + 4;
inline constexpr MMRESULT MMIOERR_CANNOTREAD = MMIOERR_BASE + 5;
inline constexpr MMRESULT MMIOERR_CANNOTWRITE = MMIOERR_BASE + 6;
inline constexpr MMRESULT MMIOERR_CANNOTSEEK = MMIOERR_BASE + 7;
inline constexpr MMRESULT MMIOERR_CANNOTEXPAND = MMIOERR_BASE + 8;
inline constexpr MMRESULT MMIOERR_CHUNKNOTFOUND = MMIOERR_BASE + 9;

// Open flags (only reading is supported).
inline constexpr DWORD MMIO_READ = 0x00000000;
inline constexpr DWORD MMIO_WRITE = 0x00000001;
inline constexpr DWORD MMIO_READWRITE = 0x00000002;
// Descend flags.
inline constexpr UINT MMIO_FINDCHUNK = 0x0010;
inline constexpr UINT MMIO_FINDRIFF = 0x0020;
inline constexpr UINT MMIO_FINDLIST = 0x0040;
// Chunk flag of a chunk created for writing.
inline constexpr DWORD MMIO_DIRTY = 0x10000000;

struct HMMIO__;
using HMMIO = HMMIO__*;

using LPMMIOPROC = LRESULT (*)(LPSTR info, UINT msg, LPARAM p1, LPARAM p2);

struct MMIOINFO {
  DWORD dwFlags;
  FOURCC fccIOProc;   // FOURCC_MEM for a memory file
  LPMMIOPROC pIOProc;
  UINT wErrorRet;     // set by mmioOpenW when it fails
  HANDLE htask;
  LONG cchBuffer;     // size of the memory file in bytes
  HPSTR pchBuffer;    // the memory file's bytes (not copied; they must outlive the handle)
  HPSTR pchNext;
  HPSTR pchEndRead;
  HPSTR pchEndWrite;
  LONG lBufOffset;
  LONG lDiskOffset;
  DWORD adwInfo[3];
  DWORD dwReserved1;
  DWORD dwReserved2;
  HMMIO hmmio;
};
using LPMMIOINFO = MMIOINFO*;

struct MMCKINFO {
  FOURCC ckid;          // chunk id
  DWORD cksize;         // size of the chunk's data as stored
  FOURCC fccType;       // form type of a RIFF or LIST chunk
  DWORD dwDataOffset;   // offset of the chunk's data from the start of the file
  DWORD dwFlags;
};
using LPMMCKINFO = MMCKINFO*;

// Opens a memory file: filename must be null and info must name FOURCC_MEM with a buffer.
// On failure the result is null and info->wErrorRet tells why.
HMMIO mmioOpenW(LPWSTR filename, LPMMIOINFO info, DWORD flags);
MMRESULT mmioClose(HMMIO h, UINT flags);
// Reads at most cch bytes; the count read, 0 at the end, -1 on a bad handle or count.
LONG mmioRead(HMMIO h, HPSTR buffer, LONG cch);
// The new position from the start of the file, or -1 when it would leave the file.
LONG mmioSeek(HMMIO h, LONG offset, int origin);
// Finds a chunk (MMIO_FINDCHUNK by ckid, MMIO_FINDRIFF / MMIO_FINDLIST by fccType) from the
// current position within parent (or the whole file), or descends into the chunk at the
// position when no flag is given. On success the position is the chunk's data (after the form
// type for RIFF and LIST).
MMRESULT mmioDescend(HMMIO h, LPMMCKINFO ck, const MMCKINFO* parent, UINT flags);
// Moves past the end of the chunk (and its pad byte).
MMRESULT mmioAscend(HMMIO h, LPMMCKINFO ck, UINT flags);

// Wave formats.
inline constexpr WORD WAVE_FORMAT_PCM = 0x0001;
inline constexpr WORD WAVE_FORMAT_ADPCM = 0x0002;
inline constexpr WORD WAVE_FORMAT_IEEE_FLOAT = 0x0003;
inline constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

#pragma pack(push, 1)
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX is 18 bytes, as stored in files");
using LPWAVEFORMATEX = WAVEFORMATEX*;
using LPCWAVEFORMATEX = const WAVEFORMATEX*;
