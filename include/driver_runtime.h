// What every part of the driver shares about its environment: the tables it
// was started with, and pool-backed allocation for its objects.
#pragma once

#include <cstddef>

#include "uefi/uefi.h"

extern EFI_HANDLE gImageHandle;
extern EFI_SYSTEM_TABLE *gST;
extern EFI_BOOT_SERVICES *gBS;
extern EFI_RUNTIME_SERVICES *gRT;

// Stores the image handle and the tables; the driver entry calls it first.
void DriverRuntimeInit(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE *systemTable);

// Zero-filled boot-services pool memory; null on failure or before init.
void *RuntimeAllocZeroed(size_t size);
// Returns memory from RuntimeAllocZeroed to the pool; null is ignored.
void RuntimeFree(void *memory);

// Base of every class the driver allocates with `new`: objects come from the
// pool, zero-filled, and a failed allocation yields null instead of throwing.
struct PoolAllocated {
  static void *operator new(size_t size) noexcept { return RuntimeAllocZeroed(size); }
  static void *operator new[](size_t size) noexcept { return RuntimeAllocZeroed(size); }
  static void operator delete(void *memory) noexcept { RuntimeFree(memory); }
  static void operator delete[](void *memory) noexcept { RuntimeFree(memory); }
  static void *operator new(size_t, void *place) noexcept { return place; }
};
