// Legacy groups over the board's BBS table: records matched and kept in
// BootOrder's order, device names, "DisabledDevs", BBS priorities before a
// legacy boot, and damaged "LegacyDevOrder" and "DisabledDevs" values.
#include "board_sim/boot/board_boot_devices.h"
#include "boot/host_legacy_bios.h"
#include "boot_fixture.h"
#include "boot_launch.h"
#include "post_hotkeys.h"
#include "startup.h"

namespace boot_test {
namespace {

// Checks how legacy boot groups are tied to the device table of the host's legacy BIOS. The tests
// store group options, BootOrder and "LegacyDevOrder" records made by Record, run the enumeration,
// and compare the rewritten records, the device names and the priorities handed to a legacy boot.
// A group and its record meet through the device type, and a record's indexes point into the BBS
// table. The enumeration rewrites these variables, so a test that runs it again stores its input
// anew.
Bytes Record(uint32_t type, std::initializer_list<uint16_t> indexes) {
  Bytes out;
  Put32(out, type);
  // The length counts its own two bytes but not the type: one index gives 4, three give 8.
  Put16(out, static_cast<uint16_t>(2 + 2 * indexes.size()));
  for (uint16_t i : indexes) Put16(out, i);
  return out;
}

class LegacyTest : public BootTest {
 protected:
  void SetUp() override {
    BootTest::SetUp();
    std::string disk = ::testing::TempDir() + "legacy_disk", stick = ::testing::TempDir() + "legacy_stick";
    ASSERT_EQ(system(("mkdir -p '" + disk + "' '" + stick + "'").c_str()), 0);
    devices_ = BoardAddBootDevices(disk, stick);
    ASSERT_NE(devices_.legacyBios, nullptr);
    // A global that outlives a single test, so it is set back for each one.
    gPendingBootFlow = 0;
  }
  // Stores an active option whose path is a single BBS node. The node's type decides which record
  // the group can take; the text serves as both description and node name.
  void Group(uint16_t number, uint16_t type, const std::string &text) {
    char16_t name[9] = u"Boot0000";
    for (int i = 0; i < 4; i++) name[4 + i] = u"0123456789ABCDEF"[(number >> (12 - 4 * i)) & 0xF];
    ASSERT_EQ(PutVar(name, kGlobal, LoadOption(LOAD_OPTION_ACTIVE, std::u16string(text.begin(), text.end()),
                                               Concat({BbsNode(type, text), EndNode()}))),
              EFI_SUCCESS);
  }
  // Takes raw bytes, so tests can also store records that are badly built.
  void PutLegacyOrder(const Bytes &value) { ASSERT_EQ(PutVar(u"LegacyDevOrder", LEGACY_DEV_ORDER_GUID, value), EFI_SUCCESS); }
  // A missing variable and an empty one both come back as empty bytes.
  Bytes StoredLegacyOrder() { return GetVar(u"LegacyDevOrder", LEGACY_DEV_ORDER_GUID).value_or(Bytes{}); }
  // Returns "(none)" for an unknown option, a group without devices or an index past the count, so
  // a failed match shows up as a text difference and not as a fault.
  std::u16string DeviceName(uint16_t number, size_t k) {
    BOOT_OPTION *option = FindBootOption(number);
    if (option == nullptr || option->Devices == nullptr || k >= option->DeviceCount) return u"(none)";
    return option->Devices[k].Name;
  }
  // The board's five legacy groups and a UEFI option between them.
  void BoardGroups() {
    ASSERT_EQ(PutVar(u"Boot0001", kGlobal, LoadOption(LOAD_OPTION_ACTIVE, u"UEFI OS",
                                                      Concat({FileNode(u"\\OS.EFI"), EndNode()}))),
              EFI_SUCCESS);
    Group(0x10, BBS_HARDDISK, "HDD");
    Group(0x11, BBS_CDROM, "CD");
    Group(0x12, BBS_USB, "USB");
    Group(0x13, BBS_HARDDISK, "HDD 2");
    Group(0x14, BBS_EMBED_NETWORK, "NET");
    // 0x10 and 0x13 are both hard disk groups, but there is one hard disk record below; 0x10
    // stands first and gets it.
    ASSERT_EQ(PutVar(u"BootOrder", kGlobal, Order({0x12, 0x10, 1, 0x13, 0x11, 0x14})), EFI_SUCCESS);
    // The records are in another sequence than BootOrder. A high byte of 0xFF marks a device as
    // disabled, here the network device.
    PutLegacyOrder(Concat({Record(BBS_FLOPPY, {kBoardBbsFloppy}), Record(BBS_HARDDISK, {kBoardBbsDisk}),
                           Record(BBS_CDROM, {kBoardBbsCdrom}), Record(BBS_USB, {kBoardBbsStick}),
                           Record(BBS_EMBED_NETWORK, {0xFF00 | kBoardBbsNetwork})}));
  }
  BoardBootDevices devices_;
};

TEST_F(LegacyTest, GroupsTakeTheirRecordsInBootOrderAndASecondGroupOfAKindIsDropped) {
  BoardGroups();
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  // 0x13 is gone because 0x10 already took the hard disk record. The UEFI option keeps its place
  // between the groups.
  EXPECT_EQ(GetVar(u"BootOrder", kGlobal), Order({0x12, 0x10, 1, 0x11, 0x14}));
  EXPECT_EQ(StoredLegacyOrder(),
            Concat({Record(BBS_USB, {kBoardBbsStick}), Record(BBS_HARDDISK, {kBoardBbsDisk}),
                    Record(BBS_CDROM, {kBoardBbsCdrom}), Record(BBS_EMBED_NETWORK, {kBoardBbsNetwork})}))
      << "the network device is never kept disabled; the floppy record has no group";
  EXPECT_EQ(GetVar(u"LegacyDev", LEGACY_DEV_ORDER_GUID), Order({4}));
  EXPECT_EQ(GetVar(u"LegacyGroup", LEGACY_DEV_ORDER_GUID), Order({0}));
  EXPECT_EQ(GetBootEntryCount(), 5) << "one UEFI option and four groups of one device";
  EXPECT_EQ(GetVar(u"BootNowCount", BOOT_NOW_COUNT_VARIABLE_GUID), Order({5}));
}

TEST_F(LegacyTest, DeviceNamesComeFromDescriptionsOrThePathWithTheMediumSize) {
  BoardGroups();
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  struct Row {
    uint16_t group;
    std::u16string name;
  } rows[] = {{0x12, u"USB Stick  (7633MB)  "},
              {0x10, u"USB SATA Device 0 HDD  (8192MB)  "},
              {0x11, u"SATA DVD-RW Drive"},
              {0x14, u"Onboard NIC PXE"}};
  for (const Row &row : rows) EXPECT_EQ(DeviceName(row.group, 0), row.name) << row.group;
  // With FALSE the index does not follow BootOrder: that order starts with the USB group, yet
  // entry 0 is the UEFI option.
  EXPECT_EQ(Name(GetBootOptionNameByIndex(0, FALSE)), u"UEFI OS");
}

// An option ROM's description is shown in the boot menu and on the legacy
// order page: its control characters (C0, DEL, C1) are shown as blanks.
TEST_F(LegacyTest, ControlCharactersOfADescriptionAreShownAsBlanks) {
  // This table replaces the board's, so the records below use its own indexes 0 and 1.
  std::vector<HostBbsDevice> bbs(2);
  bbs[0] = {BBS_EMBED_NETWORK, "PXE\x1B[31m Boot\r\n", nullptr, 2, 0, 0, 0x00};
  bbs[1] = {BBS_USB, "Stick\x7F\x85\x9F\x07", devices_.stick, 0, 0x14, 0, 0x81};
  ASSERT_NE(HostLegacyBiosInstall(bbs, {}), nullptr);
  Group(0x14, BBS_EMBED_NETWORK, "NET");
  Group(0x12, BBS_USB, "USB");
  ASSERT_EQ(PutVar(u"BootOrder", kGlobal, Order({0x14, 0x12})), EFI_SUCCESS);
  PutLegacyOrder(Concat({Record(BBS_EMBED_NETWORK, {0}), Record(BBS_USB, {1})}));
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  // The escape character becomes a blank while the printable "[31m" stays. The carriage return and
  // line feed become the two blanks at the end, which remain because no size follows.
  EXPECT_EQ(DeviceName(0x14, 0), u"PXE [31m Boot  ");
  EXPECT_EQ(DeviceName(0x12, 0), u"Stick  (7633MB)  ") << "blanks at the end go before the size";
}

TEST_F(LegacyTest, PrioritiesFollowTheGroupsInBootOrderAndTheChosenDeviceGoesFirst) {
  BoardGroups();
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  Bytes stored = GetVar(u"BootOrder", kGlobal).value_or(Bytes{});
  std::vector<uint16_t> order(stored.size() / 2);
  memcpy(order.data(), stored.data(), stored.size());
  // The chosen disk gets priority 0. The other groups follow in the order passed in: stick 1, CD
  // 2, network 3. The logged values are listed by table position, not by priority.
  EXPECT_EQ(LaunchBootOptionByNumber(0x10, order.data(), order.size()), EFI_SUCCESS);
  ASSERT_EQ(HostLegacyBootLog().size(), 1u);
  const HostLegacyBootRecord &boot = HostLegacyBootLog()[0];
  EXPECT_FALSE(boot.nullPath);
  EXPECT_EQ(boot.path, Concat({BbsNode(BBS_HARDDISK, "HDD"), EndNode()}));
  // Floppy (no group in the order) stays unprioritised; stick, disk, CD, NIC.
  EXPECT_EQ(boot.priorities, (std::vector<uint16_t>{BBS_UNPRIORITIZED_ENTRY, 1, 2, 0, 3}));

  // Entry 3 of the unordered view is the CD group's device (UEFI, HDD, CD).
  EXPECT_EQ(Name(GetBootOptionNameByIndex(2, FALSE)), u"SATA DVD-RW Drive");
  EXPECT_EQ(LaunchBootOptionByIndex(2), EFI_SUCCESS);
  ASSERT_EQ(HostLegacyBootLog().size(), 2u);
  // A launch by index is given no order, so the other groups follow the option list: CD 0, then
  // disk 1, stick 2 and network 3. The stick led in BootOrder but comes after the disk here.
  EXPECT_EQ(HostLegacyBootLog()[1].priorities, (std::vector<uint16_t>{BBS_UNPRIORITIZED_ENTRY, 2, 0, 1, 3}));
  // There are five entries, so index 9 names none, and no boot is attempted.
  EXPECT_EQ(LaunchBootOptionByIndex(9), EFI_OUT_OF_RESOURCES);
}

TEST_F(LegacyTest, AFailedLegacyBootReturnsOnceWithItsStatus) {
  BoardGroups();
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  HostLegacyBootResult(EFI_DEVICE_ERROR);
  // Any recognisable value would do; it must still be there after the failed boot.
  gPostState = 3;
  EXPECT_EQ(LaunchBootOptionByNumber(0x10, nullptr, 0), EFI_DEVICE_ERROR);
  EXPECT_EQ(HostLegacyBootLog().size(), 1u) << "no retry";
  EXPECT_EQ(gPostState, 3);
  // A failed boot must not leave the option recorded as the current one.
  EXPECT_FALSE(GetVar(u"BootCurrent", kGlobal).has_value());
}

TEST_F(LegacyTest, OnlyDevicesListedInDisabledDevsStayDisabledAndGoBehind) {
  Group(0x10, BBS_HARDDISK, "HDD");
  ASSERT_EQ(PutVar(u"BootOrder", kGlobal, Order({0x10})), EFI_SUCCESS);
  // One record with three devices, the stick marked as disabled.
  Bytes record = Record(BBS_HARDDISK, {0xFF00 | kBoardBbsStick, kBoardBbsDisk, kBoardBbsCdrom});
  PutLegacyOrder(record);
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  // Without "DisabledDevs" the mark has no backing, so it is cleared and the stick keeps the first
  // place.
  EXPECT_EQ(StoredLegacyOrder(), Record(BBS_HARDDISK, {kBoardBbsStick, kBoardBbsDisk, kBoardBbsCdrom}));

  // Stored again because the first enumeration has already cleared the mark.
  PutLegacyOrder(record);
  // The disk is listed here too, but its index carries no mark. Being disabled takes both the mark
  // and the listing, so only the stick qualifies.
  ASSERT_EQ(PutVar(u"DisabledDevs", DISABLED_DEVS_GUID,
                   Concat({HandlePathBytes(devices_.disk), HandlePathBytes(devices_.stick)})),
            EFI_SUCCESS);
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  // The enabled devices move up in their sequence, and the stick goes last with its mark kept.
  EXPECT_EQ(StoredLegacyOrder(), Record(BBS_HARDDISK, {kBoardBbsDisk, kBoardBbsCdrom, 0xFF00 | kBoardBbsStick}));
  EXPECT_EQ(DeviceName(0x10, 2), u"USB Stick  (7633MB)  ");
}

TEST_F(LegacyTest, CachedLegacyOrderAnswersDisabledAndFirstDeviceNames) {
  BoardGroups();
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  BOOT_OPTION *usb = FindBootOption(0x12);
  ASSERT_NE(usb, nullptr);
  // The USB group is first in BootOrder, so its record comes first: type in bytes 0 to 3, length
  // in 4 and 5, the stick's index in 6 and 7.
  Bytes cached = StoredLegacyOrder();
  cache_.Set(VARIABLE_INDEX_LEGACY_ORDER_CACHE, cached);
  cache_.Set(VARIABLE_INDEX_BOOT_ORDER_CACHE, Order({0x12, 0x10, 1, 0x11, 0x14, 0x13}));
  EXPECT_EQ(Name(GetBootOptionName(usb)), u"USB Stick  (7633MB)  ");
  EXPECT_FALSE(IsLegacyDeviceDisabled(usb, 0, FALSE));
  // Puts the placeholder where the stick's index was, the way a disabled device looks in the
  // cached order.
  cached[6] = static_cast<uint8_t>(gBootPlaceholder);
  cached[7] = static_cast<uint8_t>(gBootPlaceholder >> 8);
  cache_.Set(VARIABLE_INDEX_LEGACY_ORDER_CACHE, cached);
  EXPECT_EQ(Name(GetBootOptionName(usb)), u"Disabled in BBS Order");
  EXPECT_TRUE(IsLegacyDeviceDisabled(usb, 0, FALSE));
  EXPECT_TRUE(IsLegacyDeviceDisabled(usb, 0, TRUE)) << "its index is no longer in the record";
  EXPECT_TRUE(IsLegacyDeviceDisabled(usb, 1, FALSE)) << "a device the group does not have";
}

// "LegacyDevOrder" as an operating system might leave it: the rebuild
// writes nothing and the options keep no devices, without a fault.
TEST_F(LegacyTest, DamagedLegacyOrdersAreRefusedAndLeftAsStored) {
  Bytes good = Record(BBS_HARDDISK, {kBoardBbsDisk});
  Bytes zeroLength = good;
  // A length counts itself, so 2 is the least possible; a walk that added 0 would never move on.
  zeroLength[4] = 0;
  Bytes pastEnd = good;
  // The value has 6 bytes in all, so a length of 40 runs past its end.
  pastEnd[4] = 40;
  Bytes odd = good;
  // After the length's own two bytes, one byte is left, which is half an index.
  odd[4] = 3;
  // This record is well built; it fails only when its index is looked up in the table.
  Bytes indexPastTable = Record(BBS_HARDDISK, {0x00F0});
  struct Row {
    const char *what;
    Bytes value;
  } rows[] = {{"short", {2, 0, 0, 0, 4}},
              {"zero length", zeroLength},
              {"length past the end", pastEnd},
              {"odd length", odd},
              {"index past the BBS table", indexPastTable}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // The option and its order are stored anew for every row, since each enumeration may have
    // rewritten them.
    Group(0x10, BBS_HARDDISK, "HDD");
    ASSERT_EQ(PutVar(u"BootOrder", kGlobal, Order({0x10})), EFI_SUCCESS);
    PutLegacyOrder(row.value);
    ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
    BOOT_OPTION *group = FindBootOption(0x10);
    ASSERT_NE(group, nullptr);
    // The group stays in the list but has no devices, so it adds no entry to the boot view either.
    EXPECT_EQ(group->DeviceCount, 0);
    EXPECT_EQ(GetBootOptionNameByIndex(0, FALSE), nullptr);
    if (row.value != indexPastTable) {
      EXPECT_EQ(StoredLegacyOrder(), row.value) << "nothing written";
    }
  }
  // A good record before a damaged one is found first and kept alone.
  PutLegacyOrder(Concat({good, zeroLength}));
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  EXPECT_EQ(FindBootOption(0x10)->DeviceCount, 1);
  // The damaged tail is cut off and not carried along: the rewritten value ends after the good
  // record.
  EXPECT_EQ(StoredLegacyOrder(), good);
}

TEST_F(LegacyTest, DamagedDisabledDevsCountsOnlyTheWholePathsBeforeTheDamage) {
  Group(0x10, BBS_HARDDISK, "HDD");
  ASSERT_EQ(PutVar(u"BootOrder", kGlobal, Order({0x10})), EFI_SUCCESS);
  // The whole path including its end node. The rows below put damage before it, after it or inside
  // it.
  Bytes stick = HandlePathBytes(devices_.stick);
  struct Row {
    const char *what;
    Bytes value;
    // Whether the stick's path still counts. Reading stops at the first damage: a bad node in
    // front hides the stick, while a cut path or a stray byte behind it does not. With its last
    // two bytes missing, the stick's own end node is incomplete.
    bool disabled;
  } rows[] = {{"node of length 2 first", Concat({Bytes{3, 5, 2, 0}, stick}), false},
              {"stick then a cut path", Concat({stick, Bytes{1, 1, 6, 0, 0}}), true},
              {"truncated stick path", Bytes(stick.begin(), stick.end() - 2), false},
              {"odd length", Concat({stick, Bytes{0}}), true}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // The mark is set in every row, so the outcome depends on "DisabledDevs" alone.
    PutLegacyOrder(Record(BBS_HARDDISK, {0xFF00 | kBoardBbsStick, kBoardBbsDisk}));
    ASSERT_EQ(PutVar(u"DisabledDevs", DISABLED_DEVS_GUID, row.value), EFI_SUCCESS);
    ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
    // If the path counts, the stick moves behind the disk and keeps its mark; if not, the mark is
    // cleared and the stick stays first.
    Bytes expected = row.disabled ? Record(BBS_HARDDISK, {kBoardBbsDisk, 0xFF00 | kBoardBbsStick})
                                  : Record(BBS_HARDDISK, {kBoardBbsStick, kBoardBbsDisk});
    EXPECT_EQ(StoredLegacyOrder(), expected);
  }
}

TEST_F(LegacyTest, WithoutTheModuleNothingLegacyIsWritten) {
  // Removed before the enumeration, which then has no BBS table to match records against.
  HostLegacyBiosUninstall();
  BoardGroups();
  Bytes before = StoredLegacyOrder();
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  // A rebuild would have dropped the floppy record and cleared the network device's mark, so equal
  // bytes show that nothing was written.
  EXPECT_EQ(StoredLegacyOrder(), before);
  EXPECT_FALSE(GetVar(u"LegacyDev", LEGACY_DEV_ORDER_GUID).has_value());
  // The group option still exists without the module, but there is no table to set priorities in.
  EXPECT_EQ(SetBbsPrioritiesForBoot(FindBootOption(0x10), nullptr, 0), EFI_NOT_FOUND);
}

}  // namespace
}  // namespace boot_test
