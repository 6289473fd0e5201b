// Reading variables out of an NVRAM store image (NVAR records, see
// nvar_record.h). Every record is checked against the store's bounds before
// any of its fields is used, so a damaged image is skipped record by record
// and never read past.
#pragma once

#include "nvar_record.h"
#include "uefi/uefi.h"

struct NVRAM_STORE_INFO {
  UINT8 *Base;
  UINT64 Size;
  // GUID index 0 starts here (Base + Size - 16).
  UINT8 *GuidTableEnd;
  UINT8 *End;
  UINT8 *FirstRecord;
  UINT16 Reserved0;
  UINT16 Reserved1;
  UINT64 Reserved2;
  UINT32 Flags;
  UINT32 StartOffset;
  UINT64 Value;
};

// Sets up `info` (its Base and Size set by the caller) for a walk from
// `start`; a store whose first record is not valid and that has no valid
// record after it counts as empty.
VOID InitNvarStore(NVRAM_STORE_INFO *info, UINT32 start, UINT32 flags, UINT64 value);
BOOLEAN IsValidNvarRecord(const UINT8 *record, const NVRAM_STORE_INFO *info);
// Head records (valid, not data-only) in store order; null when none.
UINT8 *FirstNvarRecord(const NVRAM_STORE_INFO *info);
UINT8 *NextNvarRecord(const UINT8 *record, const NVRAM_STORE_INFO *info);
// TRUE when the record's GUID and name equal `guid` and `name` (UCS-2, with
// its zero); *nameLength gets the record's name bytes with the zero.
BOOLEAN MatchNvarRecord(const UINT8 *record, const CHAR16 *name, const EFI_GUID *guid, UINTN *nameLength,
                        const NVRAM_STORE_INFO *info);
UINT8 *FindNvarRecord(const CHAR16 *name, const EFI_GUID *guid, UINTN *nameLength, const NVRAM_STORE_INFO *info);
// The value of a head record: the data of the last valid copy of its chain
// (null when the copy has no room for data).
UINT8 *GetNvarData(const UINT8 *record, UINTN nameLength, UINTN *dataSize, const NVRAM_STORE_INFO *info);
// GetVariable over the store: EFI_INVALID_PARAMETER, EFI_NOT_FOUND,
// EFI_BUFFER_TOO_SMALL (with *size) or EFI_SUCCESS with the data copied.
EFI_STATUS ReadNvarVariable(const CHAR16 *name, const EFI_GUID *guid, UINT32 *attributes, UINTN *size, VOID *buffer,
                            const NVRAM_STORE_INFO *info);
