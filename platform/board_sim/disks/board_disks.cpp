// The board's disks (see board_disks.h).
#include "board_disks.h"

#include <cstring>
#include <map>
#include <tuple>
#include <memory>
#include <utility>

#include "disk_identify.h"
#include "driver_runtime.h"
#include "host_firmware.h"
#include "uefi/protocols/block_io.h"
#include "uefi/protocols/component_name2.h"
#include "uefi/protocols/device_path.h"
#include "uefi/protocols/disk_info.h"
#include "uefi/protocols/disk_io.h"
#include "uefi/protocols/pci_io.h"
#include "uefi/protocols/simple_file_system.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One PCI function that disks hang off, created by ControllerFor and shared by disks with the same
// bus, device and function. pciIo has to stay the first member, because PciRead and PciLocation
// cast the protocol pointer straight back to the Controller.
struct Controller {
  EFI_PCI_IO_PROTOCOL pciIo{};
  UINTN bus = 0, device = 0, function = 0;
  // Image of the configuration space that PciRead copies from. ControllerFor fills the vendor and
  // device ids and two class bytes; the rest reads as zero.
  uint8_t config[256] = {};
  // Complete device path, end node included. The firmware is given its data pointer, so it must
  // not grow once installed; disks extend a copy.
  Bytes path;
  EFI_HANDLE handle = nullptr;
};

// Declared ahead because the two instance types below point back to their disk.
struct Disk;

// Pairs the protocol with its disk so that the Info functions, which receive just the protocol
// pointer, can reach the disk's data. The cast works while protocol is the first member.
struct DiskInfoInstance {
  EFI_DISK_INFO_PROTOCOL protocol;
  Disk *disk;
};
struct BlockInstance {
  EFI_BLOCK_IO_PROTOCOL protocol;
  Disk *disk;
};

// One simulated disk with its single partition. The protocol structures, media and paths are
// installed by address, so a Disk lives on the heap behind a unique_ptr and must not be moved, nor
// its path vectors resized, after installation.
struct Disk {
  BoardDiskSpec spec;
  Controller *controller = nullptr;
  Bytes diskPath, partitionPath;
  EFI_BLOCK_IO_MEDIA diskMedia{}, partitionMedia{};
  BlockInstance diskBlock{}, partitionBlock{};
  EFI_DISK_IO_PROTOCOL diskIo{};
  DiskInfoInstance info{};
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL fileSystem{};
  // One of the two is filled, by kind: identify for SATA and NVMe, inquiry for USB. The other
  // stays empty, which CopyOut reports as EFI_NOT_FOUND.
  Bytes identify, inquiry;
  // The name functions return a pointer into this string, so it must not change once the disk is
  // registered.
  std::u16string name;
  EFI_HANDLE disk = nullptr, partition = nullptr;
};

// The disk drivers: one a kind, each with Component Name 2.
struct Driver {
  EFI_COMPONENT_NAME2_PROTOCOL names{};
  EFI_HANDLE handle = nullptr;
};

// Everything that lives as long as one run of the host firmware. Controllers are keyed by bus,
// device and function; drivers is indexed by the numeric value of BoardDiskKind, so a new kind
// needs a larger array and a longer loop in EnsureDrivers.
struct State {
  std::map<std::tuple<uint8_t, uint8_t, uint8_t>, std::unique_ptr<Controller>> controllers;
  std::vector<std::unique_ptr<Disk>> disks;
  Driver drivers[3];
};
// Null until the first disk is added and again after Teardown, so that a restarted firmware gets
// fresh drivers, controllers and disks.
State *gState;

// Installed on each driver handle with a null interface: it marks the handle and offers nothing to
// call.
constexpr EFI_GUID kDummyMarker = EFI_GUID_INIT(0x4D1C7A52, 0x3E0B, 0x4F6D, 0x8B, 0x27, 0x5A, 0x91, 0xC3, 0x60, 0x2E, 0x11);

// Runs when the host firmware stops. Deleting the state frees the memory behind the installed
// protocols, so pointers obtained from them end here; the reset to null lets EnsureDrivers build a
// new state.
void Teardown() {
  delete gState;
  gState = nullptr;
}

// Adds a zeroed node to the path and fills its header, with the length split low byte first: a
// 4-byte node gets 4, 0. The returned pointer goes into the vector's storage, so finish writing
// through it before the next Append, which may reallocate.
template <typename Node>
Node *Append(Bytes &path, uint8_t type, uint8_t subType) {
  size_t at = path.size();
  path.resize(at + sizeof(Node), 0);
  auto *header = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(path.data() + at);
  header->Type = type;
  header->SubType = subType;
  header->Length[0] = static_cast<UINT8>(sizeof(Node));
  header->Length[1] = static_cast<UINT8>(sizeof(Node) >> 8);
  return reinterpret_cast<Node *>(path.data() + at);
}
void AppendEnd(Bytes &path) {
  Append<EFI_DEVICE_PATH_PROTOCOL>(path, END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE);
}
// Drops the 4-byte end node so that more nodes can follow. The path must already end with one; a
// shorter vector would give an invalid range.
Bytes WithoutEnd(const Bytes &path) { return Bytes(path.begin(), path.end() - 4); }

// Finds a disk by its whole-disk handle; partition and controller handles give null. A disk is
// found only after BoardAddDisk has stored it, which is its last step.
Disk *DiskOf(EFI_HANDLE handle) {
  if (gState == nullptr) return nullptr;
  for (auto &d : gState->disks) {
    if (d->disk == handle) return d.get();
  }
  return nullptr;
}

EFI_STATUS EFIAPI PciRead(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH width, UINT32 offset, UINTN count,
                          VOID *buffer) {
  auto *c = reinterpret_cast<Controller *>(This);
  // Widths other than the three named ones count as 8 bytes.
  UINTN unit = width == EfiPciIoWidthUint8 ? 1 : width == EfiPciIoWidthUint16 ? 2 : width == EfiPciIoWidthUint32 ? 4 : 8;
  // The read must end within the 256 bytes: one 32-bit read at 0xFC ends at 256 and passes, at
  // 0xFD it would end at 257 and is refused.
  if (buffer == nullptr || offset + unit * count > sizeof(c->config)) return EFI_INVALID_PARAMETER;
  memcpy(buffer, c->config + offset, unit * count);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PciLocation(EFI_PCI_IO_PROTOCOL *This, UINTN *segment, UINTN *bus, UINTN *device,
                              UINTN *function) {
  auto *c = reinterpret_cast<Controller *>(This);
  if (segment == nullptr || bus == nullptr || device == nullptr || function == nullptr) return EFI_INVALID_PARAMETER;
  *segment = 0;
  *bus = c->bus;
  *device = c->device;
  *function = c->function;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BlockReset(EFI_BLOCK_IO_PROTOCOL *, BOOLEAN) { return EFI_SUCCESS; }
// Checks the request against the media of the protocol it came through, so the disk and its
// partition each apply their own last block. The size must be a multiple of the block size: 1024
// bytes at the last block would need two blocks and is refused.
EFI_STATUS EFIAPI BlockRead(EFI_BLOCK_IO_PROTOCOL *This, UINT32 mediaId, EFI_LBA lba, UINTN size, VOID *buffer) {
  if (buffer == nullptr || mediaId != This->Media->MediaId) return EFI_INVALID_PARAMETER;
  if (size % This->Media->BlockSize != 0 || lba + size / This->Media->BlockSize > This->Media->LastBlock + 1) {
    return EFI_INVALID_PARAMETER;
  }
  // A blank disk: every block reads as zeros.
  memset(buffer, 0, size);
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI BlockWrite(EFI_BLOCK_IO_PROTOCOL *, UINT32, EFI_LBA, UINTN, const VOID *) { return EFI_WRITE_PROTECTED; }
EFI_STATUS EFIAPI BlockFlush(EFI_BLOCK_IO_PROTOCOL *) { return EFI_SUCCESS; }
// Unlike BlockRead, this checks neither media id nor offset; zeros are returned for whatever range
// is asked.
EFI_STATUS EFIAPI DiskRead(EFI_DISK_IO_PROTOCOL *, UINT32, UINT64, UINTN size, VOID *buffer) {
  if (buffer == nullptr) return EFI_INVALID_PARAMETER;
  memset(buffer, 0, size);
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI DiskWrite(EFI_DISK_IO_PROTOCOL *, UINT32, UINT64, UINTN, const VOID *) { return EFI_WRITE_PROTECTED; }

// Shared by Inquiry and Identify. A null or too small buffer returns EFI_BUFFER_TOO_SMALL with the
// needed size in *size, so a caller can ask with size 0 first, allocate, and call again. On
// success *size becomes the number of bytes copied.
EFI_STATUS CopyOut(const Bytes &data, VOID *buffer, UINT32 *size) {
  if (size == nullptr) return EFI_INVALID_PARAMETER;
  if (data.empty()) return EFI_NOT_FOUND;
  if (*size < data.size() || buffer == nullptr) {
    *size = static_cast<UINT32>(data.size());
    return EFI_BUFFER_TOO_SMALL;
  }
  memcpy(buffer, data.data(), data.size());
  *size = static_cast<UINT32>(data.size());
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI InfoInquiry(EFI_DISK_INFO_PROTOCOL *This, VOID *buffer, UINT32 *size) {
  return CopyOut(reinterpret_cast<DiskInfoInstance *>(This)->disk->inquiry, buffer, size);
}
EFI_STATUS EFIAPI InfoIdentify(EFI_DISK_INFO_PROTOCOL *This, VOID *buffer, UINT32 *size) {
  return CopyOut(reinterpret_cast<DiskInfoInstance *>(This)->disk->identify, buffer, size);
}
EFI_STATUS EFIAPI InfoSense(EFI_DISK_INFO_PROTOCOL *, VOID *, UINT32 *, UINT8 *) { return EFI_NOT_FOUND; }
// Only an ATA disk sits on a channel and device; the others say so.
EFI_STATUS EFIAPI InfoWhichIde(EFI_DISK_INFO_PROTOCOL *This, UINT32 *channel, UINT32 *device) {
  Disk *d = reinterpret_cast<DiskInfoInstance *>(This)->disk;
  // The kind is tested before the pointers, so NVMe and USB disks answer EFI_UNSUPPORTED even when
  // called with null pointers.
  if (d->spec.kind != BoardDiskKind::Sata) return EFI_UNSUPPORTED;
  if (channel == nullptr || device == nullptr) return EFI_INVALID_PARAMETER;
  *channel = d->spec.port;
  *device = 0;
  return EFI_SUCCESS;
}

// The file system protocol can be found on the partition, but its volume does not open.
EFI_STATUS EFIAPI OpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *, EFI_FILE_PROTOCOL **) { return EFI_UNSUPPORTED; }

EFI_STATUS EFIAPI GetDriverName(EFI_COMPONENT_NAME2_PROTOCOL *, CHAR8 *, CHAR16 **) { return EFI_UNSUPPORTED; }

// Exact, case-sensitive match with the one language in SupportedLanguages; "en" or "eng" is
// refused.
bool SpeaksEnglish(const CHAR8 *language) { return language != nullptr && strcmp(language, "en-US") == 0; }

// SATA and USB: the controller asked for is the disk itself.
EFI_STATUS EFIAPI DiskControllerName(EFI_COMPONENT_NAME2_PROTOCOL *, EFI_HANDLE controller, EFI_HANDLE child,
                                     CHAR8 *language, CHAR16 **name) {
  if (name == nullptr || !SpeaksEnglish(language)) return EFI_UNSUPPORTED;
  Disk *d = DiskOf(controller);
  // A child handle is refused because these disks are the controller themselves. An NVMe disk is
  // left to NvmeControllerName, and a disk whose spec is not named behaves as if its driver had no
  // name for it.
  if (d == nullptr || child != nullptr || d->spec.kind == BoardDiskKind::Nvme || !d->spec.named) {
    return EFI_UNSUPPORTED;
  }
  *name = const_cast<CHAR16 *>(d->name.c_str());
  return EFI_SUCCESS;
}

// NVMe: the namespace is a child of the controller.
EFI_STATUS EFIAPI NvmeControllerName(EFI_COMPONENT_NAME2_PROTOCOL *, EFI_HANDLE controller, EFI_HANDLE child,
                                     CHAR8 *language, CHAR16 **name) {
  if (name == nullptr || !SpeaksEnglish(language)) return EFI_UNSUPPORTED;
  // The lookup goes by the child, since the namespace carries the disk handle. The controller must
  // also be the one this disk was created on, so a mismatched pair gets no name.
  Disk *d = DiskOf(child);
  if (d == nullptr || d->controller->handle != controller || !d->spec.named) return EFI_UNSUPPORTED;
  *name = const_cast<CHAR16 *>(d->name.c_str());
  return EFI_SUCCESS;
}

// Creates the state and the three driver handles on first use; later calls return at once. The
// running firmware is required first because both the stop hook and gBS depend on it.
bool EnsureDrivers() {
  if (gState != nullptr) return true;
  if (!HostFirmwareRunning()) return false;
  gState = new State;
  HostAtStop(Teardown);
  for (int k = 0; k < 3; k++) {
    Driver &driver = gState->drivers[k];
    driver.names.GetDriverName = GetDriverName;
    driver.names.GetControllerName =
        k == static_cast<int>(BoardDiskKind::Nvme) ? NvmeControllerName : DiskControllerName;
    driver.names.SupportedLanguages = const_cast<CHAR8 *>("en-US");
    // Each handle starts null, so the firmware creates a new one for each driver. BoardAddDisk
    // later uses these handles as the agents of its opens.
    if (gBS->InstallMultipleProtocolInterfaces(&driver.handle, &EFI_COMPONENT_NAME2_PROTOCOL_GUID, &driver.names,
                                               &kDummyMarker, nullptr, nullptr) != EFI_SUCCESS) {
      return false;
    }
  }
  return true;
}

// Returns the controller at the spec's PCI address, creating it on first use. For a later disk at
// the same address the existing one is returned unchanged, so the ids, class and bridge of the
// first spec stay in force.
Controller *ControllerFor(const BoardDiskSpec &spec) {
  auto key = std::make_tuple(spec.pciBus, spec.pciDevice, spec.pciFunction);
  auto found = gState->controllers.find(key);
  if (found != gState->controllers.end()) return found->second.get();
  auto c = std::make_unique<Controller>();
  c->pciIo.Pci.Read = PciRead;
  c->pciIo.GetLocation = PciLocation;
  c->bus = spec.pciBus;
  c->device = spec.pciDevice;
  c->function = spec.pciFunction;
  // Ids are stored low byte first, as configuration space holds them: 0x1234 becomes 0x34, 0x12.
  c->config[0] = static_cast<uint8_t>(spec.pciVendor);
  c->config[1] = static_cast<uint8_t>(spec.pciVendor >> 8);
  c->config[2] = static_cast<uint8_t>(spec.pciDeviceId);
  c->config[3] = static_cast<uint8_t>(spec.pciDeviceId >> 8);
  c->config[0x0B] = 0x01;  // mass storage
  c->config[0x0A] = spec.kind == BoardDiskKind::Nvme ? 0x08 : spec.kind == BoardDiskKind::Usb ? 0x00 : 0x06;
  ACPI_HID_DEVICE_PATH *root = Append<ACPI_HID_DEVICE_PATH>(c->path, ACPI_DEVICE_PATH, ACPI_DP);
  root->HID = EISA_PNP_ID(0x0A03);
  // A negative bridgeDevice puts the controller directly on the root bridge; otherwise the
  // bridge's node comes between the two.
  if (spec.bridgeDevice >= 0) {
    PCI_DEVICE_PATH *bridge = Append<PCI_DEVICE_PATH>(c->path, HARDWARE_DEVICE_PATH, HW_PCI_DP);
    bridge->Device = static_cast<UINT8>(spec.bridgeDevice);
    bridge->Function = spec.bridgeFunction;
  }
  PCI_DEVICE_PATH *pci = Append<PCI_DEVICE_PATH>(c->path, HARDWARE_DEVICE_PATH, HW_PCI_DP);
  pci->Device = spec.pciDevice;
  pci->Function = spec.pciFunction;
  AppendEnd(c->path);
  // The path is complete at this point, which matters because its data pointer is handed over
  // here. Moving the unique_ptr into the map afterwards leaves the Controller at the same address.
  if (gBS->InstallMultipleProtocolInterfaces(&c->handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, c->path.data(),
                                             &EFI_PCI_IO_PROTOCOL_GUID, &c->pciIo, nullptr) != EFI_SUCCESS) {
    return nullptr;
  }
  Controller *raw = c.get();
  gState->controllers.emplace(key, std::move(c));
  return raw;
}

// Builds the raw data that Disk Info returns and derives the display name by reading the strings
// back from that data, so the name shows what the fields really hold, cut or padded to their
// length.
void FillIdentify(Disk *d) {
  const BoardDiskSpec &s = d->spec;
  std::string shown;
  if (s.kind == BoardDiskKind::Sata) {
    d->identify.assign(kAtaIdentifySize, 0);
    d->identify[0] = 0x40;  // fixed device, ATA
    if (s.atapi) {
      d->identify[0] = 0x80;
      d->identify[1] = 0x85;  // packet device, CD-ROM
    }
    // Word w occupies bytes 2w and 2w+1, low byte first; word 60 is at bytes 120 and 121.
    auto word = [d](size_t w, uint16_t value) {
      d->identify[2 * w] = static_cast<uint8_t>(value);
      d->identify[2 * w + 1] = static_cast<uint8_t>(value >> 8);
    };
    // Words 60 and 61 hold at most 28 bits, so larger disks show the maximum there and the full
    // count in words 100 to 103. For 1000215216 sectors (0x3B9E12B0), words 60 and 61 are 0xFFFF
    // and 0x0FFF, while words 100 and 101 are 0x12B0 and 0x3B9E.
    uint64_t lba28 = s.sectors > 0x0FFFFFFF ? 0x0FFFFFFF : s.sectors;
    word(60, static_cast<uint16_t>(lba28));
    word(61, static_cast<uint16_t>(lba28 >> 16));
    word(83, 0x4400);  // 48-bit addressing
    for (size_t w = 0; w < 4; w++) word(100 + w, static_cast<uint16_t>(s.sectors >> (16 * w)));
    // The last argument is true for the ATA strings alone, as ATA stores each pair of characters
    // swapped. Reading back must use the same value as writing.
    PutIdentifyString(d->identify.data(), kAtaSerialOffset, kAtaSerialBytes, "SIM" + std::to_string(s.port), true);
    PutIdentifyString(d->identify.data(), kAtaFirmwareOffset, kAtaFirmwareBytes, "SIM10001", true);
    PutIdentifyString(d->identify.data(), kAtaModelOffset, kAtaModelBytes, s.model, true);
    // The driver names the disk by its model as the data holds it, blanks and all.
    shown = GetIdentifyString(d->identify.data(), kAtaModelOffset, kAtaModelBytes, true);
  } else if (s.kind == BoardDiskKind::Nvme) {
    d->identify.assign(kNvmeIdentifySize, 0);
    d->identify[0] = 0x4D;  // PCI vendor id of the controller's maker
    d->identify[1] = 0x14;
    PutIdentifyString(d->identify.data(), kNvmeSerialOffset, kNvmeSerialBytes, "S5GXNX0SIM", false);
    PutIdentifyString(d->identify.data(), kNvmeModelOffset, kNvmeModelBytes, s.model, false);
    PutIdentifyString(d->identify.data(), kNvmeFirmwareOffset, kNvmeFirmwareBytes, "5B2QGXA7", false);
    shown = GetIdentifyString(d->identify.data(), kNvmeModelOffset, kNvmeModelBytes, false);
  } else {
    d->inquiry.assign(kInquirySize, 0);
    d->inquiry[0] = 0x00;  // direct-access block device
    d->inquiry[1] = 0x80;  // removable
    d->inquiry[2] = 0x06;  // SPC-4
    d->inquiry[3] = 0x02;
    // The additional length counts the bytes after this one, hence the total minus 5.
    d->inquiry[4] = kInquirySize - 5;
    // The first 8 characters become the vendor and the rest the product, without leading blanks:
    // "Generic Flash Disk" splits into "Generic " and "Flash Disk". A model of 8 characters or
    // fewer leaves the product empty.
    std::string vendor = s.model.substr(0, s.model.size() < 8 ? s.model.size() : 8);
    std::string product = s.model.size() > 8 ? s.model.substr(8) : "";
    while (!product.empty() && product[0] == ' ') product.erase(0, 1);
    PutIdentifyString(d->inquiry.data(), kInquiryVendorOffset, kInquiryVendorBytes, vendor, false);
    PutIdentifyString(d->inquiry.data(), kInquiryProductOffset, kInquiryProductBytes, product, false);
    shown = GetIdentifyString(d->inquiry.data(), kInquiryVendorOffset, kInquiryVendorBytes, false) + " " +
            GetIdentifyString(d->inquiry.data(), kInquiryProductOffset, kInquiryProductBytes, false);
  }
  d->name.assign(shown.begin(), shown.end());
  // A name in the spec replaces the derived one for Component Name 2 only; the identify or inquiry
  // data keeps the model.
  if (!s.name.empty()) d->name = s.name;
}

// Fills one media and Block I/O pair, used for the whole disk and again for its partition. blocks
// must be at least 1, since the last block is blocks - 1. The protocol keeps the media's address,
// so both have to live in the same Disk.
void InitBlock(BlockInstance *block, EFI_BLOCK_IO_MEDIA *media, Disk *d, bool partition, uint64_t blocks) {
  media->MediaId = 1;
  media->RemovableMedia = d->spec.kind == BoardDiskKind::Usb ? TRUE : FALSE;
  media->MediaPresent = TRUE;
  media->LogicalPartition = partition ? TRUE : FALSE;
  media->BlockSize = 512;
  media->LastBlock = blocks - 1;
  block->protocol.Revision = 0x00010000;
  block->protocol.Media = media;
  block->protocol.Reset = BlockReset;
  block->protocol.ReadBlocks = BlockRead;
  block->protocol.WriteBlocks = BlockWrite;
  block->protocol.FlushBlocks = BlockFlush;
  block->disk = d;
}

}  // namespace

// Adds a disk with one partition and fills *out. Data, paths and protocol tables are completed
// before the first install, since the firmware receives their addresses. Handles in *out are set
// only on the way to true, so use it only then.
bool BoardAddDisk(const BoardDiskSpec &spec, BoardDisk *out) {
  if (out == nullptr || !EnsureDrivers()) return false;
  auto owned = std::make_unique<Disk>();
  Disk *d = owned.get();
  d->spec = spec;
  d->controller = ControllerFor(spec);
  if (d->controller == nullptr) return false;
  FillIdentify(d);

  // The disk's path is the controller's path plus one messaging node that depends on the kind.
  d->diskPath = WithoutEnd(d->controller->path);
  if (spec.kind == BoardDiskKind::Sata) {
    SATA_DEVICE_PATH *sata = Append<SATA_DEVICE_PATH>(d->diskPath, MESSAGING_DEVICE_PATH, MSG_SATA_DP);
    sata->HBAPortNumber = static_cast<UINT16>(spec.port);
    // 0xFFFF means the disk is attached directly, without a port multiplier.
    sata->PortMultiplierPortNumber = 0xFFFF;
  } else if (spec.kind == BoardDiskKind::Nvme) {
    NVME_NAMESPACE_DEVICE_PATH *nvme =
        Append<NVME_NAMESPACE_DEVICE_PATH>(d->diskPath, MESSAGING_DEVICE_PATH, MSG_NVME_NAMESPACE_DP);
    nvme->NamespaceId = 1;
    // The tag is added so that NVMe disks with different tags get different namespace ids.
    nvme->NamespaceUuid = 0x0025385A91B0F000ULL + spec.partitionTag;
  } else {
    USB_DEVICE_PATH *usb = Append<USB_DEVICE_PATH>(d->diskPath, MESSAGING_DEVICE_PATH, MSG_USB_DP);
    usb->ParentPortNumber = static_cast<UINT8>(spec.port);
  }
  // Copied before the end node is added, so the partition's path can continue with its hard drive
  // node.
  d->partitionPath = d->diskPath;
  AppendEnd(d->diskPath);
  // Sizes the media and the partition for every kind; spec.sectors goes into the ATA identify data
  // alone.
  const uint64_t blocks = 1000215216;
  HARDDRIVE_DEVICE_PATH *hd = Append<HARDDRIVE_DEVICE_PATH>(d->partitionPath, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP);
  hd->PartitionNumber = 1;
  hd->PartitionStart = 0x800;
  // Start block 2048 and 34 blocks at the end are left out, giving 1000213134 blocks. The
  // partition's media below uses the same expression and has to stay equal to it.
  hd->PartitionSize = blocks - 0x800 - 34;
  // The last four bytes come from the kind, the port and the low 16 bits of the tag; tag 0x1234
  // ends the GUID in 0x12, 0x34. Disks that agree in all of these share a signature, so give them
  // different tags if a short-form path must tell them apart.
  EFI_GUID signature = EFI_GUID_INIT(0x3B9D0C41, 0x6A2E, 0x4C7F, 0x8E, 0x15, 0x2D, 0x4B, static_cast<UINT8>(spec.kind),
                                     static_cast<UINT8>(spec.port), static_cast<UINT8>(spec.partitionTag >> 8),
                                     static_cast<UINT8>(spec.partitionTag));
  memcpy(hd->Signature, &signature, sizeof(signature));
  hd->MBRType = 2;        // GPT
  hd->SignatureType = 2;  // GUID
  // Must come before the end node is appended, because that may reallocate partitionPath and leave
  // hd dangling.
  out->hardDriveNode.assign(reinterpret_cast<uint8_t *>(hd), reinterpret_cast<uint8_t *>(hd) + sizeof(*hd));
  AppendEnd(d->partitionPath);

  InitBlock(&d->diskBlock, &d->diskMedia, d, false, blocks);
  InitBlock(&d->partitionBlock, &d->partitionMedia, d, true, blocks - 0x800 - 34);
  d->diskIo.Revision = 0x00010000;
  d->diskIo.ReadDisk = DiskRead;
  d->diskIo.WriteDisk = DiskWrite;
  // Tells the caller how to read the data: ATA or NVMe identify data, or SCSI inquiry data for
  // USB.
  d->info.protocol.Interface = spec.kind == BoardDiskKind::Sata   ? EFI_DISK_INFO_AHCI_INTERFACE_GUID
                               : spec.kind == BoardDiskKind::Nvme ? EFI_DISK_INFO_NVME_INTERFACE_GUID
                                                                  : EFI_DISK_INFO_USB_INTERFACE_GUID;
  d->info.protocol.Inquiry = InfoInquiry;
  d->info.protocol.Identify = InfoIdentify;
  d->info.protocol.SenseData = InfoSense;
  d->info.protocol.WhichIde = InfoWhichIde;
  d->info.disk = d;
  d->fileSystem.Revision = 0x00010000;
  d->fileSystem.OpenVolume = OpenVolume;

  if (gBS->InstallMultipleProtocolInterfaces(&d->disk, &EFI_DEVICE_PATH_PROTOCOL_GUID, d->diskPath.data(),
                                             &EFI_BLOCK_IO_PROTOCOL_GUID, &d->diskBlock.protocol,
                                             &EFI_DISK_IO_PROTOCOL_GUID, &d->diskIo, &EFI_DISK_INFO_PROTOCOL_GUID,
                                             &d->info.protocol, nullptr) != EFI_SUCCESS) {
    return false;
  }
  if (gBS->InstallMultipleProtocolInterfaces(&d->partition, &EFI_DEVICE_PATH_PROTOCOL_GUID, d->partitionPath.data(),
                                             &EFI_BLOCK_IO_PROTOCOL_GUID, &d->partitionBlock.protocol,
                                             nullptr) != EFI_SUCCESS) {
    return false;
  }
  // Added to the existing partition handle only when the spec asks for it; without it the
  // partition offers just its path and Block I/O.
  if (spec.fileSystem && gBS->InstallProtocolInterface(&d->partition, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID,
                                                       EFI_NATIVE_INTERFACE, &d->fileSystem) != EFI_SUCCESS) {
    return false;
  }
  // The opens that tell which driver manages what.
  Driver &driver = gState->drivers[static_cast<int>(spec.kind)];
  VOID *interface = nullptr;
  // For NVMe the driver opens the controller's PCI I/O on behalf of the disk as child, which
  // matches the controller and child pair NvmeControllerName expects. SATA and USB disks are
  // opened by the driver on their own handle, matching DiskControllerName with no child.
  if (spec.kind == BoardDiskKind::Nvme) {
    EFI_STATUS status = gBS->OpenProtocol(d->controller->handle, &EFI_PCI_IO_PROTOCOL_GUID, &interface,
                                          driver.handle, d->disk, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
    if (status != EFI_SUCCESS) return false;
  } else if (gBS->OpenProtocol(d->disk, &EFI_DISK_IO_PROTOCOL_GUID, &interface, driver.handle, d->disk,
                               EFI_OPEN_PROTOCOL_BY_DRIVER) != EFI_SUCCESS) {
    return false;
  }
  out->controller = d->controller->handle;
  out->disk = d->disk;
  out->partition = d->partition;
  // Ownership moves to the state last; from here on DiskOf finds the disk and the name functions
  // answer for it.
  gState->disks.push_back(std::move(owned));
  return true;
}

// Builds a path that starts at the partition's hard drive node, with no ACPI or PCI nodes before
// it, so the partition is identified by its signature wherever the disk is attached. disk must
// come from a successful BoardAddDisk.
std::vector<uint8_t> BoardDiskShortFormPath(const BoardDisk &disk, const std::u16string &file) {
  Bytes path = disk.hardDriveNode;
  // 4 header bytes plus two for each character and the terminator: a 6-character name gives 4 + 2
  // * 7 = 18.
  size_t length = 4 + 2 * (file.size() + 1);
  Bytes node = {MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
  for (char16_t c : file) {
    node.push_back(static_cast<uint8_t>(c));
    node.push_back(static_cast<uint8_t>(c >> 8));
  }
  // The two zero bytes are the UTF-16 terminator already counted in length.
  node.push_back(0);
  node.push_back(0);
  path.insert(path.end(), node.begin(), node.end());
  path.insert(path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  return path;
}
