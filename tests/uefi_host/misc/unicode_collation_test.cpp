// Unicode Collation 1 and 2: matching, comparing, case and FAT conversion.
#include <string>

#include "misc_fixture.h"

namespace {

using UnicodeCollationTest = MiscFixture;

// Looks up both collation protocols by GUID and tells them apart by their language lists, a
// three-letter code in the first and a two-letter one in the second. The other tests take the
// interfaces straight from the host's accessors.
TEST_F(UnicodeCollationTest, BothProtocolsAreInstalledWithTheirLanguages) {
  auto *one = Locate<EFI_UNICODE_COLLATION_PROTOCOL>(EFI_UNICODE_COLLATION_PROTOCOL_GUID);
  auto *two = Locate<EFI_UNICODE_COLLATION_PROTOCOL>(EFI_UNICODE_COLLATION_PROTOCOL2_GUID);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_STREQ(one->SupportedLanguages, "eng");
  EXPECT_STREQ(two->SupportedLanguages, "en");
}

// A pattern must cover the whole string: four hex sets reject both Boot001 and Boot00011. Case is
// ignored, * also matches nothing, ? needs one character, a dash last in a set stands for itself,
// and an unclosed set never matches.
TEST_F(UnicodeCollationTest, MetaiMatchTable) {
  auto *uc = HostUnicodeCollation2();
  struct Case {
    const CHAR16 *string;
    const CHAR16 *pattern;
    bool expected;
  } cases[] = {
      {u"Boot0001", u"boot[0-9a-f][0-9a-f][0-9a-f][0-9a-f]", true},
      {u"BOOT00AF", u"boot[0-9a-f][0-9a-f][0-9a-f][0-9a-f]", true},
      {u"Boot00G1", u"boot[0-9a-f][0-9a-f][0-9a-f][0-9a-f]", false},
      {u"Boot001", u"boot[0-9a-f][0-9a-f][0-9a-f][0-9a-f]", false},
      {u"Boot00011", u"boot[0-9a-f][0-9a-f][0-9a-f][0-9a-f]", false},
      {u"Driver0100", u"Driver[0-9a-f][0-9a-f][0-9a-f][0-9a-f]", true},
      {u"Key0003", u"Key[0-9a-f][0-9a-f][0-9a-f][0-9a-f]", true},
      {u"anything", u"*", true},
      {u"", u"*", true},
      {u"", u"?", false},
      {u"abc", u"a*c", true},
      {u"abbbc", u"a*b*c", true},
      {u"abd", u"a*c", false},
      {u"abc", u"a?c", true},
      {u"ac", u"a?c", false},
      {u"x.efi", u"*.EFI", true},
      {u"b", u"[abc]", true},
      {u"d", u"[abc]", false},
      {u"-", u"[a-]", true},
      {u"a", u"[a", false},
      {u"ABC", u"abc", true},
      {u"abc", u"abcd", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.pattern, c.pattern + std::char_traits<char16_t>::length(c.pattern)));
    EXPECT_EQ(uc->MetaiMatch(uc, c.string, c.pattern), c.expected ? TRUE : FALSE);
  }
}

TEST_F(UnicodeCollationTest, CompareCaseAndFat) {
  auto *uc = HostUnicodeCollation();
  EXPECT_EQ(uc->StriColl(uc, u"Hello", u"hELLO"), 0);
  EXPECT_LT(uc->StriColl(uc, u"abc", u"ABD"), 0);
  EXPECT_GT(uc->StriColl(uc, u"abcd", u"ABC"), 0);
  CHAR16 text[] = u"MiXeD 123";
  uc->StrUpr(uc, text);
  EXPECT_EQ(std::u16string(text), u"MIXED 123");
  uc->StrLwr(uc, text);
  EXPECT_EQ(std::u16string(text), u"mixed 123");

  CHAR16 wide[12];
  uc->FatToStr(uc, 8, "BOOTX64 ", wide);
  EXPECT_EQ(std::u16string(wide), u"BOOTX64 ");
  // The zero after AB ends the conversion, although the size given counts all 11 bytes.
  uc->FatToStr(uc, 11, "AB\0CDEFGHIJ", wide);
  EXPECT_EQ(std::u16string(wide), u"AB");

  CHAR8 fat[9] = {};
  EXPECT_EQ(uc->StrToFat(uc, u"bootx64", 8, fat), FALSE);
  EXPECT_STREQ(fat, "BOOTX64");
  EXPECT_EQ(uc->StrToFat(uc, u"a+b=c.d", 8, fat), TRUE) << "characters FAT cannot hold";
  EXPECT_STREQ(fat, "A_B_C_D");
  // The filler shows where writing stops: 8 of the 10 letters are stored and the ninth byte stays
  // x, so no terminator is added when the name fills the field.
  memset(fat, 'x', sizeof(fat));
  EXPECT_EQ(uc->StrToFat(uc, u"longername", 8, fat), FALSE);
  EXPECT_EQ(std::string(fat, 9), "LONGERNAx") << "no more than FatSize characters";
}

}  // namespace
