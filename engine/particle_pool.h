// Small-block storage for the particles of the particle systems and generators: the particle
// records, their holders and list nodes, their routine and process lists and the routine and
// process objects. Blocks of up to kPoolMaxBlock bytes are cut in creation order, each size
// from chunks of its own, so that the particles made together and their pieces lie densely in
// memory and a walk over a system's particles reads a few runs of memory nearly in sequence. A
// freed block goes back to its chunk; emptied chunks are reused whole by any size and mostly
// free ones refilled, so a long run's memory stays flat (see particle_pool.cpp for the bound).
//
// Every thread allocates from its own pool, without locking. A block may be freed on any
// thread: freed on another thread than its pool's, it is handed back to its pool through a
// lock-free list that the pool takes over when it next needs a chunk. A thread that ends leaves its
// pool to the next thread that needs one; memory is never given back to the system, and every
// region stays reachable from a process-wide registry (no leak report at exit).
//
// Under AddressSanitizer every block is a plain operator new / delete, so that the sanitizer
// still sees each particle's lifetime (use after free, leaks, overflows).
#pragma once

#include <cstddef>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define ORVALIS_PARTICLE_POOL_PLAIN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVALIS_PARTICLE_POOL_PLAIN 1
#endif
#endif

namespace particle_pool {

// Largest block served from the pool; larger requests go to operator new.
inline constexpr std::size_t kPoolMaxBlock = 256;

// A block of at least `bytes` bytes, aligned to 16 when `bytes` is a multiple of 16 (or above
// kPoolMaxBlock), to 8 otherwise. Throws std::bad_alloc when out of memory.
void* Allocate(std::size_t bytes);
// Frees a block of Allocate; `bytes` is the size it was allocated with. Null is ignored.
void Free(void* block, std::size_t bytes) noexcept;
// The same for blocks that start a cache line (64 bytes), for records whose fields written at
// every step fill their first line.
void* AllocateLine(std::size_t bytes);
void FreeLine(void* block, std::size_t bytes) noexcept;
// The same for the nodes of particle lists, kept apart from every other block so that a walk
// along a list finds the next node close by.
void* AllocateNode(std::size_t bytes);
void FreeNode(void* block, std::size_t bytes) noexcept;

// Counters of the pools of every thread together (all zero when the pool is plain new/delete).
struct Usage {
  std::size_t regions = 0;  // regions of memory taken from the system
  std::size_t bytes = 0;    // their bytes
};
Usage TotalUsage();
// Whether blocks come from the pool (false under AddressSanitizer).
bool Pooled();

}  // namespace particle_pool

namespace particle_pool {

// Where an allocator's blocks come from.
enum class Kind { kBlock, kListNode };

// A stateless allocator over the pool. Any two of a kind compare equal, so lists may splice and
// containers may swap freely across threads.
template <class T, Kind K>
class Allocator {
 public:
  using value_type = T;
  template <class U>
  struct rebind {
    using other = Allocator<U, K>;
  };

  Allocator() noexcept = default;
  template <class U>
  Allocator(const Allocator<U, K>&) noexcept {}  // NOLINT: rebinding

  T* allocate(std::size_t n) {
    static_assert(alignof(T) <= 16, "the pool aligns blocks of multiples of 16 bytes to 16");
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    void* block = K == Kind::kListNode ? AllocateNode(n * sizeof(T)) : Allocate(n * sizeof(T));
    return static_cast<T*>(block);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (K == Kind::kListNode)
      FreeNode(p, n * sizeof(T));
    else
      Free(p, n * sizeof(T));
  }

  template <class U>
  friend bool operator==(const Allocator&, const Allocator<U, K>&) noexcept {
    return true;
  }
};

}  // namespace particle_pool

// For the particles' vectors (routine and process lists).
template <class T>
using ParticlePoolAllocator = particle_pool::Allocator<T, particle_pool::Kind::kBlock>;
// For the particles' std::list containers.
template <class T>
using ParticleListAllocator = particle_pool::Allocator<T, particle_pool::Kind::kListNode>;

// Class-specific allocation through the pool; a class hierarchy whose root lists this macro in
// its public part has all its objects, of every derived class, allocated there (deletion through
// the root's virtual destructor passes the object's own size). Over-aligned classes keep the
// ordinary aligned operator new.
#define ORVALIS_PARTICLE_POOL_NEW                                                                \
  static void* operator new(std::size_t bytes) { return particle_pool::Allocate(bytes); }       \
  static void operator delete(void* block, std::size_t bytes) noexcept {                         \
    particle_pool::Free(block, bytes);                                                           \
  }                                                                                              \
  static void* operator new(std::size_t bytes, std::align_val_t al) {                            \
    return ::operator new(bytes, al);                                                            \
  }                                                                                              \
  static void operator delete(void* block, std::size_t bytes, std::align_val_t al) noexcept {    \
    ::operator delete(block, bytes, al);                                                         \
  }
