// Drive names of hard-drive boot options: Boot#### variables in the short
// form an operating system writes, over the board's SATA, NVMe and USB
// disks, renamed by the entering-setup member.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_disks.h"
#include "boot_options.h"
#include "drive_names.h"
#include "driver_runtime.h"
#include "host_firmware.h"
#include "misc/host_cpu.h"
#include "misc/host_misc.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low byte first, the order in which load options and BootOrder hold their 16-bit
// fields: 0x43B8 becomes B8 43.
void Put16(Bytes &b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// Builds the value of a Boot#### variable: four attribute bytes (1 marks the option active), the
// 16-bit byte length of the device path, the description as NUL-terminated 16-bit characters, then
// the path itself. With the description "OS" the path starts at byte 4 + 2 + 6 = 12.
Bytes LoadOption(const std::u16string &description, const Bytes &path) {
  Bytes out = {1, 0, 0, 0};
  // The length field has 16 bits, so a path of 64 KiB or more would be stored with a wrong length.
  Put16(out, static_cast<uint16_t>(path.size()));
  for (char16_t c : description) Put16(out, c);
  Put16(out, 0);
  out.insert(out.end(), path.begin(), path.end());
  return out;
}

// Keeps only the low byte of a character, so it suits the ASCII names these tests expect. A null
// description turns into a text that fails the comparison instead of stopping the run.
std::string Ascii(const CHAR16 *text) {
  if (text == nullptr) return "(null)";
  std::string out;
  for (; *text != 0; text++) out += static_cast<char>(*text);
  return out;
}

const std::u16string kBootFile = u"\\EFI\\BOOT\\BOOTX64.EFI";

class DriveNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(HostFirmwareStart(), nullptr);
    ASSERT_EQ(HostMiscServicesInstall(), EFI_SUCCESS);
  }
  // The options are released while the firmware is still running. The tests that restart the
  // firmware in a loop have already called FreeLoadOptions at the end of their last pass, so the
  // call here must also work with nothing left to free.
  void TearDown() override {
    FreeLoadOptions();
    HostFirmwareStop();
  }
  BoardDisk Add(BoardDiskSpec spec) {
    // The tag is the disk's position counted from 1, whatever the caller set, so two disks of one
    // test never share a partition identity. Clearing disks_ starts the count again.
    spec.partitionTag = static_cast<uint32_t>(disks_.size() + 1);
    BoardDisk disk;
    EXPECT_TRUE(BoardAddDisk(spec, &disk));
    disks_.push_back(disk);
    return disk;
  }
  // Boot0000.. holding `paths` with `names`, then the renaming.
  std::vector<std::string> Rename(const std::vector<std::pair<std::u16string, Bytes>> &options) {
    Bytes order;
    for (size_t i = 0; i < options.size(); i++) {
      char16_t name[] = u"Boot0000";
      // Only the last digit is replaced, so a test can pass at most ten options; index 10 would
      // give ':' in place of a digit.
      name[7] = static_cast<char16_t>(u'0' + i);
      Bytes value = LoadOption(options[i].first, options[i].second);
      // Attributes 7 are non-volatile, boot-service and runtime access together, as boot variables
      // need.
      EXPECT_EQ(gRT->SetVariable(name, &EFI_GLOBAL_VARIABLE_GUID, 7, value.size(), value.data()), EFI_SUCCESS);
      Put16(order, static_cast<uint16_t>(i));
    }
    EXPECT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"BootOrder"), &EFI_GLOBAL_VARIABLE_GUID, 7, order.size(),
                               order.data()),
              EFI_SUCCESS);
    // Enumeration reads the variables, so it has to follow both the Boot#### writes and BootOrder;
    // the renaming then works on the options it has loaded.
    EXPECT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
    RenameHddBootOptions(0, 0);
    std::vector<std::string> names;
    for (size_t i = 0; i < options.size(); i++) {
      // Looked up by option number and not by list position, so names[i] belongs to options[i].
      BOOT_OPTION *option = FindBootOption(static_cast<UINT16>(i));
      names.push_back(option != nullptr ? Ascii(option->Description) : "(no option)");
    }
    return names;
  }
  std::vector<BoardDisk> disks_;
};

// The defaults describe the chipset's own controller, whose ports go through the connector table
// and the M.2 straps. A disk on another controller has to give its device, function and device ID.
BoardDiskSpec Sata(const std::string &model, uint32_t port, uint8_t device = 0x11, uint8_t function = 0,
                   uint16_t deviceId = 0x7901) {
  BoardDiskSpec spec;
  spec.kind = BoardDiskKind::Sata;
  spec.model = model;
  spec.port = port;
  spec.pciDevice = device;
  spec.pciFunction = function;
  spec.pciDeviceId = deviceId;
  return spec;
}
BoardDiskSpec Nvme(const std::string &model) {
  BoardDiskSpec spec;
  spec.kind = BoardDiskKind::Nvme;
  spec.model = model;
  spec.pciDevice = 0x1D;
  spec.pciVendor = 0x144D;
  spec.pciDeviceId = 0xA80A;
  return spec;
}
BoardDiskSpec Usb(const std::string &vendorAndProduct, uint32_t port) {
  BoardDiskSpec spec;
  spec.kind = BoardDiskKind::Usb;
  spec.model = vendorAndProduct;
  spec.port = port;
  spec.pciDevice = 0x14;
  spec.pciVendor = 0x1022;
  spec.pciDeviceId = 0x43D5;
  return spec;
}

TEST_F(DriveNamesTest, SataNvmeAndUsbDisksGetConnectorAndModel) {
  BoardDisk chipset = Add(Sata("Samsung SSD 870 EVO 1TB", 0));
  BoardDisk ahci = Add(Sata("WDC WD40EZRZ-00GXCB0", 1, 0, 1, 0x43B8));
  BoardDisk nvme = Add(Nvme("Samsung SSD 980 PRO 1TB"));
  BoardDisk stick = Add(Usb("SanDisk Cruzer Blade", 3));
  std::vector<std::string> names = Rename({
      {u"Windows Boot Manager", BoardDiskShortFormPath(chipset, u"\\EFI\\Microsoft\\Boot\\bootmgfw.efi")},
      {u"debian", BoardDiskShortFormPath(ahci, u"\\EFI\\debian\\shimx64.efi")},
      {u"ubuntu", BoardDiskShortFormPath(nvme, u"\\EFI\\ubuntu\\shimx64.efi")},
      {u"UEFI: USB", BoardDiskShortFormPath(stick, kBootFile)},
  });
  // Chipset port 0 is connector 5; port 1 of the 0x43B8 controller at
  // device 0 function 1 is connector 2; NVMe and USB have no SATA connector.
  EXPECT_EQ(names[0], "Windows Boot Manager (SATA6G_5: Samsung SSD 870 EVO 1TB)");
  EXPECT_EQ(names[1], "debian (SATA6G_2: WDC WD40EZRZ-00GXCB0)");
  EXPECT_EQ(names[2], "ubuntu (Samsung SSD 980 PRO 1TB)");
  // The spec string has one blank between vendor and product, the shown name two; the comparison
  // is exact, so both blanks count.
  EXPECT_EQ(names[3], "UEFI: USB (SanDisk  Cruzer Blade)");
}

TEST_F(DriveNamesTest, ChipsetPortsFollowTheConnectorTableAndTheM2Straps) {
  struct Case {
    uint32_t port;
    int strap;  // value of the SATA0 strap byte, -1 unmapped (reads 0xFF)
    // Value of the byte at 0xFED816D2, with -1 for unmapped as above. Port 1 turns into M.2 only
    // in the row where this byte and the strap are both 0; 0x81 here, or 0x01 or 0x80 in the
    // strap, leaves it SATA6G_6.
    int common;
    std::string connector;
  } cases[] = {
      {0, -1, -1, "SATA6G_5"}, {1, -1, -1, "SATA6G_6"}, {2, -1, -1, "SATA6G_5"}, {3, -1, -1, "SATA6G_6"},
      {6, -1, -1, "SATA6G_1"}, {7, -1, -1, "SATA6G_1"},
      // Port 1 is the one the M.2 socket shares.
      {1, 0x00, 0x00, "M.2"}, {1, 0x01, 0x00, "SATA6G_6"}, {1, 0x80, 0x00, "SATA6G_6"},
      {1, 0x00, 0x81, "SATA6G_6"}, {3, 0x00, 0x00, "SATA6G_6"},
  };
  for (const Case &c : cases) {
    // A fresh firmware for each row, so that strap bytes mapped and options stored by the row
    // before cannot decide this one.
    HostFirmwareStop();
    ASSERT_NE(HostFirmwareStart(), nullptr);
    ASSERT_EQ(HostMiscServicesInstall(), EFI_SUCCESS);
    // The recorded disks belong to the firmware just stopped; dropping them also gives the new
    // disk tag 1 again.
    disks_.clear();
    if (c.strap >= 0) HostMmioMap(0xFED81676, 1, static_cast<UINT64>(c.strap));
    if (c.common >= 0) HostMmioMap(0xFED816D2, 1, static_cast<UINT64>(c.common));
    BoardDisk disk = Add(Sata("ST2000DM008-2FR102", c.port));
    std::string expected =
        c.connector == "M.2" ? "OS (M.2: ST2000DM008-2FR102)" : "OS (" + c.connector + ": ST2000DM008-2FR102)";
    // Connector index 255 would not reach here: each row names a connector.
    EXPECT_EQ(Rename({{u"OS", BoardDiskShortFormPath(disk, kBootFile)}})[0], expected)
        << "port " << c.port << " strap " << c.strap << " common " << c.common;
    FreeLoadOptions();
  }
}

TEST_F(DriveNamesTest, PortsPastTheTablesNameNoConnector) {
  // A disk-information driver may answer any port; the tables have eight.
  BoardDisk chipset = Add(Sata("Chipset Disk", 9));
  // Port 12 on a controller the naming knows, so it is the port alone that leaves the connector
  // out. The model then stands in the brackets without a colon.
  BoardDisk ahci = Add(Sata("Controller Disk", 12, 0, 1, 0x43B5));
  std::vector<std::string> names = Rename({{u"A", BoardDiskShortFormPath(chipset, kBootFile)},
                                           {u"B", BoardDiskShortFormPath(ahci, kBootFile)}});
  EXPECT_EQ(names[0], "A (Chipset Disk)");
  EXPECT_EQ(names[1], "B (Controller Disk)");
}

TEST_F(DriveNamesTest, UnknownControllerNamesTheModelOnly) {
  // Port 0 would be SATA6G_5 on the chipset; here the device ID decides that no connector is
  // named.
  BoardDisk other = Add(Sata("Marvell Disk", 0, 0x08, 0, 0x9215));  // another vendor's controller
  BoardDiskSpec unnamedSpec = Usb("Generic Flash Disk", 1);
  // The spec still carries a model string, but with no name to be had from the driver the option
  // gets no brackets at all.
  unnamedSpec.named = false;
  BoardDisk unnamed = Add(unnamedSpec);
  std::vector<std::string> names = Rename({{u"Disk", BoardDiskShortFormPath(other, kBootFile)},
                                           {u"Stick", BoardDiskShortFormPath(unnamed, kBootFile)}});
  EXPECT_EQ(names[0], "Disk (Marvell Disk)");
  EXPECT_EQ(names[1], "Stick") << "no model and no connector: the name stays";
}

TEST_F(DriveNamesTest, PartitionWithoutFileSystemIsNotPresent) {
  BoardDiskSpec spec = Sata("Samsung SSD 870 EVO 1TB", 0);
  // The disk is still there with its model and port, yet a partition without a file system shows
  // neither: the fixed text replaces both.
  spec.fileSystem = false;
  BoardDisk disk = Add(spec);
  EXPECT_EQ(Rename({{u"Windows Boot Manager", BoardDiskShortFormPath(disk, kBootFile)}})[0],
            "Windows Boot Manager (Drive not present)");
}

TEST_F(DriveNamesTest, OptionsThatAreNotOnAKnownPartitionKeepTheirNames) {
  BoardDisk disk = Add(Sata("Samsung SSD 870 EVO 1TB", 0));
  Bytes gone = BoardDiskShortFormPath(disk, kBootFile);
  // A hard-drive node is a 4-byte header, partition number (4), start (8) and size (8), then the
  // signature, so byte 24 is the signature's first. The XOR is certain to change it. The whole
  // node takes 42 bytes, which is why the file node starts there.
  gone[4 + 20] ^= 0xFF;  // another partition's signature
  Bytes filePath = Bytes(gone.begin() + 42, gone.end());  // the file node alone
  std::vector<std::string> names = Rename({{u"Removed Disk", gone}, {u"Shell", filePath}});
  EXPECT_EQ(names[0], "Removed Disk");
  EXPECT_EQ(names[1], "Shell");
}

// The name comes from another driver and is shown on the boot pages and
// the boot menu: control characters (C0, DEL, C1) become blanks, so none
// of them moves the cursor or starts a colour sequence; a long name is cut
// to the model buffer.
TEST_F(DriveNamesTest, ControlCharactersOfADriversNameAreShownAsBlanks) {
  // A control character turns into one blank, so CR LF gives two. Blanks at the end are then
  // dropped, those at the front stay: the third row keeps two before "Model". A name of control
  // characters only leaves an empty model, but the connector is still shown. The long name keeps
  // DRIVE_MODEL_CHARS - 1 characters, leaving room for the NUL.
  const struct {
    std::u16string name;
    std::string shown;
  } cases[] = {
      {u"SIM\x1B[31mSSD", "OS (SATA6G_5: SIM [31mSSD)"},
      {u"Disk\r\nTwo\t", "OS (SATA6G_5: Disk  Two)"},
      {u"\x7F\x85Model\x9F", "OS (SATA6G_5:   Model)"},
      {u"\x01\x1F", "OS (SATA6G_5: )"},
      {std::u16string(150, u'W'), "OS (SATA6G_5: " + std::string(DRIVE_MODEL_CHARS - 1, 'W') + ")"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.shown);
    HostFirmwareStop();
    ASSERT_NE(HostFirmwareStart(), nullptr);
    ASSERT_EQ(HostMiscServicesInstall(), EFI_SUCCESS);
    disks_.clear();
    BoardDiskSpec spec = Sata("unused", 0);
    // A name set here is what the driver answers, in place of the model string given above.
    spec.name = c.name;
    BoardDisk disk = Add(spec);
    EXPECT_EQ(Rename({{u"OS", BoardDiskShortFormPath(disk, kBootFile)}})[0], c.shown);
    FreeLoadOptions();
  }
}

TEST_F(DriveNamesTest, WholeDiskAndModelOfAPartition) {
  BoardDisk nvme = Add(Nvme("Samsung SSD 980 PRO 1TB"));
  EXPECT_EQ(WholeDiskHandle(nvme.partition), nvme.disk);
  EXPECT_EQ(WholeDiskHandle(nvme.disk), nvme.disk);
  EXPECT_EQ(WholeDiskHandle(nvme.controller), nvme.controller) << "no Block I/O: the handle itself";
  CHAR16 model[DRIVE_MODEL_CHARS];
  // The result counts characters without the NUL: 7 + 3 + 3 + 3 + 3 letters and digits and four
  // blanks make 23.
  EXPECT_EQ(DriveModelName(nvme.partition, model), 23u);
  EXPECT_EQ(Ascii(model), "Samsung SSD 980 PRO 1TB") << "trailing blanks of the identify field removed";
  EXPECT_EQ(SataConnectorOfDisk(nvme.disk), DRIVE_CONNECTOR_UNKNOWN);
}

}  // namespace
