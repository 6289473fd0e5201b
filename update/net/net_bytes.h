// Network-order reads and writes of the network client's wire formats.
#pragma once

#include "uefi/uefi_base.h"

inline UINT16 NetRead16(const UINT8 *at) { return static_cast<UINT16>((at[0] << 8) | at[1]); }
inline UINT32 NetRead32(const UINT8 *at) {
  return (static_cast<UINT32>(at[0]) << 24) | (static_cast<UINT32>(at[1]) << 16) |
         (static_cast<UINT32>(at[2]) << 8) | at[3];
}
inline VOID NetWrite16(UINT8 *at, UINT16 value) {
  at[0] = static_cast<UINT8>(value >> 8);
  at[1] = static_cast<UINT8>(value);
}
inline VOID NetWrite32(UINT8 *at, UINT32 value) {
  at[0] = static_cast<UINT8>(value >> 24);
  at[1] = static_cast<UINT8>(value >> 16);
  at[2] = static_cast<UINT8>(value >> 8);
  at[3] = static_cast<UINT8>(value);
}

// Zeroes memory that held a secret; the volatile stores are not dropped as
// dead writes by the compiler.
inline VOID NetSecureZero(VOID *memory, UINTN size) {
  volatile UINT8 *at = static_cast<volatile UINT8 *>(memory);
  while (size-- != 0) *at++ = 0;
}
