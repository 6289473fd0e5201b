// The size text of a boot device: " (%dMB) " of the whole disk that holds
// the path's ATAPI, USB, SATA or NVMe device.
#include "driver_runtime.h"
#include "boot_options.h"
#include "boot_size_text_seams.h"
#include "engine_utility.h"
#include "uefi/protocols/block_io.h"

namespace {

// Turns a device path into a short size label for the whole disk behind it. The path is first
// scanned for a node of a sized kind, then resolved to a Block I/O handle and on to the disk,
// whose media data gives the size. A failure at any step yields null, so the label is optional to
// its users; a non-null one is pool memory that the caller frees.
constexpr UINTN kSizeTextBytes = 40;

// TRUE when one node of the path is of a sized kind.
BOOLEAN HasSizedNode(const EFI_DEVICE_PATH_PROTOCOL *path) {
  UINTN size = MeasureDevicePath(path);
  const auto *bytes = reinterpret_cast<const UINT8 *>(path);
  for (UINTN at = 0; at + sizeof(EFI_DEVICE_PATH_PROTOCOL) <= size;) {
    UINT8 type = bytes[at];
    UINT8 subType = bytes[at + 1];
    UINTN length = static_cast<UINTN>(bytes[at + 2]) | (static_cast<UINTN>(bytes[at + 3]) << 8);
    // A node shorter than its own header could stall the walk, with length 0 repeating forever, so
    // a malformed path ends it here.
    if (length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) return FALSE;
    if (type == END_DEVICE_PATH_TYPE) return FALSE;
    if (type == MESSAGING_DEVICE_PATH &&
        (subType == MSG_ATAPI_DP || subType == MSG_USB_DP || subType == MSG_SATA_DP || subType == 23)) {
      return TRUE;
    }
    if (type == BBS_DEVICE_PATH && subType == 9) return TRUE;
    at += length;
  }
  return FALSE;
}

}  // namespace

CHAR16 *GetDeviceSizeText(const EFI_DEVICE_PATH_PROTOCOL *path) {
  if (path == nullptr || !HasSizedNode(path)) return nullptr;
  // LocateDevicePath moves the pointer it is given to the unmatched remainder, so a copy is passed
  // and the caller's path stays whole.
  EFI_DEVICE_PATH_PROTOCOL *rest = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(path);
  EFI_HANDLE device = nullptr;
  if (EFI_ERROR(gBS->LocateDevicePath(const_cast<EFI_GUID *>(&EFI_BLOCK_IO_PROTOCOL_GUID), &rest, &device))) {
    return nullptr;
  }
  EFI_HANDLE disk = WholeDiskHandle(device);
  EFI_BLOCK_IO_PROTOCOL *blockIo = nullptr;
  if (disk == nullptr || EFI_ERROR(gBS->HandleProtocol(disk, const_cast<EFI_GUID *>(&EFI_BLOCK_IO_PROTOCOL_GUID),
                                                       reinterpret_cast<VOID **>(&blockIo))) ||
      blockIo == nullptr || blockIo->Media == nullptr) {
    return nullptr;
  }
  const EFI_BLOCK_IO_MEDIA *media = blockIo->Media;
  if (!media->MediaPresent || media->BlockSize == 0xFFFF) return nullptr;
  CHAR16 *text = static_cast<CHAR16 *>(AllocZeroedPool(kSizeTextBytes));
  if (text == nullptr) return nullptr;
  // LastBlock is the last address, hence the + 1, and widening BlockSize first keeps the product
  // in 64 bits: 512-byte blocks with LastBlock 2097151 give 1024.
  UINT64 megabytes = (static_cast<UINT64>(media->BlockSize) * (media->LastBlock + 1)) >> 20;
  FormatUnicodeString(text, kSizeTextBytes / sizeof(CHAR16), u" (%dMB) ", static_cast<INT32>(megabytes));
  return text;
}

CHAR16 *GetBootDeviceSizeText(const EFI_DEVICE_PATH_PROTOCOL *path) { return GetDeviceSizeText(path); }
