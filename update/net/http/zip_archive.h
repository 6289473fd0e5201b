// The first entry of a ZIP archive: its local file header read against the
// bytes received, the entry inflated (raw DEFLATE) and checked by CRC-32.
#pragma once

#include "uefi/uefi_base.h"

constexpr UINT64 ZIP_MAX_IMAGE = 64ULL << 20;  // the largest entry inflated
constexpr UINTN ZIP_NAME_MAX = 15;             // characters of an entry name kept

struct ZIP_LOCAL_ENTRY {
  UINT16 Method;
  UINT16 Flags;
  UINT32 Crc32;
  UINT32 CompressedSize;
  UINT32 UncompressedSize;
  const UINT8 *Name;  // inside the archive, NameLength bytes
  UINT16 NameLength;
  const UINT8 *Data;  // the compressed bytes, CompressedSize of them
};

// Reads the first local header. EFI_VOLUME_CORRUPTED when the signature is
// wrong or a size passes the bytes received; EFI_UNSUPPORTED for encrypted
// entries, sizes left to a data descriptor, a method other than DEFLATE or
// an entry larger than ZIP_MAX_IMAGE.
EFI_STATUS ZipReadLocalHeader(const UINT8 *archive, UINT64 size, ZIP_LOCAL_ENTRY *entry);

// Whether an entry name may become a file name on a USB drive: 1 to
// ZIP_NAME_MAX letters, digits, '.', '-' or '_', not starting with '.', no
// separator or drive, and not a device name (CON, PRN, AUX, NUL, COM1-9,
// LPT1-9, with or without an extension).
BOOLEAN ZipEntryNameIsSafe(const UINT8 *name, UINTN length);

// Inflates the entry into a new pool buffer of its uncompressed size and
// checks its CRC-32: EFI_VOLUME_CORRUPTED when the data is not a whole
// DEFLATE stream of that size, EFI_CRC_ERROR on a mismatch.
EFI_STATUS ZipInflateEntry(const ZIP_LOCAL_ENTRY *entry, UINT8 **output, UINT64 *outputSize);
