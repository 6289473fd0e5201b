// Finding the setup-data blob in the driver's firmware-volume file and
// checking it against its size before any of its offsets is followed.
#include "setup_data_blob_tables.h"

#include <cstring>

#include "control_info.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_tables.h"
#include "page_info.h"
#include "setup_guid_entry.h"
#include "uefi/protocols/firmware_volume2.h"
#include "uefi/protocols/loaded_image.h"
#include "variable_info.h"

// Reads the driver's own firmware-volume file section by section until one carries the setup-data
// GUID, checks the bytes after that GUID and publishes them in gSetupBlob. CheckSetupDataBlob must
// pass before UseSetupDataBlob records base and size. ResolveSetupDataTables then turns header
// offsets into pointers without testing them again, so it relies on that check. It fills the saved
// blob pointers and the current tables with the same values, and ReleaseSetupDataBlob compares the
// two sets to decide which current tables to clear.
SETUP_DATA_BLOB_VIEW gSetupBlob;
EFI_GUID *gCoveredFormSetGuids;
UINT32 gCoveredFormSetGuidCount;
VOID *gPostProgressBarState;

namespace {

constexpr UINTN kProgressBarStateSize = 80;
// REF slots of the root form set the form loading synthesizes: the first
// at byte 27 of its package, 15 bytes each.
constexpr UINT64 kRootRefSlotBase = 27;
constexpr UINT64 kRootRefSlotSize = 15;
// Offset of the file name in a firmware-file device-path node.
constexpr UINTN kFvFileNameOffset = 4;

// Copies the bytes instead of casting the pointer, because offsets in the blob need not be
// multiples of 4.
UINT32 Read32(const UINT8 *at) {
  UINT32 value = 0;
  memcpy(&value, at, sizeof(value));
  return value;
}

// TRUE when [offset, offset + length) lies inside `size`.
bool Inside(UINT64 offset, UINT64 length, UINT64 size) { return offset <= size && length <= size - offset; }

// A count-then-offsets list at `offset`: its count, when the whole list fits.
bool ListFits(const UINT8 *blob, UINT64 size, UINT64 offset, UINT32 *count) {
  // The count may be read only once its own 4 bytes are known to fit.
  if (!Inside(offset, 4, size)) return false;
  *count = Read32(blob + offset);
  // The 4ULL keeps the product in 64 bits: a count of 0x40000000 needs 4 GiB and fails, where a
  // 32-bit product would wrap to 0 and pass.
  return Inside(offset + 4, 4ULL * *count, size);
}

// Follows the same path the offsets describe: page list, page record, control offsets, control
// record. Each step is range-checked before the next one reads from it.
bool PagesFit(const UINT8 *blob, UINT64 size, const SETUP_DATA_BLOB_HEADER &header) {
  UINT32 pages = 0;
  if (!ListFits(blob, size, header.PageListOffset, &pages)) return false;
  UINT64 controlArea = header.ControlAreaOffset;
  // The form loading copies the first compiled control for an empty page.
  if (pages != 0) {
    // This control is checked even when no page lists it, since an empty page still causes it to
    // be copied.
    if (!Inside(controlArea, sizeof(CONTROL_INFO), size)) return false;
    CONTROL_INFO first;
    memcpy(&first, blob + controlArea, sizeof(first));
    if (!Inside(controlArea, ControlRecordSize(&first), size)) return false;
  }
  for (UINT32 p = 0; p < pages; p++) {
    // Page offsets count from the start of the blob, while the control offsets inside a page count
    // from the control area.
    UINT64 page = Read32(blob + header.PageListOffset + 4 + 4ULL * p);
    if (!Inside(page, sizeof(PAGE_INFO), size)) return false;
    PAGE_INFO record;
    memcpy(&record, blob + page, sizeof(record));
    // ControlCount comes from the record itself, so the offsets behind it need their own check
    // before the loop reads them.
    if (!Inside(page + sizeof(PAGE_INFO), 4ULL * record.ControlCount, size)) return false;
    for (UINT32 c = 0; c < record.ControlCount; c++) {
      UINT64 control = controlArea + Read32(blob + page + sizeof(PAGE_INFO) + 4ULL * c);
      if (!Inside(control, sizeof(CONTROL_INFO), size)) return false;
      CONTROL_INFO info;
      memcpy(&info, blob + control, sizeof(info));
      // The record's full size is worked out from its own fields, which is why the fixed part had
      // to fit and be copied first.
      if (!Inside(control, ControlRecordSize(&info), size)) return false;
      // The blob cannot know HII handles; and a root entry's statement is
      // an offset the form loading turns into a pointer only when it names
      // a REF slot of the root form set it builds, so no other is allowed.
      if (info.HiiHandle != 0) return false;
      // Only the first page is the root. With 3 pages the allowed statements are 0, 27, 42 and 57:
      // 30 leaves a remainder of 3, and 72 would be slot 3, one past the last. Testing for less
      // than 27 first keeps the subtraction from wrapping.
      if (p == 0 && info.Statement != 0 &&
          (info.Statement < kRootRefSlotBase || (info.Statement - kRootRefSlotBase) % kRootRefSlotSize != 0 ||
           (info.Statement - kRootRefSlotBase) / kRootRefSlotSize >= pages)) {
        return false;
      }
    }
  }
  return true;
}

// Records in VARIABLE_INFO layout; their names are read as characters, so
// they must lie on 4-byte boundaries of the blob.
bool VariableRecordsFit(const UINT8 *blob, UINT64 size, UINT64 listOffset) {
  UINT32 count = 0;
  if (!ListFits(blob, size, listOffset, &count)) return false;
  for (UINT32 i = 0; i < count; i++) {
    // Record offsets here count from the list, not from the blob, but the alignment test applies
    // to the resulting position in the blob.
    UINT64 record = listOffset + Read32(blob + listOffset + 4 + 4ULL * i);
    if (!Inside(record, sizeof(VARIABLE_INFO), size) || record % 4 != 0) return false;
  }
  return true;
}

bool GuidsFit(const UINT8 *blob, UINT64 size, UINT64 listOffset) {
  UINT32 count = 0;
  if (!ListFits(blob, size, listOffset, &count)) return false;
  // An empty list may end right after its count, so there is no first offset to read.
  if (count == 0) return true;
  // Only the first offset is followed. The entries are taken to lie back to back from there, so
  // one range check covers all of them.
  UINT64 first = listOffset + Read32(blob + listOffset + 4);
  return Inside(first, sizeof(SETUP_GUID_ENTRY) * static_cast<UINT64>(count), size);
}

// The file-name GUID of a firmware-file device-path node.
EFI_STATUS FileNameOfImage(const EFI_DEVICE_PATH_PROTOCOL *path, EFI_GUID *name) {
  if (path == nullptr) return EFI_NOT_FOUND;
  // The node length is stored low byte first in two bytes: 0x14 0x00 gives 20, the shortest
  // accepted, which is the 4-byte node header plus a 16-byte GUID. Only the first node of the path
  // is looked at.
  UINT16 length = static_cast<UINT16>(path->Length[0] | (path->Length[1] << 8));
  if (path->Type != MEDIA_DEVICE_PATH || path->SubType != MEDIA_PIWG_FW_FILE_DP ||
      length < kFvFileNameOffset + sizeof(EFI_GUID)) {
    return EFI_NOT_FOUND;
  }
  memcpy(name, reinterpret_cast<const UINT8 *>(path) + kFvFileNameOffset, sizeof(*name));
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS CheckSetupDataBlob(const UINT8 *blob, UINT64 size) {
  if (blob == nullptr || size < sizeof(SETUP_DATA_BLOB_HEADER)) return EFI_VOLUME_CORRUPTED;
  SETUP_DATA_BLOB_HEADER header;
  memcpy(&header, blob, sizeof(header));
  // The two plain comparisons protect subtractions in ResolveSetupDataTables: the control area
  // size and the form-set record count would wrap if either order were reversed. The form-set
  // records need no range check of their own, because they end where the special-variable list
  // starts, and that list is checked to fit.
  bool sound = Inside(header.InfoOffset, sizeof(SETUP_DATA_INFO), size) && header.ControlAreaOffset <= size &&
               header.FormSetRecordsOffset <= header.SpecialVariableListOffset &&
               PagesFit(blob, size, header) && VariableRecordsFit(blob, size, header.VariableListOffset) &&
               VariableRecordsFit(blob, size, header.SpecialVariableListOffset) &&
               GuidsFit(blob, size, header.GuidListOffset);
  return sound ? EFI_SUCCESS : EFI_VOLUME_CORRUPTED;
}

// A rejected blob leaves the view as it was. SectionBuffer is not set here, so a blob the caller
// owns is not handed to ReleaseSetupDataBlob for freeing.
EFI_STATUS UseSetupDataBlob(UINT8 *blob, UINT64 size) {
  EFI_STATUS status = CheckSetupDataBlob(blob, size);
  if (EFI_ERROR(status)) return status;
  gSetupBlob.Base = blob;
  gSetupBlob.Size = size;
  return EFI_SUCCESS;
}

EFI_STATUS LoadSetupDataBlob(EFI_HANDLE imageHandle) {
  EFI_LOADED_IMAGE_PROTOCOL *image = nullptr;
  EFI_STATUS status =
      gBS->HandleProtocol(imageHandle, &EFI_LOADED_IMAGE_PROTOCOL_GUID, reinterpret_cast<VOID **>(&image));
  if (EFI_ERROR(status)) return status;
  EFI_FIRMWARE_VOLUME2_PROTOCOL *volume = nullptr;
  status = gBS->HandleProtocol(image->DeviceHandle, &EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID,
                               reinterpret_cast<VOID **>(&volume));
  if (EFI_ERROR(status)) return status;
  EFI_GUID fileName;
  status = FileNameOfImage(image->FilePath, &fileName);
  if (EFI_ERROR(status)) return status;
  // The loop has no bound of its own: it ends with a match or with the error ReadSection gives
  // once there are no more instances. A null buffer asks the firmware to allocate one, so each
  // section that does not match is freed before the next is read.
  for (UINTN instance = 0;; instance++) {
    VOID *buffer = nullptr;
    UINTN size = 0;
    UINT32 authentication = 0;
    status = volume->ReadSection(volume, &fileName, EFI_SECTION_FREEFORM_SUBTYPE_GUID, instance, &buffer, &size,
                                 &authentication);
    if (EFI_ERROR(status)) {
      FreePoolAndClear(&buffer);
      return status;
    }
    if (buffer != nullptr && size >= sizeof(EFI_GUID) &&
        memcmp(buffer, &SETUP_DATA_SECTION_GUID, sizeof(EFI_GUID)) == 0) {
      // The sub-type GUID stands before the data, so the blob starts 16 bytes into the buffer and
      // is 16 bytes shorter.
      UINT8 *blob = static_cast<UINT8 *>(buffer) + sizeof(EFI_GUID);
      status = UseSetupDataBlob(blob, size - sizeof(EFI_GUID));
      if (EFI_ERROR(status)) {
        FreePoolAndClear(&buffer);
        return status;
      }
      // The buffer's own address is kept because the pool can only free what it handed out, and
      // Base points 16 bytes further on.
      gSetupBlob.SectionBuffer = buffer;
      return EFI_SUCCESS;
    }
    FreePoolAndClear(&buffer);
  }
}

VOID ResolveSetupDataTables() {
  UINT8 *blob = gSetupBlob.Base;
  if (blob != nullptr) {
    SETUP_DATA_BLOB_HEADER header;
    memcpy(&header, blob, sizeof(header));
    gSetupBlob.Info = reinterpret_cast<SETUP_DATA_INFO *>(blob + header.InfoOffset);
    gSetupBlob.ControlArea = blob + header.ControlAreaOffset;
    gSetupBlob.ControlAreaSize = static_cast<UINT32>(gSetupBlob.Size - header.ControlAreaOffset);
    gSetupBlob.FormSetRecords = blob + header.FormSetRecordsOffset;
    // The records have no stored count. It follows from the gap up to the next part, and leftover
    // bytes shorter than a record are dropped by the division.
    gSetupBlob.FormSetRecordCount =
        (header.SpecialVariableListOffset - header.FormSetRecordsOffset) / sizeof(SETUP_FORMSET_RECORD);
    gSetupBlob.SpecialVariableList = reinterpret_cast<SETUP_SPECIAL_VARIABLE_LIST *>(blob + header.SpecialVariableListOffset);
    gSetupBlob.OwnFormSetGuid = header.OwnFormSetGuid;
    gFormTables.BlobPageList = reinterpret_cast<SETUP_PAGE_LIST *>(blob + header.PageListOffset);
    gFormTables.BlobPageRecordBase = blob;
    gFormTables.BlobVariableList = reinterpret_cast<SETUP_VARIABLE_LIST *>(blob + header.VariableListOffset);
    gFormTables.BlobGuidList = reinterpret_cast<SETUP_GUID_LIST *>(blob + header.GuidListOffset);
    // An empty list has no first offset, so 0 is used and the first-entry pointer then equals the
    // list pointer. It must not be read as an entry while Count is 0.
    UINT32 firstGuid = gFormTables.BlobGuidList->Count != 0 ? Read32(blob + header.GuidListOffset + 4) : 0;
    gFormTables.BlobGuidFirstEntry = reinterpret_cast<SETUP_GUID_ENTRY *>(blob + header.GuidListOffset + firstGuid);
    gFormTables.PageList = gFormTables.BlobPageList;
    gFormTables.PageRecordBase = gFormTables.BlobPageRecordBase;
    gFormTables.ControlArea = gSetupBlob.ControlArea;
    gFormTables.ControlAreaSize = gSetupBlob.ControlAreaSize;
    gFormTables.VariableList = gFormTables.BlobVariableList;
    gFormTables.GuidList = gFormTables.BlobGuidList;
    gFormTables.GuidFirstEntry = gFormTables.BlobGuidFirstEntry;
  }
  // Allocated with or without a blob, and only once, so a second call keeps the existing state.
  if (gPostProgressBarState == nullptr) gPostProgressBarState = AllocZeroedPool(kProgressBarStateSize);
}

VOID ReleaseSetupDataBlob() {
  // A current table that no longer equals the blob's belongs to something else and is left alone.
  // These comparisons must run before the saved pointers and the view are cleared below.
  if (gFormTables.PageList == gFormTables.BlobPageList) gFormTables.PageList = nullptr;
  if (gFormTables.PageRecordBase == gFormTables.BlobPageRecordBase) gFormTables.PageRecordBase = nullptr;
  if (gFormTables.ControlArea == gSetupBlob.ControlArea) {
    gFormTables.ControlArea = nullptr;
    gFormTables.ControlAreaSize = 0;
  }
  if (gFormTables.VariableList == gFormTables.BlobVariableList) gFormTables.VariableList = nullptr;
  if (gFormTables.GuidList == gFormTables.BlobGuidList) {
    gFormTables.GuidList = nullptr;
    gFormTables.GuidFirstEntry = nullptr;
  }
  gFormTables.BlobPageList = nullptr;
  gFormTables.BlobPageRecordBase = nullptr;
  gFormTables.BlobVariableList = nullptr;
  gFormTables.BlobGuidList = nullptr;
  gFormTables.BlobGuidFirstEntry = nullptr;
  // The buffer has to be freed before the memset, which would otherwise erase the only pointer to
  // it.
  FreePoolAndClear(&gSetupBlob.SectionBuffer);
  FreePoolAndClear(&gPostProgressBarState);
  memset(&gSetupBlob, 0, sizeof(gSetupBlob));
}
