// NET_DOWNLOAD_PROTOCOL: the image archive fetched over the HTTP
// connection, its first entry inflated and CRC-checked, and the result
// written to every USB drive, only when all of that succeeded.
#include "driver_runtime.h"
#include "http_internal.h"
#include "net_client.h"
#include "net_debug.h"
#include "uefi/protocols/device_path.h"
#include "uefi/protocols/file.h"
#include "uefi/protocols/simple_file_system.h"
#include "zip_archive.h"

namespace {

// The download's file name on the USB drives: "\" and a checked entry name.
CHAR16 gDownloadFileName[HTTP_FILE_NAME_CHARS + 1] = u"\\Download.zip";
// The table holds a pointer to gDownloadFileName, not a copy, so a rename by UnzipDownloadedRom
// reaches WriteToVolume and the protocol's users without touching the table.
DOWNLOAD_FILE_NAME gStg2BackupFileNames1[] = {{gDownloadFileName}};

// Whether the volume's device path begins ACPI / PCI / USB.
BOOLEAN IsUsbVolume(EFI_HANDLE handle) {
  EFI_DEVICE_PATH_PROTOCOL *node = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, reinterpret_cast<VOID **>(&node))) ||
      node == nullptr)
    return FALSE;
  // Only the first three nodes are compared, in this order. Whatever follows the USB node, such as
  // a partition node, does not matter.
  const UINT8 expected[3][2] = {{ACPI_DEVICE_PATH, ACPI_DP}, {HARDWARE_DEVICE_PATH, HW_PCI_DP},
                                {MESSAGING_DEVICE_PATH, MSG_USB_DP}};
  for (const auto &kind : expected) {
    if (node->Type != kind[0] || node->SubType != kind[1]) return FALSE;
    UINTN length = DevicePathNodeLength(node);
    // The length counts the node's own header, so a smaller value is malformed. A zero would leave
    // the walk standing on the same node.
    if (length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) return FALSE;
    node = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<UINT8 *>(node) + length);
  }
  return TRUE;
}

// Cuts an existing file to nothing, so a shorter download leaves no old tail.
EFI_STATUS Truncate(EFI_FILE_PROTOCOL *file) {
  // EFI_FILE_INFO ends in a file name of variable length, and the extra 512 bytes are its room. A
  // longer name makes GetInfo fail, and that status is returned.
  UINT8 buffer[sizeof(EFI_FILE_INFO) + 512];
  UINTN size = sizeof(buffer);
  EFI_STATUS status = file->GetInfo(file, &EFI_FILE_INFO_ID, &size, buffer);
  if (EFI_ERROR(status)) return status;
  EFI_FILE_INFO *info = reinterpret_cast<EFI_FILE_INFO *>(buffer);
  if (info->FileSize == 0) return EFI_SUCCESS;
  // Only the size changes. The name and attributes go back as GetInfo gave them, because SetInfo
  // applies the whole record and a different name would rename the file.
  info->FileSize = 0;
  return file->SetInfo(file, &EFI_FILE_INFO_ID, size, buffer);
}

EFI_STATUS WriteToVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *fs, const UINT8 *data, UINT64 size) {
  EFI_FILE_PROTOCOL *root = nullptr, *file = nullptr;
  EFI_STATUS status = fs->OpenVolume(fs, &root);
  if (EFI_ERROR(status)) return status;
  // The create flag also opens a file that already exists, with its old contents, which is why
  // Truncate follows.
  status = root->Open(root, &file, gStg2BackupFileNames1[0].FileName,
                      EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, 0);
  if (!EFI_ERROR(status)) {
    status = Truncate(file);
    if (!EFI_ERROR(status)) status = file->SetPosition(file, 0);
    // Write takes the wanted count in this variable and returns the written count in it, so a
    // short write can be told from a full one.
    UINTN written = static_cast<UINTN>(size);
    if (!EFI_ERROR(status)) status = file->Write(file, &written, const_cast<UINT8 *>(data));
    if (!EFI_ERROR(status) && written != size) status = EFI_VOLUME_FULL;
    if (!EFI_ERROR(status)) status = file->Flush(file);
    // Reached after a failed step too. The result of Close is ignored, so the first failure stays
    // in status.
    file->Close(file);
  }
  root->Close(root);
  return status;
}

}  // namespace

// Unzips the first entry of the received archive into Rom and RomSize.
EFI_STATUS UnzipDownloadedRom(HTTP_CONTEXT *context) {
  ZIP_LOCAL_ENTRY entry = {};
  EFI_STATUS status = ZipReadLocalHeader(context->ZipBuffer, context->ZipRomSize, &entry);
  if (EFI_ERROR(status)) {
    NetDebugPrint("File Unzip: not a ZIP archive this client reads - %r\n", status);
    return status;
  }
  // The name comes from the archive and becomes a file name in the root of each drive, so it is
  // checked before anything is inflated or stored.
  if (!ZipEntryNameIsSafe(entry.Name, entry.NameLength)) {
    NetDebugPrint("File Unzip: the entry name is not a plain file name\n");
    return EFI_SECURITY_VIOLATION;
  }
  // Inflating into locals keeps the earlier Rom and RomSize intact when the entry turns out bad.
  // They are replaced only after success.
  UINT8 *rom = nullptr;
  UINT64 romSize = 0;
  status = ZipInflateEntry(&entry, &rom, &romSize);
  if (EFI_ERROR(status)) return status;
  RuntimeFree(context->Rom);
  context->Rom = rom;
  context->RomSize = romSize;
  // All 128 places are cleared so that a short name does not keep the end of a longer one from an
  // earlier download.
  for (UINTN i = 0; i < 128; ++i) context->OutFileName[i] = 0;
  gDownloadFileName[0] = u'\\';
  for (UINTN i = 0; i < entry.NameLength; ++i) {
    context->OutFileName[i] = entry.Name[i];
    gDownloadFileName[i + 1] = entry.Name[i];
  }
  // For BIOS.ROM, eight characters, the backslash is at index 0, the name at 1 to 8 and this zero
  // at 9.
  gDownloadFileName[entry.NameLength + 1] = 0;
  return EFI_SUCCESS;
}

// Writes the image (or the archive) to every USB volume; the last failure,
// EFI_NOT_FOUND when there is no USB volume.
EFI_STATUS CopyFileToUSB(HTTP_CONTEXT *context, BOOLEAN unzipped) {
  const UINT8 *data = unzipped ? context->Rom : context->ZipBuffer;
  UINT64 size = unzipped ? context->RomSize : context->ZipRomSize;
  // No image or archive has been stored in this context yet, so there is nothing to write.
  if (data == nullptr) return EFI_NOT_READY;
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  EFI_STATUS status =
      gBS->LocateHandleBuffer(ByProtocol, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, nullptr, &count, &handles);
  if (EFI_ERROR(status)) return status;
  EFI_STATUS result = EFI_NOT_FOUND;
  for (UINTN i = 0; i < count; ++i) {
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *fs = nullptr;
    if (!IsUsbVolume(handles[i]) ||
        EFI_ERROR(gBS->HandleProtocol(handles[i], &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, reinterpret_cast<VOID **>(&fs))))
      continue;
    status = WriteToVolume(fs, data, size);
    if (EFI_ERROR(status)) NetDebugPrint("CopyFileToUSB: %s - %r\n", gStg2BackupFileNames1[0].FileName, status);
    // The first write replaces EFI_NOT_FOUND, and after that only failures do. Success,
    // EFI_VOLUME_FULL, success on three drives gives EFI_VOLUME_FULL, and the third drive is still
    // written.
    if (result == EFI_NOT_FOUND || EFI_ERROR(status)) result = status;
  }
  gBS->FreePool(handles);
  return result;
}

namespace {

// The connection must already be open, since HTTP_GET sends on it. The returned image stays the
// context's property: the caller must not free it, and it ends with the next successful unzip or
// with the context.
EFI_STATUS EFIAPI Download_File(NET_DOWNLOAD_PROTOCOL *This, const CHAR8 *host, const CHAR8 *path, BOOLEAN unzip,
                                BOOLEAN copyToUsb, UINT8 **image, UINT64 *imageSize) {
  if (This == nullptr || This->Context == nullptr || path == nullptr) return EFI_INVALID_PARAMETER;
  HTTP_CONTEXT *context = This->Context;
  if (image != nullptr) *image = nullptr;
  if (imageSize != nullptr) *imageSize = 0;
  EFI_STATUS status = HTTP_GET(context, host, path);
  if (EFI_ERROR(status)) {
    NetDebugPrint("HTTP_GET File cmd Fail\n");
    return status;
  }
  RuntimeFree(context->ZipBuffer);
  // Cleared at once because the context outlives a failed receive, and FreeContext would otherwise
  // free the same buffer again.
  context->ZipBuffer = nullptr;
  context->ZipRomSize = 0;
  status = HTTP_RecieveFile(context, context->Connection, &context->ZipBuffer, &context->ZipRomSize);
  if (EFI_ERROR(status)) {
    NetDebugPrint("HTTP_RecieveFile Fail\n");
    return status;
  }
  if (unzip) {
    status = UnzipDownloadedRom(context);
    if (EFI_ERROR(status)) {
      NetDebugPrint("File Unzip fail, Status = %r\n", status);
      return status;
    }
    // Without unzip the caller gets a null image and size 0 along with success. The archive then
    // stays in ZipBuffer.
    if (image != nullptr) *image = context->Rom;
    if (imageSize != nullptr) *imageSize = context->RomSize;
  }
  // The copy's status is not passed on. EFI_SUCCESS from here speaks for the download and the
  // unzip.
  if (copyToUsb) CopyFileToUSB(context, unzip);
  return EFI_SUCCESS;
}

// Both values are the receive loop's own counters. They read 0 when no body is being received, and
// either pointer may be null.
EFI_STATUS EFIAPI GetProgress(NET_DOWNLOAD_PROTOCOL *, INT64 *total, UINT64 *received) {
  if (total != nullptr) *total = gHttpExpected;
  if (received != nullptr) *received = gHttpReceived;
  return EFI_SUCCESS;
}

}  // namespace

VOID DownloadTeardown() {
  const CHAR16 initial[] = u"\\Download.zip";
  // The array size counts the terminating zero, 14 elements in all, so the copied name is ended
  // even after a longer one.
  for (UINTN i = 0; i < sizeof(initial) / sizeof(initial[0]); ++i) gDownloadFileName[i] = initial[i];
}

// Context starts out null, and Download_File answers EFI_INVALID_PARAMETER until it is set.
NET_DOWNLOAD_PROTOCOL gNetDownloadProtocol = {nullptr, Download_File, GetProgress, gStg2BackupFileNames1};
