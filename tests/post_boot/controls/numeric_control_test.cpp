// The numeric control on NUMERIC questions in hexadecimal, unsigned and
// signed display: typed digits committed on Enter (and by any other key),
// refused past the limits with the "ERROR" box, and steps that never pass
// a limit.
#include "controls_fixture.h"

namespace controls_test {
namespace {

class NumericControlTest : public ControlsTest {
 protected:
  NUMERIC_CONTROL *Numeric(uint16_t id) { return AddQuestion<NUMERIC_CONTROL>(id, 8); }
  static CONTROL *C(NUMERIC_CONTROL *n) { return &n->Edit.Control; }
  static std::string Text(NUMERIC_CONTROL *n) { return Utf8(std::u16string(n->Edit.Text)); }
  // The value field on screen, from the value column.
  static std::string Field(uint32_t width = 8) { return Row(8, 3 + 24, width); }
  void Type(NUMERIC_CONTROL *n, const char *text) {
    for (; *text != 0; text++) ASSERT_EQ(Press(C(n), Char(char16_t(*text))), EFI_SUCCESS) << *text;
  }
};

// The stored bytes as each display base shows them.
TEST_F(NumericControlTest, DisplayBasesAndSignExtension) {
  struct Row {
    uint16_t id;
    uint32_t offset;
    Bytes stored;
    const char *shown;
  } rows[] = {
      {0x20, 8, {0xAB, 0x0C}, "cab"},  // hexadecimal, 2 bytes
      {0x21, 10, {0xFF}, "-1"},        // signed byte
      {0x22, 12, {0x00, 0x80}, "-32768"},
      {0x23, 14, {9}, "9"},            // unsigned
  };
  for (const Row &row : rows) {
    Store(row.offset, row.stored);
    NUMERIC_CONTROL *n = Numeric(row.id);
    EXPECT_EQ(Text(n), row.shown) << row.id;
    Draw(C(n));
    EXPECT_EQ(Field(std::string(row.shown).size()), row.shown) << row.id;
  }
}

TEST_F(NumericControlTest, TypedDigitsReplaceTheValueAndEscCommitsThem) {
  Store(15, {123});
  NUMERIC_CONTROL *n = Numeric(0x24);
  Draw(C(n));
  EXPECT_EQ(Row(8, 3, 30), "Byte                    123   ");
  Type(n, "5");
  EXPECT_EQ(C(n)->Active, 1);
  EXPECT_EQ(Field(4), "5   ") << "typing replaces the old value";
  // Esc commits what was typed: the numeric control sends Enter first.
  EXPECT_EQ(Press(C(n), kEsc), EFI_UNSUPPORTED);
  EXPECT_EQ(Cached(15, 1), Bytes{5});
  EXPECT_EQ(C(n)->Active, 0);
}

TEST_F(NumericControlTest, EnterCommitsAndOtherKeysCommitFirst) {
  NUMERIC_CONTROL *n = Numeric(0x24);
  Type(n, "42");
  EXPECT_EQ(Cached(15, 1), Bytes{0}) << "nothing is written while typing";
  EXPECT_EQ(Press(C(n), kEnter), EFI_SUCCESS);
  EXPECT_EQ(Cached(15, 1), Bytes{42});
  Type(n, "7");
  EXPECT_EQ(Press(C(n), kDown), EFI_UNSUPPORTED) << "the frame moves the focus";
  EXPECT_EQ(Cached(15, 1), Bytes{7});
  Type(n, "8");
  EXPECT_EQ(Press(C(n), kTab), EFI_UNSUPPORTED);
  EXPECT_EQ(Cached(15, 1), Bytes{8});
  EXPECT_EQ(gValueWrites, 3);
}

// An entry outside the limits shows the "ERROR" box, puts the text from
// before the edit back and writes nothing. The typed value is tested as
// typed: before it is cut to the question's width (130 in a signed byte
// would be -126) and refused when it does not fit 64 bits at all.
TEST_F(NumericControlTest, AnEntryPastTheLimitsShowsTheErrorAndRestores) {
  const struct {
    uint16_t id;
    uint32_t offset, width;
    Bytes stored;
    const char *typed, *shown;
  } kCases[] = {
      {0x24, 15, 1, {12}, "300", "12"},                                // past the maximum
      {0x21, 10, 1, {5}, "130", "5"},                                  // past a signed byte
      {0x21, 10, 1, {5}, "0\b-129", "5"},  // below it ('-' is a sign once editing began)
      {0x22, 12, 2, {7, 0}, "32768", "7"},                             // past a signed word
      {0x26, 32, 8, {1, 0, 0, 0, 0, 0, 0, 0}, "18446744073709551616", "1"},  // 2^64
      {0x26, 32, 8, {1, 0, 0, 0, 0, 0, 0, 0}, "99999999999999999999999", "1"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.typed);
    Store(c.offset, c.stored);
    NUMERIC_CONTROL *n = Numeric(c.id);
    Type(n, c.typed);
    std::string box;
    script_.Start({kEnter}, [&] {
      for (const auto &line : Region(0, 0, 80, 25)) box += line + "\n";
    });
    EXPECT_EQ(Press(C(n), kEnter), EFI_SUCCESS);
    script_.Stop();
    EXPECT_NE(box.find("ERROR"), std::string::npos) << box;
    EXPECT_EQ(Text(n), c.shown) << "the text from before the edit";
    EXPECT_EQ(C(n)->Active, 0);
    EXPECT_EQ(Cached(c.offset, c.width), c.stored);
  }
  EXPECT_EQ(gValueWrites, 0);
  // The largest value that fits is taken.
  NUMERIC_CONTROL *n = Numeric(0x26);
  Type(n, "18446744073709551615");
  EXPECT_EQ(Press(C(n), kEnter), EFI_SUCCESS);
  EXPECT_EQ(Cached(32, 8), Bytes(8, 0xFF));
}

TEST_F(NumericControlTest, HexAcceptsHexDigitsOnly) {
  NUMERIC_CONTROL *n = Numeric(0x20);
  EXPECT_EQ(Press(C(n), Char(u'c')), EFI_SUCCESS);
  EXPECT_EQ(Press(C(n), Char(u'C')), EFI_SUCCESS);
  EXPECT_EQ(Press(C(n), Char(u'g')), EFI_UNSUPPORTED);
  EXPECT_EQ(Text(n), "cC");
  EXPECT_EQ(Press(C(n), kEnter), EFI_SUCCESS);
  EXPECT_EQ(Cached(8, 2), (Bytes{0xCC, 0x00}));
  NUMERIC_CONTROL *d = Numeric(0x24);
  EXPECT_EQ(Press(C(d), Char(u'a')), EFI_UNSUPPORTED) << "decimal refuses letters";
}

// Steps of 3 between 0 and 10: a step that would pass a limit leaves the
// value as it is, and each real step is written.
TEST_F(NumericControlTest, StepsStopShortOfTheLimits) {
  struct Case {
    uint8_t stored;
    HostKey key;
    uint8_t after;
  } cases[] = {
      {9, Char(u'+'), 9}, {7, Char(u'+'), 10}, {10, Char(u'+'), 10},
      {2, Char(u'-'), 2}, {3, Char(u'-'), 0},  {0, Char(u'-'), 0},
  };
  for (const Case &c : cases) {
    Store(14, {c.stored});
    NUMERIC_CONTROL *n = Numeric(0x23);
    EXPECT_EQ(Press(C(n), c.key), EFI_SUCCESS);
    EXPECT_EQ(Cached(14, 1), Bytes{c.after}) << int(c.stored) << " " << char(c.key.unicodeChar);
    EXPECT_EQ(Text(n), std::to_string(c.after));
  }
}

TEST_F(NumericControlTest, SignedStepsCrossZeroAndStopAtTheMinimum) {
  Store(10, {0x00});
  NUMERIC_CONTROL *n = Numeric(0x21);
  EXPECT_EQ(Press(C(n), Char(u'-')), EFI_SUCCESS);
  EXPECT_EQ(Cached(10, 1), Bytes{0xFF});
  EXPECT_EQ(Text(n), "-1");
  Store(10, {0x80});
  NUMERIC_CONTROL *m = Numeric(0x21);
  EXPECT_EQ(Text(m), "-128");
  EXPECT_EQ(Press(C(m), Char(u'-')), EFI_SUCCESS);
  EXPECT_EQ(Cached(10, 1), Bytes{0x80});
}

TEST_F(NumericControlTest, EmptySignedEntryCommitsTheMinimum) {
  Store(10, {5});
  NUMERIC_CONTROL *n = Numeric(0x21);
  EXPECT_EQ(Press(C(n), kBackspace), EFI_SUCCESS);
  EXPECT_EQ(Text(n), "");
  EXPECT_EQ(Press(C(n), kEnter), EFI_SUCCESS);
  EXPECT_EQ(Cached(10, 1), Bytes{0x80});
}

// A refresh interval of one second is five ticks: every fifth tick re-reads
// the value from storage, except while an entry is being typed.
TEST_F(NumericControlTest, RefreshCountsTicksAndWaitsForAnEntry) {
  NUMERIC_CONTROL *n = Numeric(0x25);
  ASSERT_EQ(ControlRefreshInterval(C(n)->ControlInfo), 5);
  for (int round = 0; round < 2; round++) {
    for (int tick = 1; tick < 5; tick++) EXPECT_EQ(Tick(C(n)), EFI_UNSUPPORTED) << round << " " << tick;
    EXPECT_NE(Tick(C(n)), EFI_UNSUPPORTED) << "the fifth tick refreshes";
  }
  Type(n, "1");
  for (int tick = 0; tick < 10; tick++) EXPECT_EQ(Tick(C(n)), EFI_UNSUPPORTED) << "not while typing";
}

TEST_F(NumericControlTest, ReadOnlyRefusesEverything) {
  NUMERIC_CONTROL *n = Numeric(0x24);
  C(n)->ControlInfo.Flags |= CONTROL_FLAG_READ_ONLY;
  EXPECT_EQ(Press(C(n), Char(u'5')), EFI_UNSUPPORTED);
  EXPECT_EQ(Press(C(n), kEnter), EFI_UNSUPPORTED);
  EXPECT_EQ(gValueWrites, 0);
}

}  // namespace
}  // namespace controls_test
