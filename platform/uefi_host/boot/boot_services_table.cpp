// The EFI_BOOT_SERVICES table of the host firmware, every slot filled.
#include <cstring>

#include "boot/boot_internal.h"

namespace host_boot {
namespace {

// Binds the host_boot service functions to the slots that callers reach through gBS. Each call of
// BootServicesTable rebuilds this one static table from zero and returns the same address, so a
// slot replaced in between goes back to the host's function. The order matters only at the ends:
// clearing comes first and the CRC last.
EFI_BOOT_SERVICES gBootServices;

}  // namespace

// Fills the table and its header CRC; the same table serves every run.
EFI_BOOT_SERVICES *BootServicesTable() {
  EFI_BOOT_SERVICES &bs = gBootServices;
  // Also clears the CRC32 field, which must count as zero in the sum. Without this a second call
  // would include the old CRC and get a different value.
  memset(&bs, 0, sizeof(bs));
  bs.Hdr.Signature = EFI_BOOT_SERVICES_SIGNATURE;
  bs.Hdr.Revision = EFI_SYSTEM_TABLE_REVISION;
  // The size of the whole table, not just its header, so the CRC covers every function pointer.
  bs.Hdr.HeaderSize = sizeof(EFI_BOOT_SERVICES);
  bs.RaiseTPL = RaiseTpl;
  bs.RestoreTPL = RestoreTpl;
  bs.AllocatePages = AllocatePages;
  bs.FreePages = FreePages;
  bs.GetMemoryMap = GetMemoryMap;
  bs.AllocatePool = AllocatePool;
  bs.FreePool = FreePool;
  bs.CreateEvent = CreateEvent;
  bs.SetTimer = SetTimer;
  bs.WaitForEvent = WaitForEvent;
  bs.SignalEvent = SignalEvent;
  bs.CloseEvent = CloseEvent;
  bs.CheckEvent = CheckEvent;
  bs.InstallProtocolInterface = InstallProtocolInterface;
  bs.ReinstallProtocolInterface = ReinstallProtocolInterface;
  bs.UninstallProtocolInterface = UninstallProtocolInterface;
  bs.HandleProtocol = HandleProtocol;
  bs.RegisterProtocolNotify = RegisterProtocolNotify;
  bs.LocateHandle = LocateHandle;
  bs.LocateDevicePath = LocateDevicePath;
  bs.InstallConfigurationTable = InstallConfigurationTable;
  bs.LoadImage = LoadImage;
  bs.StartImage = StartImage;
  bs.Exit = Exit;
  bs.UnloadImage = UnloadImage;
  bs.ExitBootServices = ExitBootServices;
  bs.GetNextMonotonicCount = GetNextMonotonicCount;
  bs.Stall = Stall;
  bs.SetWatchdogTimer = SetWatchdogTimer;
  bs.ConnectController = ConnectController;
  bs.DisconnectController = DisconnectController;
  bs.OpenProtocol = OpenProtocol;
  bs.CloseProtocol = CloseProtocol;
  bs.OpenProtocolInformation = OpenProtocolInformation;
  bs.ProtocolsPerHandle = ProtocolsPerHandle;
  bs.LocateHandleBuffer = LocateHandleBuffer;
  bs.LocateProtocol = LocateProtocol;
  bs.InstallMultipleProtocolInterfaces = InstallMultipleProtocolInterfaces;
  bs.UninstallMultipleProtocolInterfaces = UninstallMultipleProtocolInterfaces;
  bs.CalculateCrc32 = CalculateCrc32;
  bs.CopyMem = CopyMem;
  bs.SetMem = SetMem;
  bs.CreateEventEx = CreateEventEx;
  // The sum is computed before the store, while the field is still zero. Code that changes a slot
  // later has to zero the field and compute it again.
  bs.Hdr.CRC32 = Crc32(&bs, bs.Hdr.HeaderSize);
  return &bs;
}

}  // namespace host_boot
