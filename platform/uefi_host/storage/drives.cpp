// Simulated drives: creation with a device path of the drive's kind, the
// Simple File System volume, removal, and teardown at firmware stop.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "driver_runtime.h"
#include "storage/storage_internal.h"

// Creates simulated drives from a host folder or a disk image and publishes them as firmware
// handles. Both add functions prepare a HostDrive with NewDrive, fill its block protocols, build a
// device path from kind and port number, and pass it to InstallDrive, which hands ownership to
// gDrives. HostRemoveDrive withdraws the protocols but keeps the record, and StorageTeardown
// releases the records when the firmware stops. The port counters and the teardown flag are shared
// state that the teardown resets for the next run.
void FirmwareVolumeTeardown();
void FatVolumeRemoved(EFI_HANDLE handle);

namespace {

// Held by pointer so that a HostDrive keeps its address when the vector grows; installed protocols
// and their back pointers refer to it.
std::vector<std::unique_ptr<HostDrive>> gDrives;

// SATA disks and CD-ROMs share the SATA controller's ports.
unsigned &PortCounter(HostDriveKind kind);
bool gTeardownRegistered = false;
// Next free port, indexed by HostDriveKind. The CD-ROM slot stays unused because PortCounter
// redirects that kind to the SATA slot.
unsigned gPortCounter[4] = {};

// Appends one node of the given size, header filled in.
template <typename Node>
Node *AppendNode(std::vector<uint8_t> &path, UINT8 type, UINT8 subType, size_t size = sizeof(Node)) {
  // Kept as an offset, since the resize may move the bytes. The new space is zeroed, so fields the
  // caller does not set are 0.
  size_t offset = path.size();
  path.resize(offset + size, 0);
  auto *header = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(path.data() + offset);
  header->Type = type;
  header->SubType = subType;
  SetDevicePathNodeLength(header, size);
  return reinterpret_cast<Node *>(path.data() + offset);
}

// PciRoot(0)/Pci(..)/<bus node>[/<partition node>]/End for the drive's kind.
// Node pointers are written straight away: the vector moves on each append.
std::vector<uint8_t> BuildDevicePath(HostDriveKind kind, unsigned port, uint64_t blocks, bool partition) {
  std::vector<uint8_t> path;
  ACPI_HID_DEVICE_PATH *root = AppendNode<ACPI_HID_DEVICE_PATH>(path, ACPI_DEVICE_PATH, ACPI_DP);
  root->HID = EISA_PNP_ID(0x0A03);
  root->UID = 0;
  PCI_DEVICE_PATH *pci = AppendNode<PCI_DEVICE_PATH>(path, HARDWARE_DEVICE_PATH, HW_PCI_DP);
  switch (kind) {
    case HostDriveKind::UsbStick: {
      pci->Device = 0x14;
      pci->Function = 0;
      USB_DEVICE_PATH *usb = AppendNode<USB_DEVICE_PATH>(path, MESSAGING_DEVICE_PATH, MSG_USB_DP);
      usb->ParentPortNumber = static_cast<UINT8>(port);
      usb->InterfaceNumber = 0;
      // A stick gets no partition node even if asked; HostAddDrive matches this by leaving
      // LogicalPartition FALSE.
      partition = false;
      break;
    }
    case HostDriveKind::SataDisk:
    case HostDriveKind::CdRom: {
      pci->Device = 0x11;
      pci->Function = 0;
      SATA_DEVICE_PATH *sata = AppendNode<SATA_DEVICE_PATH>(path, MESSAGING_DEVICE_PATH, MSG_SATA_DP);
      sata->HBAPortNumber = static_cast<UINT16>(port);
      sata->PortMultiplierPortNumber = 0xFFFF;
      sata->Lun = 0;
      break;
    }
    case HostDriveKind::NvmeDisk: {
      pci->Device = 0x1D;
      pci->Function = 0;
      NVME_NAMESPACE_DEVICE_PATH *nvme =
          AppendNode<NVME_NAMESPACE_DEVICE_PATH>(path, MESSAGING_DEVICE_PATH, MSG_NVME_NAMESPACE_DP);
      nvme->NamespaceId = 1;
      // Adding the port makes the id, and so the device path, differ between NVMe drives.
      nvme->NamespaceUuid = 0x0025385A00000000ULL + port;
      break;
    }
  }
  if (partition && kind == HostDriveKind::CdRom) {
    // The CD-ROM entry spans the whole medium, from block 0 for all its blocks.
    CDROM_DEVICE_PATH *cd = AppendNode<CDROM_DEVICE_PATH>(path, MEDIA_DEVICE_PATH, MEDIA_CDROM_DP);
    cd->BootEntry = 0;
    cd->PartitionStart = 0;
    cd->PartitionSize = blocks;
  } else if (partition) {
    HARDDRIVE_DEVICE_PATH *hd = AppendNode<HARDDRIVE_DEVICE_PATH>(path, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP);
    hd->PartitionNumber = 1;
    hd->PartitionStart = 0x800;
    // Leaves 0x800 blocks before the partition and 34 after it: 2097152 blocks give 2095070. With
    // 2082 blocks or fewer the subtraction would reach zero or wrap, so the full count is used.
    hd->PartitionSize = blocks > 0x800 + 34 ? blocks - 0x800 - 34 : blocks;
    // Port and kind go into the GUID, so drives differ from each other, while adding the same
    // drives in the same order in a new run gives the same signatures.
    EFI_GUID signature = EFI_GUID_INIT(0x5E1F0000u + port, 0x2A4C, 0x4B8E, 0x9D, 0x11, 0x3C, 0x5A, 0x00, 0x00,
                                       0x00, static_cast<UINT8>(static_cast<unsigned>(kind)));
    memcpy(hd->Signature, &signature, sizeof(signature));
    hd->MBRType = MBR_TYPE_EFI_PARTITION_TABLE_HEADER;
    hd->SignatureType = SIGNATURE_TYPE_GUID;
  }
  AppendNode<EFI_DEVICE_PATH_PROTOCOL>(path, END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE);
  return path;
}

// Closes every open file, forgets every drive and volume; handles go with the boot services.
void StorageTeardown() {
  // Files go before their drives, because they belong to the drive's openFiles. FreeHostFile has
  // to take the file out of that set, or the inner loop would not end.
  for (auto &drive : gDrives) {
    while (!drive->openFiles.empty()) FreeHostFile(*drive->openFiles.begin());
    if (drive->imageFd >= 0) close(drive->imageFd);
  }
  gDrives.clear();
  FirmwareVolumeTeardown();
  // Lets EnsureStorageTeardown register the callback again in the next run.
  gTeardownRegistered = false;
  // Ports restart at 0, so the next run can build the same device paths again.
  for (unsigned &counter : gPortCounter) counter = 0;
}

EFI_STATUS EFIAPI OpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *This, EFI_FILE_PROTOCOL **Root) {
  if (!This || !Root) return EFI_INVALID_PARAMETER;
  HostDrive *drive = reinterpret_cast<SfsInstance *>(This)->drive;
  // A caller may still hold the protocol pointer after HostRemoveDrive; the record is kept, so the
  // flag can still be read.
  if (drive->removed) return EFI_NO_MEDIA;
  EFI_STATUS status;
  HostFile *root = NewHostFile(drive, {}, drive->root, !drive->options.readOnly, &status);
  // Whatever status NewHostFile gave, the caller sees a device error.
  if (!root) return EFI_DEVICE_ERROR;
  *Root = &root->instance.protocol;
  return EFI_SUCCESS;
}

// Installs the drive's protocols on a new handle and keeps the drive.
EFI_HANDLE InstallDrive(std::unique_ptr<HostDrive> drive) {
  // Taken because the unique_ptr is moved into gDrives at the end, while the raw pointer stays
  // usable.
  HostDrive *d = drive.get();
  EFI_HANDLE handle = nullptr;
  // The null handle makes this first call create one; the later calls add to it, each only if the
  // one before succeeded.
  EFI_STATUS status = gBS->InstallProtocolInterface(&handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, EFI_NATIVE_INTERFACE,
                                                    d->devicePath.data());
  if (!EFI_ERROR(status))
    status = gBS->InstallProtocolInterface(&handle, &EFI_BLOCK_IO_PROTOCOL_GUID, EFI_NATIVE_INTERFACE,
                                           &d->blockIo.protocol);
  if (!EFI_ERROR(status))
    status = gBS->InstallProtocolInterface(&handle, &EFI_DISK_IO_PROTOCOL_GUID, EFI_NATIVE_INTERFACE,
                                           &d->diskIo.protocol);
  // Only folder drives get a file system here; an image drive offers raw blocks and bytes.
  if (!EFI_ERROR(status) && d->isFolder)
    status = gBS->InstallProtocolInterface(&handle, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, EFI_NATIVE_INTERFACE,
                                           &d->sfs.protocol);
  if (EFI_ERROR(status)) {
    fprintf(stderr, "host storage: installing a drive failed (0x%llx)\n", static_cast<unsigned long long>(status));
    if (d->imageFd >= 0) close(d->imageFd);
    return nullptr;
  }
  // HostRemoveDrive finds the drive by this value.
  d->handle = handle;
  gDrives.push_back(std::move(drive));
  return handle;
}

std::unique_ptr<HostDrive> NewDrive(HostDriveKind kind, const HostDriveOptions &options) {
  auto drive = std::make_unique<HostDrive>();
  drive->kind = kind;
  drive->options = options;
  // Set in the drive's own copy of the options, which later decides both the media's ReadOnly flag
  // and how an image is opened.
  if (kind == HostDriveKind::CdRom) drive->options.readOnly = true;
  // Callers divide by the block size, so 0 has to be replaced before they use it.
  if (drive->options.blockSize == 0) drive->options.blockSize = 512;
  drive->label = options.label;
  drive->sfs.protocol.Revision = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION;
  drive->sfs.protocol.OpenVolume = OpenVolume;
  drive->sfs.drive = drive.get();
  return drive;
}

unsigned &PortCounter(HostDriveKind kind) {
  // A disk, a CD-ROM and another disk added in turn get ports 0, 1 and 2.
  if (kind == HostDriveKind::CdRom) kind = HostDriveKind::SataDisk;
  return gPortCounter[static_cast<unsigned>(kind)];
}

}  // namespace

void EnsureStorageTeardown() {
  // Keeps the callback from being registered once per drive.
  if (gTeardownRegistered) return;
  HostAtStop(StorageTeardown);
  gTeardownRegistered = true;
}

EFI_HANDLE HostAddDrive(HostDriveKind kind, const std::string &folder, const HostDriveOptions &options) {
  if (!HostFirmwareRunning() || !gBS) return nullptr;
  char real[PATH_MAX];
  struct stat st;
  // Stores the absolute path with links resolved, so a later change of working directory does not
  // affect the drive.
  if (!realpath(folder.c_str(), real) || stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  EnsureStorageTeardown();
  auto drive = NewDrive(kind, options);
  drive->isFolder = true;
  drive->root = real;
  uint64_t blocks = drive->options.capacity / drive->options.blockSize;
  // LastBlock is blocks - 1 and would wrap for 0, so a capacity smaller than one block still gives
  // one block.
  if (blocks == 0) blocks = 1;
  // Has to come before the media fields below, because it resets the media record.
  InitBlockProtocols(drive.get());
  drive->media.LastBlock = blocks - 1;
  drive->devicePath = BuildDevicePath(kind, PortCounter(kind)++, blocks, true);
  drive->media.LogicalPartition = kind != HostDriveKind::UsbStick ? TRUE : FALSE;
  return InstallDrive(std::move(drive));
}

EFI_HANDLE HostAddDiskImage(HostDriveKind kind, const std::string &imagePath, const HostDriveOptions &options) {
  if (!HostFirmwareRunning() || !gBS) return nullptr;
  EnsureStorageTeardown();
  auto drive = NewDrive(kind, options);
  drive->imageFd = open(imagePath.c_str(), (drive->options.readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  struct stat st;
  if (drive->imageFd < 0) return nullptr;
  // A failed fstat gives size 0, which the next test refuses like an empty image.
  uint64_t size = fstat(drive->imageFd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  // The image must be whole blocks: with 512-byte blocks, 1024 bytes give LastBlock 1, while 1000
  // bytes are refused.
  if (size == 0 || size % drive->options.blockSize != 0) {
    close(drive->imageFd);
    return nullptr;
  }
  InitBlockProtocols(drive.get());
  drive->media.LastBlock = size / drive->options.blockSize - 1;
  // An image stands for the whole disk, so its path has no partition node and the block count
  // passed here is not used.
  drive->devicePath = BuildDevicePath(kind, PortCounter(kind)++, 0, false);
  return InstallDrive(std::move(drive));
}

bool HostRemoveDrive(EFI_HANDLE handle) {
  for (auto &drive : gDrives) {
    // Removed drives stay in gDrives until teardown, so removing the same handle twice returns
    // false the second time.
    if (drive->handle != handle || drive->removed) continue;
    // Both flags are set before anything is uninstalled, so a call that arrives during the removal
    // already finds no media.
    drive->removed = true;
    drive->media.MediaPresent = FALSE;
    // The FAT volume is told while the drive's own protocols are still installed.
    FatVolumeRemoved(handle);
    if (drive->isFolder)
      gBS->UninstallProtocolInterface(handle, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &drive->sfs.protocol);
    // Protocols are uninstalled in the reverse of InstallDrive's order, the device path last.
    gBS->UninstallProtocolInterface(handle, &EFI_DISK_IO_PROTOCOL_GUID, &drive->diskIo.protocol);
    gBS->UninstallProtocolInterface(handle, &EFI_BLOCK_IO_PROTOCOL_GUID, &drive->blockIo.protocol);
    gBS->UninstallProtocolInterface(handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, drive->devicePath.data());
    return true;
  }
  return false;
}
