// The checked parser of driver configuration strings: sound answers are
// applied block by block, and any bad length or separator refuses the
// whole string with the store untouched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config_string.h"

namespace {

const std::u16string kHeader =
    u"GUID=33221100554477668899aabbccddeeff&NAME=00530065007400750070&PATH=0104140000";

const CHAR16 *Text(const std::u16string &text) { return reinterpret_cast<const CHAR16 *>(text.c_str()); }

TEST(ConfigStringTest, SoundStringsApplyEveryBlockAtItsOffset) {
  struct Case {
    const char16_t *blocks;
    std::vector<uint8_t> expected;
    UINTN count;
  } cases[] = {
      {u"", {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, 0},
      {u"&OFFSET=0&WIDTH=2&VALUE=1234", {0x34, 0x12, 0xEE, 0xEE, 0xEE, 0xEE}, 1},
      // Fewer digits than the width: the upper bytes are zero.
      {u"&OFFSET=3&WIDTH=3&VALUE=ab", {0xEE, 0xEE, 0xEE, 0xAB, 0x00, 0x00}, 1},
      {u"&OFFSET=5&WIDTH=1&VALUE=07&OFFSET=1&WIDTH=1&VALUE=Ff", {0xEE, 0xFF, 0xEE, 0xEE, 0xEE, 0x07}, 2},
      // Another form's defaults and a next configuration end this one.
      {u"&OFFSET=0&WIDTH=1&VALUE=01&ALTCFG=0000&OFFSET=0&WIDTH=1&VALUE=99", {0x01, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, 1},
      {u"&OFFSET=0&WIDTH=1&VALUE=02&GUID=00", {0x02, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.blocks, c.blocks + std::char_traits<char16_t>::length(c.blocks)));
    std::u16string text = kHeader + c.blocks;
    std::vector<uint8_t> store(6, 0xEE);
    UINTN count = 99;
    EXPECT_EQ(CheckConfigString(Text(text), store.size(), &count), EFI_SUCCESS);
    EXPECT_EQ(count, c.count);
    ASSERT_EQ(ApplyConfigString(Text(text), store.data(), store.size()), EFI_SUCCESS);
    EXPECT_EQ(store, c.expected);
  }
}

TEST(ConfigStringTest, AnyBadLengthOrSeparatorRefusesTheWholeString) {
  const char16_t *bad[] = {
      u"&OFFSET=0&WIDTH=1&VALUE=1",                         // odd value digits
      u"&OFFSET=0&WIDTH=1&VALUE=123",                       // odd, and wider than WIDTH
      u"&OFFSET=0&WIDTH=1&VALUE=1234",                      // value wider than WIDTH
      u"&OFFSET=5&WIDTH=2&VALUE=0000",                      // past the varstore
      u"&OFFSET=7&WIDTH=1&VALUE=00",                        // offset past the varstore
      u"&OFFSET=ffffffffffffffff&WIDTH=2&VALUE=0000",       // offset + width overflows
      u"&OFFSET=10000000000000000&WIDTH=1&VALUE=00",        // more than 64 bits
      u"&OFFSET=0&WIDTH=0&VALUE=00",                        // empty block
      u"&OFFSET=0WIDTH=1&VALUE=00",                         // missing '&'
      u"&OFFSET=0&WIDTH=1VALUE=00",                         // missing '&'
      u"&OFFSET=0&WIDTH=1&VALUE=00OFFSET=1",                // missing '&'
      u"&OFFSET=0&WIDTH=1",                                 // no value
      u"&OFFSET=&WIDTH=1&VALUE=00",                         // no offset digits
      u"&OFFSET=0&WIDTH=1&VALUE=",                          // no value digits
      u"&OFFSET=0&WIDTH=1&VALUE=0g",                        // not hex
      u"&OFFSET=0&WIDTH=1&VALUE=01&OFFSET=9&WIDTH=1&VALUE=02",  // a later block is bad
      u"&WIDTH=1&VALUE=00",                                 // no offset field
  };
  for (const char16_t *blocks : bad) {
    SCOPED_TRACE(std::string(blocks, blocks + std::char_traits<char16_t>::length(blocks)));
    std::u16string text = kHeader + blocks;
    std::vector<uint8_t> store(6, 0xEE);
    EXPECT_EQ(ApplyConfigString(Text(text), store.data(), store.size()), EFI_INVALID_PARAMETER);
    EXPECT_EQ(store, std::vector<uint8_t>(6, 0xEE)) << "nothing is written from a refused string";
    uint8_t out = 0x5A;
    EXPECT_EQ(ReadConfigBlock(Text(text), store.size(), 0, 1, &out), EFI_INVALID_PARAMETER);
    EXPECT_EQ(out, 0x5A);
  }
}

TEST(ConfigStringTest, BadHeadersAreRefused) {
  const char16_t *bad[] = {
      u"NAME=0053&PATH=00",
      u"GUID=3322110055447766889&NAME=0053&PATH=00",  // 31 digits
      u"GUID=33221100554477668899aabbccddeeff&NAME=005&PATH=00",  // name not in fours
      u"GUID=33221100554477668899aabbccddeeff&PATH=00",
      u"GUID=33221100554477668899aabbccddeeff&NAME=0053&PATH=0",  // odd path digits
      u"GUID=33221100554477668899aabbccddeeff&NAME=0053&PATH=",
      u"GUID=33221100554477668899aabbccddeeff&NAME=0053",
  };
  for (const char16_t *text : bad) {
    SCOPED_TRACE(std::string(text, text + std::char_traits<char16_t>::length(text)));
    EXPECT_EQ(CheckConfigString(reinterpret_cast<const CHAR16 *>(text), 8, nullptr), EFI_INVALID_PARAMETER);
  }
  EXPECT_EQ(CheckConfigString(nullptr, 8, nullptr), EFI_INVALID_PARAMETER);
}

TEST(ConfigStringTest, ReadConfigBlockTakesTheBlockAtExactlyThatPlace) {
  std::u16string text = kHeader + u"&OFFSET=2&WIDTH=1&VALUE=aa&OFFSET=4&WIDTH=2&VALUE=beef";
  uint8_t out[2] = {};
  ASSERT_EQ(ReadConfigBlock(Text(text), 6, 4, 2, out), EFI_SUCCESS);
  EXPECT_EQ(out[0], 0xEF);
  EXPECT_EQ(out[1], 0xBE);
  EXPECT_EQ(ReadConfigBlock(Text(text), 6, 4, 1, out), EFI_NOT_FOUND);
  EXPECT_EQ(ReadConfigBlock(Text(text), 5, 4, 2, out), EFI_INVALID_PARAMETER) << "checked against the store";
}

}  // namespace
