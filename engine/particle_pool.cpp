#include "engine/particle_pool.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace particle_pool {

#if defined(ORVALIS_PARTICLE_POOL_PLAIN)

void* Allocate(std::size_t bytes) { return ::operator new(bytes); }
void Free(void* block, std::size_t bytes) noexcept {
  if (block != nullptr) ::operator delete(block, bytes);
}
Usage TotalUsage() { return {}; }
bool Pooled() { return false; }

#else

namespace {

constexpr std::size_t kGranule = 16;
constexpr std::size_t kClasses = kPoolMaxBlock / kGranule;
// Chunks are aligned to their size, so the chunk of a block is its address rounded down.
constexpr std::size_t kChunkBytes = std::size_t{256} * 1024;

struct FreeBlock {
  FreeBlock* next;
  std::size_t sizeClass;  // kept for blocks handed back from other threads
};

struct Pool;

// The start of every chunk.
struct alignas(64) ChunkHeader {
  Pool* owner;
};

struct Pool {
  FreeBlock* free[kClasses] = {};
  char* bump = nullptr;
  char* bumpEnd = nullptr;
  // Blocks freed on other threads, taken over at the next allocation that finds its list empty.
  std::atomic<FreeBlock*> returned{nullptr};
  std::vector<void*> chunks;  // guarded by the registry's mutex (read by TotalUsage)

  void TakeReturned() {
    FreeBlock* b = returned.exchange(nullptr, std::memory_order_acquire);
    while (b != nullptr) {
      FreeBlock* next = b->next;
      const std::size_t c = b->sizeClass;
      b->next = free[c];
      free[c] = b;
      b = next;
    }
  }
};

// Every pool ever made, and the pools left by threads that ended.
struct Registry {
  std::mutex mutex;
  std::vector<Pool*> all;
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
    // objects are being destroyed stays with the ending thread (its chunks stay registered).
    tlsLeaveRegistered = true;
    static thread_local PoolLeaver leaver;
    (void)leaver;
  }
  return p;
}

inline std::size_t ClassOf(std::size_t bytes) { return bytes == 0 ? 0 : (bytes - 1) / kGranule; }

inline Pool* OwnerOf(void* block) {
  const auto at = reinterpret_cast<std::uintptr_t>(block) & ~(std::uintptr_t{kChunkBytes} - 1);
  return reinterpret_cast<ChunkHeader*>(at)->owner;
}

void* Carve(Pool& pool, std::size_t sizeClass) {
  const std::size_t bytes = (sizeClass + 1) * kGranule;
  if (static_cast<std::size_t>(pool.bumpEnd - pool.bump) < bytes) {
    void* chunk = ::operator new(kChunkBytes, std::align_val_t{kChunkBytes});
    new (chunk) ChunkHeader{&pool};
    {
      Registry& r = TheRegistry();
      std::lock_guard<std::mutex> lock(r.mutex);
      pool.chunks.push_back(chunk);
    }
    // The unused tail of the previous chunk (under kPoolMaxBlock bytes) is given up.
    pool.bump = static_cast<char*>(chunk) + sizeof(ChunkHeader);
    pool.bumpEnd = static_cast<char*>(chunk) + kChunkBytes;
  }
  void* block = pool.bump;
  pool.bump += bytes;
  return block;
}

}  // namespace

void* Allocate(std::size_t bytes) {
  if (bytes > kPoolMaxBlock) return ::operator new(bytes);
  Pool& pool = *ThreadPool();
  const std::size_t c = ClassOf(bytes);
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

void Free(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return;
  if (bytes > kPoolMaxBlock) {
    ::operator delete(block, bytes);
    return;
  }
  const std::size_t c = ClassOf(bytes);
  auto* b = static_cast<FreeBlock*>(block);
  Pool* owner = OwnerOf(block);
  if (owner == tlsPool) {
    b->next = owner->free[c];
    owner->free[c] = b;
    return;
  }
  b->sizeClass = c;
  FreeBlock* head = owner->returned.load(std::memory_order_relaxed);
  do {
    b->next = head;
  } while (!owner->returned.compare_exchange_weak(head, b, std::memory_order_release, std::memory_order_relaxed));
}

Usage TotalUsage() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  Usage u;
  for (const Pool* p : r.all) u.chunks += p->chunks.size();
  u.chunkBytes = u.chunks * kChunkBytes;
  return u;
}

bool Pooled() { return true; }

#endif

}  // namespace particle_pool
