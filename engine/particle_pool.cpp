#include "engine/particle_pool.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace particle_pool {

#if defined(ORVALIS_PARTICLE_POOL_PLAIN)

void* Allocate(std::size_t bytes) { return ::operator new(bytes); }
void Free(void* block, std::size_t bytes) noexcept {
  if (block != nullptr) ::operator delete(block, bytes);
}
void* AllocateLine(std::size_t bytes) { return ::operator new(bytes, std::align_val_t{64}); }
void FreeLine(void* block, std::size_t bytes) noexcept {
  if (block != nullptr) ::operator delete(block, bytes, std::align_val_t{64});
}
void* AllocateNode(std::size_t bytes) { return ::operator new(bytes); }
void FreeNode(void* block, std::size_t bytes) noexcept {
  if (block != nullptr) ::operator delete(block, bytes);
}
Usage TotalUsage() { return {}; }
bool Pooled() { return false; }

#else

namespace {

// Sizes go by 8 bytes; a size that is a multiple of 16 (the only sizes of types aligned to 16)
// is cut at multiples of 16 from 64-byte aligned chunk starts, so it is aligned to 16.
constexpr std::size_t kGranule = 8;
constexpr std::size_t kLine = 64;
// Blocks of class c hold (c % kClasses + 1) * kGranule bytes; classes from kLineClasses on are
// the same sizes starting a cache line, from kNodeClasses on the list nodes.
constexpr std::size_t kClasses = kPoolMaxBlock / kGranule;
constexpr std::size_t kLineClasses = kClasses;
constexpr std::size_t kNodeClasses = 2 * kClasses;
constexpr std::size_t kAllClasses = 3 * kClasses;
// Every class cuts its blocks from chunks of its own, one chunk at a time, in address order, so
// that particles made together lie together and in the order a list walks them. A freed block
// goes back to its chunk; a chunk whose blocks are all free is reused whole (by any class),
// which keeps that order when a system's particles die and are made anew, and a chunk at least
// three quarters free is reused before memory is taken anew, which bounds the memory by four
// times the peak of the blocks in use (a system of 100,000 particles of staggered lifetimes
// settles at about 1.7 times). A chunk fuller than that is left to empty out: filling its few
// holes would scatter new particles among old ones. Chunks are aligned to their size (the chunk of a block is its
// address rounded down) and cut from regions taken from the system.
constexpr std::size_t kChunkBytes = std::size_t{64} * 1024;
constexpr std::size_t kRegionBytes = std::size_t{2} * 1024 * 1024;

struct FreeBlock {
  FreeBlock* next;
};

struct Pool;

// The start of every chunk. Touched only by the owning pool's thread.
struct alignas(kLine) ChunkHeader {
  Pool* owner;
  FreeBlock* free;         // blocks freed in this chunk
  char* bump;              // the next block never handed out
  ChunkHeader* prev;       // links of the class's list of chunks mostly free, or of the
  ChunkHeader* next;       // pool's list of empty chunks
  std::uint32_t live;      // blocks handed out and not freed
  std::uint32_t capacity;  // blocks the chunk holds
  std::uint16_t sizeClass; // the class whose blocks the chunk holds
  std::uint16_t stride;    // bytes from one block to the next
  bool listed;             // on one of those lists
  bool current;            // the chunk its class cuts from now
};
static_assert(sizeof(ChunkHeader) == kLine);

inline ChunkHeader* ChunkOf(const void* block) {
  const auto at = reinterpret_cast<std::uintptr_t>(block) & ~(std::uintptr_t{kChunkBytes} - 1);
  return reinterpret_cast<ChunkHeader*>(at);
}

inline char* ChunkEnd(ChunkHeader* ch) { return reinterpret_cast<char*>(ch) + kChunkBytes; }

// An intrusive list of chunks.
struct ChunkList {
  ChunkHeader* head = nullptr;

  void Push(ChunkHeader* ch) {
    ch->prev = nullptr;
    ch->next = head;
    if (head != nullptr) head->prev = ch;
    head = ch;
    ch->listed = true;
  }
  void Remove(ChunkHeader* ch) {
    if (ch->prev != nullptr)
      ch->prev->next = ch->next;
    else
      head = ch->next;
    if (ch->next != nullptr) ch->next->prev = ch->prev;
    ch->prev = ch->next = nullptr;
    ch->listed = false;
  }
  ChunkHeader* Pop() {
    ChunkHeader* ch = head;
    if (ch != nullptr) Remove(ch);
    return ch;
  }
};

struct Pool {
  ChunkHeader* current[kAllClasses] = {};
  ChunkList mostlyFree[kAllClasses];
  ChunkList empty;
  char* nextChunk = nullptr;
  char* regionEnd = nullptr;
  // Blocks freed on other threads, taken over when a class needs a new chunk.
  std::atomic<FreeBlock*> returned{nullptr};
  std::size_t regions = 0;  // guarded by the registry's mutex (read by TotalUsage)
};

// Every pool ever made and every region taken, and the pools left by threads that ended.
struct Registry {
  std::mutex mutex;
  std::vector<Pool*> all;
  std::vector<void*> regions;
  std::vector<Pool*> idle;
};

Registry& TheRegistry() {
  // Never destroyed: blocks may be freed by destructors that run after static destruction.
  static Registry* r = new Registry();
  return *r;
}

thread_local Pool* tlsPool = nullptr;
thread_local bool tlsLeaveRegistered = false;

// Leaves the thread's pool to the next thread when the thread ends.
struct PoolLeaver {
  ~PoolLeaver() {
    Pool* p = tlsPool;
    tlsPool = nullptr;
    if (p == nullptr) return;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.idle.push_back(p);
  }
};

Pool* ThreadPool() {
  Pool* p = tlsPool;
  if (p != nullptr) return p;
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.idle.empty()) {
      p = r.idle.back();
      r.idle.pop_back();
    } else {
      p = new Pool();
      r.all.push_back(p);
    }
  }
  tlsPool = p;
  if (!tlsLeaveRegistered) {
    // Registered once per thread; a pool taken again while the thread's own thread-local
    // objects are being destroyed stays with the ending thread (its regions stay registered).
    tlsLeaveRegistered = true;
    static thread_local PoolLeaver leaver;
    (void)leaver;
  }
  return p;
}

inline std::size_t ClassOf(std::size_t bytes) { return bytes == 0 ? 0 : (bytes - 1) / kGranule; }

inline Pool* OwnerOf(const void* block) { return ChunkOf(block)->owner; }

// A block back to its chunk, on the thread of the chunk's pool.
void FreeLocal(Pool& pool, void* block) {
  ChunkHeader* ch = ChunkOf(block);
  auto* b = static_cast<FreeBlock*>(block);
  b->next = ch->free;
  ch->free = b;
  --ch->live;
  if (ch->current) return;
  if (ch->live == 0) {
    if (ch->listed) pool.mostlyFree[ch->sizeClass].Remove(ch);
    pool.empty.Push(ch);
  } else if (!ch->listed && ch->live * 4 <= ch->capacity) {  // three quarters free
    pool.mostlyFree[ch->sizeClass].Push(ch);
  }
}

void TakeReturned(Pool& pool) {
  FreeBlock* b = pool.returned.exchange(nullptr, std::memory_order_acquire);
  while (b != nullptr) {
    FreeBlock* next = b->next;
    FreeLocal(pool, b);
    b = next;
  }
}

char* NewChunkMemory(Pool& pool) {
  if (pool.nextChunk == pool.regionEnd) {
    // Regions aligned to their size, so that the system may back each with one large page
    // (fewer address translations on a walk over a long list).
    void* region = ::operator new(kRegionBytes, std::align_val_t{kRegionBytes});
#if defined(MADV_HUGEPAGE)
    madvise(region, kRegionBytes, MADV_HUGEPAGE);  // a hint; its failure changes nothing
#endif
    {
      Registry& r = TheRegistry();
      std::lock_guard<std::mutex> lock(r.mutex);
      r.regions.push_back(region);
      ++pool.regions;
    }
    pool.nextChunk = static_cast<char*>(region);
    pool.regionEnd = pool.nextChunk + kRegionBytes;
  }
  char* chunk = pool.nextChunk;
  pool.nextChunk += kChunkBytes;
  return chunk;
}

// Makes the chunk hold blocks of class c, all of them never handed out.
void Format(ChunkHeader* ch, std::size_t c) {
  const std::size_t bytes = (c % kClasses + 1) * kGranule;
  const bool line = c >= kLineClasses && c < kNodeClasses;
  ch->sizeClass = static_cast<std::uint16_t>(c);
  // Blocks that start a line are cut at whole lines.
  ch->stride = static_cast<std::uint16_t>(line ? (bytes + kLine - 1) / kLine * kLine : bytes);
  ch->capacity = static_cast<std::uint32_t>((kChunkBytes - sizeof(ChunkHeader)) / ch->stride);
  ch->free = nullptr;
  ch->bump = reinterpret_cast<char*>(ch) + sizeof(ChunkHeader);
}

// The chunk class c cuts from next: an empty one (cut again from its start, in address order),
// else one of the class mostly free, else a new one.
ChunkHeader* NextChunk(Pool& pool, std::size_t c) {
  TakeReturned(pool);
  if (ChunkHeader* ch = pool.empty.Pop()) {
    Format(ch, c);
    return ch;
  }
  if (ChunkHeader* ch = pool.mostlyFree[c].Pop()) return ch;
  auto* ch = new (NewChunkMemory(pool)) ChunkHeader{};
  ch->owner = &pool;
  Format(ch, c);
  return ch;
}

// A block of the chunk, never handed out ones first; null when the chunk is full.
inline void* TakeFrom(ChunkHeader* ch) {
  if (static_cast<std::size_t>(ChunkEnd(ch) - ch->bump) >= ch->stride) {
    void* block = ch->bump;
    ch->bump += ch->stride;
    ++ch->live;
    return block;
  }
  if (FreeBlock* b = ch->free) {
    ch->free = b->next;
    ++ch->live;
    return b;
  }
  return nullptr;
}

void* AllocateIn(std::size_t c) {
  Pool& pool = *ThreadPool();
  if (ChunkHeader* ch = pool.current[c]) {
    if (void* block = TakeFrom(ch)) return block;
    // Full: it comes back to a list through its frees.
    ch->current = false;
    pool.current[c] = nullptr;
  }
  ChunkHeader* ch = NextChunk(pool, c);
  ch->current = true;
  pool.current[c] = ch;
  return TakeFrom(ch);
}

void FreeIn(void* block) noexcept {
  Pool* owner = OwnerOf(block);
  if (owner == tlsPool) {
    FreeLocal(*owner, block);
    return;
  }
  auto* b = static_cast<FreeBlock*>(block);
  FreeBlock* head = owner->returned.load(std::memory_order_relaxed);
  do {
    b->next = head;
  } while (!owner->returned.compare_exchange_weak(head, b, std::memory_order_release, std::memory_order_relaxed));
}

}  // namespace

void* Allocate(std::size_t bytes) {
  if (bytes > kPoolMaxBlock) return ::operator new(bytes);
  return AllocateIn(ClassOf(bytes));
}

void Free(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return;
  if (bytes > kPoolMaxBlock) {
    ::operator delete(block, bytes);
    return;
  }
  FreeIn(block);
}

void* AllocateLine(std::size_t bytes) {
  if (bytes > kPoolMaxBlock) return ::operator new(bytes, std::align_val_t{kLine});
  return AllocateIn(kLineClasses + ClassOf(bytes));
}

void FreeLine(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return;
  if (bytes > kPoolMaxBlock) {
    ::operator delete(block, bytes, std::align_val_t{kLine});
    return;
  }
  FreeIn(block);
}

void* AllocateNode(std::size_t bytes) {
  if (bytes > kPoolMaxBlock) return ::operator new(bytes);
  return AllocateIn(kNodeClasses + ClassOf(bytes));
}

void FreeNode(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return;
  if (bytes > kPoolMaxBlock) {
    ::operator delete(block, bytes);
    return;
  }
  FreeIn(block);
}

Usage TotalUsage() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  Usage u;
  u.regions = r.regions.size();
  u.bytes = u.regions * kRegionBytes;
  return u;
}

bool Pooled() { return true; }

#endif

}  // namespace particle_pool
