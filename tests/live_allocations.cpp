// The program's operators new and delete, over malloc and free, counting
// what is live; exact where a malloc statistic would count the cached free
// blocks too.
#include "live_allocations.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Replaces the program's global operators new and delete so that a block is added to two running
// totals when handed out and taken off again when given back. Plain, nothrow and aligned forms
// differ in how they allocate, but every delete ends in the one Release, since blocks from malloc
// and aligned_alloc both go back through free. The totals are two separate atomics, so a reader
// can catch one updated before the other.
std::atomic<size_t> gLive{0};
std::atomic<size_t> gLiveBytes{0};

void Count(void *block) {
  gLive++;
  // The usable size is added, not the requested one, because Release has only the pointer and must
  // subtract the same figure.
  gLiveBytes += malloc_usable_size(block);
}

void *Allocate(size_t size) {
  // malloc(0) may return null, which the next line would take for exhaustion.
  void *block = malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  Count(block);
  return block;
}

void *AllocateAligned(size_t size, std::align_val_t alignment) {
  size_t align = static_cast<size_t>(alignment);
  // aligned_alloc wants a multiple of the alignment: 100 bytes at 64 give 163 / 64 * 64 = 128. A
  // size of 0 stays 0 and is raised to one whole alignment below.
  size_t rounded = (size + align - 1) / align * align;
  void *block = aligned_alloc(align, rounded == 0 ? align : rounded);
  if (block == nullptr) throw std::bad_alloc();
  Count(block);
  return block;
}

void Release(void *block) {
  if (block == nullptr) return;
  gLive--;
  // The size has to be read before free, after which the pointer may not be used.
  gLiveBytes -= malloc_usable_size(block);
  free(block);
}

}  // namespace

size_t LiveHeapAllocations() { return gLive.load(); }
size_t LiveHeapBytes() { return gLiveBytes.load(); }

void *operator new(size_t size) { return Allocate(size); }
void *operator new[](size_t size) { return Allocate(size); }
void *operator new(size_t size, const std::nothrow_t &) noexcept {
  void *block = malloc(size == 0 ? 1 : size);
  if (block != nullptr) Count(block);
  return block;
}
void *operator new[](size_t size, const std::nothrow_t &tag) noexcept { return operator new(size, tag); }
void *operator new(size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment); }
void *operator new[](size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment); }
void operator delete(void *block) noexcept { Release(block); }
void operator delete[](void *block) noexcept { Release(block); }
void operator delete(void *block, size_t) noexcept { Release(block); }
void operator delete[](void *block, size_t) noexcept { Release(block); }
void operator delete(void *block, const std::nothrow_t &) noexcept { Release(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { Release(block); }
void operator delete(void *block, std::align_val_t) noexcept { Release(block); }
void operator delete[](void *block, std::align_val_t) noexcept { Release(block); }
void operator delete(void *block, size_t, std::align_val_t) noexcept { Release(block); }
void operator delete[](void *block, size_t, std::align_val_t) noexcept { Release(block); }
