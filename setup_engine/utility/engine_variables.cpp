// Reading UEFI variables into pool buffers.
#include "driver_runtime.h"
#include "engine_utility.h"

// ReadVariableAllocated: a size probe, then a read into a zeroed buffer two
// bytes longer than the data, so that ASCII and UCS-2 values read as strings
// are terminated even when stored without their zero. name, guid: the
// variable; attributes: in/out or null; size: receives the data size.
// Returns the buffer, or null (with *size 0) when the variable cannot be read.
VOID *ReadVariableAllocated(const CHAR16 *name, const EFI_GUID *guid, UINT32 *attributes, UINTN *size) {
  if (size == nullptr) return nullptr;
  *size = 0;
  if (gRT == nullptr) return nullptr;
  UINTN needed = 0;
  if (gRT->GetVariable(name, guid, attributes, &needed, nullptr) != EFI_BUFFER_TOO_SMALL) return nullptr;
  VOID *buffer = AllocZeroedPool(needed + 2);
  if (buffer == nullptr) return nullptr;
  UINTN read = needed;
  if (EFI_ERROR(gRT->GetVariable(name, guid, attributes, &read, buffer))) {
    FreePoolAndClear(&buffer);
    return nullptr;
  }
  *size = read;
  return buffer;
}

// GetVariableGrowBuffer: reads into the caller's buffer and, when it is too
// small, swaps it for one of the size the variable reports and reads again.
// size, buffer: in/out; a null buffer is read with size 0. Returns the read's
// status or EFI_OUT_OF_RESOURCES.
EFI_STATUS GetVariableGrowBuffer(const CHAR16 *name, const EFI_GUID *guid, UINT32 *attributes, UINTN *size,
                                 VOID **buffer) {
  if (size == nullptr || buffer == nullptr || gRT == nullptr) return EFI_INVALID_PARAMETER;
  if (*buffer == nullptr) *size = 0;
  EFI_STATUS status = gRT->GetVariable(name, guid, attributes, size, *buffer);
  if (status != EFI_BUFFER_TOO_SMALL) return status;
  FreePoolAndClear(buffer);
  *buffer = AllocZeroedPool(*size);
  if (*buffer == nullptr) {
    *size = 0;
    return EFI_OUT_OF_RESOURCES;
  }
  return gRT->GetVariable(name, guid, attributes, size, *buffer);
}
