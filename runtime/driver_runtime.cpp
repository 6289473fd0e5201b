/*
 * Keeps the image handle and the UEFI tables in globals and allocates zeroed pool memory through
 * them; before DriverRuntimeInit has run, allocation returns null and freeing does nothing.
 */
#include "driver_runtime.h"

#include <cstring>

EFI_HANDLE gImageHandle = nullptr;
EFI_SYSTEM_TABLE *gST = nullptr;
EFI_BOOT_SERVICES *gBS = nullptr;
EFI_RUNTIME_SERVICES *gRT = nullptr;

void DriverRuntimeInit(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE *systemTable) {
  gImageHandle = imageHandle;
  gST = systemTable;
  // A null system table leaves both service pointers null.
  gBS = systemTable ? systemTable->BootServices : nullptr;
  gRT = systemTable ? systemTable->RuntimeServices : nullptr;
}

void *RuntimeAllocZeroed(size_t size) {
  if (gBS == nullptr) return nullptr;
  VOID *memory = nullptr;
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, size, &memory)) || memory == nullptr) return nullptr;
  memset(memory, 0, size);
  return memory;
}

void RuntimeFree(void *memory) {
  if (memory != nullptr && gBS != nullptr) gBS->FreePool(memory);
}
