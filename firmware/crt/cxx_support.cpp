// What the C++ compiler expects of the runtime in a freestanding driver:
// global allocation from the boot-services pool (zeroed, null on failure, as
// PoolAllocated gives it), pure-virtual and floating-point markers.
#include <new>

#include "driver_runtime.h"

void *operator new(size_t size) { return RuntimeAllocZeroed(size); }
void *operator new[](size_t size) { return RuntimeAllocZeroed(size); }
void *operator new(size_t size, const std::nothrow_t &) noexcept { return RuntimeAllocZeroed(size); }
void *operator new[](size_t size, const std::nothrow_t &) noexcept { return RuntimeAllocZeroed(size); }
void operator delete(void *memory) noexcept { RuntimeFree(memory); }
void operator delete[](void *memory) noexcept { RuntimeFree(memory); }
void operator delete(void *memory, size_t) noexcept { RuntimeFree(memory); }
void operator delete[](void *memory, size_t) noexcept { RuntimeFree(memory); }

extern "C" {
// A call through an unset virtual slot: nothing sane can follow, so stop the
// processor here instead of running on into arbitrary memory.
void _purecall() {
  for (;;) __asm__ volatile("hlt");
}
// Marks to the linker that floating point is used (the MSVC convention).
int _fltused = 0;
}
