// Strings made and replaced in one language or in every language of the
// engine's table, on the program's own package.
#include "setup_string_ids.h"
#include "strings_fixture.h"

namespace {

class UpdateTest : public StringsTest {
 protected:
  void SetUp() override {
    StringsTest::SetUp();
    handle_ = RegisterProgramStrings();
    SetGlobalAscii(u"PlatformLangCodes", kAllLanguageCodes);
    InitSetupLanguage();
    ASSERT_EQ(gLanguageCount, 9u);
  }

  // The text of `id` in exactly `language`, no fallback.
  std::u16string Exact(const char *language, EFI_STRING_ID id) {
    CHAR16 buffer[128] = {};
    UINTN size = sizeof(buffer);
    if (HostHiiString()->GetString(HostHiiString(), language, handle_, id, buffer, &size, nullptr) != EFI_SUCCESS)
      return u"(none)";
    return Text(buffer);
  }

  EFI_HII_HANDLE handle_ = nullptr;
};

TEST_F(UpdateTest, SetInOneLanguageChangesOnlyThatLanguage) {
  EXPECT_EQ(SetHiiStringInLanguage(gSetupHiiHandle, STR_OK, u"de-DE", u"Gut"), STR_OK);
  EXPECT_TRUE(Exact("de-DE", STR_OK) == u"Gut");
  EXPECT_TRUE(Exact("fr-FR", STR_OK) == u"OK");
  // The best language by subtags: "de-DE-1996" is set in "de-DE".
  EXPECT_EQ(SetHiiStringInLanguage(gSetupHiiHandle, STR_OK, u"de-DE-1996", u"Jawohl"), STR_OK);
  EXPECT_TRUE(Exact("de-DE", STR_OK) == u"Jawohl");
  // A new string in one language takes a new id.
  UINT64 id = SetHiiStringInLanguage(SETUP_HII_HANDLE_SELF, 0, u"ko-KR", u"새 문자열");
  ASSERT_NE(id, HII_STRING_ID_NONE);
  EXPECT_GT(id, STR_UNKNOWN);
  EXPECT_TRUE(Exact("ko-KR", static_cast<EFI_STRING_ID>(id)) == u"새 문자열");
}

TEST_F(UpdateTest, SetRefusesWhatItCannotPlace) {
  EXPECT_EQ(SetHiiStringInLanguage(gSetupHiiHandle, STR_OK, u"pt-BR", u"Certo"), HII_STRING_ID_NONE);
  EXPECT_EQ(SetHiiStringInLanguage(gSetupHiiHandle, STR_OK, u"fr-FR", nullptr), HII_STRING_ID_NONE);
  EXPECT_EQ(SetHiiStringInLanguage(0x1234, STR_OK, u"fr-FR", u"Bien"), HII_STRING_ID_NONE);
  EXPECT_EQ(SetHiiStringInLanguage(gSetupHiiHandle, 0xFFF0, u"fr-FR", u"Bien"), HII_STRING_ID_NONE);
}

TEST_F(UpdateTest, NewStringInAllLanguagesIsReadableInEach) {
  UINT64 id = NewHiiStringAllLanguages(gSetupHiiHandle, u"Profile A");
  ASSERT_NE(id, HII_STRING_ID_NONE);
  for (const char *language : kProgramLanguages) EXPECT_TRUE(Exact(language, static_cast<EFI_STRING_ID>(id)) == u"Profile A");
  EXPECT_EQ(NewHiiStringAllLanguages(gSetupHiiHandle, nullptr), HII_STRING_ID_NONE);
}

TEST_F(UpdateTest, UpdateReplacesTheTextInEveryLanguage) {
  EXPECT_EQ(UpdateHiiStringAllLanguages(gSetupHiiHandle, STR_PROGRESS_TITLE, u"Flashing"), STR_PROGRESS_TITLE);
  for (const char *language : kProgramLanguages) EXPECT_TRUE(Exact(language, STR_PROGRESS_TITLE) == u"Flashing");
  // Id 0: the first language adds the string, the others take its id.
  UINT16 id = UpdateHiiStringAllLanguages(gSetupHiiHandle, 0, u"Fresh");
  ASSERT_NE(id, HII_STRING_ID_NONE);
  EXPECT_GT(id, STR_UNKNOWN);
  for (const char *language : kProgramLanguages) EXPECT_TRUE(Exact(language, id) == u"Fresh");
  EXPECT_EQ(UpdateHiiStringAllLanguages(0x1234, 0, u"Nowhere"), HII_STRING_ID_NONE);
}

// A language of the table that the package lacks refuses the id; the ids
// already set stay in use.
TEST_F(UpdateTest, ALanguageThePackageLacksKeepsTheIdInUse) {
  SetGlobalAscii(u"PlatformLangCodes", "en-US;pt-BR;fr-FR");
  InitSetupLanguage();
  EXPECT_EQ(UpdateHiiStringAllLanguages(gSetupHiiHandle, STR_PROGRESS_MESSAGE, u"Halfway"), STR_PROGRESS_MESSAGE);
  EXPECT_TRUE(Exact("en-US", STR_PROGRESS_MESSAGE) == u"Halfway");
  EXPECT_TRUE(Exact("fr-FR", STR_PROGRESS_MESSAGE) == u"Halfway");
  UINT64 id = NewHiiStringAllLanguages(gSetupHiiHandle, u"Kept");
  ASSERT_NE(id, HII_STRING_ID_NONE);
  EXPECT_TRUE(Exact("fr-FR", static_cast<EFI_STRING_ID>(id)) == u"Kept");
}

}  // namespace
