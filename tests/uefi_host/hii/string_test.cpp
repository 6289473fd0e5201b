// HII strings over string packages: the block formats, look-up by language,
// new and changed strings (and that exports carry them), languages, and
// the statuses of every member.
#include "hii_fixture.h"
#include "uefi/protocols/hii_font.h"

namespace {

using StringTest = HiiFixture;

// These two only retype a literal for the calls' parameter types. Nothing is copied, so the call
// reads the literal itself.
const CHAR8 *L(const char *text) { return reinterpret_cast<const CHAR8 *>(text); }
const CHAR16 *W(const char16_t *text) { return reinterpret_cast<const CHAR16 *>(text); }

// Every block kind that carries or skips ids, in one package.
Bytes MixedBlocks() {
  // Ids are never stored in the blocks: the reader counts from 1 as it goes. Adding or removing a
  // block here therefore moves the id of every string after it and the expectations of
  // BlocksGiveTheirStringsById with them.
  Bytes b;
  // Font 3 declared: EXT2 FONT block.
  b.insert(b.end(), {EFI_HII_SIBT_EXT2, EFI_HII_SIBT_FONT});
  // The length covers the whole block: 11 bytes up to the end of the style field (1 + 1 + 2 + 1 +
  // 2 + 4), then the five CHAR16 of "Mono" with its terminator, 21 in all.
  Append16(&b, 11 + 2 * 5);
  b.push_back(3);
  Append16(&b, 19);
  Append32(&b, EFI_HII_FONT_STYLE_BOLD);
  AppendText(&b, u"Mono");
  b.push_back(EFI_HII_SIBT_STRING_UCS2);  // 1
  AppendText(&b, u"One");
  // The next id is 2 here. Skipping two makes it 4, which is why the strings below begin at 4.
  b.insert(b.end(), {EFI_HII_SIBT_SKIP1, 2});  // 2, 3 absent
  b.push_back(EFI_HII_SIBT_STRINGS_UCS2);     // 4, 5
  Append16(&b, 2);
  AppendText(&b, u"Four");
  AppendText(&b, u"Five");
  // A duplicate takes an id of its own and names the id whose text it shares.
  b.push_back(EFI_HII_SIBT_DUPLICATE);  // 6 = 4
  Append16(&b, 4);
  b.insert(b.end(), {EFI_HII_SIBT_STRING_UCS2_FONT, 3});  // 7, in font 3
  AppendText(&b, u"Bold");
  // With 8 as the next id, a skip of 0x100 leads to 0x108. The count does not fit the single byte
  // of a SKIP1 block.
  b.push_back(EFI_HII_SIBT_SKIP2);  // 8..0x107 absent
  Append16(&b, 0x100);
  // In SCSU's initial state a byte from 0x80 up stands for the code point of the same value, so
  // 0xE9 reads as U+00E9.
  b.insert(b.end(), {EFI_HII_SIBT_STRING_SCSU, 'S', 0xE9, 0});  // 0x108: "S\u00e9"
  // The length byte 4 counts the three header bytes and one byte of data. The block takes no id,
  // so the next string is still 0x109.
  b.insert(b.end(), {EFI_HII_SIBT_EXT1, 0x77, 4, 0});             // unknown extension, skipped
  b.insert(b.end(), {EFI_HII_SIBT_STRINGS_SCSU_FONT, 3});          // 0x109
  Append16(&b, 1);
  b.insert(b.end(), {'x', 0});
  return b;
}

// Looks up each id of MixedBlocks, with both ends of the long gap (8 and 0x107), the id after the
// last string and id 0, which no string can have.
TEST_F(StringTest, BlocksGiveTheirStringsById) {
  EFI_HII_HANDLE h = Add(MakeList(TestGuid(1), {MakeStringPackage("en-US", MixedBlocks())}));
  struct Case {
    EFI_STRING_ID id;
    const char16_t *text;  // null: not there
  };
  const Case cases[] = {{1, u"One"},  {2, nullptr},  {3, nullptr},     {4, u"Four"},  {5, u"Five"},
                        {6, u"Four"}, {7, u"Bold"},  {8, nullptr},     {0x107, nullptr}, {0x108, u"S\u00e9"},
                        {0x109, u"x"}, {0x10A, nullptr}, {0, nullptr}};
  for (const Case &c : cases) {
    // Get reports the status separately from the text, so a missing id is told apart from an empty
    // string.
    EFI_STATUS status;
    std::u16string text = Get(h, "en-US", c.id, &status);
    if (c.text != nullptr) {
      EXPECT_EQ(status, EFI_SUCCESS) << c.id;
      EXPECT_EQ(text, c.text) << c.id;
    } else {
      EXPECT_EQ(status, EFI_NOT_FOUND) << c.id;
    }
  }
  // The font of a *_FONT block comes back as EFI_FONT_INFO.
  CHAR16 buffer[16];
  // Sizes are in bytes, not characters, and the call writes the used size back. That is why it is
  // set again before the second call.
  UINTN size = sizeof(buffer);
  EFI_FONT_INFO *font = nullptr;
  ASSERT_EQ(str->GetString(str, L("en-US"), h, 7, buffer, &size, &font), EFI_SUCCESS);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->FontSize, 19);
  EXPECT_EQ(font->FontStyle, EFI_HII_FONT_STYLE_BOLD);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(font->FontName)), u"Mono");
  // The font information is a pool allocation that belongs to the caller.
  gBS->FreePool(font);
  size = sizeof(buffer);
  ASSERT_EQ(str->GetString(str, L("en-US"), h, 1, buffer, &size, &font), EFI_SUCCESS);
  // The pointer still held the freed block before this call, so null here proves that the call
  // writes the output even for a string without a font.
  EXPECT_EQ(font, nullptr);
}

// Each package breaks one rule of the format and has to be refused when its list is added, before
// any string could be looked up. The false argument leaves out the END block, so that nothing but
// the end of the package stops the reader.
TEST_F(StringTest, MalformedStringPackagesAreRefused) {
  struct Case {
    const char *what;
    Bytes package;
  };
  // Starting at id 1, a skip of 0xFFFF gives 0x10000 for the string that follows, one more than a
  // 16-bit id can hold.
  Bytes skipPastEnd = {EFI_HII_SIBT_SKIP2, 0xFF, 0xFF, EFI_HII_SIBT_STRING_UCS2, 'a', 0, 0, 0};
  Bytes extTooLong = {EFI_HII_SIBT_EXT1, 0x77, 40};
  // The package defines no id 9; its only block is the duplicate itself.
  Bytes duplicateOfNothing = {EFI_HII_SIBT_DUPLICATE, 9, 0};
  Bytes scsuTag = {EFI_HII_SIBT_STRING_SCSU, 0x0F, 'a', 0};  // SCSU tag: Unicode mode
  // The count promises five strings but the bytes hold one, "a" with its terminator.
  Bytes countPastEnd = {EFI_HII_SIBT_STRINGS_UCS2, 5, 0, 'a', 0, 0, 0};
  Bytes unknownBlock = {0x55};
  Bytes header = MakeStringPackage("en-US", {});
  // This is the low byte of a little-endian 32-bit offset. The package's length stays correct, so
  // only the offset can cause the refusal.
  header[8] = 0xFF;  // StringInfoOffset past the package
  const Case cases[] = {{"ids past 0xFFFF", MakeStringPackage("en-US", skipPastEnd)},
                        {"extension longer than the package", MakeStringPackage("en-US", extTooLong, false)},
                        {"duplicate of a missing id", MakeStringPackage("en-US", duplicateOfNothing)},
                        {"SCSU tag byte", MakeStringPackage("en-US", scsuTag)},
                        {"string count past the end", MakeStringPackage("en-US", countPastEnd, false)},
                        {"unknown block type", MakeStringPackage("en-US", unknownBlock)},
                        {"blocks outside the package", header},
                        {"no END block", MakeStringPackage("en-US", Ucs2Blocks({u"a"}), false)}};
  for (const Case &c : cases) {
    EFI_HII_HANDLE h = nullptr;
    Bytes list = MakeList(TestGuid(1), {c.package});
    EXPECT_EQ(db->NewPackageList(db, AsList(list), nullptr, &h), EFI_INVALID_PARAMETER) << c.what;
  }
}

// A failed look-up has two answers: EFI_INVALID_LANGUAGE when the id exists in another language of
// the list, and EFI_NOT_FOUND when no language has it.
TEST_F(StringTest, LanguagesAndLookUpAcrossThem) {
  EFI_HII_HANDLE h = Add(MakeList(
      TestGuid(1), {MakeStringPackage("en-US", Ucs2Blocks({u"Yes", u"English only"})),
                    MakeStringPackage("fr-FR;fr-CA;fr-BE", Ucs2Blocks({u"Oui"}))}));
  EXPECT_EQ(Get(h, "fr-FR", 1), u"Oui");
  EXPECT_EQ(Get(h, "FR-fr", 1), u"Oui");  // tags compare without case
  EFI_STATUS status;
  Get(h, "fr-FR", 2, &status);
  EXPECT_EQ(status, EFI_INVALID_LANGUAGE);  // only in English
  Get(h, "de-DE", 1, &status);
  EXPECT_EQ(status, EFI_INVALID_LANGUAGE);
  // Same missing language as above, but id 3 is in neither package, so the id decides the status.
  Get(h, "de-DE", 3, &status);
  EXPECT_EQ(status, EFI_NOT_FOUND);

  char languages[32];
  // Three bytes are too few for the 12 of "en-US;fr-FR" with its terminator. The failed call
  // stores the needed size, and the next call passes exactly that size and must succeed.
  UINTN size = 3;
  EXPECT_EQ(str->GetLanguages(str, h, reinterpret_cast<CHAR8 *>(languages), &size), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, sizeof("en-US;fr-FR"));
  ASSERT_EQ(str->GetLanguages(str, h, reinterpret_cast<CHAR8 *>(languages), &size), EFI_SUCCESS);
  EXPECT_STREQ(languages, "en-US;fr-FR");
  size = sizeof(languages);
  ASSERT_EQ(str->GetSecondaryLanguages(str, h, L("fr-FR"), reinterpret_cast<CHAR8 *>(languages), &size),
            EFI_SUCCESS);
  EXPECT_STREQ(languages, "fr-CA;fr-BE");
  size = sizeof(languages);
  // A language without secondary ones is a success with an empty string; only a primary language
  // that the list lacks is an error.
  ASSERT_EQ(str->GetSecondaryLanguages(str, h, L("en-US"), reinterpret_cast<CHAR8 *>(languages), &size),
            EFI_SUCCESS);
  EXPECT_STREQ(languages, "");
  EXPECT_EQ(str->GetSecondaryLanguages(str, h, L("de-DE"), reinterpret_cast<CHAR8 *>(languages), &size),
            EFI_INVALID_LANGUAGE);
}

TEST_F(StringTest, NewAndSetStringChangeTheExportedPackage) {
  EFI_HII_HANDLE h = Add(MakeList(TestGuid(1), {MakeStringPackage("en-US", Ucs2Blocks({u"Yes"})),
                                                MakeStringPackage("fr-FR", Ucs2Blocks({u"Oui", u"Non"}))}));
  EFI_STRING_ID id = 0;
  // English ends at id 1 and French at id 2, so the new id is 3 in both. English is left with a
  // gap at 2.
  ASSERT_EQ(str->NewString(str, h, &id, L("en-US"), nullptr, W(u"Hello"), nullptr), EFI_SUCCESS);
  EXPECT_EQ(id, 3);  // above every id of the list, whatever the language
  EXPECT_EQ(Get(h, "en-US", 3), u"Hello");
  EXPECT_EQ(Get(h, "fr-FR", 3), u"Hello");  // reserved in the other language, with the same text
  // Giving the reserved id its own French text must leave the English text alone.
  ASSERT_EQ(str->SetString(str, h, 3, L("fr-FR"), W(u"Bonjour"), nullptr), EFI_SUCCESS);
  EXPECT_EQ(Get(h, "fr-FR", 3), u"Bonjour");
  EXPECT_EQ(Get(h, "en-US", 3), u"Hello");
  EXPECT_EQ(str->SetString(str, h, 2, L("en-US"), W(u"No"), nullptr), EFI_NOT_FOUND);  // a gap in English

  // A language the list lacks gets its own package, with its name string.
  ASSERT_EQ(str->NewString(str, h, &id, L("de-DE"), W(u"Deutsch"), W(u"Hallo"), nullptr), EFI_SUCCESS);
  EXPECT_EQ(id, 5);
  EXPECT_EQ(Get(h, "de-DE", 4), u"Deutsch");
  EXPECT_EQ(Get(h, "de-DE", 5), u"Hallo");

  // A string with font information declares the font in its package.
  alignas(EFI_FONT_INFO) uint8_t fontBytes[32] = {};
  auto *font = reinterpret_cast<EFI_FONT_INFO *>(fontBytes);
  font->FontSize = 24;
  memcpy(font->FontName, u"Big", 8);
  ASSERT_EQ(str->NewString(str, h, &id, L("en-US"), nullptr, W(u"Large"), font), EFI_SUCCESS);

  // What is exported is a valid package that reads back the same way.
  Bytes exported = Export(h);
  // The exported list carries the same GUID, so the first one has to go before it can be added
  // again.
  ASSERT_EQ(db->RemovePackageList(db, h), EFI_SUCCESS);
  EFI_HII_HANDLE again = Add(exported);
  EXPECT_EQ(Get(again, "fr-FR", 3), u"Bonjour");
  EXPECT_EQ(Get(again, "fr-FR", 2), u"Non");
  EXPECT_EQ(Get(again, "de-DE", 5), u"Hallo");
  CHAR16 buffer[16];
  UINTN size = sizeof(buffer);
  EFI_FONT_INFO *info = nullptr;
  // id still holds the value from the last NewString, the string "Large" with its font, so this
  // shows that the font declaration survives the export.
  ASSERT_EQ(str->GetString(str, L("en-US"), again, id, buffer, &size, &info), EFI_SUCCESS);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->FontSize, 24);
  gBS->FreePool(info);
  char languages[64];
  size = sizeof(languages);
  ASSERT_EQ(str->GetLanguages(str, again, reinterpret_cast<CHAR8 *>(languages), &size), EFI_SUCCESS);
  // The languages come in package order, with the one created by NewString at the end.
  EXPECT_STREQ(languages, "en-US;fr-FR;de-DE");
}

// The length of the string package with primary language `language` in an
// exported list; 0 when there is none.
uint32_t ExportedPackageLength(const Bytes &list, const std::string &language) {
  // Steps from package to package by their lengths, starting behind the list header.
  for (size_t pos = sizeof(EFI_HII_PACKAGE_LIST_HEADER); pos + 4 <= list.size();) {
    // The first three bytes are the little-endian length and the fourth is the type. A length
    // below 4 could not cover this header and might keep the walk in place, so it ends the search.
    uint32_t length = (list[pos] | list[pos + 1] << 8 | list[pos + 2] << 16) & 0xFFFFFFu;
    if (length < 4 || list[pos + 3] == EFI_HII_PACKAGE_END) return 0;
    // The whole language text is compared, so a package that also names secondary languages does
    // not match its primary one alone.
    if (list[pos + 3] == EFI_HII_PACKAGE_STRINGS &&
        language == reinterpret_cast<const char *>(&list[pos + sizeof(EFI_HII_STRING_PACKAGE_HDR)]))
      return length;
    pos += length;
  }
  return 0;
}

// Changed strings are encoded only when the package is read, so the limit
// of a package's 24-bit length is checked against the size its changes
// add up to: exactly the largest string that fits is taken, one character
// more is refused and changes nothing, in either call.
TEST_F(StringTest, PackagesGrowToTheirLengthLimitAndNoFurther) {
  EFI_HII_HANDLE h = Add(MakeList(TestGuid(1), {MakeStringPackage("en-US", Ucs2Blocks({u"Yes"})),
                                                MakeStringPackage("fr-FR", Ucs2Blocks({u"Oui", u"Non"}))}));
  alignas(EFI_FONT_INFO) uint8_t fontBytes[32] = {};
  auto *font = reinterpret_cast<EFI_FONT_INFO *>(fontBytes);
  font->FontSize = 24;
  memcpy(font->FontName, u"Big", 8);
  EFI_STRING_ID id = 0;
  // English gets a gap (id 2) and a font declaration before the limit.
  ASSERT_EQ(str->NewString(str, h, &id, L("en-US"), nullptr, W(u"Large"), font), EFI_SUCCESS);
  // Measured after the gap and the font are in place, so it includes everything in the English
  // package but the growth of id 1.
  const uint32_t length = ExportedPackageLength(Export(h), "en-US");
  ASSERT_GT(length, 0u);

  // Id 1's block is 1 + 2 * (characters + 1) bytes.
  const size_t largest = (0xFFFFFFu - length + 2 * 3) / 2;
  std::u16string text(largest + 1, u'w');
  EXPECT_EQ(str->SetString(str, h, 1, L("en-US"), W(text.c_str()), nullptr), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Get(h, "en-US", 1), u"Yes");
  text.pop_back();
  ASSERT_EQ(str->SetString(str, h, 1, L("en-US"), W(text.c_str()), nullptr), EFI_SUCCESS);
  Bytes full = Export(h);
  EXPECT_EQ(ExportedPackageLength(full, "en-US"), length + 2 * (largest - 3));
  // Text grows in steps of 2 bytes, so an even starting length ends one byte short of the limit.
  EXPECT_GE(ExportedPackageLength(full, "en-US"), 0xFFFFFEu);

  // A new string reserves its id in English too, which has no room left.
  EXPECT_EQ(str->NewString(str, h, &id, L("fr-FR"), nullptr, W(u"Neuf"), nullptr), EFI_OUT_OF_RESOURCES);
  EFI_STATUS status;
  Get(h, "fr-FR", 4, &status);
  EXPECT_EQ(status, EFI_NOT_FOUND);
  EXPECT_EQ(Export(h), full);

  // Shortening the string gives the room back. The new string then gets id 4, so the refused call
  // used up no id.
  ASSERT_EQ(str->SetString(str, h, 1, L("en-US"), W(u"Yes"), nullptr), EFI_SUCCESS);
  ASSERT_EQ(str->NewString(str, h, &id, L("fr-FR"), nullptr, W(u"Neuf"), nullptr), EFI_SUCCESS);
  EXPECT_EQ(id, 4);
  Bytes exported = Export(h);
  ASSERT_EQ(db->RemovePackageList(db, h), EFI_SUCCESS);
  // Adding the export checks the bytes that were really encoded, not just the sizes that were
  // added up.
  EFI_HII_HANDLE again = Add(exported);
  EXPECT_EQ(Get(again, "en-US", 1), u"Yes");
  EXPECT_EQ(Get(again, "en-US", 3), u"Large");
  EXPECT_EQ(Get(again, "en-US", 4), u"Neuf");
  EXPECT_EQ(Get(again, "fr-FR", 4), u"Neuf");
}

// A null buffer with size 0 normally asks for the size: 8 bytes for "Yes" with its terminator.
// With the switch on, that probe is an invalid parameter.
TEST_F(StringTest, NullBufferProbeFollowsTheSwitch) {
  EFI_HII_HANDLE h = Add(MakeList(TestGuid(1), {MakeStringPackage("en-US", Ucs2Blocks({u"Yes"}))}));
  UINTN size = 0;
  EXPECT_EQ(str->GetString(str, L("en-US"), h, 1, nullptr, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 8u);
  HostHiiSetRefuseNullStringBuffer(true);
  size = 0;
  EXPECT_EQ(str->GetString(str, L("en-US"), h, 1, nullptr, &size, nullptr), EFI_INVALID_PARAMETER);
  // One CHAR16 is a real buffer that is too small, so even with the switch on the needed size is
  // reported.
  CHAR16 two[1];
  size = sizeof(two);
  EXPECT_EQ(str->GetString(str, L("en-US"), h, 1, two, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 8u);
}

TEST_F(StringTest, StatusConformance) {
  EFI_HII_HANDLE h = Add(MakeList(TestGuid(1), {MakeStringPackage("en-US", Ucs2Blocks({u"Yes"}))}));
  // The address of a local variable is not a handle the database gave out, so it serves as an
  // unknown list.
  EFI_HII_HANDLE unknown = reinterpret_cast<EFI_HII_HANDLE>(&h);
  EFI_STRING_ID id;
  CHAR16 buffer[8];
  CHAR8 languages[8];
  // Each variable has a role: small is a buffer size that is too short, zero asks for a size, and
  // some is a nonzero size that makes a null buffer an error. small and zero are read again at the
  // end.
  UINTN size = sizeof(buffer), small = 2, zero = 0, some = 4;
  struct Case {
    const char *call;
    EFI_STATUS status;
    EFI_STATUS expected;
  };
  // The calls run while the array is built, in the order written. None of them may change the
  // list, as later rows rely on "Yes" being its only string.
  const Case cases[] = {
      {"NewString null id", str->NewString(str, h, nullptr, L("en-US"), nullptr, W(u"a"), nullptr),
       EFI_INVALID_PARAMETER},
      {"NewString null language", str->NewString(str, h, &id, nullptr, nullptr, W(u"a"), nullptr),
       EFI_INVALID_PARAMETER},
      {"NewString null string", str->NewString(str, h, &id, L("en-US"), nullptr, nullptr, nullptr),
       EFI_INVALID_PARAMETER},
      {"NewString unknown list", str->NewString(str, unknown, &id, L("en-US"), nullptr, W(u"a"), nullptr),
       EFI_NOT_FOUND},
      {"GetString null language", str->GetString(str, nullptr, h, 1, buffer, &size, nullptr), EFI_INVALID_PARAMETER},
      {"GetString null size", str->GetString(str, L("en-US"), h, 1, buffer, nullptr, nullptr),
       EFI_INVALID_PARAMETER},
      {"GetString null buffer, size set", str->GetString(str, L("en-US"), h, 1, nullptr, &some, nullptr),
       EFI_INVALID_PARAMETER},
      {"GetString unknown list", str->GetString(str, L("en-US"), unknown, 1, buffer, &size, nullptr), EFI_NOT_FOUND},
      {"GetString unknown id", str->GetString(str, L("en-US"), h, 9, buffer, &size, nullptr), EFI_NOT_FOUND},
      {"GetString other language", str->GetString(str, L("ja-JP"), h, 1, buffer, &size, nullptr),
       EFI_INVALID_LANGUAGE},
      {"GetString small buffer", str->GetString(str, L("en-US"), h, 1, buffer, &small, nullptr),
       EFI_BUFFER_TOO_SMALL},
      {"SetString null language", str->SetString(str, h, 1, nullptr, W(u"a"), nullptr), EFI_INVALID_PARAMETER},
      {"SetString null string", str->SetString(str, h, 1, L("en-US"), nullptr, nullptr), EFI_INVALID_PARAMETER},
      {"SetString unknown list", str->SetString(str, unknown, 1, L("en-US"), W(u"a"), nullptr), EFI_NOT_FOUND},
      {"SetString unknown id", str->SetString(str, h, 7, L("en-US"), W(u"a"), nullptr), EFI_NOT_FOUND},
      {"SetString unknown language", str->SetString(str, h, 1, L("ja-JP"), W(u"a"), nullptr), EFI_NOT_FOUND},
      {"GetLanguages null size", str->GetLanguages(str, h, languages, nullptr), EFI_INVALID_PARAMETER},
      {"GetLanguages null buffer, size set", str->GetLanguages(str, h, nullptr, &some), EFI_INVALID_PARAMETER},
      {"GetLanguages unknown list", str->GetLanguages(str, unknown, languages, &zero), EFI_NOT_FOUND},
      {"GetLanguages size probe", str->GetLanguages(str, h, nullptr, &zero), EFI_BUFFER_TOO_SMALL},
      {"GetSecondaryLanguages null primary", str->GetSecondaryLanguages(str, h, nullptr, languages, &size),
       EFI_INVALID_PARAMETER},
      {"GetSecondaryLanguages unknown list",
       str->GetSecondaryLanguages(str, unknown, L("en-US"), languages, &size), EFI_NOT_FOUND},
  };
  for (const Case &c : cases) EXPECT_EQ(c.status, c.expected) << c.call;
  // The needed sizes are written back: 8 bytes for "Yes" in CHAR16, and 6 for "en-US" in single
  // bytes, both with the terminator.
  EXPECT_EQ(small, 8u);
  EXPECT_EQ(zero, 6u);
}

}  // namespace
