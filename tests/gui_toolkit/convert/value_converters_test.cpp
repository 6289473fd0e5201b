// The value converters: every value type and display flag both ways with
// their edges, digit counts, and freeing item data by its type.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "boot/host_boot.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "host_firmware.h"
#include "value_converters.h"

namespace {

class ConverterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(HostFirmwareStart(), nullptr); }
  void TearDown() override { HostFirmwareStop(); }
};

// Takes over the pool text: copies it, then frees it, so the caller's pointer must not be used
// again. The "<null>" mark keeps a missing text apart from an empty one.
std::u16string Take(CHAR16 *text) {
  std::u16string s = text != nullptr ? std::u16string(text) : u"<null>";
  FreePoolAndClear(&text);
  return s;
}

std::u16string Show(const void *value, INT32 type, INT32 flags) {
  // Starts from a value that is neither null nor a real text, so the null check below proves that
  // a failing conversion wrote the pointer.
  CHAR16 *text = reinterpret_cast<CHAR16 *>(1);
  EFI_STATUS status = ValueToText(value, &text, type, flags);
  if (EFI_ERROR(status)) {
    EXPECT_EQ(text, nullptr);
    return u"<error>";
  }
  return Take(text);
}

// Puts the value's bytes first and fills up to eight with 0xAA. A converter that read a UINT8 of
// 0xFF as 16 bits would show 43775 in place of 255.
template <typename T>
std::vector<uint8_t> Bytes(T v) {
  std::vector<uint8_t> b(sizeof(T));
  memcpy(b.data(), &v, sizeof(T));
  b.resize(8, 0xAA);  // bytes past the value's width are never read as it
  return b;
}

struct IntCase {
  INT32 type;
  std::vector<uint8_t> value;
  INT32 flags;
  const char16_t *text;
  // What CountValueDigits gives: the sign counts, so -128 has 4, but a plain zero counts as 0
  // although its text is "0".
  UINT32 digits;
};

// Integer texts of every width and flag, with each type's edges; parsing
// the text back gives the value again in the question's width.
TEST_F(ConverterTest, IntegersRoundTripInEveryTypeAndFlag) {
  // Flag 32 selects hexadecimal without a prefix or leading zeros. Signed values are widened to 64
  // bits first, so an INT32 of -1 shows sixteen Fs, not eight.
  const IntCase cases[] = {
      {GUI_VALUE_UINT8, Bytes<uint8_t>(0xFF), 0, u"255", 3},
      {GUI_VALUE_INT8, Bytes<uint8_t>(0xFF), 0, u"-1", 2},
      {GUI_VALUE_INT8, Bytes<int8_t>(-128), 0, u"-128", 4},
      {GUI_VALUE_INT8, Bytes<int8_t>(-120), 0, u"-120", 4},
      {GUI_VALUE_UINT8, Bytes<uint8_t>(0), 16, u"0", 0},
      {GUI_VALUE_UINT16, Bytes<uint16_t>(65535), 16, u"65535", 5},
      {GUI_VALUE_INT16, Bytes<int16_t>(-32768), 0, u"-32768", 6},
      {GUI_VALUE_UINT32, Bytes<uint32_t>(0xBEEF), 32, u"BEEF", 4},
      {GUI_VALUE_UINT32, Bytes<uint32_t>(0x1F0), 32, u"1F0", 3},
      {GUI_VALUE_UINT32, Bytes<uint32_t>(4294967295u), 0, u"4294967295", 10},
      {GUI_VALUE_INT32, Bytes<int32_t>(INT32_MIN), 0, u"-2147483648", 11},
      {GUI_VALUE_INT32, Bytes<int32_t>(-1), 32, u"FFFFFFFFFFFFFFFF", 16},
      {GUI_VALUE_UINT64, Bytes<uint64_t>(UINT64_MAX), 16, u"18446744073709551615", 20},
      {GUI_VALUE_UINT64, Bytes<uint64_t>(1ull << 63), 0, u"9223372036854775808", 19},
      {GUI_VALUE_UINT64, Bytes<uint64_t>(UINT64_MAX), 32, u"FFFFFFFFFFFFFFFF", 16},
      {GUI_VALUE_INT64, Bytes<int64_t>(INT64_MIN), 0, u"-9223372036854775808", 20},
      {GUI_VALUE_INT64, Bytes<int64_t>(INT64_MAX), 16, u"9223372036854775807", 19},
      {GUI_VALUE_INT64, Bytes<int64_t>(-12), 0, u"-12", 3},
  };
  for (const IntCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " flags " + std::to_string(c.flags));
    EXPECT_EQ(Show(c.value.data(), c.type, c.flags), c.text);
    EXPECT_EQ(CountValueDigits(c.value.data(), c.flags, c.type), c.digits);
    VOID *parsed = reinterpret_cast<VOID *>(1);
    ASSERT_EQ(TextToValue(c.text, &parsed, c.type, c.flags), EFI_SUCCESS);
    ASSERT_NE(parsed, nullptr);
    // Both start at zero because the copies below fill just the low bytes. The comparison is
    // therefore of the raw bits in the type's width, without sign extension.
    INT64 back = 0, original = 0;
    // Relies on the type constants running in order of width, the unsigned group before the signed
    // one: GUI_VALUE_UINT32 is two above GUI_VALUE_UINT8, so 1 << 2 gives 4 bytes. A renumbering
    // of the types would break this.
    size_t width = c.type <= GUI_VALUE_UINT64 ? size_t(1) << (c.type - GUI_VALUE_UINT8)
                                              : size_t(1) << (c.type - GUI_VALUE_INT8);
    memcpy(&back, parsed, width);
    memcpy(&original, c.value.data(), width);
    EXPECT_EQ(back, original);
    FreePoolAndClear(&parsed);
  }
}

TEST_F(ConverterTest, IntToDecimalTextCoversTheWholeRange) {
  // The longest texts, INT64_MIN with its sign and UINT64_MAX, both take 20 characters and need a
  // terminator after them.
  CHAR16 buffer[kDecimalTextChars];
  // INT64_MIN is the edge to watch, as its magnitude does not fit in an INT64 and can't be had by
  // plain negation.
  const std::pair<INT64, const char16_t *> cases[] = {
      {0, u"0"}, {7, u"7"}, {-7, u"-7"}, {INT64_MAX, u"9223372036854775807"}, {INT64_MIN, u"-9223372036854775808"}};
  for (const auto &[v, text] : cases) {
    IntToDecimalText(v, buffer);
    EXPECT_EQ(std::u16string(buffer), text);
  }
  // Needs the unsigned function: the same bits taken as an INT64 would read -1.
  UIntToDecimalText(UINT64_MAX, buffer);
  EXPECT_EQ(std::u16string(buffer), u"18446744073709551615");
}

TEST_F(ConverterTest, TextsParseAsTheLibraryConversionAndHexStrictly) {
  struct Case {
    const char16_t *text;
    INT32 type, flags;
    EFI_STATUS status;
    uint64_t value;
  };
  // Decimal parsing skips leading blanks, takes a sign, stops at the first character that is no
  // digit and clamps at the INT64 limits. Hexadecimal parsing refuses a stray character, so "0x10"
  // fails at its x, and a seventeenth digit pushes the top one out, which makes 10000000000000000
  // zero. Flags 16 and 32 together are unsupported.
  const Case cases[] = {
      {u"ff", GUI_VALUE_UINT64, 32, EFI_SUCCESS, 255},
      {u"FFFFFFFFFFFFFFFF", GUI_VALUE_UINT64, 32, EFI_SUCCESS, UINT64_MAX},
      {u"10000000000000000", GUI_VALUE_UINT64, 32, EFI_SUCCESS, 0},
      {u"", GUI_VALUE_UINT8, 32, EFI_SUCCESS, 0},
      {u"0x10", GUI_VALUE_UINT64, 32, EFI_INVALID_PARAMETER, 0},
      {u"1G", GUI_VALUE_UINT16, 32, EFI_INVALID_PARAMETER, 0},
      {u"12abc", GUI_VALUE_INT64, 0, EFI_SUCCESS, 12},
      {u"  -42", GUI_VALUE_INT32, 0, EFI_SUCCESS, uint64_t(-42)},
      {u"+9", GUI_VALUE_UINT8, 16, EFI_SUCCESS, 9},
      {u"abc", GUI_VALUE_UINT8, 0, EFI_SUCCESS, 0},
      {u"99999999999999999999", GUI_VALUE_INT64, 0, EFI_SUCCESS, uint64_t(INT64_MAX)},
      {u"-99999999999999999999", GUI_VALUE_INT64, 0, EFI_SUCCESS, uint64_t(INT64_MIN)},
      // A character outside ASCII whose low byte is a digit is no digit.
      {u"1\u0130", GUI_VALUE_UINT32, 0, EFI_SUCCESS, 1},
      {u"12", GUI_VALUE_UINT8, 48, EFI_UNSUPPORTED, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    VOID *value = reinterpret_cast<VOID *>(1);
    EXPECT_EQ(TextToValue(c.text, &value, c.type, c.flags), c.status);
    if (c.status != EFI_SUCCESS) {
      EXPECT_EQ(value, nullptr);
      continue;
    }
    ASSERT_NE(value, nullptr);
    // Reads eight bytes whatever the type, so even a UINT8 result must have a buffer of that size,
    // with -42 as an INT32 sign-extended through it.
    EXPECT_EQ(*static_cast<uint64_t *>(value), c.value);
    FreePoolAndClear(&value);
  }
}

// An invalid hexadecimal text allocates nothing that stays behind.
TEST_F(ConverterTest, InvalidHexLeavesNoBuffer) {
  uint64_t before = HostPoolBytesInUse();
  VOID *value = nullptr;
  // The bad character comes after two good digits, so the parser has already begun when it has to
  // give up.
  EXPECT_FALSE(ParseHexText(u"12Z4", &value));
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(HostPoolBytesInUse(), before);
  // Makes the next allocation fail, to show that a valid text also gives false and null without
  // memory. The -1 below lifts this again before other code needs the pool.
  HostPoolFailAfter(0);
  EXPECT_FALSE(ParseHexText(u"12", &value));
  HostPoolFailAfter(-1);
  EXPECT_EQ(value, nullptr);
}

TEST_F(ConverterTest, StringsBooleansDatesAndTimes) {
  EXPECT_EQ(Show(u"Grüße", GUI_VALUE_STRING, 0), u"Grüße");
  EXPECT_EQ(Show(u"", GUI_VALUE_OPTION_STRING, 0), u"");
  EXPECT_EQ(Show(u"設定", GUI_VALUE_STRING_114, 0), u"設定");
  EXPECT_EQ(Show(u"x", GUI_VALUE_STRING_115, 0), u"x");
  // A boolean is shown by being non-zero, so 7 gives "1" and not "7".
  uint8_t yes = 7, no = 0;
  EXPECT_EQ(Show(&yes, GUI_VALUE_BOOLEAN, 0), u"1");
  EXPECT_EQ(Show(&no, GUI_VALUE_BOOLEAN, 0), u"0");

  // Zeroed first, so the seconds, which are not set here, show as 00.
  EFI_TIME t = {};
  t.Year = 2024;
  t.Month = 3;
  t.Day = 7;
  t.Hour = 9;
  t.Minute = 5;
  EXPECT_EQ(Show(&t, GUI_VALUE_DATE, 0), u"03/07/2024");
  EXPECT_EQ(Show(&t, GUI_VALUE_TIME, 0), u"09:05:00");
  EXPECT_EQ(Show(&t, GUI_VALUE_TIME_NO_SECONDS, 0), u"09:05");
  // Fields far out of range still fit their buffers, whole.
  t.Year = 65535;
  t.Month = 255;
  t.Day = 255;
  t.Hour = t.Minute = t.Second = 255;
  // Three digits for month and day and five for the year make 13 characters, against 10 for an
  // ordinary date; the buffer has to hold them and the terminator.
  EXPECT_EQ(Show(&t, GUI_VALUE_DATE, 0), u"255/255/65535");
  EXPECT_EQ(Show(&t, GUI_VALUE_TIME, 0), u"255:255:255");
  EXPECT_EQ(Show(&t, GUI_VALUE_TIME_NO_SECONDS, 0), u"255:255");

  // Text back: the string types copy, except 115.
  for (INT32 type : std::vector<INT32>{GUI_VALUE_STRING, GUI_VALUE_OPTION_STRING, GUI_VALUE_STRING_114}) {
    // The result is a pool copy that the caller owns and frees.
    VOID *value = nullptr;
    ASSERT_EQ(TextToValue(u"Ok", &value, type, 0), EFI_SUCCESS);
    EXPECT_EQ(std::u16string(static_cast<CHAR16 *>(value)), u"Ok");
    FreePoolAndClear(&value);
  }
}

// Types that produce nothing say so, and the out value is always written.
TEST_F(ConverterTest, TypesWithoutAValueSaySo) {
  uint8_t bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Booleans, dates, times and type 115 can be turned into text but not back, so they are listed
  // here and not in the loop for ValueToText below.
  for (INT32 type : std::vector<INT32>{0, 100, GUI_VALUE_BOOLEAN, GUI_VALUE_DATE, GUI_VALUE_TIME, GUI_VALUE_STRING_115,
                     GUI_VALUE_TIME_NO_SECONDS, 117}) {
    SCOPED_TRACE(type);
    VOID *value = reinterpret_cast<VOID *>(1);
    EXPECT_EQ(TextToValue(u"1", &value, type, 0), EFI_UNSUPPORTED);
    EXPECT_EQ(value, nullptr);
  }
  for (INT32 type : std::vector<INT32>{0, 100, 117, 201}) {
    CHAR16 *text = reinterpret_cast<CHAR16 *>(1);
    EXPECT_EQ(ValueToText(bytes, &text, type, 0), EFI_UNSUPPORTED);
    EXPECT_EQ(text, nullptr);
  }
  CHAR16 *text = reinterpret_cast<CHAR16 *>(1);
  EXPECT_EQ(ValueToText(nullptr, &text, GUI_VALUE_UINT8, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(text, nullptr);
  // TimeValueToText does not take the date type, although ValueToText does.
  EXPECT_EQ(TimeValueToText(bytes, &text, GUI_VALUE_DATE), EFI_UNSUPPORTED);
  EXPECT_EQ(text, nullptr);
  // ReadIntegerValue differs from the text conversions: on a type that is no integer it returns
  // false and leaves the out value as it was.
  INT64 untouched = 99;
  EXPECT_FALSE(ReadIntegerValue(bytes, &untouched, GUI_VALUE_STRING));
  EXPECT_EQ(untouched, 99);
  EXPECT_EQ(CountValueDigits(bytes, 0, GUI_VALUE_STRING), 0u);
  EXPECT_EQ(CountValueDigits(bytes, 8, GUI_VALUE_UINT8), 0u);
  // An unknown flag formats nothing, and a failed allocation gives no text.
  EXPECT_EQ(Show(bytes, GUI_VALUE_UINT8, 8), u"");
  HostPoolFailAfter(0);
  EXPECT_EQ(ValueToText(bytes, &text, GUI_VALUE_UINT8, 0), EFI_OUT_OF_RESOURCES);
  HostPoolFailAfter(-1);
  EXPECT_EQ(text, nullptr);
}

TEST_F(ConverterTest, FreeValueFreesByType) {
  uint64_t before = HostPoolBytesInUse();
  auto *list = static_cast<GUI_OPTION_LIST *>(AllocZeroedPool(sizeof(GUI_OPTION_LIST)));
  // The list owns a second block, so FreeValue has to release the options as well as the list; the
  // zeroed entries hold nothing further.
  list->count = 2;
  list->options = static_cast<GUI_OPTION_ENTRY *>(AllocZeroedPool(2 * sizeof(GUI_OPTION_ENTRY)));
  FreeValue(list, GUI_DATA_OPTION_LIST);
  // A list with no options has a null array, which must be accepted too.
  auto *empty = static_cast<GUI_OPTION_LIST *>(AllocZeroedPool(sizeof(GUI_OPTION_LIST)));
  FreeValue(empty, GUI_DATA_OPTION_LIST);
  FreeValue(AllocZeroedPool(24), GUI_DATA_RECORD);
  FreeValue(AllocZeroedPool(24), GUI_DATA_RECORD_205);
  FreeValue(nullptr, GUI_DATA_RECORD);
  // One comparison covers the calls above, since a block left behind by one of them would keep the
  // total higher.
  EXPECT_EQ(HostPoolBytesInUse(), before);
  // Other types own nothing here.
  VOID *kept = AllocZeroedPool(8);
  // Type 203 is not freed by FreeValue, so the block is still in use afterwards and the test frees
  // it itself.
  FreeValue(kept, 203);
  EXPECT_GT(HostPoolBytesInUse(), before);
  FreePoolAndClear(&kept);
}

}  // namespace
