// The legacy device order page's questions over the cached
// "LegacyDevOrder": a choice at one device position within the current
// group's record, and the neighbour a move up or down would take.
#include "board_sim/boot/board_boot_devices.h"
#include "boot_fixture.h"
#include "boot_order_selection.h"
#include "control_info.h"
#include "legacy_groups.h"

namespace boot_test {
namespace {

// Drives UpdateLegacyDevOrderSelection and GetLegacyDevOrderNeighbour against a hand-built cache
// value holding two group records. SetUp stores two legacy group options, enumerates them and
// selects option 0x11, whose record starts at byte 8. Each test then installs a value built by
// Cache and addresses device position k at byte 8 + 6 + 2 * k. Choose passes that offset directly,
// while Question embeds it in an IFR statement.
class LegacyOrderTest : public BootTest {
 protected:
  void SetUp() override {
    BootTest::SetUp();
    // Two groups, so that the second one's record is not at offset 0.
    for (uint16_t number : {0x10, 0x11}) {
      char16_t name[9] = u"Boot0010";
      name[7] = static_cast<char16_t>(u'0' + (number & 0xF));
      Bytes path = Concat({BbsNode(number == 0x10 ? BBS_CDROM : BBS_HARDDISK, "G"), EndNode()});
      ASSERT_EQ(PutVar(name, kGlobal, LoadOption(LOAD_OPTION_ACTIVE, u"G", path)), EFI_SUCCESS);
    }
    ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
    group_ = FindBootOption(0x11);
    ASSERT_NE(group_, nullptr);
    // 8 is the size of the record Cache puts first: a 4-byte type, a 2-byte length and one 2-byte
    // index. The two must change together.
    group_->LegacyRecordOffset = 8;
    gSelectedBootOption = group_;
    p_ = gBootPlaceholder;
  }
  Bytes Cache(std::initializer_list<uint16_t> indexes) {
    Bytes out = {3, 0, 0, 0, 4, 0, 9, 0};  // the other group's record
    Put32(out, BBS_HARDDISK);
    // The length counts its own two bytes but not the 4-byte type, so three devices give 2 + 2 * 3
    // = 8.
    Put16(out, static_cast<uint16_t>(2 + 2 * indexes.size()));
    for (uint16_t i : indexes) Put16(out, i);
    return out;
  }
  // A ONE_OF statement whose storage offset is device position k of the group.
  CONTROL_INFO Question(uint32_t k) {
    uint16_t offset = static_cast<uint16_t>(8 + 6 + 2 * k);
    statement_ = {0x05, 0x0F, 0, 0, 0, 0, 1, 0, 1, 0, static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8),
                  0, 1, 0};
    CONTROL_INFO control = {};
    // The control holds only the address of statement_, so another Question call overwrites the
    // statement behind an earlier control.
    control.Statement = reinterpret_cast<UINT64>(statement_.data());
    return control;
  }
  Bytes Choose(uint32_t k, uint16_t value, EFI_STATUS *status) {
    UINT32 offset = 8 + 6 + 2 * k, size = 0;
    UINT8 *converted = nullptr;
    *status = UpdateLegacyDevOrderSelection(&value, &offset, &size, &converted);
    Bytes out;
    if (converted != nullptr) {
      out.assign(converted, converted + size);
      RuntimeFree(converted);
      EXPECT_EQ(offset, 0u);
    }
    return out;
  }
  BOOT_OPTION *group_ = nullptr;
  uint16_t p_ = 0;
  Bytes statement_;
};

TEST_F(LegacyOrderTest, DisablingTheSecondOfThreeDevicesMovesItBehind) {
  cache_.Set(VARIABLE_INDEX_LEGACY_ORDER_CACHE, Cache({1, 2, 3}));
  EFI_STATUS status;
  EXPECT_EQ(Choose(1, p_, &status), Cache({1, 3, p_}));
  EXPECT_EQ(status, EFI_SUCCESS);
  // The cache still holds 1, 2, 3 here, because the first Choose got its result in a separate
  // buffer.
  EXPECT_EQ(Choose(0, 3, &status), Cache({3, 2, 1})) << "a swap";
  EXPECT_EQ(Choose(3, 1, &status), Bytes()) << "past the group's devices";
  EXPECT_EQ(status, EFI_INVALID_PARAMETER);
  // A length of 40 counted from byte 12 would end at byte 52, but the value has 16 bytes.
  cache_.Set(VARIABLE_INDEX_LEGACY_ORDER_CACHE, Bytes{3, 0, 0, 0, 4, 0, 9, 0, 2, 0, 0, 0, 40, 0, 1, 0});
  EXPECT_EQ(Choose(0, 2, &status), Bytes()) << "a record running past the value";
  EXPECT_EQ(status, EFI_INVALID_PARAMETER);
}

TEST_F(LegacyOrderTest, NeighbourOfAPositionUpAndDown) {
  cache_.Set(VARIABLE_INDEX_LEGACY_ORDER_CACHE, Cache({1, 2, p_}));
  // A position with no device to trade with reports its own value: 0 moving up, and 1 moving down
  // because position 2 holds the placeholder.
  struct Row {
    uint32_t k;
    bool up;
    uint16_t expected;
  } rows[] = {{0, true, 1}, {1, true, 1}, {0, false, 2}, {1, false, 2}, {2, false, p_}, {2, true, p_}};
  for (const Row &row : rows) {
    CONTROL_INFO control = Question(row.k);
    UINT16 value = 0xAAAA;
    EXPECT_EQ(GetLegacyDevOrderNeighbour(&control, row.up ? TRUE : FALSE, &value), EFI_SUCCESS);
    EXPECT_EQ(value, row.expected) << "position " << row.k << (row.up ? " up" : " down");
  }
  CONTROL_INFO outside = Question(5);
  UINT16 value = 0;
  EXPECT_EQ(GetLegacyDevOrderNeighbour(&outside, TRUE, &value), EFI_NOT_FOUND);
}

}  // namespace
}  // namespace boot_test
