// Pool buffers and byte comparison for the engine.
#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"

// AllocBootPool: a boot-services-data pool buffer of `size` bytes, left as
// the pool gives it. Null when the pool fails or before the tables are known.
VOID *AllocBootPool(UINTN size) {
  if (gBS == nullptr) return nullptr;
  VOID *memory = nullptr;
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, size, &memory))) return nullptr;
  return memory;
}

// AllocZeroedPool: as AllocBootPool, filled with zeros.
VOID *AllocZeroedPool(UINTN size) {
  VOID *memory = AllocBootPool(size);
  if (memory != nullptr) memset(memory, 0, size);
  return memory;
}

// FreePoolAndClear: frees *address and nulls it. Returns FreePool's status,
// EFI_SUCCESS when there was nothing to free.
EFI_STATUS FreePoolAndClear(VOID **address) {
  if (address == nullptr || *address == nullptr) return EFI_SUCCESS;
  EFI_STATUS status = gBS->FreePool(*address);
  *address = nullptr;
  return status;
}

// ZeroFreeString: wipes a password string before it goes back to the pool.
// The wipe goes through a volatile pointer so that it is never dropped as a
// store to memory about to be freed.
VOID ZeroFreeString(CHAR16 **address) {
  if (address == nullptr || *address == nullptr) return;
  volatile CHAR16 *text = *address;
  while (*text != 0) *text++ = 0;
  FreePoolAndClear(address);
}

VOID ZeroFreeBuffer(VOID **address, UINTN size) {
  if (address == nullptr || *address == nullptr) return;
  volatile UINT8 *bytes = static_cast<volatile UINT8 *>(*address);
  for (UINTN i = 0; i < size; i++) bytes[i] = 0;
  FreePoolAndClear(address);
}

// ReallocBuffer: moves `old` into a zeroed buffer of `newSize` bytes. The old
// buffer is freed only once the new one exists.
VOID *ReallocBuffer(VOID *old, UINTN oldSize, UINTN newSize) {
  VOID *fresh = AllocZeroedPool(newSize);
  if (fresh == nullptr) return nullptr;
  if (old != nullptr) {
    memcpy(fresh, old, oldSize < newSize ? oldSize : newSize);
    FreePoolAndClear(&old);
  }
  return fresh;
}

// CompareBytes: byte-wise until both pointers sit on an 8-byte boundary (when
// they can), then a word at a time; a differing word is resolved byte-wise so
// the result is the difference of the first unequal bytes as signed values.
INTN CompareBytes(const VOID *a, const VOID *b, UINTN length) {
  const UINT8 *left = static_cast<const UINT8 *>(a);
  const UINT8 *right = static_cast<const UINT8 *>(b);
  UINTN index = 0;
  if (((reinterpret_cast<UINTN>(left) ^ reinterpret_cast<UINTN>(right)) & 7) == 0) {
    while (index < length && (reinterpret_cast<UINTN>(left + index) & 7) != 0) {
      if (left[index] != right[index]) break;
      ++index;
    }
    while (length - index >= 8) {
      UINT64 leftWord;
      UINT64 rightWord;
      memcpy(&leftWord, left + index, 8);
      memcpy(&rightWord, right + index, 8);
      if (leftWord != rightWord) break;
      index += 8;
    }
  }
  for (; index < length; ++index) {
    if (left[index] != right[index]) {
      return static_cast<INTN>(static_cast<INT8>(left[index])) - static_cast<INTN>(static_cast<INT8>(right[index]));
    }
  }
  return 0;
}
