// The setup-data blob: the engine's build-time tables (pages, controls,
// variables, compiled form-set records, special variables, form-set GUIDs),
// stored as a freeform sub-type GUID section of the driver's own
// firmware-volume file. The section's data start with
// SETUP_DATA_SECTION_GUID; the blob follows those 16 bytes.
//
// All values are little-endian. Header offsets count from the blob's first
// byte. Page-list offsets count from the blob's first byte (PAGE_INFO);
// a page's control offsets count from the control area (CONTROL_INFO with
// its defaults, 8-aligned); variable-list offsets count from the variable
// list's first byte (VARIABLE_INFO); special-list offsets likewise from the
// special list (records in VARIABLE_INFO layout); GUID-list offsets count
// from the GUID list's first byte and the SETUP_GUID_ENTRY records follow
// one another, 20 bytes apart, from the entry that offset 0 designates.
#pragma once

#include <cstddef>

#include "uefi/uefi_base.h"

inline constexpr EFI_GUID SETUP_DATA_SECTION_GUID =
    EFI_GUID_INIT(0xFE612B72, 0x203C, 0x47B1, 0x85, 0x60, 0xA6, 0x6D, 0x94, 0x6E, 0xB3, 0x71);

struct EFI_PACKED SETUP_DATA_BLOB_HEADER {
  UINT8 Reserved0[20];
  // GUID of the engine's own root form set.
  EFI_GUID OwnFormSetGuid;
  UINT32 Reserved36;
  UINT32 InfoOffset;
  UINT32 PageListOffset;
  UINT32 ControlAreaOffset;
  UINT32 VariableListOffset;
  // 8-byte SETUP_FORMSET_RECORDs; they end where the special list starts.
  UINT32 FormSetRecordsOffset;
  UINT32 SpecialVariableListOffset;
  UINT32 GuidListOffset;
};
static_assert(sizeof(SETUP_DATA_BLOB_HEADER) == 68, "SETUP_DATA_BLOB_HEADER layout");
static_assert(offsetof(SETUP_DATA_BLOB_HEADER, OwnFormSetGuid) == 20, "SETUP_DATA_BLOB_HEADER layout");
static_assert(offsetof(SETUP_DATA_BLOB_HEADER, InfoOffset) == 40, "SETUP_DATA_BLOB_HEADER layout");
static_assert(offsetof(SETUP_DATA_BLOB_HEADER, GuidListOffset) == 64, "SETUP_DATA_BLOB_HEADER layout");

// The info record; only the two string ids are read (start-up sets them to
// 3 and 4, string ids of the program's own package list).
struct EFI_PACKED SETUP_DATA_INFO {
  UINT8 Reserved0[8];
  UINT16 DefaultTitleId;
  UINT16 DefaultVersionId;
};
static_assert(sizeof(SETUP_DATA_INFO) == 12, "SETUP_DATA_INFO layout");

// Compiled form-set record k - 1 belongs to GUID entry k (k from 1): the
// length of that form set's forms package when the blob was built.
struct EFI_PACKED SETUP_FORMSET_RECORD {
  UINT32 FormsPackageLength;
  UINT32 Reserved;
};
static_assert(sizeof(SETUP_FORMSET_RECORD) == 8, "SETUP_FORMSET_RECORD layout");

// SETUP_SPECIAL_VARIABLE_LIST: a UINT32 count, then count UINT32 offsets
// from the list's first byte, each designating a record in VARIABLE_INFO
// layout.
struct EFI_PACKED SETUP_SPECIAL_VARIABLE_LIST {
  UINT32 Count;
};
static_assert(sizeof(SETUP_SPECIAL_VARIABLE_LIST) == 4, "SETUP_SPECIAL_VARIABLE_LIST layout");
