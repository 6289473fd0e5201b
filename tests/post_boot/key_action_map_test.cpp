// Shift-state matching, the default key and click translation, and the
// default control colours.
#include <gtest/gtest.h>

#include "post_input.h"

namespace {

// The bits come in pairs, right and left key: 0x03 shift, 0x0C control, 0x30 alt, 0xC0 logo. A
// pair named whole needs at least one of its keys, a single bit needs exactly that key, and a pair
// not named must be up. So 0x21 (right shift, left alt) matches 0x33, while 0x05 fails 0x0C
// because of its shift bit.
TEST(ShiftState, PairsInAPatternAcceptEitherKey) {
  const struct {
    UINT32 actual, pattern;
    bool matches;
  } kCases[] = {
      {0, 0, true},
      {0x80000000, 0, true},  // the valid bit is ignored
      {0x01, 0, false},
      {0x01, 0x03, true},  {0x02, 0x03, true},  {0x03, 0x03, true},
      {0x00, 0x03, false},
      {0x04, 0x0C, true},  {0x08, 0x8000000C, true},
      {0x05, 0x0C, false},  // control and a shift the pattern does not name
      {0x21, 0x33, true},   // either shift and either alt
      {0x01, 0x01, true},   {0x02, 0x01, false},  // one key named: only that one
      {0x40, 0xC0, true},   {0x80, 0x40, false},
  };
  for (const auto &c : kCases) {
    EXPECT_EQ(MatchKeyShiftState(c.actual, c.pattern), c.matches) << std::hex << c.actual << " / " << c.pattern;
  }
}

// The table is tried first, and only a key without a row there is sorted as letter or digit. That
// is why k and m scroll while K and q are ALPHA. A row also has to match the shift state: k with
// 0x02 misses its row and falls through to ALPHA, and Ctrl+Esc misses too but is neither letter
// nor digit, so it gives NONE.
TEST(KeyActions, DefaultTableThenLettersAndDigits) {
  const struct {
    UINT16 scan;
    CHAR16 ch;
    UINT32 shift;
    ENGINE_ACTION_CODE action;
  } kCases[] = {
      {0, 0x0D, 0, ENGINE_ACTION_SELECT},
      {0, 0x09, 0, ENGINE_ACTION_NEXT},
      {0, 0x09, 0x80000002, ENGINE_ACTION_PREVIOUS},
      {0, 0x09, 0x01, ENGINE_ACTION_PREVIOUS},
      {0, 0x08, 0, ENGINE_ACTION_BACKSPACE},
      {0, u'-', 0, ENGINE_ACTION_DECREMENT},
      {0, u'+', 0, ENGINE_ACTION_INCREMENT},
      {0, u' ', 0, ENGINE_ACTION_SPACE},
      {0x04, 0, 0, ENGINE_ACTION_LEFT},
      {0x03, 0, 0, ENGINE_ACTION_RIGHT},
      {0x01, 0, 0, ENGINE_ACTION_UP},
      {0x02, 0, 0, ENGINE_ACTION_DOWN},
      {0x17, 0, 0, ENGINE_ACTION_ABORT},
      {0x09, 0, 0, ENGINE_ACTION_PAGE_UP},
      {0x0A, 0, 0, ENGINE_ACTION_PAGE_DOWN},
      {0x05, 0, 0, ENGINE_ACTION_HOME},
      {0x06, 0, 0, ENGINE_ACTION_END},
      {0, u'k', 0, ENGINE_ACTION_SCROLL_UP},
      {0, u'm', 0, ENGINE_ACTION_SCROLL_DOWN},
      {0, u'K', 0, ENGINE_ACTION_ALPHA},
      {0, u'q', 0, ENGINE_ACTION_ALPHA},
      {0, u'7', 0, ENGINE_ACTION_NUMERIC},
      {0, u'k', 0x02, ENGINE_ACTION_ALPHA},  // a shifted k is no table row
      {0x17, 0, 0x04, ENGINE_ACTION_NONE},    // Ctrl+Esc
      {0x0B, 0, 0, ENGINE_ACTION_NONE},       // F1
      {0, u'#', 0, ENGINE_ACTION_NONE},
  };
  for (const auto &c : kCases) {
    KEY_DATA_RECORD key = {};
    key.ScanCode = c.scan;
    key.UnicodeChar = c.ch;
    key.ShiftState = c.shift;
    // Called directly, the member takes the record's address as an integer, the form in which hook
    // members get their arguments. MapKeyToAction reaches a member through the active hook table,
    // so the two agree only while the default one is listed.
    EXPECT_EQ(MatchKeyActionTable(reinterpret_cast<UINT64>(&key), 0), c.action) << c.scan << " " << static_cast<int>(c.ch);
    EXPECT_EQ(MapKeyToAction(&key), c.action);
  }
  // A zero record address must give NONE without being read.
  EXPECT_EQ(MatchKeyActionTable(0, 0), ENGINE_ACTION_NONE);
}

TEST(ClickActions, KindsMapToActions) {
  const struct {
    UINT32 kind;
    ENGINE_ACTION_CODE action;
  } kCases[] = {{1, ENGINE_ACTION_ABORT},  {2, ENGINE_ACTION_CLICK_CANCEL}, {4, ENGINE_ACTION_SELECT},
                {6, ENGINE_ACTION_DRAG},   {9, ENGINE_ACTION_CLICK_KIND9},  {3, ENGINE_ACTION_NONE},
                {0, ENGINE_ACTION_NONE}};
  for (const auto &c : kCases) {
    // The position is the same in all rows, so the kind alone decides the action. Kinds 3 and 0
    // stand for those without a mapping.
    POINTER_EVENT_RECORD event = {5, 5, c.kind};
    EXPECT_EQ(MapClickToAction(&event), c.action) << c.kind;
  }
  EXPECT_EQ(MatchClickActionMap(0, 0), ENGINE_ACTION_NONE);
}

TEST(ControlColors, DefaultsByOutputAndNullOutputsSkipped) {
  UINT8 c[15];
  // The fill value shows which outputs were written: the twelfth is passed as null, so c[11] must
  // still be 0xAA afterwards, and the outputs behind it must not have moved up by one.
  for (UINT8 &v : c) v = 0xAA;
  EXPECT_EQ(GetControlColors(&c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7], &c[8], &c[9], &c[10], nullptr,
                             &c[12], &c[13], &c[14]),
            EFI_SUCCESS);
  const UINT8 kExpected[15] = {0x70, 0x08, 0x70, 0x01, 0x70, 0x0F, 0x70, 0x01, 0x70, 0x0F, 0x01, 0xAA, 0x0F, 0x0F, 0x10};
  for (int i = 0; i < 15; i++) EXPECT_EQ(c[i], kExpected[i]) << "output " << i + 1;
}

}  // namespace

namespace {

// Returns a value computed from the record, so the result proves both that this member ran and
// that it got the caller's record: scan code 0x02 gives 0x42.
UINT64 KeyMember(UINT64 record, UINT64) { return 0x40 + reinterpret_cast<const KEY_DATA_RECORD *>(record)->ScanCode; }
UINT64 ClickMember(UINT64 record, UINT64) { return 0x50 + reinterpret_cast<const POINTER_EVENT_RECORD *>(record)->Kind; }
// Gets the address of an array holding the caller's output pointers in parameter order. Outputs
// may be null, hence the test before writing the fifth. The warning status is returned so that the
// test can see it handed back to the caller.
UINT64 ColorsMember(UINT64 colors, UINT64) {
  UINT8 *const *outputs = reinterpret_cast<UINT8 *const *>(colors);
  if (outputs[4] != nullptr) *outputs[4] = 0x5A;
  return EFI_WARN_STALE_DATA;
}

// Hook tables hold their members as plain 64-bit integers, so a function has to be converted
// before it can be listed.
template <typename F>
UINT64 W(F *f) {
  return reinterpret_cast<UINT64>(f);
}

// The controls' translations are the table's members: a board that lists
// its own member there is heard, the built-in map is only the default.
TEST(HookDispatch, TranslationsAndColoursGoThroughTheTable) {
  // Each hook is listed as its ID, the number of members and the members themselves;
  // HOOK_TABLE_END closes the list.
  const UINT64 table[] = {HOOK_MAP_KEY_TO_ACTION, 1, W(&KeyMember), HOOK_MAP_CLICK_TO_ACTION, 1, W(&ClickMember),
                          HOOK_GET_CONTROL_COLORS, 1, W(&ColorsMember), HOOK_TABLE_END, 3, 0};
  KEY_DATA_RECORD key = {};
  key.ScanCode = 0x02;
  POINTER_EVENT_RECORD click = {1, 1, 4};
  UINT8 color = 0;
  EXPECT_EQ(MapKeyToAction(&key), ENGINE_ACTION_DOWN) << "the real table's default member";
  EXPECT_EQ(MapClickToAction(&click), ENGINE_ACTION_SELECT);
  SetActiveHookTable(table);
  // 0x40 + 0x02 for the key and, below, 0x50 + 4 for the click: the same records gave the default
  // actions before the table was switched.
  EXPECT_EQ(MapKeyToAction(&key), 0x42);
  EXPECT_EQ(MapClickToAction(&click), 0x54);
  EXPECT_EQ(GetControlColors(nullptr, nullptr, nullptr, nullptr, &color, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr),
            EFI_WARN_STALE_DATA);
  EXPECT_EQ(color, 0x5A);
  // Null brings the built-in table back. This has to happen before the test ends, since the table
  // is a local array and later tests expect the default members.
  SetActiveHookTable(nullptr);
  EXPECT_EQ(GetControlColors(nullptr, nullptr, nullptr, nullptr, &color, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr),
            EFI_SUCCESS);
  // 0x70 is the default of the fifth output, the one the member had set to 0x5A.
  EXPECT_EQ(color, 0x70);
}

}  // namespace
