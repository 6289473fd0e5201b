// The cached orders through the engine: options found by the enumeration,
// the cache showing disabled ones as the placeholder, priority choices as
// the setup pages make them, and the save writing options and order back;
// a second boot reads back what the first saved.
#include "boot_hotkeys.h"
#include "boot_options.h"
#include "boot_order_selection.h"
#include "engine_utility.h"
#include "setup_engine/engine/engine_fixture.h"
#include "variable_cache.h"

namespace engine_test {
namespace {

Bytes Option(uint32_t attributes, char16_t letter) {
  Bytes out = {static_cast<uint8_t>(attributes), 0, 0, 0, 8, 0, static_cast<uint8_t>(letter), 0, 0, 0};
  // \X then the end node.
  Bytes path = {4, 4, 8, 0, '\\', 0, 'X', 0, 0x7F, 0xFF, 4, 0};
  out[4] = static_cast<uint8_t>(path.size());
  out.insert(out.end(), path.begin(), path.end());
  return out;
}

class OrderRoundTripTest : public EngineTest {
 protected:
  void TearDown() override {
    FreeLoadOptions();
    ClearBootOptionHotkeys();
    EngineTest::TearDown();
  }
  // What setup entry does: the options, then the cache with placeholders.
  void EnterSetup() {
    ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
    ASSERT_EQ(LoadVariableCache(&gVariableCache, nullptr), EFI_SUCCESS);
  }
  static EFI_STATUS Choose(UINT32 index, uint32_t position, uint16_t number) {
    return SetSetupValue(index, position * 2, 2, &number);
  }
};

TEST_F(OrderRoundTripTest, ChoicesAtPrioritiesSaveAsTheOrderWithoutPlaceholders) {
  BootFirmware();
  ASSERT_EQ(StoreVariable(u"Boot0001", kGlobalGuid, Option(1, u'A')), EFI_SUCCESS);
  ASSERT_EQ(StoreVariable(u"Boot0002", kGlobalGuid, Option(0, u'B')), EFI_SUCCESS);
  ASSERT_EQ(StoreVariable(u"Boot0003", kGlobalGuid, Option(1, u'C')), EFI_SUCCESS);
  ASSERT_EQ(StoreVariable(u"BootOrder", kGlobalGuid, {2, 0, 3, 0, 1, 0}), EFI_SUCCESS);
  ASSERT_EQ(StartDriver(), EFI_SUCCESS);
  EnterSetup();
  uint16_t p = gBootPlaceholder;
  uint8_t lo = static_cast<uint8_t>(p), hi = static_cast<uint8_t>(p >> 8);
  EXPECT_EQ(StoredVariable(u"BootOrder", kGlobalGuid), (Bytes{3, 0, 1, 0, 2, 0}));
  EXPECT_EQ(Cached(VARIABLE_INDEX_BOOT_ORDER), (Bytes{3, 0, 1, 0, lo, hi}));

  // "Disabled" at the first priority, then C at the disabled third one.
  ASSERT_EQ(Choose(VARIABLE_INDEX_BOOT_ORDER, 0, p), EFI_SUCCESS);
  EXPECT_EQ(Cached(VARIABLE_INDEX_BOOT_ORDER), (Bytes{1, 0, lo, hi, lo, hi}));
  ASSERT_EQ(Choose(VARIABLE_INDEX_BOOT_ORDER, 2, 3), EFI_SUCCESS);
  EXPECT_EQ(Cached(VARIABLE_INDEX_BOOT_ORDER), (Bytes{1, 0, 3, 0, lo, hi}));
  ASSERT_TRUE(SaveSetupChanges(nullptr));
  EXPECT_EQ(StoredVariable(u"BootOrder", kGlobalGuid), (Bytes{1, 0, 3, 0, 2, 0}));
  EXPECT_EQ(StoredVariable(u"Boot0002", kGlobalGuid).at(0), 0) << "still disabled";
  EXPECT_EQ(StoredVariable(u"Boot0003", kGlobalGuid).at(0), 1);

  FreeLoadOptions();
  PowerOff();
  BootFirmware();
  ASSERT_EQ(StartDriver(), EFI_SUCCESS);
  EnterSetup();
  EXPECT_EQ(StoredVariable(u"BootOrder", kGlobalGuid), (Bytes{1, 0, 3, 0, 2, 0}));
  EXPECT_EQ(Cached(VARIABLE_INDEX_BOOT_ORDER), (Bytes{1, 0, 3, 0, lo, hi}));
  EXPECT_EQ(GetBootOptionNameByIndex(2, TRUE), std::u16string(u"B"));
  EXPECT_TRUE(IsBootOptionDisabledByIndex(2, TRUE, TRUE));
  EXPECT_FALSE(IsBootOptionDisabledByIndex(0, TRUE, TRUE));
}

TEST_F(OrderRoundTripTest, ChoicesFollowTheFourCases) {
  struct Row {
    std::vector<uint16_t> order;
    uint32_t position;
    uint16_t choice;  // 0xFFFF: the placeholder
    std::vector<uint16_t> expected;
  } rows[] = {
      {{1, 2, 3}, 0, 0xFFFF, {2, 3, 0xFFFF}},          // disabled: the rest move up
      {{2, 3, 0xFFFF}, 2, 1, {2, 3, 1}},               // chosen at a disabled place, not in the order
      {{1, 2, 3}, 0, 3, {3, 2, 1}},                    // a swap
      {{1, 0xFFFF, 0xFFFF}, 2, 1, {1, 0xFFFF, 0xFFFF}},  // already enabled: stays the last enabled one
      {{2, 1, 0xFFFF}, 2, 2, {1, 2, 0xFFFF}},          // moved behind the enabled ones
      {{1, 2, 3}, 1, 2, {1, 2, 3}},                    // the same number: no change
  };
  for (const Row &row : rows) {
    std::vector<uint16_t> order = row.order;
    ApplyOrderChoice(order.data(), order.size(), row.position, row.choice, 0xFFFF, nullptr);
    EXPECT_EQ(order, row.expected) << "position " << row.position << " choice " << row.choice;
  }
}

}  // namespace
}  // namespace engine_test
