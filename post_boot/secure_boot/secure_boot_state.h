// The secure-boot page's values: the state of each key store in
// "SecureVarPresent" and the mode variables pushed into the browser; the TPM
// page's bytes in "Setup".
#pragma once

#include "uefi/uefi.h"

inline constexpr EFI_GUID SECURE_BOOT_FORMSET_GUID =
    EFI_GUID_INIT(0x7B59104A, 0xC00D, 0x4158, 0x87, 0xFF, 0xF0, 0x4D, 0x63, 0x96, 0xA9, 0x15);
inline constexpr EFI_GUID EFI_IMAGE_SECURITY_DATABASE_GUID =
    EFI_GUID_INIT(0xD719B2CB, 0x3D3A, 0x4596, 0xA3, 0xBC, 0xDA, 0xD0, 0x0E, 0x67, 0x65, 0x6F);
inline constexpr EFI_GUID PCR_BITMAP_VARIABLE_GUID =
    EFI_GUID_INIT(0x70FFF0FF, 0xA543, 0x45B9, 0x8B, 0xE3, 0x1B, 0xDB, 0x90, 0x41, 0x20, 0x80);
inline constexpr EFI_GUID SETUP_VARIABLE_GUID =
    EFI_GUID_INIT(0xEC87D643, 0xEBA4, 0x4BB5, 0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9);
inline constexpr EFI_GUID EFI_CERT_X509_GUID =
    EFI_GUID_INIT(0xA5C059A1, 0x94E4, 0x4AA7, 0x87, 0xB5, 0xAB, 0x15, 0x5C, 0x2B, 0xF0, 0x72);
inline constexpr EFI_GUID EFI_CERT_RSA2048_GUID =
    EFI_GUID_INIT(0x3C5766E8, 0x269C, 0x4E34, 0xAA, 0x14, 0xED, 0x77, 0x6E, 0x85, 0xB3, 0xB6);
inline constexpr EFI_GUID EFI_CERT_SHA256_GUID =
    EFI_GUID_INIT(0xC1C41626, 0x504C, 0x4092, 0xAC, 0xA9, 0x41, 0xF9, 0x36, 0x93, 0x43, 0x28);

// "SecureVarPresent" byte per key store.
enum : UINT8 {
  SECURE_VAR_ABSENT = 0,
  SECURE_VAR_PRESENT = 1,
  SECURE_VAR_DEFAULT = 2,
  SECURE_VAR_DEFAULT_AND_MORE = 3,
  SECURE_VAR_KNOWN_CERTIFICATE = 4,
};
constexpr UINTN SECURE_KEY_STORE_COUNT = 6;

// Checks that `data` is a run of well-formed EFI_SIGNATURE_LISTs of known
// types; the number of signatures goes to *count when it is not null.
// EFI_SECURITY_VIOLATION when it is not.
EFI_STATUS ValidateSignatureLists(const VOID *data, UINTN size, UINTN *count);

// Hook member: computes "SecureVarPresent" for dbx, dbt, dbr, db, KEK and
// PK, stores it and pushes the page's values into the browser. A key store
// that is not a valid signature list leaves everything as it was.
UINT64 UpdateSecureVarPresent(UINT64, UINT64);
// Pushes "SecureVarPresent" and the present mode variables into the
// browser's varstores of the same name.
EFI_STATUS LoadSecureBootStateVariables();
// Hook member: copies the TPM driver's configuration and "PCRBitmap" into
// the cached "Setup" (index 0) for the TPM page.
UINT64 CopyPcrBitmapToSetup(UINT64, UINT64);
