/*
 * Checks the engine's string helpers: appending, comparing, searching, duplicating between 8-bit
 * and 16-bit text, and converting numbers both ways. Most tests run a table of cases through one
 * function. Small helpers make the results comparable: Text copes with null, Sign reduces a
 * comparison to its direction, and Digits puts reversed digits back in reading order.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "engine_utility.h"
#include "setup_engine/utility/fake_pool.h"

namespace {

// Gives null a visible text, so a failed duplicate shows as a mismatch and is not read through.
std::u16string Text(const CHAR16 *text) { return text == nullptr ? u"<null>" : std::u16string(text); }

int Sign(INTN value) { return (value > 0) - (value < 0); }

TEST(EngineStrings, AppendStringAddsAfterTheExistingText) {
  // AppendString is given no size, so the array itself must have room for both texts and the zero:
  // 9 of these 16 cells.
  CHAR16 buffer[16] = u"Boot";
  AppendString(buffer, u"0001");
  EXPECT_EQ(Text(buffer), u"Boot0001");
  AppendString(buffer, u"");
  EXPECT_EQ(Text(buffer), u"Boot0001");
  CHAR16 empty[8] = u"";
  AppendString(empty, u"x");
  EXPECT_EQ(Text(empty), u"x");
}

TEST(EngineStrings, CompareStringsNStopsAtCountOrAtTheEnd) {
  struct Case {
    const CHAR16 *a;
    const CHAR16 *b;
    UINTN count;
    int sign;
  } cases[] = {
      {u"abc", u"abd", 2, 0},  {u"abc", u"abd", 3, -1}, {u"abd", u"abc", 9, 1},
      {u"ab", u"abc", 5, -1},  {u"abc", u"abc", 99, 0}, {u"x", u"y", 0, 0},
      {u"", u"", 4, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Sign(CompareStringsN(c.a, c.b, c.count)), c.sign)
        << "compare(" << std::string(Text(c.a).begin(), Text(c.a).end()) << ", count " << c.count << ")";
  }
  // 0x100 - 0x01 = 0xFF, so whole 16-bit characters are subtracted, not just their low bytes.
  EXPECT_EQ(CompareStringsN(u"a\u0100", u"a\u0001", 2), 0xFF) << "the difference of the characters";
}

TEST(EngineStrings, FindSubStringRestartsOneCharacterOnAfterAMismatch) {
  struct Case {
    const CHAR16 *string;
    const CHAR16 *pattern;
    int at;  // -1: absent
  } cases[] = {
      {u"hello", u"ll", 2}, {u"aaab", u"aab", 1}, {u"abc", u"", 0},  {u"", u"", 0},
      {u"abc", u"abcd", -1}, {u"abc", u"x", -1}, {u"abcabc", u"cab", 2}, {u"xyz", u"z", 2},
  };
  for (const Case &c : cases) {
    // For aab in aaab, the try at 0 fails on its third character. The match at 1 begins inside the
    // part already compared, so resuming after the mismatch would miss it.
    const CHAR16 *found = FindSubString(c.string, c.pattern);
    if (c.at < 0) {
      EXPECT_EQ(found, nullptr) << c.at;
    } else {
      EXPECT_EQ(found, c.string + c.at);
    }
  }
}

TEST(EngineStrings, DuplicatesCopyWidenAndNarrow) {
  FakePool pool;
  CHAR16 *copy = DuplicateString(u"Setup");
  EXPECT_EQ(Text(copy), u"Setup");
  EXPECT_EQ(DuplicateString(nullptr), nullptr);

  CHAR8 *ascii = AsciiStrDup("en-US");
  ASSERT_NE(ascii, nullptr);
  EXPECT_STREQ(ascii, "en-US");

  // Widened as a signed byte, 0xE9 would turn into 0xFFE9.
  CHAR16 *wide = AsciiToUnicodeDup("caf\xE9");
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(Text(wide), u"caf\u00E9") << "bytes widen unsigned";

  // U+0142 keeps 0x42 and U+2126 keeps 0x26, so characters outside the 8-bit range turn into
  // unrelated ones.
  CHAR8 *narrow = UnicodeToAsciiDup(u"A\u0142\u2126z");
  ASSERT_NE(narrow, nullptr);
  EXPECT_STREQ(narrow, "A\x42\x26z") << "the low byte of each character";

  FreePoolAndClear(&copy);
  FreePoolAndClear(&ascii);
  FreePoolAndClear(&wide);
  FreePoolAndClear(&narrow);
  EXPECT_EQ(pool.Outstanding(), 0u);

  pool.FailAfter(0);
  EXPECT_EQ(DuplicateString(u"x"), nullptr);
  EXPECT_EQ(AsciiStrDup("x"), nullptr);
  EXPECT_EQ(AsciiToUnicodeDup("x"), nullptr);
  EXPECT_EQ(UnicodeToAsciiDup(u"x"), nullptr);
}

TEST(EngineStrings, ParseDecimalSkipsBlanksTakesASignAndSaturates) {
  // The end is an offset from the start of the text, with blanks and sign counted: two blanks, a
  // minus and two digits put it at 5.
  struct Case {
    const CHAR16 *text;
    INT32 value;
    UINTN end;
  } cases[] = {
      {u"42", 42, 2},
      {u" \t-17x", -17, 5},
      {u"+5", 5, 2},
      {u"007", 7, 3},
      {u"2147483647", INT32_MAX, 10},
      {u"2147483648", INT32_MAX, 10},
      {u"-2147483648", INT32_MIN, 11},
      {u"-2147483649", INT32_MIN, 11},
      {u"99999999999999999999999;", INT32_MAX, 23},
      {u"abc", 0, 0},
      {u"", 0, 0},
      {u"12 34", 12, 2},
  };
  for (const Case &c : cases) {
    const CHAR16 *end = nullptr;
    // Digits are still consumed after the value has hit its bound, so the end for the 23 nines is
    // at the semicolon. Without any digits the value is 0 and the end is the start of the text.
    INT32 value = ParseDecimal(c.text, &end);
    std::u16string text(c.text);
    EXPECT_EQ(value, c.value) << std::string(text.begin(), text.end());
    EXPECT_EQ(end, c.text + c.end) << std::string(text.begin(), text.end());
  }
  EXPECT_EQ(ParseDecimal(u"12", nullptr), 12);
}

// Digits come out least significant first; read them back the right way.
std::u16string Digits(INT64 value, UINTN base, bool is64) {
  // Has room for 64 binary digits, the longest 64-bit result, and leaves marked cells behind them.
  CHAR16 buffer[72];
  for (CHAR16 &c : buffer) c = u'#';
  // The function returns the last character it wrote and adds no zero. For -5 the buffer holds 5
  // and then the minus, with the result pointing at the minus.
  CHAR16 *last = ValueToDigits(value, buffer, base, is64 ? TRUE : FALSE);
  if (last == nullptr) return u"<null>";
  EXPECT_EQ(last[1], u'#') << "nothing is written after the last character";
  std::u16string text;
  for (CHAR16 *c = last; c >= buffer; --c) text += *c;
  return text;
}

TEST(EngineStrings, ValueToDigitsSignExtends32BitValuesAndPrintsHexUnsigned) {
  // Without is64 the low 32 bits are taken as signed: 0xFFFFFFFF is -1 in base 10, and 0x100000005
  // is 5. Bases 2 and 16 print the bits unsigned, so -1 gives 32 ones or ffffffff. INT64_MIN is
  // there because its magnitude does not fit in INT64. Bases 1 and 17 are refused with null.
  struct Case {
    INT64 value;
    UINTN base;
    bool is64;
    const char16_t *text;
  } cases[] = {
      {0, 10, false, u"0"},
      {12345, 10, false, u"12345"},
      {-5, 10, false, u"-5"},
      {0xFFFFFFFF, 10, false, u"-1"},
      {0x100000005LL, 10, false, u"5"},
      {0xFFFFFFFF, 10, true, u"4294967295"},
      {-1, 16, false, u"ffffffff"},
      {-1, 16, true, u"ffffffffffffffff"},
      {0xABCDEF, 16, false, u"abcdef"},
      {INT64_MIN, 10, true, u"-9223372036854775808"},
      {INT64_MAX, 10, true, u"9223372036854775807"},
      {5, 2, false, u"101"},
      {-1, 2, false, u"11111111111111111111111111111111"},
      {7, 1, false, u"<null>"},
      {7, 17, false, u"<null>"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Digits(c.value, c.base, c.is64), c.text) << "value " << c.value << " base " << c.base;
  }
}

}  // namespace
