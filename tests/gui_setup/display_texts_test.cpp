// What the graphical setup's widgets are given for their values, on the
// host firmware's pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "display_texts.h"
#include "engine_utility.h"
#include "gui_fixture.h"
#include "internet_update_seams.h"
#include "search_seams.h"
#include "item_action_internal.h"
#include "page_kinds.h"
#include "setup_engine.h"
#include "start_page_seams.h"
#include "variable_cache.h"
#include "vertical_scroll_list.h"

namespace {

using DisplayTextsTest = gui_test::GuiTest;

// The list widget reads the page's record through its own declaration.
static_assert(sizeof(PAGE_ORDER_RECORD) == sizeof(ORDER_RECORD));
static_assert(offsetof(PAGE_ORDER_RECORD, count) == offsetof(ORDER_RECORD, count));
static_assert(offsetof(PAGE_ORDER_RECORD, ids) == offsetof(ORDER_RECORD, ids));

TEST_F(DisplayTextsTest, AnOrderRecordKeepsEveryIdOfALongOrder) {
  for (UINT64 count : {0ull, 3ull, 255ull, 256ull, 300ull, 1000ull}) {
    SCOPED_TRACE(count);
    std::vector<UINT16> ids(count);
    for (UINT64 i = 0; i < count; i++) ids[i] = UINT16(0x1000 + i);
    VOID *buffer = nullptr;
    UINT32 length = 0;
    ASSERT_EQ(BuildOrderRecord(ids.data(), count, &buffer, &length), EFI_SUCCESS);
    const auto *record = static_cast<const ORDER_RECORD *>(buffer);
    EXPECT_EQ(record->kind, kOrderRecordKind);
    EXPECT_EQ(record->count, count) << "the count is not cut at 255 nor wrapped";
    EXPECT_EQ(length, 2 * count);
    EXPECT_EQ(std::vector<UINT16>(record->ids, record->ids + record->count), ids);
    // The ids live in the record's block: one free releases both.
    FreePoolAndClear(&buffer);
  }
}

// The widget frees what it is given: every value of the setup's own
// fields is a copy, never the field itself, and a second read is a copy of
// its own.
TEST_F(DisplayTextsTest, ValuesOfTheSetupsOwnFieldsAreCopiesTheWidgetMayFree) {
  const std::u16string search = u"boot", field = u"10.0.0.1";
  std::copy(search.begin(), search.end(), gSearchText);
  std::copy(field.begin(), field.end(), gInternetFields[0]);
  UINT16 tiles[] = {3, 1, 2};
  UINT16 *savedTiles = gTileOrder;
  UINT8 savedTileCount = gTileOrderCount;
  gTileOrder = tiles;
  gTileOrderCount = 3;
  const struct {
    UINT32 kind;
    const VOID *field;
  } cases[] = {
      {PAGE_KIND_SEARCH_TEXT, gSearchText},
      {PAGE_KIND_INTERNET_FIELD1, gInternetFields[0]},
      {PAGE_KIND_TILE_ORDER, tiles},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.kind);
    PAGE_ITEM_DESCRIPTOR descriptor = {};
    descriptor.Source = PAGE_SOURCE_TABLE;
    descriptor.Kind = c.kind;
    VOID *first = nullptr, *second = nullptr;
    UINT32 firstLength = 0, secondLength = 0;
    ASSERT_EQ(GetControlDisplayText(&descriptor, &first, &firstLength), EFI_SUCCESS);
    ASSERT_EQ(GetControlDisplayText(&descriptor, &second, &secondLength), EFI_SUCCESS);
    EXPECT_NE(first, c.field);
    EXPECT_NE(first, second);
    EXPECT_EQ(firstLength, secondLength);
    if (c.kind != PAGE_KIND_TILE_ORDER) {
      EXPECT_EQ(memcmp(first, c.field, firstLength), 0);
    } else {
      const auto *record = static_cast<const ORDER_RECORD *>(first);
      EXPECT_NE(record->ids, tiles);
      EXPECT_EQ(std::vector<UINT16>(record->ids, record->ids + record->count), (std::vector<UINT16>{3, 1, 2}));
    }
    FreePoolAndClear(&first);
    FreePoolAndClear(&second);
  }
  gTileOrder = savedTiles;
  gTileOrderCount = savedTileCount;
  memset(gSearchText, 0, sizeof(gSearchText));
  memset(gInternetFields[0], 0, sizeof(gInternetFields[0]));
}

// The boot-order list hands back its order: the buffer kept for it takes
// every id of the order the cache holds now, past 255 and after the order
// grew or shrank.
TEST_F(DisplayTextsTest, TheBootOrderBufferFollowsTheCachedOrderWhole) {
  std::vector<VARIABLE_CACHE_ENTRY> cache(VARIABLE_INDEX_BOOT_ORDER + 1);
  VARIABLE_CACHE_ENTRY *savedCache = gVariableCache;
  UINT32 savedEntries = gVariableCacheEntries;
  gVariableCache = cache.data();
  gVariableCacheEntries = UINT32(cache.size());
  PAGE_ITEM_DESCRIPTOR descriptor = {};
  descriptor.Source = PAGE_SOURCE_TABLE;
  descriptor.Kind = PAGE_KIND_BOOT_ORDER;
  for (UINT32 count : {3u, 300u, 40u, 256u}) {
    SCOPED_TRACE(count);
    std::vector<UINT16> order(count);
    for (UINT32 i = 0; i < count; i++) order[i] = UINT16(count - i);
    cache[VARIABLE_INDEX_BOOT_ORDER] = {reinterpret_cast<UINT8 *>(order.data()), 2ull * count};
    TableActivate(&descriptor, order.data());
    ASSERT_EQ(gBootOrderBufferCount, count);
    ASSERT_NE(gBootOrderBuffer, nullptr);
    EXPECT_EQ(std::vector<UINT16>(gBootOrderBuffer, gBootOrderBuffer + count), order);
  }
  FreePoolAndClear(&gBootOrderBuffer);
  gBootOrderBufferCount = 0;
  gVariableCache = savedCache;
  gVariableCacheEntries = savedEntries;
}

}  // namespace
