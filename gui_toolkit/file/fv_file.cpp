// Opening a firmware volume whole, or one of its files or sections, for the
// GUI file layer; and reading a firmware-volume file once, whole.
#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "gui_file_handle.h"
#include "gui_file_name.h"
#include "uefi/protocols/firmware_volume_block.h"

namespace {

// The volume's memory-mapped base and total size from Firmware Volume
// Block, when the volume has it.
VOID ReadVolumeGeometry(GUI_FILE_HANDLE *record) {
  EFI_FIRMWARE_VOLUME_BLOCK_PROTOCOL *fvb = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(record->DeviceHandle, &EFI_FIRMWARE_VOLUME_BLOCK_PROTOCOL_GUID,
                                    reinterpret_cast<VOID **>(&fvb))) ||
      fvb == nullptr)
    return;
  EFI_PHYSICAL_ADDRESS base = 0;
  // On an early return VolumeBase and Size keep the values the caller gave them.
  if (EFI_ERROR(fvb->GetPhysicalAddress(fvb, &base))) return;
  UINT64 total = 0;
  EFI_LBA lba = 0;
  UINTN blockSize = 0, blocks = 0;
  // Each call describes a run of equal blocks starting at lba. 16 blocks of 4096 followed by 2 of
  // 65536 add 65536 and 131072, giving 196608; the call at lba 18 then fails and ends the loop.
  // The test for 0 blocks prevents an endless loop, since lba would not advance.
  while (!EFI_ERROR(fvb->GetBlockSize(fvb, lba, &blockSize, &blocks)) && blocks != 0) {
    total += static_cast<UINT64>(blockSize) * blocks;
    lba += blocks;
  }
  record->VolumeBase = base;
  record->Size = record->LoadedSize = total;
}

// The file's user-interface name as ASCII in `name`; FALSE when it has none,
// it does not fit or it holds characters outside ASCII (it then names no
// ASCII request).
BOOLEAN ReadUiName(EFI_FIRMWARE_VOLUME2_PROTOCOL *fv, const EFI_GUID *file, CHAR8 *name, UINTN capacity) {
  // Null makes ReadSection allocate the buffer, which is freed below on both the fitting and the
  // failing path.
  VOID *section = nullptr;
  UINTN size = 0;
  UINT32 authentication = 0;
  if (EFI_ERROR(fv->ReadSection(fv, file, EFI_SECTION_USER_INTERFACE, 0, &section, &size, &authentication)) ||
      section == nullptr)
    return FALSE;
  const CHAR16 *text = static_cast<const CHAR16 *>(section);
  // The section size bounds the scan, so a name without a terminator is not read past its end.
  UINTN count = size / sizeof(CHAR16), n = 0;
  BOOLEAN fits = TRUE;
  while (n < count && text[n] != 0) {
    // Keeps room for the terminator: with capacity 4, three characters fit and a fourth fails.
    if (n + 1 >= capacity || text[n] > 0x7F) {
      fits = FALSE;
      break;
    }
    name[n] = static_cast<CHAR8>(text[n]);
    ++n;
  }
  name[n] = 0;
  FreePoolAndClear(&section);
  return fits;
}

BOOLEAN SameAscii(const CHAR8 *a, const CHAR8 *b) {
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  // Equal only if both texts ended together: "ab" against "abc" compares the terminator with 'c'
  // and fails. Case matters.
  return *a == *b;
}

}  // namespace

// Fills the caller's record step by step and does not undo it on failure, so the caller must
// release the record when this returns an error.
EFI_STATUS OpenFvFile(GUI_FILE_HANDLE *record, const CHAR8 *fileName, UINT8 sectionType) {
  if (record == nullptr || fileName == nullptr || record->DeviceHandle == nullptr) return EFI_INVALID_PARAMETER;
  EFI_STATUS status = gBS->HandleProtocol(record->DeviceHandle, &EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID,
                                          reinterpret_cast<VOID **>(&record->Fv));
  if (EFI_ERROR(status) || record->Fv == nullptr) return EFI_ERROR(status) ? status : EFI_NOT_FOUND;
  EFI_DEVICE_PATH_PROTOCOL *volumePath = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(record->DeviceHandle, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                    reinterpret_cast<VOID **>(&volumePath))))
    volumePath = nullptr;
  ReadVolumeGeometry(record);
  record->SectionType = sectionType;
  // An empty name selects the whole volume. FileName stays untouched, and ReadFileHandle takes a
  // zero one as the sign to read from the mapped range.
  if (fileName[0] == 0) {
    record->DevicePath = CloneDevicePath(volumePath);
    // A null path is an error only when the volume had one to copy.
    return record->DevicePath != nullptr || volumePath == nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
  }

  EFI_FIRMWARE_VOLUME2_PROTOCOL *fv = record->Fv;
  // GetNextFile keeps its place in these KeySize bytes and needs them zero to start at the first
  // file. At least one byte is requested, so a null result can only mean the allocation failed.
  VOID *key = AllocZeroedPool(fv->KeySize != 0 ? fv->KeySize : 1);
  if (key == nullptr) return EFI_OUT_OF_RESOURCES;
  CHAR8 uiName[GUI_FILE_NAME_MAX];
  EFI_GUID name = {};
  UINTN fileSize = 0;
  for (;;) {
    // Reset on each round, because GetNextFile overwrites it with the found file's type and would
    // take that as a filter on the next call.
    EFI_FV_FILETYPE type = EFI_FV_FILETYPE_ALL;
    EFI_FV_FILE_ATTRIBUTES attributes = 0;
    status = fv->GetNextFile(fv, key, &type, &name, &attributes, &fileSize);
    // Running out of files also ends the loop here, and that status is returned after the key is
    // freed.
    if (EFI_ERROR(status)) break;
    // The GUID text is tried first, which spares reading the name section when it matches. The
    // first file that matches either way wins.
    if (GuidTextMatches(fileName, &name) ||
        (ReadUiName(fv, &name, uiName, sizeof(uiName)) && SameAscii(uiName, fileName))) {
      record->FileType = type;
      record->FileAttributes = attributes;
      break;
    }
  }
  FreePoolAndClear(&key);
  if (EFI_ERROR(status)) return status;

  record->FileName = name;
  UINT64 size = fileSize;
  if (sectionType != 0) {
    VOID *section = nullptr;
    UINTN sectionSize = 0;
    UINT32 authentication = 0;
    // GetNextFile reports the size of the file, not of a section, so the section is read once just
    // to learn its length. The buffer is dropped, and LoadWhole reads it again when data is first
    // wanted.
    status = fv->ReadSection(fv, &name, sectionType, 0, &section, &sectionSize, &authentication);
    if (EFI_ERROR(status)) return status;
    FreePoolAndClear(&section);
    size = sectionSize;
  }
  // Replaces the whole-volume total that ReadVolumeGeometry stored, so reads and seeks are bounded
  // by the file or section.
  record->Size = record->LoadedSize = size;
  MEDIA_FW_VOL_FILEPATH_DEVICE_PATH node = {};
  node.Header.Type = MEDIA_DEVICE_PATH;
  node.Header.SubType = MEDIA_PIWG_FW_FILE_DP;
  SetDevicePathNodeLength(&node.Header, sizeof(node));
  memcpy(&node.FvFileName, &name, sizeof(name));
  // Joins the file's node to the volume's path in a new allocation owned by the record.
  record->DevicePath = AddDevicePathNode(volumePath, &node.Header);
  return record->DevicePath != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}
