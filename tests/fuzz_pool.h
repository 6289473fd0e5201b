// Pool memory for the fuzz targets: AllocatePool and FreePool over malloc,
// installed once through DriverRuntimeInit, so product code can allocate.
// A block cap lets a header that names a huge image meet
// EFI_OUT_OF_RESOURCES, as on a board with little memory, instead of the
// fuzzer's allocation limit.
#pragma once

#include <cstdlib>

#include "driver_runtime.h"

namespace fuzz_pool {

inline UINTN gMaxBlock;  // 0: no cap

inline EFI_STATUS EFIAPI Allocate(EFI_MEMORY_TYPE, UINTN size, VOID **buffer) {
  if (buffer == nullptr) return EFI_INVALID_PARAMETER;
  *buffer = gMaxBlock == 0 || size <= gMaxBlock ? malloc(size ? size : 1) : nullptr;
  return *buffer ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

inline EFI_STATUS EFIAPI Free(VOID *buffer) {
  free(buffer);
  return EFI_SUCCESS;
}

// Installs the pool the first time it is called; later calls do nothing.
inline void Install(UINTN maxBlock = 0) {
  static EFI_BOOT_SERVICES bootServices;
  static EFI_SYSTEM_TABLE systemTable;
  if (gBS != nullptr) return;
  gMaxBlock = maxBlock;
  bootServices.AllocatePool = Allocate;
  bootServices.FreePool = Free;
  systemTable.BootServices = &bootServices;
  DriverRuntimeInit(reinterpret_cast<EFI_HANDLE>(1), &systemTable);
}

}  // namespace fuzz_pool
