// The board's boot devices. The disk's BBS entry has no description
// string, so its name comes from its device path and IDENTIFY data; the
// others carry the strings their option ROMs would report.
#include "board_sim/boot/board_boot_devices.h"

#include "boot/host_legacy_bios.h"
#include "boot/host_usb_io.h"
#include "storage/host_storage.h"

EFI_HANDLE BoardAddBootDisk(const std::string &folder) {
  HostDriveOptions disk;
  disk.label = u"BOARDDISK";
  disk.capacity = 8ULL << 30;
  return HostAddDrive(HostDriveKind::SataDisk, folder, disk);
}

BoardBootDevices BoardAddBootDevices(const std::string &diskFolder, const std::string &stickFolder,
                                     bool withLegacy) {
  BoardBootDevices devices;
  devices.disk = BoardAddBootDisk(diskFolder);
  HostDriveOptions stick;
  stick.label = u"BOARDSTICK";
  stick.capacity = 7633ULL << 20;
  devices.stick = HostAddDrive(HostDriveKind::UsbStick, stickFolder, stick);
  if (devices.stick != nullptr) {
    HostUsbDevice usb;
    usb.deviceClass = 0;  // the class is in the interface, as on most sticks
    usb.serialNumber = u"4C530001230917110253";
    if (EFI_ERROR(HostAddUsbIo(devices.stick, usb))) devices.stick = nullptr;
  }
  if (!withLegacy) return devices;

  std::vector<HostBbsDevice> bbs(kBoardBbsCount);
  bbs[kBoardBbsFloppy] = {BBS_FLOPPY, "Floppy Drive", nullptr, 0, 0x1F, 0, 0x00};
  bbs[kBoardBbsDisk] = {BBS_HARDDISK, "", devices.disk, 0, 0x11, 0, 0x80};
  bbs[kBoardBbsCdrom] = {BBS_CDROM, "SATA DVD-RW Drive", nullptr, 0, 0x11, 0, 0x00};
  bbs[kBoardBbsStick] = {BBS_USB, "USB Stick   ", devices.stick, 0, 0x14, 0, 0x81};
  bbs[kBoardBbsNetwork] = {BBS_EMBED_NETWORK, "Onboard NIC PXE", nullptr, 2, 0, 0, 0x00};
  // One channel: the disk is its master and reports SATA in word 76.
  std::vector<HDD_INFO> hdd(1, HDD_INFO{});
  hdd[0].Status = HDD_PRIMARY | HDD_MASTER_IDE;
  hdd[0].Device = 0x11;
  hdd[0].IdentifyDrive[0].Raw[76] = 0x0006;
  hdd[0].IdentifyDrive[1].Raw[76] = 0xFFFF;
  devices.legacyBios = HostLegacyBiosInstall(bbs, hdd);
  return devices;
}
