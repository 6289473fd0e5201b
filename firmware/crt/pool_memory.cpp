// calloc and free for the C libraries built for the firmware: zeroed pool
// memory, as operator new gives it.
#include <stdlib.h>

#include "driver_runtime.h"

extern "C" void *calloc(size_t count, size_t size) {
  // A product that does not fit in size_t is refused, never wrapped.
  if (count == 0 || size == 0 || count > static_cast<size_t>(-1) / size) return nullptr;
  return RuntimeAllocZeroed(count * size);
}

extern "C" void free(void *memory) { RuntimeFree(memory); }
