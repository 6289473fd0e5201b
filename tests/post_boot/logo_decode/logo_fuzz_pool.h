// Pool for the decoder fuzz targets: malloc with a 64 MiB cap per block,
// so that a header naming a huge image meets EFI_OUT_OF_RESOURCES as on a
// board with little memory, instead of the fuzzer's allocation limit.
#pragma once

#include <cstdlib>

#include "driver_runtime.h"

namespace logo_fuzz_pool {

constexpr UINTN kMaxBlock = 64u << 20;

inline EFI_STATUS EFIAPI Allocate(EFI_MEMORY_TYPE, UINTN size, VOID **buffer) {
  if (buffer == nullptr) return EFI_INVALID_PARAMETER;
  *buffer = size <= kMaxBlock ? malloc(size ? size : 1) : nullptr;
  return *buffer ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

inline EFI_STATUS EFIAPI Free(VOID *buffer) {
  free(buffer);
  return EFI_SUCCESS;
}

inline void Install() {
  static EFI_BOOT_SERVICES bootServices;
  static EFI_SYSTEM_TABLE systemTable;
  if (gBS != nullptr) return;
  bootServices.AllocatePool = Allocate;
  bootServices.FreePool = Free;
  systemTable.BootServices = &bootServices;
  DriverRuntimeInit(reinterpret_cast<EFI_HANDLE>(1), &systemTable);
}

}  // namespace logo_fuzz_pool
