// Boot#### and Driver#### enumeration over the host variable store: which
// names count, the rebuilt orders and counts, the size text of a sized
// device, the removable-media boot flow, and damaged options left out.
#include <algorithm>

#include "boot_fixture.h"

namespace boot_test {
namespace {

// Each test stores raw load options, runs EnumerateLoadOptions and then checks two results: the
// global option lists with their placeholders, and the order and count variables that the run
// wrote back. The variables, the cached order and the hiding flag must be set before the run,
// because that is when they are read. PutBoot stores a well-formed option under a four-digit name,
// while tests of odd names or damaged bytes call PutVar directly.
class BootOptionsTest : public BootTest {
 protected:
  // A file node and the end node, with no device in front. Such a path has no node a size could
  // come from, so descriptions stored with it stay as written.
  Bytes FilePath(const std::u16string &file = u"\\EFI\\OS\\LOADER.EFI") { return Concat({FileNode(file), EndNode()}); }
  void PutBoot(uint16_t number, uint32_t attributes, const std::u16string &description = u"OS") {
    char16_t name[16];
    // Digits are taken from the top nibble down: for 0xA the shifts 12, 8, 4 and 0 give 0, 0, 0
    // and A, so the name is Boot000A.
    for (int i = 0; i < 4; i++) name[4 + i] = u"0123456789ABCDEF"[(number >> (12 - 4 * i)) & 0xF];
    name[0] = u'B', name[1] = u'o', name[2] = u'o', name[3] = u't', name[8] = 0;
    ASSERT_EQ(PutVar(name, kGlobal, LoadOption(attributes, description, FilePath())), EFI_SUCCESS);
  }
  // Numbers in the order of the list itself, which need not be the order stored in BootOrder.
  std::vector<uint16_t> ListNumbers() {
    std::vector<uint16_t> out;
    for (UINT64 i = 0; i < gBootOptionCount; i++) out.push_back(gBootOptions[i].Number);
    return out;
  }
};

TEST_F(BootOptionsTest, NamesOfFourHexDigitsInAnyCaseAreOptions) {
  Bytes option = LoadOption(LOAD_OPTION_ACTIVE, u"OS", FilePath());
  // The first three names are valid in mixed case. The others fail on three digits, five digits, a
  // G that is no hex digit, and an extra letter before the digits.
  for (const char16_t *name : {u"boot0001", u"BOOT000A", u"BoOt00fF", u"Boot001", u"Boot00001", u"Boot00G1",
                               u"Bootx0001"}) {
    ASSERT_EQ(PutVar(name, kGlobal, option), EFI_SUCCESS) << Ascii(name);
  }
  // The same rule holds for the driver prefix: lower case is accepted, two digits are not.
  ASSERT_EQ(PutVar(u"driver0003", kGlobal, option), EFI_SUCCESS);
  ASSERT_EQ(PutVar(u"Driver03", kGlobal, option), EFI_SUCCESS);
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  std::vector<uint16_t> numbers = ListNumbers();
  // Sorted because the test is about which names count, not about the order in which the store
  // returns them.
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers, (std::vector<uint16_t>{0x0001, 0x000A, 0x00FF}));
  ASSERT_EQ(gDriverOptionCount, 1u);
  EXPECT_EQ(gDriverOptions[0].Number, 3);
}

TEST_F(BootOptionsTest, RebuiltOrderPutsListedActiveThenUnlistedActiveThenInactive) {
  PutBoot(1, LOAD_OPTION_ACTIVE);
  PutBoot(2, 0);
  PutBoot(0xA, LOAD_OPTION_ACTIVE);
  PutBoot(0xB, LOAD_OPTION_ACTIVE);
  // A is the one active option missing from this order, so it can only come in after the listed
  // active ones, B and 1.
  ASSERT_EQ(PutVar(u"BootOrder", kGlobal, Order({3, 0xB, 2, 0xB, 1})), EFI_SUCCESS);
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  Bytes order = GetVar(u"BootOrder", kGlobal).value_or(Bytes{});
  // 3 is missing; 2 is listed but inactive; the repeated B counts once.
  EXPECT_EQ(order, Order({0xB, 1, 0xA, 2}));
  // The counts include the inactive option: 1, 2, A and B make 4.
  EXPECT_EQ(GetVar(u"BootManager", BOOT_MANAGER_VARIABLE_GUID), Order({4}));
  EXPECT_EQ(GetVar(u"BootNowCount", BOOT_NOW_COUNT_VARIABLE_GUID), Order({4}));
  // No option has the number 0xFFFF, so the placeholder stays at its highest value.
  EXPECT_EQ(gBootPlaceholder, 0xFFFF);
}

TEST_F(BootOptionsTest, DriverOrderWithoutStoredOrderListsActiveDriversInListOrder) {
  Bytes option = LoadOption(LOAD_OPTION_ACTIVE, u"Driver", FilePath(u"\\DRV.EFI"));
  ASSERT_EQ(PutVar(u"Driver0005", kGlobal, option), EFI_SUCCESS);
  ASSERT_EQ(PutVar(u"Driver0002", kGlobal, option), EFI_SUCCESS);
  // Setting an empty value deletes a variable, so EFI_NOT_FOUND here confirms that no DriverOrder
  // was stored.
  ASSERT_EQ(PutVar(u"DriverOrder", kGlobal, Bytes{}), EFI_NOT_FOUND);
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  ASSERT_EQ(gDriverOptionCount, 2u);
  // Compared with the list and not with fixed numbers, since whether 5 or 2 comes first depends on
  // the store's enumeration.
  EXPECT_EQ(GetVar(u"DriverOrder", kGlobal), Order({gDriverOptions[0].Number, gDriverOptions[1].Number}));
  EXPECT_EQ(GetVar(u"DriverManager", DRIVER_MANAGER_VARIABLE_GUID), Order({2}));
}

TEST_F(BootOptionsTest, WithoutOptionsTheOrdersAreDeleted) {
  // These orders name options that do not exist. With nothing left to list, the variables must go
  // away instead of keeping stale numbers.
  ASSERT_EQ(PutVar(u"BootOrder", kGlobal, Order({1, 2})), EFI_SUCCESS);
  ASSERT_EQ(PutVar(u"DriverOrder", kGlobal, Order({1})), EFI_SUCCESS);
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  EXPECT_FALSE(GetVar(u"BootOrder", kGlobal).has_value());
  EXPECT_FALSE(GetVar(u"DriverOrder", kGlobal).has_value());
  // Unlike the orders, the count is still written, as zero.
  EXPECT_EQ(GetVar(u"BootNowCount", BOOT_NOW_COUNT_VARIABLE_GUID), Order({0}));
}

TEST_F(BootOptionsTest, PlaceholderStepsBelowNumbersInUse) {
  PutBoot(0xFFFF, LOAD_OPTION_ACTIVE);
  PutBoot(0xFFFE, LOAD_OPTION_ACTIVE);
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  // 0xFFFF and 0xFFFE are both taken by options, so the first free number going down is 0xFFFD. A
  // placeholder equal to a real number could not be told from that option in an order.
  EXPECT_EQ(gBootPlaceholder, 0xFFFD);
  EXPECT_EQ(gDriverPlaceholder, 0xFFFF) << "each list has its own";
}

TEST_F(BootOptionsTest, SizedDeviceGetsItsSizeAfterTheTrimmedDescription) {
  std::string folder = ::testing::TempDir();
  HostDriveOptions options;
  // 7633 MB in bytes; the shift by 20 is undone when the size text is made.
  options.capacity = 7633ULL << 20;
  EFI_HANDLE disk = HostAddDrive(HostDriveKind::SataDisk, folder, options);
  ASSERT_NE(disk, nullptr);
  // The disk path's own end node has to come off first, or the list would end at the disk and the
  // file node would lie behind it.
  Bytes path = Concat({WithoutEnd(HandlePathBytes(disk)), FileNode(u"\\EFI\\OS\\LOADER.EFI"), EndNode()});
  ASSERT_EQ(PutVar(u"Boot0001", kGlobal, LoadOption(LOAD_OPTION_ACTIVE, u"Disk OS  ", path)), EFI_SUCCESS);
  ASSERT_EQ(PutVar(u"Boot0002", kGlobal, LoadOption(LOAD_OPTION_ACTIVE, u"Plain ", FilePath())), EFI_SUCCESS);
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  // The two blanks at the end of the stored text are trimmed, then one blank, the size and a
  // closing blank are added.
  EXPECT_EQ(Name(FindBootOption(1)->Description), u"Disk OS (7633MB) ");
  EXPECT_EQ(Name(FindBootOption(2)->Description), u"Plain ") << "a path without a sized node keeps its text";
}

TEST_F(BootOptionsTest, RemovableBootFlowReadsOnlyTheFirstCachedEntryAndWritesNothing) {
  PutBoot(1, LOAD_OPTION_ACTIVE);
  PutBoot(2, LOAD_OPTION_ACTIVE);
  ASSERT_EQ(PutVar(u"BootOrder", kGlobal, Order({2, 1})), EFI_SUCCESS);
  ASSERT_EQ(PutVar(u"BootFlow", BOOT_FLOW_VARIABLE_GUID, {7, 0, 0, 0}), EFI_SUCCESS);
  // This flow takes its option from the cached order, so the cache must be filled before the
  // enumeration.
  cache_.Set(VARIABLE_INDEX_BOOT_ORDER_CACHE, Order({2, 1}));
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  ASSERT_EQ(gBootOptionCount, 1u);
  EXPECT_EQ(gBootOptions[0].Number, 2);
  // Option 1 is not in the list, so an order rebuilt from that list would have lost it. Finding
  // both numbers shows that the variable was not written.
  EXPECT_EQ(GetVar(u"BootOrder", kGlobal), Order({2, 1}));
  EXPECT_FALSE(GetVar(u"BootManager", BOOT_MANAGER_VARIABLE_GUID).has_value());
  EXPECT_FALSE(GetVar(u"BootNowCount", BOOT_NOW_COUNT_VARIABLE_GUID).has_value());
}

TEST_F(BootOptionsTest, OptionalDataAndWholePathListAreCopied) {
  // Two paths in one list, each with its own end node. The copy has to follow the list length in
  // the option: stopping at the first end node would lose the file node.
  Bytes paths = Concat({BbsNode(2, "HDD"), EndNode(), FileNode(u"\\X"), EndNode()});
  ASSERT_EQ(PutVar(u"Boot0004", kGlobal, LoadOption(LOAD_OPTION_ACTIVE, u"Two", paths, {9, 8, 7})), EFI_SUCCESS);
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  BOOT_OPTION *option = FindBootOption(4);
  ASSERT_NE(option, nullptr);
  EXPECT_EQ(Bytes(reinterpret_cast<uint8_t *>(option->DevicePath),
                  reinterpret_cast<uint8_t *>(option->DevicePath) + paths.size()),
            paths);
  // Checked with ASSERT because the next line reads three bytes from the pointer.
  ASSERT_EQ(option->OptionalDataSize, 3u);
  EXPECT_EQ(Bytes(option->OptionalData, option->OptionalData + 3), (Bytes{9, 8, 7}));
}

// Load options as a careless or hostile operating system may write them.
TEST_F(BootOptionsTest, DamagedOptionsAreLeftOutAndTheRestKept) {
  Bytes good = LoadOption(LOAD_OPTION_ACTIVE, u"Good", FilePath());
  // The description stops in the middle of a character, so a search for its terminator reaches the
  // end of the value.
  Bytes noTerminator = {1, 0, 0, 0, 4, 0, 'A', 0, 'B'};
  Bytes listPastEnd = good;
  // Byte 4 is the low byte of the path list length; 255 is more than the value holds.
  listPastEnd[4] = 0xFF;
  Bytes zeroList = LoadOption(LOAD_OPTION_ACTIVE, u"Zero", {});
  // A node length of 2 is less than the node's own four-byte header.
  Bytes shortNode = LoadOption(LOAD_OPTION_ACTIVE, u"Short", {4, 4, 2, 0, 0x7F, 0xFF, 4, 0});
  // With length 0, a walk that adds the length would stay on this node forever.
  Bytes zeroNode = LoadOption(LOAD_OPTION_ACTIVE, u"ZeroNode", {4, 4, 0, 0, 0x7F, 0xFF, 4, 0});
  // The node claims 40 bytes in a list of 8.
  Bytes nodePastList = LoadOption(LOAD_OPTION_ACTIVE, u"Past", {4, 4, 40, 0, 0x7F, 0xFF, 4, 0});
  // The node itself is whole, but the list runs out before an end node.
  Bytes noEnd = LoadOption(LOAD_OPTION_ACTIVE, u"NoEnd", FileNode(u"\\A"));
  struct Row {
    const char16_t *name;
    Bytes value;
  } rows[] = {{u"Boot0010", {1, 0, 0}},      {u"Boot0011", noTerminator}, {u"Boot0012", listPastEnd},
              {u"Boot0013", zeroList},       {u"Boot0014", shortNode},    {u"Boot0015", zeroNode},
              {u"Boot0016", nodePastList},   {u"Boot0017", noEnd},        {u"Driver0010", {0, 0, 0, 0, 0}}};
  for (const Row &row : rows) ASSERT_EQ(PutVar(row.name, kGlobal, row.value), EFI_SUCCESS) << Ascii(row.name);
  ASSERT_EQ(PutVar(u"Boot0001", kGlobal, good), EFI_SUCCESS);
  // The damaged numbers stand before the good one, so being listed first must not bring them in,
  // and the rebuilt order shrinks to 1 alone.
  ASSERT_EQ(PutVar(u"BootOrder", kGlobal, Order({0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 1})), EFI_SUCCESS);
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  EXPECT_EQ(ListNumbers(), (std::vector<uint16_t>{1}));
  EXPECT_EQ(gDriverOptionCount, 0u);
  EXPECT_EQ(GetVar(u"BootOrder", kGlobal), Order({1}));
}

TEST_F(BootOptionsTest, OddLengthBootOrderIgnoresItsLastByte) {
  PutBoot(1, LOAD_OPTION_ACTIVE);
  PutBoot(2, LOAD_OPTION_ACTIVE);
  PutBoot(3, LOAD_OPTION_ACTIVE);
  // Two whole numbers, 3 and 2, and half of a third.
  ASSERT_EQ(PutVar(u"BootOrder", kGlobal, {3, 0, 2, 0, 1}), EFI_SUCCESS);
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  Bytes order = GetVar(u"BootOrder", kGlobal).value_or(Bytes{});
  // Option 1 comes back as an unlisted active option behind 3 and 2, which makes three numbers or
  // 6 bytes.
  ASSERT_EQ(order.size(), 6u);
  EXPECT_EQ(Bytes(order.begin(), order.begin() + 4), Order({3, 2}));
}

TEST_F(BootOptionsTest, HiddenOptionsMoveBehindWhenHidingIsOn) {
  gHideHiddenOptions = 1;
  PutBoot(1, LOAD_OPTION_ACTIVE | LOAD_OPTION_HIDDEN);
  PutBoot(2, LOAD_OPTION_ACTIVE);
  PutBoot(3, LOAD_OPTION_ACTIVE | LOAD_OPTION_HIDDEN);
  PutBoot(4, LOAD_OPTION_ACTIVE);
  ASSERT_EQ(PutVar(u"BootOrder", kGlobal, Order({1, 3, 2, 4})), EFI_SUCCESS);
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  // Hidden options are moved, not removed, and both parts keep their stored sequence: 1, 3, 2, 4
  // becomes 2, 4 and then 1, 3.
  EXPECT_EQ(GetVar(u"BootOrder", kGlobal), Order({2, 4, 1, 3}));
}

}  // namespace
}  // namespace boot_test
