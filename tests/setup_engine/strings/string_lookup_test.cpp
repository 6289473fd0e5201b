// String look-up with language fallback over a package list whose
// languages hold different strings.
#include "strings_fixture.h"
#include "uefi_host/hii/hii_fixture.h"

namespace {

struct LookupCase {
  const char *name;
  const char16_t *language;  // argument of LoadHiiString
  const char *platform;      // PlatformLang, null: missing
  EFI_STRING_ID id;
  const char16_t *expected;  // null: no string
};

// en-US has ids 1-2, fr-FR only id 1, ja-JP id 1 as well.
class LookupTest : public StringsTest, public ::testing::WithParamInterface<std::tuple<LookupCase, bool, bool>> {
 protected:
  void SetUp() override {
    StringsTest::SetUp();
    handle_ = RegisterList(MakeList(TestGuid(1), {MakeStringPackage("en-US", Ucs2Blocks({u"One", u"Two"})),
                                                  MakeStringPackage("fr-FR", Ucs2Blocks({u"Un"})),
                                                  MakeStringPackage("ja-JP", Ucs2Blocks({u"一"}))}));
  }
  EFI_HII_HANDLE handle_ = nullptr;
};

// With string reuse on (a screen drawn in one go) the second read of a
// string is the kept copy, and it must say the same.
TEST_P(LookupTest, FallsBackFromTheLanguageToThePlatformLanguageToEnglish) {
  const auto &[c, refuseNullBuffer, reuse] = GetParam();
  HostHiiSetRefuseNullStringBuffer(refuseNullBuffer);
  SwitchPlatformLanguage(c.platform);
  if (reuse) BeginHiiStringReuse();
  for (int read = 0; read < (reuse ? 2 : 1); read++) {
    CHAR16 *text = LoadHiiString(handle_, c.id, c.language);
    if (c.expected == nullptr) {
      EXPECT_EQ(text, nullptr) << "read " << read;
    } else {
      ASSERT_NE(text, nullptr) << "read " << read;
      EXPECT_TRUE(Text(text) == c.expected) << "read " << read;
    }
    gBS->FreePool(text);
  }
  if (reuse) EndHiiStringReuse();
  HostHiiSetRefuseNullStringBuffer(false);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, LookupTest,
    ::testing::Combine(
        ::testing::Values(LookupCase{"own_language", u"fr-FR", nullptr, 1, u"Un"},
                          LookupCase{"only_in_english", u"fr-FR", "ja-JP", 2, u"Two"},
                          LookupCase{"platform_next", u"de-DE", "ja-JP", 1, u"一"},
                          LookupCase{"english_last", u"de-DE", "ko-KR", 1, u"One"},
                          LookupCase{"current_from_platform", nullptr, "fr-FR", 1, u"Un"},
                          LookupCase{"no_platform_language", nullptr, nullptr, 1, u"One"},
                          LookupCase{"language_prefix", u"ja", nullptr, 1, u"一"},
                          LookupCase{"missing_id", u"fr-FR", "fr-FR", 3, nullptr}),
        ::testing::Bool(), ::testing::Bool()),
    [](const auto &info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_refusing_null" : "") +
             (std::get<2>(info.param) ? "_reused" : "");
    });

// A kept string is what the screen drawn in one go shows; once reuse ends
// a changed string is read afresh, and an explicit language is never kept.
TEST_F(StringsTest, ReuseKeepsAStringUntilItEnds) {
  EFI_HII_HANDLE handle = RegisterList(MakeList(TestGuid(3), {MakeStringPackage("en-US", Ucs2Blocks({u"Old"}))}));
  SwitchPlatformLanguage("en-US");
  EFI_HII_STRING_PROTOCOL *strings = HostHiiString();
  BeginHiiStringReuse();
  BeginHiiStringReuse();  // nested: the outer End ends it
  EXPECT_TRUE(Load(handle, 1, nullptr) == u"Old");
  ASSERT_EQ(strings->SetString(strings, handle, 1, "en-US", const_cast<CHAR16 *>(u"New"), nullptr), EFI_SUCCESS);
  EXPECT_TRUE(Load(handle, 1, nullptr) == u"Old");
  EXPECT_TRUE(Load(handle, 1, u"en-US") == u"New");
  EndHiiStringReuse();
  EXPECT_TRUE(Load(handle, 1, nullptr) == u"Old");
  EndHiiStringReuse();
  EXPECT_TRUE(Load(handle, 1, nullptr) == u"New");
}

// A package without English falls back to its own first language.
TEST_F(StringsTest, APackageWithoutEnglishFallsBackToItsFirstLanguage) {
  EFI_HII_HANDLE handle = RegisterList(MakeList(TestGuid(2), {MakeStringPackage("de-DE", Ucs2Blocks({u"Eins"})),
                                                              MakeStringPackage("es-ES", Ucs2Blocks({u"Uno"}))}));
  SwitchPlatformLanguage("ru-RU");
  EXPECT_TRUE(Load(handle, 1, u"ko-KR") == u"Eins");
  EXPECT_TRUE(Load(handle, 1, u"es-ES") == u"Uno");
}

TEST_F(StringsTest, TheCurrentLanguageIsTakenFromPlatformLangOnceAndKept) {
  EFI_HII_HANDLE handle = RegisterList(MakeList(TestGuid(3), {MakeStringPackage("en-US", Ucs2Blocks({u"One"})),
                                                              MakeStringPackage("fr-FR", Ucs2Blocks({u"Un"}))}));
  SwitchPlatformLanguage("fr-FR");
  EXPECT_TRUE(Load(handle, 1) == u"Un");
  EXPECT_STREQ(reinterpret_cast<char *>(gCurrentLanguageCode), "fr-FR");
  // The graphical setup's language change rewrites the current code.
  ASSERT_EQ(SetCurrentLanguageCode("en-US"), EFI_SUCCESS);
  EXPECT_TRUE(Load(handle, 1) == u"One");
}

// A "PlatformLang" longer than the current code is used for the look-up as
// it stands but not kept: cutting it would name another language.
TEST_F(StringsTest, APlatformLanguageTooLongToKeepIsNotCut) {
  EFI_HII_HANDLE handle = RegisterList(MakeList(TestGuid(4), {MakeStringPackage("en-US", Ucs2Blocks({u"One"})),
                                                              MakeStringPackage("fr-FR", Ucs2Blocks({u"Un"}))}));
  const std::string code = "fr-FR-x-" + std::string(40, 'q');
  SwitchPlatformLanguage(code.c_str());
  EXPECT_TRUE(Load(handle, 1) == u"Un");
  EXPECT_EQ(gCurrentLanguageCode[0], 0);
}

TEST_F(StringsTest, GrowBufferReadsInThePlatformLanguageWithOneRetry) {
  EFI_HII_HANDLE handle =
      RegisterList(MakeList(TestGuid(5), {MakeStringPackage("en-US", Ucs2Blocks({u"Long English text"})),
                                          MakeStringPackage("fr-FR", Ucs2Blocks({u"Texte français plus long"}))}));
  SwitchPlatformLanguage("fr-FR");
  CHAR16 *buffer = nullptr;
  UINTN size = 0;
  ASSERT_EQ(GetHiiStringGrowBuffer(handle, 1, &size, &buffer), EFI_SUCCESS);
  EXPECT_TRUE(Text(buffer) == u"Texte français plus long");
  // A buffer that is too small is replaced.
  gBS->FreePool(buffer);
  ASSERT_EQ(gBS->AllocatePool(EfiBootServicesData, 4, reinterpret_cast<VOID **>(&buffer)), EFI_SUCCESS);
  size = 4;
  ASSERT_EQ(GetHiiStringGrowBuffer(handle, 1, &size, &buffer), EFI_SUCCESS);
  EXPECT_TRUE(Text(buffer) == u"Texte français plus long");
  EXPECT_EQ(size, sizeof(u"Texte français plus long"));
  gBS->FreePool(buffer);
  buffer = nullptr;
  EXPECT_EQ(GetHiiStringGrowBuffer(handle, 9, &size, &buffer), EFI_NOT_FOUND);
  EXPECT_EQ(GetHiiStringGrowBuffer(handle, 1, nullptr, &buffer), EFI_INVALID_PARAMETER);
}

TEST_F(StringsTest, CurrentLanguageReadsFollowPlatformLangOnRefresh) {
  EFI_HII_HANDLE handle = RegisterList(MakeList(TestGuid(8), {MakeStringPackage("en-US", Ucs2Blocks({u"One"})),
                                                              MakeStringPackage("ru-RU", Ucs2Blocks({u"Один"}))}));
  CHAR16 buffer[16] = {};
  UINTN size = sizeof(buffer);
  ASSERT_EQ(GetHiiStringCurrentLanguage(handle, 1, &size, buffer, FALSE), EFI_SUCCESS);
  EXPECT_TRUE(Text(buffer) == u"One");
  SetGlobalAscii(u"PlatformLang", "ru-RU");
  size = sizeof(buffer);
  ASSERT_EQ(GetHiiStringCurrentLanguage(handle, 1, &size, buffer, FALSE), EFI_SUCCESS);
  EXPECT_TRUE(Text(buffer) == u"One");  // the kept value until refreshed
  size = sizeof(buffer);
  ASSERT_EQ(GetHiiStringCurrentLanguage(handle, 1, &size, buffer, TRUE), EFI_SUCCESS);
  EXPECT_TRUE(Text(buffer) == u"Один");
}

TEST_F(StringsTest, TryLanguagesStopsAtTheFirstLanguageThatKnowsTheId) {
  EFI_HII_HANDLE handle = RegisterList(MakeList(TestGuid(6), {MakeStringPackage("en-US", Ucs2Blocks({u"One", u"Two"})),
                                                              MakeStringPackage("fr-FR", Ucs2Blocks({u"Un"}))}));
  CHAR16 buffer[16] = {};
  UINTN size = sizeof(buffer);
  EXPECT_EQ(GetStringTryLanguages("de-DE;fr-FR;en-US", handle, 2, buffer, &size), EFI_SUCCESS);
  EXPECT_TRUE(Text(buffer) == u"Two");
  size = sizeof(buffer);
  EXPECT_EQ(GetStringTryLanguages("fr-FR;en-US", handle, 1, buffer, &size), EFI_SUCCESS);
  EXPECT_TRUE(Text(buffer) == u"Un");
  size = sizeof(buffer);
  EXPECT_EQ(GetStringTryLanguages("de-DE", handle, 1, buffer, &size), EFI_INVALID_LANGUAGE);
  size = 2;
  EXPECT_EQ(GetStringTryLanguages("en-US", handle, 1, buffer, &size), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, sizeof(u"One"));
}

TEST_F(StringsTest, LookUpsWithoutHiiOrPackageFailCleanly) {
  EXPECT_EQ(Load(reinterpret_cast<EFI_HII_HANDLE>(0x1234), 1, u"en-US"), u"");
  EXPECT_FALSE(Loads(reinterpret_cast<EFI_HII_HANDLE>(0x1234), 1, u"en-US"));
  // The engine's own handle before its package is registered.
  EXPECT_FALSE(Loads(SelfHandle(), 1, u"en-US"));
  UINTN size = 0;
  EXPECT_EQ(GetHiiStringForLanguage(nullptr, 1, "en-US", &size, nullptr), EFI_NOT_FOUND);
}

}  // namespace
