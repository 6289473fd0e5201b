// Processor generation and kind, the storage controllers the storage list
// skips, and controller names through both component-name protocols.
#include <cstring>

#include "board_fixture.h"
#include "disks/board_disks.h"
#include "driver_runtime.h"
#include "identification.h"
#include "uefi/protocols/component_name.h"
#include "uefi_host/misc/host_cpu.h"

namespace board_test {
namespace {

// Checks how the processor, the storage controllers and their names are identified. The inputs are
// planted in the simulated machine, as CPUID values, a platform information item, disks on PCI
// bridges or protocols installed by hand, and the identification functions are then asked about
// them. Tests boot but do not enter setup, since these functions need no form data or cache.
class IdentificationTest : public BoardTest {};

TEST_F(IdentificationTest, GenerationFromTheSignatureAndPackage) {
  Boot();
  // The signature gives family and model: 0x00800F82 is family 0xF + 8 = 17h, model 08h.
  // Generation also depends on the package, so 0x00870F10 is 5 in package 2 but 255, unknown, in
  // package 0. The model check ignores the package, as the last row shows.
  const struct {
    UINT32 eax, package;
    UINT8 generation;
    BOOLEAN model08h;
  } cases[] = {
      {0x00660F01, 2, 1, FALSE}, {0x00800F82, 2, 2, TRUE},  {0x00800F11, 2, 2, FALSE},
      {0x00810F10, 2, 3, FALSE}, {0x00820F01, 2, 4, FALSE}, {0x00870F10, 2, 5, FALSE},
      {0x00870F10, 0, 255, FALSE}, {0x00A20F10, 2, 255, FALSE}, {0x00800F82, 1, 255, TRUE},
  };
  for (const auto &c : cases) {
    // The package type sits in the top four bits of the second register of this leaf, hence the
    // shift by 28.
    HostCpuSetCpuid(0x80000001, kHostCpuidAnySubleaf, c.eax, c.package << 28, 0, 0);
    EXPECT_EQ(GetCpuGeneration(), c.generation) << std::hex << c.eax << " package " << c.package;
    EXPECT_EQ(IsCpuFamily17hModel08h(), c.model08h) << std::hex << c.eax;
  }
}

TEST_F(IdentificationTest, KindAndFlagFromThePlatformInformation) {
  BoardSimOptions options;
  // Bit 7 is the flag and the low bits the kind: 0x83 is 0x80 + 3.
  options.hardware.cpuKindItem = 0x83;  // kind 3, flag set
  Boot(options);
  UINT8 kind = 0, flag = 0;
  EXPECT_EQ(GetCpuKind(&kind, &flag), EFI_SUCCESS);
  EXPECT_EQ(kind, 3);
  EXPECT_EQ(flag, 1);
  // Both outputs are optional.
  EXPECT_EQ(GetCpuKind(nullptr, nullptr), EFI_SUCCESS);

  options.hardware.platformInfo = false;
  Boot(options);
  // The 9s make the zeros below meaningful: a failed lookup has to clear both outputs, not leave
  // them alone.
  kind = flag = 9;
  EXPECT_EQ(GetCpuKind(&kind, &flag), EFI_NOT_FOUND);
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(flag, 0);
}

TEST_F(IdentificationTest, OnlyForeignAhciAndNvmeControllersAreSkipped) {
  Boot();
  // A SATA controller is kept only when vendor, device id and PCI function all fit: 0x43B7 is kept
  // at function 1 and skipped at function 2. The USB stick is kept because its controller is
  // neither AHCI nor NVMe.
  const struct {
    const char *name;
    BoardDiskKind kind;
    uint8_t device, function;
    uint16_t vendor, id;
    bool skipped;
  } cases[] = {
      {"chipset SATA 0x43B7 at function 1", BoardDiskKind::Sata, 0, 1, 0x1022, 0x43B7, false},
      {"chipset SATA 0x43C8 at function 1", BoardDiskKind::Sata, 0, 1, 0x1022, 0x43C8, false},
      {"another maker's AHCI at function 1", BoardDiskKind::Sata, 0, 1, 0x1B21, 0x0612, true},
      {"the chipset's id elsewhere", BoardDiskKind::Sata, 0, 2, 0x1022, 0x43B7, true},
      {"NVMe on the processor", BoardDiskKind::Nvme, 0, 0, 0x144D, 0xA808, true},
      {"a USB stick", BoardDiskKind::Usb, 0x14, 0, 0x1022, 0x149C, false},
  };
  uint8_t bus = 0x20;
  for (const auto &c : cases) {
    BoardDiskSpec spec;
    spec.kind = c.kind;
    // Must be read before the increment in the next line. Buses 0x20 to 0x25 give bridge devices 0
    // to 5, so no two disks collide.
    spec.bridgeDevice = bus & 0x1F;  // each behind a bridge of its own
    spec.pciBus = bus++;
    spec.pciDevice = c.device;
    spec.pciFunction = c.function;
    spec.pciVendor = c.vendor;
    spec.pciDeviceId = c.id;
    spec.model = c.kind == BoardDiskKind::Usb ? "SIMUSB  Stick" : "SIM DISK";
    BoardDisk disk;
    ASSERT_TRUE(BoardAddDisk(spec, &disk)) << c.name;
    EFI_DEVICE_PATH_PROTOCOL *path = nullptr;
    ASSERT_EQ(gBS->HandleProtocol(disk.disk, const_cast<EFI_GUID *>(&EFI_DEVICE_PATH_PROTOCOL_GUID),
                                  reinterpret_cast<VOID **>(&path)),
              EFI_SUCCESS);
    EXPECT_EQ(GetStorageControllerClass(path), c.skipped ? TRUE : FALSE) << c.name;
  }
  EXPECT_FALSE(GetStorageControllerClass(nullptr));
}

// A driver that only has the older component-name protocol.
EFI_STATUS EFIAPI OldDriverName(EFI_COMPONENT_NAME_PROTOCOL *, CHAR8 *, CHAR16 **) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI OldControllerName(EFI_COMPONENT_NAME_PROTOCOL *, EFI_HANDLE, EFI_HANDLE, CHAR8 *language,
                                    CHAR16 **name) {
  // The older protocol uses three-letter language codes, so a caller that passes "en" gets nothing
  // from this driver.
  if (strcmp(language, "eng") != 0) return EFI_UNSUPPORTED;
  *name = const_cast<CHAR16 *>(u"Old Style Controller");
  return EFI_SUCCESS;
}

TEST_F(IdentificationTest, ControllersAreNamedByTheirDriversInEitherProtocol) {
  Boot();
  BoardDiskSpec sata;
  sata.model = "SIM SATA NAMED";
  BoardDisk disk;
  ASSERT_TRUE(BoardAddDisk(sata, &disk));
  CHAR16 *name = nullptr;
  // Starts as TRUE so that the FALSE expected below proves the function wrote it.
  BOOLEAN child = TRUE;
  ASSERT_TRUE(GetDiskControllerName(disk.disk, nullptr, &name, &child));
  // Compares just the 14 characters of the model, leaving out whatever the driver appends.
  EXPECT_EQ(Narrow(name).substr(0, 14), "SIM SATA NAMED");
  EXPECT_FALSE(child);

  BoardDiskSpec nvme;
  nvme.kind = BoardDiskKind::Nvme;
  nvme.pciDevice = 0x01;
  nvme.model = "SIM NVME CHILD";
  BoardDisk namespaceDisk;
  ASSERT_TRUE(BoardAddDisk(nvme, &namespaceDisk));
  name = nullptr;
  // Here the name belongs to a child handle of the controller, so both handles are passed and the
  // child flag comes back set.
  ASSERT_TRUE(GetDiskControllerName(namespaceDisk.controller, namespaceDisk.disk, &name, &child));
  EXPECT_EQ(Narrow(name).substr(0, 14), "SIM NVME CHILD");
  EXPECT_TRUE(child);

  // A controller whose driver speaks only the older protocol, in "eng".
  static EFI_COMPONENT_NAME_PROTOCOL oldNames = {OldDriverName, OldControllerName, const_cast<CHAR8 *>("eng")};
  static const EFI_GUID kMarker = EFI_GUID_INIT(0x6B1E2F0A, 0x1C2D, 0x4E3F, 0x8A, 0x9B, 0x0C, 0x1D, 0x2E, 0x3F, 0x40, 0x51);
  EFI_HANDLE driver = nullptr, controller = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&driver, const_cast<EFI_GUID *>(&EFI_COMPONENT_NAME_PROTOCOL_GUID),
                                          EFI_NATIVE_INTERFACE, &oldNames),
            EFI_SUCCESS);
  // Static because the protocol database keeps the pointer, not a copy, after this function has
  // returned.
  static UINT8 marker;
  ASSERT_EQ(gBS->InstallProtocolInterface(&controller, const_cast<EFI_GUID *>(&kMarker), EFI_NATIVE_INTERFACE, &marker),
            EFI_SUCCESS);
  VOID *interface = nullptr;
  // Opening by driver records the driver handle as the controller's manager. The lookup needs that
  // link to get from a controller to the name protocol on its driver.
  ASSERT_EQ(gBS->OpenProtocol(controller, const_cast<EFI_GUID *>(&kMarker), &interface, driver, controller,
                              EFI_OPEN_PROTOCOL_BY_DRIVER),
            EFI_SUCCESS);
  name = nullptr;
  ASSERT_TRUE(GetDiskControllerName(controller, nullptr, &name, nullptr));
  EXPECT_EQ(Narrow(name), "Old Style Controller");

  EFI_HANDLE nobody = nullptr;
  // This handle carries the same marker, but no driver has opened it, so the lookup finds nobody
  // to ask.
  ASSERT_EQ(gBS->InstallProtocolInterface(&nobody, const_cast<EFI_GUID *>(&kMarker), EFI_NATIVE_INTERFACE, &marker),
            EFI_SUCCESS);
  EXPECT_FALSE(GetDiskControllerName(nobody, nullptr, &name, nullptr)) << "no driver manages it";
}

}  // namespace
}  // namespace board_test
