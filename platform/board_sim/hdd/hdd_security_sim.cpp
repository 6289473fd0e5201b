// The simulated disk security driver: HDD_SECURITY_PROTOCOL and Disk Info
// over an AtaDisk, each disk with a PciRoot/Pci/Sata device path.
#include "hdd_security_sim.h"

#include <cstring>

#include "driver_runtime.h"
#include "hdd_security_protocol.h"
#include "uefi/protocols/device_path.h"
#include "uefi/protocols/disk_info.h"
#include "uefi_host/host_firmware.h"

namespace {

#pragma pack(push, 1)
// Puts simulated ATA disks on firmware handles, so that code using UEFI protocols can read their
// identity and drive their password security. HddSimAddDisk builds a SimDisk, fills its protocol
// tables and device path, and lets InstallDisk publish them. A protocol call finds its SimDisk
// again from the This pointer and passes the request to the AtaDisk, whose outcome becomes an EFI
// status. gDisks owns the disks, and the installed interfaces point straight into them, so a
// disk's protocols have to be uninstalled before its memory is freed while the firmware runs.
struct DiskPath {
  ACPI_HID_DEVICE_PATH root;
  PCI_DEVICE_PATH pci;
  SATA_DEVICE_PATH sata;
  EFI_DEVICE_PATH_PROTOCOL end;
};
#pragma pack(pop)

// Held through a unique_ptr, so its address stays the same when gDisks grows; the firmware keeps
// pointers to security, info and path.
struct SimDisk {
  HDD_SECURITY_PROTOCOL security{};  // first, so the protocol pointer finds the disk
  EFI_DISK_INFO_PROTOCOL info{};
  DiskPath path{};
  std::unique_ptr<AtaDisk> disk;
  uint16_t port = 0;
  std::vector<uint8_t> identify;  // replaces the disk's own when not empty
  EFI_HANDLE handle = nullptr;
};

// A removed disk leaves a null slot, so the indexes of the others do not shift.
std::vector<std::unique_ptr<SimDisk>> gDisks;
bool gTeardownRegistered;

// The cast holds only while security is the first member and This is the installed pointer, not a
// copy of the table.
SimDisk *FromSecurity(HDD_SECURITY_PROTOCOL *This) { return reinterpret_cast<SimDisk *>(This); }

// info is not at the start of SimDisk, so the owner is found by comparing addresses. Null slots of
// removed disks are skipped, and an unknown pointer gives null.
SimDisk *FromInfo(EFI_DISK_INFO_PROTOCOL *This) {
  for (auto &disk : gDisks) {
    if (disk && &disk->info == This) return disk.get();
  }
  return nullptr;
}

// Reads exactly 32 bytes, so a caller's buffer must hold at least that many, zero-padded for a
// shorter password.
AtaDisk::Password ToPassword(const UINT8 *bytes) {
  AtaDisk::Password password{};
  // The 33rd byte is the terminating zero the callers add.
  if (bytes != nullptr) memcpy(password.data(), bytes, password.size());
  return password;
}

// Every abort becomes EFI_DEVICE_ERROR; a caller has to read the security status to learn more,
// such as whether the disk is frozen.
EFI_STATUS Result(AtaResult result) { return result == AtaResult::kDone ? EFI_SUCCESS : EFI_DEVICE_ERROR; }

// Reports only the low five bits of IDENTIFY word 128: a word of 0x0127 gives 0x07, which is
// supported, enabled and locked.
EFI_STATUS EFIAPI ReturnSecurityStatus(HDD_SECURITY_PROTOCOL *This, UINT16 *status) {
  if (This == nullptr || status == nullptr) return EFI_INVALID_PARAMETER;
  *status = FromSecurity(This)->disk->SecurityWord() & 0x1F;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetPassword(HDD_SECURITY_PROTOCOL *This, BOOLEAN user, UINT8 *password, UINT16 revision) {
  if (This == nullptr || password == nullptr) return EFI_INVALID_PARAMETER;
  return Result(FromSecurity(This)->disk->SetPassword(user != 0, ToPassword(password), revision));
}

EFI_STATUS EFIAPI Unlock(HDD_SECURITY_PROTOCOL *This, BOOLEAN user, UINT8 *password) {
  if (This == nullptr || password == nullptr) return EFI_INVALID_PARAMETER;
  return Result(FromSecurity(This)->disk->Unlock(user != 0, ToPassword(password)));
}

EFI_STATUS EFIAPI DisablePassword(HDD_SECURITY_PROTOCOL *This, BOOLEAN user, UINT8 *password) {
  if (This == nullptr || password == nullptr) return EFI_INVALID_PARAMETER;
  return Result(FromSecurity(This)->disk->DisablePassword(user != 0, ToPassword(password)));
}

EFI_STATUS EFIAPI FreezeLock(HDD_SECURITY_PROTOCOL *This) {
  if (This == nullptr) return EFI_INVALID_PARAMETER;
  return Result(FromSecurity(This)->disk->FreezeLock());
}

// The user flag follows enabled(), since security is enabled by a user password; a master password
// alone sets only the master flag.
EFI_STATUS EFIAPI GetPasswordFlags(HDD_SECURITY_PROTOCOL *This, UINT32 *flags) {
  if (This == nullptr || flags == nullptr) return EFI_INVALID_PARAMETER;
  AtaDisk *disk = FromSecurity(This)->disk.get();
  *flags = (disk->masterSet() ? HDD_MASTER_PASSWORD_PRESENT : 0) | (disk->enabled() ? HDD_USER_PASSWORD_PRESENT : 0);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Inquiry(EFI_DISK_INFO_PROTOCOL *, VOID *, UINT32 *) { return EFI_NOT_FOUND; }

// Size goes in as the buffer's capacity and comes out as the data's length. A caller may pass null
// data to learn the length: it gets EFI_BUFFER_TOO_SMALL and, without replacement data, a size of
// 512.
EFI_STATUS EFIAPI Identify(EFI_DISK_INFO_PROTOCOL *This, VOID *data, UINT32 *size) {
  SimDisk *disk = FromInfo(This);
  if (disk == nullptr || size == nullptr) return EFI_INVALID_PARAMETER;
  // Built anew on each call, so the security words follow the disk's present state; replacement
  // data stays as it was given.
  auto own = disk->disk->Identify();
  std::vector<uint8_t> identify(own.begin(), own.end());
  if (!disk->identify.empty()) identify = disk->identify;
  if (*size < identify.size() || data == nullptr) {
    *size = static_cast<UINT32>(identify.size());
    return EFI_BUFFER_TOO_SMALL;
  }
  memcpy(data, identify.data(), identify.size());
  *size = static_cast<UINT32>(identify.size());
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SenseData(EFI_DISK_INFO_PROTOCOL *, VOID *, UINT32 *, UINT8 *) { return EFI_NOT_FOUND; }

EFI_STATUS EFIAPI WhichIde(EFI_DISK_INFO_PROTOCOL *This, UINT32 *channel, UINT32 *device) {
  SimDisk *disk = FromInfo(This);
  if (disk == nullptr || channel == nullptr || device == nullptr) return EFI_INVALID_PARAMETER;
  *channel = disk->port;
  *device = 0;
  return EFI_SUCCESS;
}

// Length covers the whole node with its header, low byte first: a 12-byte node stores 0x0C, 0x00.
void SetNode(EFI_DEVICE_PATH_PROTOCOL *node, UINT8 type, UINT8 subType, size_t length) {
  node->Type = type;
  node->SubType = subType;
  node->Length[0] = static_cast<UINT8>(length & 0xFF);
  node->Length[1] = static_cast<UINT8>(length >> 8);
}

// The disk's protocols on a new handle, then the driver's ready protocol.
bool InstallDisk(SimDisk *disk) {
  // A null handle asks the firmware for a new one, which is how a reconnected disk gets a
  // different handle.
  EFI_HANDLE handle = nullptr;
  if (EFI_ERROR(gBS->InstallMultipleProtocolInterfaces(&handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, &disk->path,
                                                       &EFI_DISK_INFO_PROTOCOL_GUID, &disk->info,
                                                       &HDD_SECURITY_PROTOCOL_GUID, &disk->security, nullptr))) {
    return false;
  }
  // Stored before the ready protocol goes in, so a notification set off by that install can
  // already get it from HddSimDiskHandle.
  disk->handle = handle;
  // The disk's security state is ready: the program's check may run.
  return !EFI_ERROR(
      gBS->InstallProtocolInterface(&handle, &HDD_SECURITY_INIT_PROTOCOL_GUID, EFI_NATIVE_INTERFACE, nullptr));
}

// The interface pointers must be the ones InstallDisk passed. On failure the handle is kept, and
// HddSimRemoveDisk then keeps the disk too.
bool UninstallDisk(SimDisk *disk) {
  EFI_STATUS status = gBS->UninstallMultipleProtocolInterfaces(
      disk->handle, &HDD_SECURITY_INIT_PROTOCOL_GUID, nullptr, &EFI_DEVICE_PATH_PROTOCOL_GUID, &disk->path,
      &EFI_DISK_INFO_PROTOCOL_GUID, &disk->info, &HDD_SECURITY_PROTOCOL_GUID, &disk->security, nullptr);
  if (EFI_ERROR(status)) return false;
  disk->handle = nullptr;
  return true;
}

}  // namespace

int HddSimAddDisk(const HddSimDiskOptions &options) {
  // The disks go with the firmware that holds their handles, so the next
  // start numbers them from 0 again.
  if (!gTeardownRegistered) {
    HostAtStop(HddSimReset);
    gTeardownRegistered = true;
  }
  auto disk = std::make_unique<SimDisk>();
  disk->disk = std::make_unique<AtaDisk>(options.spec, options.stateFile);
  disk->port = options.port;
  disk->identify = options.identify;
  // Filled by position, so the order here must follow the protocol's declaration.
  disk->security = {ReturnSecurityStatus, SetPassword, Unlock, DisablePassword, FreezeLock, nullptr,
                    GetPasswordFlags,     HDD_BUS_IDE, nullptr, nullptr};
  disk->info.Interface = EFI_DISK_INFO_AHCI_INTERFACE_GUID;
  disk->info.Inquiry = Inquiry;
  disk->info.Identify = Identify;
  disk->info.SenseData = SenseData;
  disk->info.WhichIde = WhichIde;
  SetNode(&disk->path.root.Header, ACPI_DEVICE_PATH, ACPI_DP, sizeof(ACPI_HID_DEVICE_PATH));
  disk->path.root.HID = 0x0A0341D0;  // PNP0A03, the PCI root
  SetNode(&disk->path.pci.Header, HARDWARE_DEVICE_PATH, HW_PCI_DP, sizeof(PCI_DEVICE_PATH));
  disk->path.pci.Device = 0x11;  // the SATA controller
  SetNode(&disk->path.sata.Header, MESSAGING_DEVICE_PATH, MSG_SATA_DP, sizeof(SATA_DEVICE_PATH));
  // The same port that WhichIde reports as the channel, so the path and Disk Info agree.
  disk->path.sata.HBAPortNumber = options.port;
  // 0xFFFF means the disk is attached directly, with no port multiplier.
  disk->path.sata.PortMultiplierPortNumber = 0xFFFF;
  SetNode(&disk->path.end, END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, sizeof(EFI_DEVICE_PATH_PROTOCOL));
  // The disk joins gDisks before it is installed, because FromInfo searches there and Disk Info
  // may be called as soon as it is published.
  gDisks.push_back(std::move(disk));
  if (!InstallDisk(gDisks.back().get())) return -1;
  return static_cast<int>(gDisks.size() - 1);
}

AtaDisk *HddSimDisk(size_t index) {
  return index < gDisks.size() && gDisks[index] ? gDisks[index]->disk.get() : nullptr;
}

EFI_HANDLE HddSimDiskHandle(size_t index) {
  return index < gDisks.size() && gDisks[index] ? gDisks[index]->handle : nullptr;
}

// Protocols go first, memory second. With disks 0 to 2, removing 1 leaves disk 2 at index 2, and
// the next disk added gets 3.
bool HddSimRemoveDisk(size_t index) {
  if (index >= gDisks.size() || !gDisks[index] || !UninstallDisk(gDisks[index].get())) return false;
  gDisks[index].reset();
  return true;
}

// Reuses the same SimDisk and AtaDisk and calls no PowerCycle, which is why the lock state
// survives.
bool HddSimReconnectDisk(size_t index) {
  if (index >= gDisks.size() || !gDisks[index]) return false;
  SimDisk *disk = gDisks[index].get();
  return UninstallDisk(disk) && InstallDisk(disk);
}

// Frees the disks without uninstalling anything, so it may run only once the firmware no longer
// uses the handles.
void HddSimReset() {
  // The firmware that held the handles is gone; the disks' memory goes too.
  gDisks.clear();
  gTeardownRegistered = false;
}
