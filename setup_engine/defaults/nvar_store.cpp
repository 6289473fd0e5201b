// The NVAR store reader.
#include "nvar_store.h"

#include <cstring>

namespace {

// Finds a variable by name and GUID in a memory image of NVAR records and copies out its current
// value. InitNvarStore must run first, because the walk relies on the End and FirstRecord it sets.
// ReadNvarVariable then walks the head records until one matches, follows that record's chain of
// later copies to the last usable one, and copies its data. Record sizes drive the walk forward,
// and IsValidNvarRecord bounds those sizes before names, GUIDs or data are read.
constexpr UINTN kHeaderSize = sizeof(NVAR_RECORD);
constexpr UINTN kInlineGuidEnd = kHeaderSize + sizeof(EFI_GUID);
constexpr UINTN kIndexGuidEnd = kHeaderSize + 1;

UINT16 RecordSize(const UINT8 *record) {
  UINT16 size = 0;
  // Records can start at any byte offset, so the size is copied out rather than read through a
  // possibly misaligned pointer.
  memcpy(&size, record + 4, sizeof(size));
  return size;
}

// The offset is 24 bits, low byte first, and counts from this record's own start: bytes 34 12 00
// (hex) give 0x1234.
UINT32 NextOffset(const UINT8 *record) { return record[6] | (record[7] << 8) | (static_cast<UINT32>(record[8]) << 16); }

UINT8 Flags(const UINT8 *record) { return record[9]; }

// Bytes left from `at` to the store end (0 when outside the store).
UINT64 Room(const UINT8 *at, const NVRAM_STORE_INFO *info) {
  if (at < info->Base || at >= info->End) return 0;
  return static_cast<UINT64>(info->End - at);
}

// Extended-header bytes at the record's end (0 without one); the record is
// valid, so its last two bytes exist.
UINT16 ExtendedSize(const UINT8 *record) {
  if ((Flags(record) & NVAR_FLAG_EXT_HEADER) == 0) return 0;
  UINT16 size = 0;
  memcpy(&size, record + RecordSize(record) - 2, sizeof(size));
  return size;
}

BOOLEAN IsHead(const UINT8 *record) {
  return (Flags(record) & NVAR_FLAG_VALID) != 0 && (Flags(record) & NVAR_FLAG_DATA_ONLY) == 0;
}

// The 16 GUID bytes a record names, or null when its index points outside
// the store.
const UINT8 *RecordGuid(const UINT8 *record, const NVRAM_STORE_INFO *info) {
  if ((Flags(record) & NVAR_FLAG_GUID_INLINE) != 0) return record + kHeaderSize;
  // The GUID table grows down from the store end: index 0 is the last 16 bytes, index 1 starts 32
  // bytes before the end.
  UINT64 back = 16ULL * (record[kHeaderSize] + 1);
  if (back > info->Size) return nullptr;
  return info->End - back;
}

}  // namespace

BOOLEAN IsValidNvarRecord(const UINT8 *record, const NVRAM_STORE_INFO *info) {
  if (record == nullptr || info == nullptr) return FALSE;
  UINT64 room = Room(record, info);
  // The room test must come first, since the signature and flags reads need a whole header inside
  // the store.
  if (room < kHeaderSize || memcmp(record, "NVAR", 4) != 0 || Flags(record) == NVAR_FLAGS_ERASED) return FALSE;
  UINT16 size = RecordSize(record);
  // At least one byte must follow the header; the GUID index read and the two-byte read at the
  // record's end depend on it.
  if (size == 0xFFFF || size <= kHeaderSize || size > room) return FALSE;
  UINT32 next = NextOffset(record);
  // A link must land beyond this record and inside the store, which rules out loops. With size 40
  // and 100 bytes of room, 40 to 99 is accepted.
  if (next != NVAR_NO_NEXT && (next < size || next >= room)) return FALSE;
  if ((Flags(record) & NVAR_FLAG_EXT_HEADER) != 0) {
    UINT16 extended = ExtendedSize(record);
    // The extended header must fit behind the fixed fields.
    if (extended < 2 || extended > size - kHeaderSize) return FALSE;
    const UINT8 *header = record + size - extended;
    if ((Flags(record) & NVAR_FLAG_VALID) != 0 && (header[0] & NVAR_EXT_CHECKSUM) != 0) {
      // The byte sum covers the flags, both size bytes and everything after the header, and must
      // come to 0 modulo 256. The signature and next offset are left out.
      UINT8 sum = static_cast<UINT8>(Flags(record) + record[4] + record[5]);
      for (UINTN i = kHeaderSize; i < size; i++) sum = static_cast<UINT8>(sum + record[i]);
      if (sum != 0) return FALSE;
    }
  }
  return TRUE;
}

VOID InitNvarStore(NVRAM_STORE_INFO *info, UINT32 start, UINT32 flags, UINT64 value) {
  if (info == nullptr) return;
  // With no image, Base and End coincide, so Room gives 0 and nothing is read.
  if (info->Base == nullptr) info->Size = 0;
  info->End = info->Base + info->Size;
  info->GuidTableEnd = info->Size >= 16 ? info->End - 16 : info->Base;
  info->FirstRecord = start <= info->Size ? info->Base + start : info->End;
  info->Reserved0 = 0;
  info->Reserved1 = 0;
  info->Reserved2 = 0;
  info->Flags = flags;
  info->StartOffset = start;
  info->Value = value;
  // This search reads FirstRecord and End, so it has to follow their assignment.
  UINT8 *first = FirstNvarRecord(info);
  if (first != nullptr && first != info->FirstRecord) {
    info->FirstRecord = first;
  } else if (first == nullptr && !IsValidNvarRecord(info->FirstRecord, info)) {
    // Pulling End back to the start makes later walks find nothing. A valid first record that is
    // not a head leaves End alone.
    info->End = info->FirstRecord;
  }
}

namespace {

// From `at`, the first valid record, stepping over damaged ones by their
// size; null when a size cannot be followed (0xFFFF, 10 or less, or past
// the store end).
const UINT8 *SkipDamaged(const UINT8 *at, const NVRAM_STORE_INFO *info) {
  while (!IsValidNvarRecord(at, info)) {
    UINT64 room = Room(at, info);
    if (room < kHeaderSize) return nullptr;
    UINT16 size = RecordSize(at);
    if (size == 0xFFFF || size <= kHeaderSize || size > room) return nullptr;
    // The size is above 10 here, so the loop advances each time and must end.
    at += size;
  }
  return at;
}

}  // namespace

// A damaged first record is stepped over like any other, so one bad record
// does not hide the rest of the image.
UINT8 *FirstNvarRecord(const NVRAM_STORE_INFO *info) {
  if (info == nullptr) return nullptr;
  const UINT8 *first = SkipDamaged(info->FirstRecord, info);
  if (first == nullptr) return nullptr;
  if (IsHead(first)) return const_cast<UINT8 *>(first);
  return NextNvarRecord(first, info);
}

UINT8 *NextNvarRecord(const UINT8 *record, const NVRAM_STORE_INFO *info) {
  if (record == nullptr || info == nullptr) return nullptr;
  const UINT8 *at = record;
  // SkipDamaged returns only valid records or null, so this test can fail only for the record the
  // caller passed in.
  while (IsValidNvarRecord(at, info)) {
    at = SkipDamaged(at + RecordSize(at), info);
    if (at == nullptr) return nullptr;
    if (IsHead(at)) return const_cast<UINT8 *>(at);
  }
  return nullptr;
}

BOOLEAN MatchNvarRecord(const UINT8 *record, const CHAR16 *name, const EFI_GUID *guid, UINTN *nameLength,
                        const NVRAM_STORE_INFO *info) {
  if (!IsValidNvarRecord(record, info) || name == nullptr || guid == nullptr || !IsHead(record)) return FALSE;
  UINTN nameStart = (Flags(record) & NVAR_FLAG_GUID_INLINE) != 0 ? kInlineGuidEnd : kIndexGuidEnd;
  // The name must end before the extended header, so those bytes are never taken for characters.
  UINTN end = RecordSize(record) - ExtendedSize(record);
  // The GUID (or its index) must lie inside the record.
  if (nameStart > end) return FALSE;
  const UINT8 *recordGuid = RecordGuid(record, info);
  if (recordGuid == nullptr || memcmp(recordGuid, guid, sizeof(EFI_GUID)) != 0) return FALSE;
  BOOLEAN ascii = (Flags(record) & NVAR_FLAG_ASCII_NAME) != 0;
  UINTN unit = ascii ? 1 : 2;
  for (UINTN i = 0;; i++) {
    UINTN at = nameStart + i * unit;
    if (at + unit > end) return FALSE;
    CHAR16 c = ascii ? record[at] : static_cast<CHAR16>(record[at] | (record[at + 1] << 8));
    // Stopping at the first difference also keeps the loop from reading past the zero of `name`.
    if (c != name[i]) return FALSE;
    if (c == 0) {
      // Counted in bytes, not characters: "Setup" gives 6 in ASCII and 12 in UCS-2.
      if (nameLength != nullptr) *nameLength = (i + 1) * unit;
      return TRUE;
    }
  }
}

UINT8 *FindNvarRecord(const CHAR16 *name, const EFI_GUID *guid, UINTN *nameLength, const NVRAM_STORE_INFO *info) {
  for (UINT8 *record = FirstNvarRecord(info); record != nullptr; record = NextNvarRecord(record, info)) {
    if (MatchNvarRecord(record, name, guid, nameLength, info)) return record;
  }
  return nullptr;
}

UINT8 *GetNvarData(const UINT8 *record, UINTN nameLength, UINTN *dataSize, const NVRAM_STORE_INFO *info) {
  if (dataSize != nullptr) *dataSize = 0;
  if (!IsValidNvarRecord(record, info)) return nullptr;
  const UINT8 *last = record;
  // Each link moves forward by at least the record's size, so the chain
  // ends within the store.
  while (NextOffset(last) != NVAR_NO_NEXT) {
    const UINT8 *next = last + NextOffset(last);
    // A broken link ends the chain, and the last good copy supplies the value.
    if (!IsValidNvarRecord(next, info)) break;
    last = next;
  }
  UINTN start = kHeaderSize;
  if ((Flags(last) & NVAR_FLAG_DATA_ONLY) == 0) {
    // `nameLength` comes from matching the head record but is applied to the last copy, so both
    // name fields must take the same number of bytes.
    start = ((Flags(last) & NVAR_FLAG_GUID_INLINE) != 0 ? kInlineGuidEnd : kIndexGuidEnd) + nameLength;
  }
  UINTN used = start + ExtendedSize(last);
  // Guards the subtraction below against wrapping. With an indexed GUID, a 6-byte name and 3
  // extended bytes, used is 11 + 6 + 3 = 20, so a 40-byte record holds 20 data bytes. Equality
  // means an empty value, not a failure.
  if (used > RecordSize(last)) return nullptr;
  if (dataSize != nullptr) *dataSize = RecordSize(last) - used;
  return const_cast<UINT8 *>(last + start);
}

EFI_STATUS ReadNvarVariable(const CHAR16 *name, const EFI_GUID *guid, UINT32 *, UINTN *size, VOID *buffer,
                            const NVRAM_STORE_INFO *info) {
  // A null buffer is accepted with *size 0, which lets a caller ask for the needed size first.
  if (name == nullptr || guid == nullptr || size == nullptr || (buffer == nullptr && *size != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN nameLength = 0;
  UINT8 *record = FindNvarRecord(name, guid, &nameLength, info);
  if (record == nullptr) return EFI_NOT_FOUND;
  UINTN dataSize = 0;
  UINT8 *data = GetNvarData(record, nameLength, &dataSize, info);
  if (data == nullptr) return EFI_NOT_FOUND;
  if (*size < dataSize) {
    *size = dataSize;
    return EFI_BUFFER_TOO_SMALL;
  }
  // An empty value can arrive here with a null buffer, so the copy is skipped.
  if (dataSize != 0) memcpy(buffer, data, dataSize);
  *size = dataSize;
  return EFI_SUCCESS;
}
