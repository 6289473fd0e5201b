/*
 * Checks the conversions between bytes and the hex text of configuration strings, in both
 * directions. Two table tests feed one shared checker that takes either decoder, since both have
 * the same signature and size protocol. They differ in byte order: one reads the whole digit run
 * as a single number, the other reads groups of four digits. The encoder tests compare whole
 * zero-terminated texts, and one also watches a fake pool for blocks left over.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_utility.h"
#include "setup_engine/utility/fake_pool.h"

namespace {

using Bytes = std::vector<UINT8>;

struct DecodeCase {
  const CHAR16 *text;
  // Hex digits read before the first other character or the end of the text.
  UINTN digits;
  Bytes bytes;
};

// Runs a decoder with a buffer of exactly the reported size; bytes past it
// must stay untouched.
void ExpectDecodes(EFI_STATUS (*decode)(UINT8 *, UINTN *, const CHAR16 *, UINTN *), const DecodeCase &c) {
  std::u16string text(c.text);
  SCOPED_TRACE(std::string(text.begin(), text.end()));
  UINT8 buffer[16];
  // The filler shows writes past the size. Cases hold at most 8 bytes, so buffer[size] stays
  // inside the 16.
  memset(buffer, 0xCC, sizeof(buffer));
  UINTN size = c.bytes.size();
  // A start value no case expects, so a decoder that leaves the count unset fails even where 0 is
  // right.
  UINTN digits = 99;
  ASSERT_EQ(decode(buffer, &size, c.text, &digits), EFI_SUCCESS);
  EXPECT_EQ(digits, c.digits);
  EXPECT_EQ(size, c.bytes.size());
  EXPECT_EQ(Bytes(buffer, buffer + size), c.bytes);
  EXPECT_EQ(buffer[size], 0xCC) << "nothing past the size";
}

// An odd digit count rounds up: "1A2" fills two bytes, A2 from the last pair, then 01 from the
// lone first digit.
TEST(ConfigHex, HexStringToBufferReadsOneLittleEndianNumber) {
  const DecodeCase cases[] = {
      {u"1A2", 3, {0xA2, 0x01}},
      {u"0102", 4, {0x02, 0x01}},
      {u"ff&WIDTH", 2, {0xFF}},
      {u"aBcD", 4, {0xCD, 0xAB}},
      {u"F", 1, {0x0F}},
      {u"0123456789abcdef", 16, {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}},
      {u"&VALUE", 0, {}},
  };
  for (const DecodeCase &c : cases) ExpectDecodes(HexStringToBuffer, c);
}

// A short group is padded with zeros on the right: "ABC" counts as ABC0, giving C0 AB. "0041AB"
// has room for three bytes, so of AB00 only the low byte 00 is stored.
TEST(ConfigHex, HexGroupsToBytesTurnsEachFourDigitsIntoACharacter) {
  const DecodeCase cases[] = {
      {u"0041", 4, {0x41, 0x00}},
      {u"00410062", 8, {0x41, 0x00, 0x62, 0x00}},
      {u"abCD", 4, {0xCD, 0xAB}},
      {u"ABC", 3, {0xC0, 0xAB}},    // a short last group keeps its place
      {u"0041AB", 6, {0x41, 0x00, 0x00}},  // and fills only the bytes the size gives it
      {u"", 0, {}},
  };
  for (const DecodeCase &c : cases) ExpectDecodes(HexGroupsToBytes, c);
}

TEST(ConfigHex, DecodersReportTheSizeNeededWhenTheBufferIsSmall) {
  for (auto decode : {HexStringToBuffer, HexGroupsToBytes}) {
    UINT8 buffer[4] = {0xCC, 0xCC, 0xCC, 0xCC};
    UINTN size = 1;
    UINTN digits = 0;
    // Five digits need (5 + 1) / 2 = 3 bytes.
    EXPECT_EQ(decode(buffer, &size, u"12345", &digits), EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(digits, 5u);
    EXPECT_EQ(buffer[0], 0xCC);
    size = 0;
    EXPECT_EQ(decode(nullptr, &size, u"12", &digits), EFI_BUFFER_TOO_SMALL) << "the size probe";
    EXPECT_EQ(size, 1u);
  }
}

TEST(ConfigHex, BytesToHexReversedEndsAtTheGivenIndex) {
  CHAR16 text[12];
  for (CHAR16 &c : text) c = u'.';
  const UINT8 bytes[] = {0x12, 0xAB, 0x0C};
  UINTN size = 0;
  // Three bytes take six digits, so with the zero at index 8 the text starts at 8 - 6 = 2. The
  // size counts characters up to and including that zero.
  BytesToHexReversed(text, &size, bytes, 3, 8);
  EXPECT_EQ(std::u16string(text), u"..0CAB12");
  EXPECT_EQ(size, 9u);
  EXPECT_EQ(text[9], u'.');

  // Too little room before the end index: nothing written.
  size = 77;
  BytesToHexReversed(text, &size, bytes, 3, 5);
  EXPECT_EQ(size, 77u);
  EXPECT_EQ(std::u16string(text), u"..0CAB12");
}

TEST(ConfigHex, ValueToConfigHexWritesNumbersAndStrings) {
  FakePool pool;
  struct Case {
    const char *what;
    Bytes value;
    const char16_t *text;
  } cases[] = {
      {"two-byte number", {0x12, 0xAB}, u"AB12"},
      {"one byte", {0x05}, u"05"},
      {"eight-byte number", {1, 2, 3, 4, 5, 6, 7, 0x8F}, u"8F07060504030201"},
      {"empty", {}, u""},
      {"string", {'A', 0, 0x3A, 0x04, 'z', 0, 0, 0, 0, 0}, u"0041043A007A"},
      {"string without its zero", {'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0}, u"00610062006300640065"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    CHAR16 *text = nullptr;
    UINTN size = 0;
    ASSERT_EQ(ValueToConfigHex(&text, &size, c.value.data(), c.value.size()), EFI_SUCCESS);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), c.text);
    // The size is in bytes with the zero: "AB12" gives 10, an empty value 2.
    EXPECT_EQ(size, (std::u16string(c.text).size() + 1) * 2);
    FreePoolAndClear(&text);
  }
  EXPECT_EQ(pool.Outstanding(), 0u);

  pool.FailAfter(0);
  CHAR16 *text = nullptr;
  UINTN size = 0;
  const UINT8 two[] = {1, 2};
  EXPECT_EQ(ValueToConfigHex(&text, &size, two, 2), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(text, nullptr);
}

TEST(ConfigHex, StringToConfigHexNeedsEightBytesACharacterAndWritesLowerCase) {
  CHAR16 text[16];
  UINTN size = 8 * 3;
  EXPECT_EQ(StringToConfigHex(text, &size, u"A\u0AbCz"), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 26u);
  // Relies on the refused call having raised size to 26: three characters of 8 bytes plus the
  // 2-byte zero.
  EXPECT_EQ(StringToConfigHex(text, &size, u"A\u0AbCz"), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(text), u"00410abc007a");
  size = 2;
  EXPECT_EQ(StringToConfigHex(text, &size, u""), EFI_SUCCESS);
  EXPECT_EQ(text[0], 0);
}

TEST(ConfigHex, BytesToConfigHexKeepsMemoryOrderInLowerCase) {
  CHAR16 text[8];
  const UINT8 bytes[] = {0x12, 0xAB, 0x00};
  EXPECT_EQ(BytesToConfigHex(text, bytes, 2), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(text), u"12ab");
  // A zero byte is data here, written as "00", because the length comes from the count.
  EXPECT_EQ(BytesToConfigHex(text, bytes, 3), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(text), u"12ab00");
  EXPECT_EQ(BytesToConfigHex(text, bytes, 0), EFI_SUCCESS);
  EXPECT_EQ(text[0], 0);
}

}  // namespace
