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
// Every class cuts its blocks from chunks of its own, so that the blocks of one class lie
// densely whoever freed them last. Chunks are aligned to their size (the chunk of a block is its
// address rounded down) and cut from regions taken from the system.
constexpr std::size_t kChunkBytes = std::size_t{64} * 1024;
constexpr std::size_t kRegionBytes = std::size_t{2} * 1024 * 1024;

struct FreeBlock {
  FreeBlock* next;
};

struct Pool;

// The start of every chunk.
struct alignas(kLine) ChunkHeader {
  Pool* owner;
  std::size_t sizeClass;  // the class whose blocks the chunk holds
};

inline ChunkHeader* ChunkOf(const void* block) {
  const auto at = reinterpret_cast<std::uintptr_t>(block) & ~(std::uintptr_t{kChunkBytes} - 1);
  return reinterpret_cast<ChunkHeader*>(at);
}

struct Pool {
  FreeBlock* free[kAllClasses] = {};
  char* bump[kAllClasses] = {};
  char* bumpEnd[kAllClasses] = {};
  char* nextChunk = nullptr;
  char* regionEnd = nullptr;
  // Blocks freed on other threads, taken over at the next allocation that finds its list empty.
  std::atomic<FreeBlock*> returned{nullptr};
  std::size_t regions = 0;  // guarded by the registry's mutex (read by TotalUsage)

  void TakeReturned() {
    FreeBlock* b = returned.exchange(nullptr, std::memory_order_acquire);
    while (b != nullptr) {
      FreeBlock* next = b->next;
      const std::size_t c = ChunkOf(b)->sizeClass;
      b->next = free[c];
      free[c] = b;
      b = next;
    }
  }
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

inline void PushLocal(Pool& pool, void* block, std::size_t sizeClass) {
  auto* b = static_cast<FreeBlock*>(block);
  b->next = pool.free[sizeClass];
  pool.free[sizeClass] = b;
}

char* NewChunk(Pool& pool, std::size_t sizeClass) {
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
  new (chunk) ChunkHeader{&pool, sizeClass};
  return chunk;
}

void* Carve(Pool& pool, std::size_t c) {
  const std::size_t bytes = (c % kClasses + 1) * kGranule;
  // Blocks that start a line are cut at whole lines.
  const bool line = c >= kLineClasses && c < kNodeClasses;
  const std::size_t stride = line ? (bytes + kLine - 1) / kLine * kLine : bytes;
  if (static_cast<std::size_t>(pool.bumpEnd[c] - pool.bump[c]) < stride) {
    char* chunk = NewChunk(pool, c);
    // The unused tail of the class's previous chunk (under kPoolMaxBlock bytes) is given up.
    pool.bump[c] = chunk + sizeof(ChunkHeader);
    pool.bumpEnd[c] = chunk + kChunkBytes;
  }
  void* block = pool.bump[c];
  pool.bump[c] += stride;
  return block;
}

void* AllocateIn(std::size_t c) {
  Pool& pool = *ThreadPool();
  FreeBlock* b = pool.free[c];
  if (b == nullptr && pool.returned.load(std::memory_order_relaxed) != nullptr) {
    pool.TakeReturned();
    b = pool.free[c];
  }
  if (b != nullptr) {
    pool.free[c] = b->next;
    return b;
  }
  return Carve(pool, c);
}

void FreeIn(void* block, std::size_t c) noexcept {
  auto* b = static_cast<FreeBlock*>(block);
  Pool* owner = OwnerOf(block);
  if (owner == tlsPool) {
    PushLocal(*owner, block, c);
    return;
  }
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
  FreeIn(block, ClassOf(bytes));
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
  FreeIn(block, kLineClasses + ClassOf(bytes));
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
  FreeIn(block, kNodeClasses + ClassOf(bytes));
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
