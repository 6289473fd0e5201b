// The priority one-of's options: one per option in list order with the
// cached choice as the default, hidden ones left out while hiding is on,
// then "Disabled" with the placeholder and the end of the scope.
#include "boot_fixture.h"
#include "boot_priority_options.h"
#include "hii/host_hii.h"

namespace boot_test {
namespace {

// Builds the options of a one-of control from the enumerated boot options and reads the resulting
// form bytes back. SetUp stores three boot options, number 2 hidden, and points the control at a
// small hand-made one-of in ifr_. A successful build points control_.Statement at a new pool copy,
// which Options() decodes and TearDown frees; a refused build leaves it on ifr_. The enumeration
// must come before a build, which takes its numbers from the list.
class PriorityOptionsTest : public BootTest {
 protected:
  void SetUp() override {
    BootTest::SetUp();
    ASSERT_EQ(HostHiiInstall(), EFI_SUCCESS);
    for (uint16_t number : {3, 1, 2}) {
      char16_t name[9] = u"Boot0000";
      name[7] = static_cast<char16_t>(u'0' + number);
      uint32_t attributes = LOAD_OPTION_ACTIVE | (number == 2 ? LOAD_OPTION_HIDDEN : 0);
      ASSERT_EQ(PutVar(name, kGlobal, LoadOption(attributes, u"OS", Concat({FileNode(u"\\X"), EndNode()}))),
                EFI_SUCCESS);
    }
    ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
    // ONE_OF with its scope, the first option (the template), END.
    ifr_ = {0x05, 0x8F, 1, 0, 2, 0, 3, 0, 1, 0, 0, 0, 0x10, 0, 0,
            0x09, 0x0E, 7, 0, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0,
            0x29, 0x02};
    // TearDown compares against this address, so ifr_ must not be resized afterwards; changing
    // bytes in place is fine.
    control_.Statement = reinterpret_cast<UINT64>(ifr_.data());
  }
  void TearDown() override {
    ForgetPriorityStrings();
    // Only a copy made by a build came from the pool. The vector's own memory must not be passed
    // to RuntimeFree.
    if (control_.Statement != reinterpret_cast<UINT64>(ifr_.data())) {
      RuntimeFree(reinterpret_cast<void *>(control_.Statement));
    }
    BootTest::TearDown();
  }
  struct Written {
    uint16_t value;
    uint8_t flags;
  };
  std::vector<Written> Options() {
    std::vector<Written> out;
    const uint8_t *op = reinterpret_cast<const uint8_t *>(control_.Statement);
    // The low seven bits of the second byte are the length and the top bit opens a scope: 0x8F
    // means 15 bytes, which leads to the first option.
    op += op[1] & 0x7F;
    // In each option the flags are at byte 4 and the 16-bit value at bytes 6 and 7, low byte
    // first.
    for (; op[0] == 0x09; op += op[1] & 0x7F) out.push_back({static_cast<uint16_t>(op[6] | (op[7] << 8)), op[4]});
    EXPECT_EQ(op[0], 0x29) << "the scope ends after the options";
    return out;
  }
  Bytes ifr_;
  CONTROL_INFO control_ = {};
};

TEST_F(PriorityOptionsTest, OneOptionPerBootOptionThenDisabled) {
  std::vector<uint16_t> list;
  for (UINT64 i = 0; i < gBootOptionCount; i++) list.push_back(gBootOptions[i].Number);
  // The second list entry is cached at position 0, so a default that merely followed the list
  // would be caught.
  cache_.Set(VARIABLE_INDEX_BOOT_ORDER_CACHE, Order({list[1], list[0], list[2]}));
  ASSERT_EQ(BuildBootPriorityOptions(&control_, 0), EFI_SUCCESS);
  std::vector<Written> options = Options();
  ASSERT_EQ(options.size(), 4u);
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(options[i].value, list[i]);
    // 0x10 is the default flag, added to the 0x01 that the template option carries.
    EXPECT_EQ(options[i].flags, list[i] == list[1] ? 0x11 : 0x01) << "the number at the position is the default";
  }
  EXPECT_EQ(options[3].value, gBootPlaceholder);
  EXPECT_EQ(options[3].flags, 0x01);
  // The help id comes from bytes 4 and 5 of the one-of.
  EXPECT_EQ(control_.HelpId, 2);
}

// Each setup entry builds the options again: the copy an earlier build
// made is replaced, not left in the pool.
TEST_F(PriorityOptionsTest, BuildingAgainReplacesTheEarlierCopy) {
  ASSERT_EQ(BuildBootPriorityOptions(&control_, 0), EFI_SUCCESS);
  // Measured after the first build, which adds the copy. From then on each build must free as much
  // as it allocates.
  const uint64_t inUse = HostPoolBytesInUse();
  for (int entry = 0; entry < 3; entry++) {
    ASSERT_EQ(BuildBootPriorityOptions(&control_, 0), EFI_SUCCESS);
    EXPECT_EQ(HostPoolBytesInUse(), inUse) << "entry " << entry;
  }
  EXPECT_EQ(Options().size(), 4u);
}

TEST_F(PriorityOptionsTest, HiddenOptionsAreLeftOutWhileHiding) {
  // Set after the enumeration, so the build itself has to check the flag. Options 3 and 1 and
  // "Disabled" remain.
  gHideHiddenOptions = 1;
  ASSERT_EQ(BuildBootPriorityOptions(&control_, 0), EFI_SUCCESS);
  std::vector<Written> options = Options();
  ASSERT_EQ(options.size(), 3u);
  for (const Written &w : options) EXPECT_NE(w.value, 2);
}

TEST_F(PriorityOptionsTest, AControlWithoutATemplateOptionIsRefused) {
  // Turns the first option's header into the END opcode: the scope closes at once and there is no
  // option to use as the template.
  ifr_[15] = 0x29;
  ifr_[16] = 0x02;
  EXPECT_EQ(BuildBootPriorityOptions(&control_, 0), EFI_NOT_FOUND);
  EXPECT_EQ(control_.Statement, reinterpret_cast<UINT64>(ifr_.data())) << "the control keeps its data";
}

TEST_F(PriorityOptionsTest, LegacyDeviceOptionsAddressTheGroupsRecord) {
  LEGACY_DEVICE_ENTRY devices[2] = {{4, u"NIC"}, {1, u"Disk"}};
  BOOT_OPTION group = {};
  group.DeviceCount = 2;
  group.Devices = devices;
  group.LegacyRecordOffset = 10;
  // The build finds the group through this global. The group is a local, so the pointer is cleared
  // right after the call, before an ASSERT could leave the test.
  gSelectedBootOption = &group;
  EXPECT_EQ(BuildLegacyDevPriorityOptions(&control_, 1), EFI_SUCCESS);
  gSelectedBootOption = nullptr;
  std::vector<Written> options = Options();
  ASSERT_EQ(options.size(), 3u);
  EXPECT_EQ(options[0].value, 4);
  EXPECT_EQ(options[0].flags, 0x01);
  EXPECT_EQ(options[1].value, 1);
  EXPECT_EQ(options[1].flags, 0x11);
  EXPECT_EQ(options[2].value, gBootPlaceholder);
  const uint8_t *statement = reinterpret_cast<const uint8_t *>(control_.Statement);
  // Bytes 10 and 11 of the one-of are its variable offset. The record starts at 10, and its
  // four-byte type and two-byte length come before the first index, which gives 16.
  EXPECT_EQ(statement[10] | (statement[11] << 8), 10 + 6) << "position 0 is the record's first index";
}

}  // namespace
}  // namespace boot_test
