// calloc, malloc and free for the C libraries built for the firmware:
// zeroed pool memory, as operator new gives it; and abort, for a library
// that has nowhere left to go.
#include <stdlib.h>

#include "driver_runtime.h"

extern "C" void *calloc(size_t count, size_t size) {
  // A product that does not fit in size_t is refused, never wrapped.
  if (count == 0 || size == 0 || count > static_cast<size_t>(-1) / size) return nullptr;
  return RuntimeAllocZeroed(count * size);
}

extern "C" void *malloc(size_t size) { return size == 0 ? nullptr : RuntimeAllocZeroed(size); }

extern "C" void free(void *memory) { RuntimeFree(memory); }

extern "C" void abort() {
  for (;;) __asm__ volatile("cli; hlt");
}
