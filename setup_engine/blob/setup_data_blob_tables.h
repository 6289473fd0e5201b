// The setup-data blob as the engine holds it: the section that start-up
// found, checked once against its size, and the parts of it the form model
// reads beside FORM_TABLES' blob pointers.
#pragma once

#include "setup_data_blob.h"
#include "uefi/uefi.h"

// The blob's parts: the compiled control area (CONTROL_INFO records with
// their defaults), the compiled form-set records (FormSetRecordCount of
// them), the special-variable list, the GUID of the engine's own root form
// set, the info record, and the blob and the section buffer it lives in.
// All null (and 0) without a blob: the form loading then parses every form
// set.
struct SETUP_DATA_BLOB_VIEW {
  UINT8 *ControlArea;
  const UINT8 *FormSetRecords;
  UINT32 FormSetRecordCount;
  EFI_GUID OwnFormSetGuid;
  UINT32 ControlAreaSize;
  SETUP_DATA_INFO *Info;
  SETUP_SPECIAL_VARIABLE_LIST *SpecialVariableList;
  UINT8 *Base;
  UINT64 Size;
  VOID *SectionBuffer;
};
extern SETUP_DATA_BLOB_VIEW gSetupBlob;

// Form-set GUIDs that compiled pages of the blob cover; the form loading
// fills it, and without a blob it stays empty.
extern EFI_GUID *gCoveredFormSetGuids;
extern UINT32 gCoveredFormSetGuidCount;

// The post screen's zeroed 80-byte progress-bar state (null when it could
// not be allocated).
extern VOID *gPostProgressBarState;

// Finds the blob in the driver's own firmware-volume file: the first
// freeform sub-type GUID section whose sub-type is SETUP_DATA_SECTION_GUID.
// The blob must pass CheckSetupDataBlob; a damaged one is freed and gives
// EFI_VOLUME_CORRUPTED. EFI_NOT_FOUND when no section matches; the loaded
// image's or the volume's failure as it is.
EFI_STATUS LoadSetupDataBlob(EFI_HANDLE imageHandle);

// EFI_SUCCESS when every header offset, list, record and control offset of
// the `size` bytes at `blob` lies inside them; EFI_VOLUME_CORRUPTED
// otherwise. Nothing outside the bytes is read.
EFI_STATUS CheckSetupDataBlob(const UINT8 *blob, UINT64 size);

// Points the engine's tables (current and saved) at the loaded blob's and
// allocates the progress-bar state. Without a loaded blob the tables stay
// empty.
VOID ResolveSetupDataTables();

// Uses `blob` (`size` bytes, checked, owned by the caller) as the loaded
// blob; for tools and tests that have the blob without a firmware volume.
EFI_STATUS UseSetupDataBlob(UINT8 *blob, UINT64 size);

// Forgets the blob: the tables' blob pointers, the view and the section
// buffer (at teardown).
VOID ReleaseSetupDataBlob();
