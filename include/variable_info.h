// VARIABLE_INFO: one varstore of the engine's variable list, as the list and
// the setup-data blob store it. Its position in the list is its variable
// index everywhere in the program.
#pragma once

#include <cstddef>

#include "uefi/uefi_base.h"

constexpr UINTN VARIABLE_NAME_CHARS = 40;  // 39 characters and the zero

// Variable flags.
constexpr UINT32 VARIABLE_FLAG_READ_ONLY = 0x02;
constexpr UINT32 VARIABLE_FLAG_CACHE_ONLY = 0x04;
constexpr UINT32 VARIABLE_FLAG_EFI_VARSTORE = 0x1000;
constexpr UINT32 VARIABLE_FLAG_NAME_VALUE = 0x2000;

// More variables than this are reported as a fatal setup-data error.
constexpr UINT32 MAX_SETUP_VARIABLES = 299;

struct EFI_PACKED VARIABLE_INFO {
  EFI_GUID Guid;
  CHAR16 Name[VARIABLE_NAME_CHARS];
  UINT32 Attributes;
  UINT32 VarStoreId;
  UINT32 Flags;
  UINT16 NameStringId;
  UINT16 Reserved110;
  UINT64 HiiHandle;
  UINT16 Size;
  UINT8 Reserved122[6];
};
static_assert(sizeof(VARIABLE_INFO) == 128, "VARIABLE_INFO layout");
static_assert(offsetof(VARIABLE_INFO, Name) == 16 && offsetof(VARIABLE_INFO, Attributes) == 96, "VARIABLE_INFO layout");
static_assert(offsetof(VARIABLE_INFO, VarStoreId) == 100 && offsetof(VARIABLE_INFO, Flags) == 104, "VARIABLE_INFO layout");
static_assert(offsetof(VARIABLE_INFO, NameStringId) == 108 && offsetof(VARIABLE_INFO, HiiHandle) == 112,
              "VARIABLE_INFO layout");
static_assert(offsetof(VARIABLE_INFO, Size) == 120, "VARIABLE_INFO layout");

// The name field; records lie at least 4-byte aligned, so the characters
// are aligned even though the record is packed.
inline CHAR16 *VariableName(VARIABLE_INFO *variable) {
  return reinterpret_cast<CHAR16 *>(reinterpret_cast<UINT8 *>(variable) + offsetof(VARIABLE_INFO, Name));
}
inline const CHAR16 *VariableName(const VARIABLE_INFO *variable) {
  return reinterpret_cast<const CHAR16 *>(reinterpret_cast<const UINT8 *>(variable) + offsetof(VARIABLE_INFO, Name));
}

// SETUP_VARIABLE_LIST: a count, then Count UINT32 offsets of VARIABLE_INFO
// records counted from the list's first byte.
struct EFI_PACKED SETUP_VARIABLE_LIST {
  UINT32 Count;
  // Followed by Count UINT32 offsets.
};
static_assert(sizeof(SETUP_VARIABLE_LIST) == 4, "SETUP_VARIABLE_LIST layout");
