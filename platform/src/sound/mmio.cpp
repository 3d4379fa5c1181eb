// RIFF reading from memory files.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "win32/mmsystem.h"

// Reads RIFF chunks straight from a caller's memory block, which is not copied and must outlive
// the handle. mmioOpenW registers a handle, and the other calls refuse one that is not registered.
// mmioDescend finds a chunk header from the current position and adds the chunk to a list;
// mmioRead then stops at the innermost chunk's end, and mmioAscend moves past the chunk and drops
// it. Position and list have no lock, so calls on one handle must not overlap.
struct HMMIO__ {
  struct Chunk {
    std::uint64_t data;  // offset of the chunk's data
    std::uint64_t end;   // data + stored size (may lie past the buffer)
  };
  const BYTE* bytes = nullptr;
  std::uint64_t size = 0;
  std::uint64_t pos = 0;
  std::vector<Chunk> chunks;  // descended chunks, innermost last

  // A position exactly at a chunk's end still counts as inside, so a read there returns 0 bytes
  // instead of running into the next chunk.
  void DropChunksNotHolding(std::uint64_t p) {
    while (!chunks.empty() && (p < chunks.back().data || p > chunks.back().end)) chunks.pop_back();
  }
  // The end of what may be read from the position.
  std::uint64_t ReadLimit() {
    DropChunksNotHolding(pos);
    std::uint64_t limit = size;
    if (!chunks.empty()) limit = std::min(limit, chunks.back().end);
    return limit;
  }
  // The caller makes sure that four bytes are there; memcpy allows any alignment.
  DWORD Dword(std::uint64_t at) const {
    DWORD v;
    std::memcpy(&v, bytes + at, 4);  // RIFF is little-endian, as is the host
    return v;
  }
};

namespace {

// Bounds the list for deeply nested input; mmioDescend drops the outermost entry to make room.
constexpr std::size_t kMaxChunkDepth = 64;

std::mutex g_handles_mutex;
// Handles opened and not yet closed; the mutex guards this set alone.
std::unordered_set<HMMIO> g_handles;

bool IsLive(HMMIO h) {
  std::lock_guard lock(g_handles_mutex);
  return h && g_handles.count(h) != 0;
}

}  // namespace

HMMIO mmioOpenW(LPWSTR filename, LPMMIOINFO info, DWORD flags) {
  if (!info) return nullptr;
  if (filename || info->fccIOProc != FOURCC_MEM) {
    info->wErrorRet = MMIOERR_CANNOTOPEN;
    return nullptr;
  }
  if ((flags & (MMIO_WRITE | MMIO_READWRITE)) != 0) {
    info->wErrorRet = MMIOERR_CANNOTWRITE;
    return nullptr;
  }
  // The length is signed, so it must be positive before it is widened to unsigned.
  if (!info->pchBuffer || info->cchBuffer <= 0) {
    info->wErrorRet = MMSYSERR_INVALPARAM;
    return nullptr;
  }
  auto* h = new HMMIO__;
  h->bytes = reinterpret_cast<const BYTE*>(info->pchBuffer);
  h->size = static_cast<std::uint64_t>(info->cchBuffer);
  {
    std::lock_guard lock(g_handles_mutex);
    g_handles.insert(h);
  }
  info->wErrorRet = MMSYSERR_NOERROR;
  info->hmmio = h;
  return h;
}

MMRESULT mmioClose(HMMIO h, UINT) {
  {
    std::lock_guard lock(g_handles_mutex);
    // Erasing under the lock lets only one of two closing calls reach the delete.
    if (!h || g_handles.erase(h) == 0) return MMSYSERR_INVALHANDLE;
  }
  delete h;
  return MMSYSERR_NOERROR;
}

// Returns fewer bytes at the end of a chunk: at position 26 of a chunk ending at 30, asking for 10
// gives 4. Zero means the end, -1 a bad argument.
LONG mmioRead(HMMIO h, HPSTR buffer, LONG cch) {
  if (!IsLive(h) || cch < 0 || (cch > 0 && !buffer)) return -1;
  const std::uint64_t limit = h->ReadLimit();
  const std::uint64_t left = limit > h->pos ? limit - h->pos : 0;
  const auto n = static_cast<LONG>(std::min<std::uint64_t>(left, static_cast<std::uint64_t>(cch)));
  if (n > 0) std::memcpy(buffer, h->bytes + h->pos, static_cast<std::size_t>(n));
  h->pos += static_cast<std::uint64_t>(n);
  return n;
}

LONG mmioSeek(HMMIO h, LONG offset, int origin) {
  if (!IsLive(h)) return -1;
  std::int64_t base;
  switch (origin) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = static_cast<std::int64_t>(h->pos); break;
    case SEEK_END: base = static_cast<std::int64_t>(h->size); break;
    default: return -1;
  }
  // The 64-bit sum cannot overflow. SEEK_END counts from the end of the whole block, not of the
  // current chunk.
  const std::int64_t to = base + offset;
  if (to < 0 || to > static_cast<std::int64_t>(h->size)) return -1;
  h->pos = static_cast<std::uint64_t>(to);
  h->DropChunksNotHolding(h->pos);
  return static_cast<LONG>(to);
}

// With a find flag this walks over sibling chunks until one matches; without one it takes the
// chunk at the position or fails. A failure leaves position and list unchanged.
MMRESULT mmioDescend(HMMIO h, LPMMCKINFO ck, const MMCKINFO* parent, UINT flags) {
  if (!IsLive(h) || !ck) return MMSYSERR_INVALPARAM;
  const UINT find = flags & (MMIO_FINDCHUNK | MMIO_FINDRIFF | MMIO_FINDLIST);
  if (find != 0 && find != MMIO_FINDCHUNK && find != MMIO_FINDRIFF && find != MMIO_FINDLIST)
    return MMSYSERR_INVALPARAM;
  std::uint64_t end = h->size;
  if (parent) {
    // Added in 64 bits, so a huge stored size cannot wrap round to a small end.
    const std::uint64_t parent_end =
        static_cast<std::uint64_t>(parent->dwDataOffset) + static_cast<std::uint64_t>(parent->cksize);
    end = std::min(end, parent_end);
  }
  std::uint64_t at = h->pos;
  for (;;) {
    if (at + 8 > end) return MMIOERR_CHUNKNOTFOUND;
    const FOURCC id = h->Dword(at);
    const DWORD size = h->Dword(at + 4);
    const std::uint64_t data = at + 8;
    const bool is_form = id == FOURCC_RIFF || id == FOURCC_LIST;
    // A form's type lies inside its own data and inside what we hold.
    const bool has_type = is_form && size >= 4 && data + 4 <= h->size;
    const FOURCC type = has_type ? h->Dword(data) : 0;
    bool match;
    switch (find) {
      case MMIO_FINDCHUNK: match = id == ck->ckid; break;
      case MMIO_FINDRIFF: match = id == FOURCC_RIFF && has_type && type == ck->fccType; break;
      case MMIO_FINDLIST: match = id == FOURCC_LIST && has_type && type == ck->fccType; break;
      default: match = !is_form || has_type; break;
    }
    if (match) {
      // The offset must fit the 32-bit field that mmioAscend later reads.
      if (data > 0xFFFFFFFFull) return MMIOERR_CHUNKNOTFOUND;
      ck->ckid = id;
      ck->cksize = size;
      ck->fccType = has_type ? type : 0;
      ck->dwDataOffset = static_cast<DWORD>(data);
      ck->dwFlags = 0;
      h->DropChunksNotHolding(at);
      if (h->chunks.size() >= kMaxChunkDepth) h->chunks.erase(h->chunks.begin());
      h->chunks.push_back({data, data + size});
      // In a form the position goes past the type to the first inner chunk: a RIFF header at 0 has
      // data at 8, so reading starts at 12.
      h->pos = has_type ? data + 4 : data;
      return MMSYSERR_NOERROR;
    }
    if (find == 0) return MMIOERR_CHUNKNOTFOUND;
    // Chunks are padded to even length: data at 20 with size 5 puts the next header at 26.
    at = data + size + (size & 1u);
  }
}

MMRESULT mmioAscend(HMMIO h, LPMMCKINFO ck, UINT) {
  if (!IsLive(h) || !ck) return MMSYSERR_INVALPARAM;
  if ((ck->dwFlags & MMIO_DIRTY) != 0) return MMIOERR_CANNOTWRITE;
  const std::uint64_t data = ck->dwDataOffset;
  // Worked out from ck alone, so ascending also works when the chunk is no longer in the list.
  const std::uint64_t after = data + ck->cksize + (ck->cksize & 1u);
  auto it = std::find_if(h->chunks.rbegin(), h->chunks.rend(),
                         [&](const HMMIO__::Chunk& c) { return c.data == data; });
  // Drops the chunk and everything entered inside it; base() of the next reverse iterator is the
  // forward iterator to the same element.
  if (it != h->chunks.rend()) h->chunks.erase(std::next(it).base(), h->chunks.end());
  // A truncated file may store a size that runs past the block.
  h->pos = std::min(after, h->size);
  h->DropChunksNotHolding(h->pos);
  return MMSYSERR_NOERROR;
}
