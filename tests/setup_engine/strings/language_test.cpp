// The language table from the platform's language variables, the kept
// platform language and best-language matching.
#include "setup_string_ids.h"
#include "strings_fixture.h"

namespace {

std::string Ascii(const CHAR8 *text) { return text != nullptr ? reinterpret_cast<const char *>(text) : "(null)"; }

struct TableCase {
  const char *name;
  const char *codes;     // PlatformLangCodes, null: missing
  const char *platform;  // PlatformLang, null: missing
  std::vector<std::string> expected;
};

class LanguageTableTest : public StringsTest, public ::testing::WithParamInterface<TableCase> {};

TEST_P(LanguageTableTest, BuildsOneEntryPerLanguageInOrder) {
  RegisterProgramStrings();
  const TableCase &c = GetParam();
  SetGlobalAscii(u"PlatformLangCodes", c.codes);
  SetGlobalAscii(u"PlatformLang", c.platform);
  InitSetupLanguage();
  ASSERT_EQ(gLanguageCount, c.expected.size());
  for (size_t i = 0; i < c.expected.size(); ++i) {
    const LANGUAGE_ENTRY &entry = gLanguageTable[i];
    EXPECT_EQ(Ascii(entry.AsciiCode), c.expected[i]);
    EXPECT_TRUE(Text(entry.UnicodeCode) == std::u16string(c.expected[i].begin(), c.expected[i].end()));
    // Its own name, read in that language, and a copy of it under a new id.
    EXPECT_TRUE(Text(entry.DisplayName) == Load(SelfHandle(), STR_LANGUAGE_NAME, entry.UnicodeCode));
    ASSERT_NE(entry.DisplayNameId, HII_STRING_ID_NONE);
    EXPECT_GT(entry.DisplayNameId, STR_LANGUAGE_NAME);
    EXPECT_TRUE(Load(SelfHandle(), entry.DisplayNameId, entry.UnicodeCode) == Text(entry.DisplayName));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Variables, LanguageTableTest,
    ::testing::Values(TableCase{"three_codes", "en-US;fr-FR;zh-cht", "fr-FR", {"en-US", "fr-FR", "zh-cht"}},
                      TableCase{"all_nine", kAllLanguageCodes, "en-US",
                                {"en-US", "fr-FR", "zh-cht", "chs", "ja-JP", "de-DE", "es-ES", "ru-RU", "ko-KR"}},
                      TableCase{"codes_missing", nullptr, "de-DE", {"de-DE"}},
                      TableCase{"codes_empty", "", "ja-JP", {"ja-JP"}},
                      TableCase{"both_missing", nullptr, nullptr, {"en-US"}},
                      // Empty entries name no language and make no entry.
                      TableCase{"empty_entries", ";en-US;;ko-KR;", nullptr, {"en-US", "ko-KR"}}),
    [](const auto &info) { return std::string(info.param.name); });

// Every language of a rebuilt table gets every display-name copy, the
// languages added by the rebuild as much as the first.
TEST_F(StringsTest, DisplayNameCopiesReachEveryLanguageOfTheTable) {
  RegisterProgramStrings();
  SetGlobalAscii(u"PlatformLangCodes", "en-US;ru-RU");
  InitSetupLanguage();
  SetGlobalAscii(u"PlatformLangCodes", "en-US;ru-RU;ko-KR");
  InitSetupLanguage();
  ASSERT_EQ(gLanguageCount, 3u);
  for (UINT64 i = 0; i < gLanguageCount; ++i)
    for (UINT64 j = 0; j < gLanguageCount; ++j) {
      CHAR8 *code = gLanguageTable[j].AsciiCode;
      CHAR16 buffer[64] = {};
      UINTN size = sizeof(buffer);
      EXPECT_EQ(HostHiiString()->GetString(HostHiiString(), code, reinterpret_cast<EFI_HII_HANDLE>(gSetupHiiHandle),
                                           gLanguageTable[i].DisplayNameId, buffer, &size, nullptr),
                EFI_SUCCESS);
      EXPECT_TRUE(Text(buffer) == Text(gLanguageTable[i].DisplayName)) << i << " in " << code;
    }
}

TEST_F(StringsTest, PlatformLanguageIsKeptUntilRefreshed) {
  EXPECT_EQ(Ascii(GetPlatformLanguage(FALSE)), "en-US");  // missing variable
  SetGlobalAscii(u"PlatformLang", "fr-FR");
  EXPECT_EQ(Ascii(GetPlatformLanguage(FALSE)), "en-US");
  EXPECT_EQ(Ascii(GetPlatformLanguage(TRUE)), "fr-FR");
  SetGlobalAscii(u"PlatformLang", "zh-cht");
  EXPECT_EQ(Ascii(GetPlatformLanguage(FALSE)), "fr-FR");
  EXPECT_EQ(Ascii(GetPlatformLanguage(TRUE)), "zh-cht");
  SetGlobalAscii(u"PlatformLang", nullptr);
  EXPECT_EQ(Ascii(GetPlatformLanguage(TRUE)), "en-US");
}

struct BestCase {
  const char *supported;
  std::vector<const char *> candidates;
  const char *expected;  // null: no match
};

TEST_F(StringsTest, FindBestLanguageTakesTheFirstCandidateThatMatches) {
  const BestCase kCases[] = {
      {"en-US;fr-FR", {"fr"}, "fr-FR"},                // the whole candidate agrees with an entry's start
      {"en-US;fr-FR", {"xx-YY", "en-US"}, "en-US"},    // the first candidate matches nothing
      {"en-US;fr-FR", {"en-GB"}, "en-US"},             // agreement through the '-'
      {"en-US;en-GB", {"en-AU"}, "en-GB"},             // a later partial match replaces an earlier one
      {"fr-CA;fr-FR", {"fr"}, "fr-CA"},                // the first whole match ends the scan
      {"en-US;fr-FR", {"de", "ja-JP"}, nullptr},
      {"en-US;fr-FR", {"fr-FR;en-US"}, "fr-FR"},       // a candidate ends at ';'
      {"zh-cht;chs", {"zh-chs", "en-US", "zh-cht;chs"}, "zh-cht"},
  };
  for (const BestCase &c : kCases) {
    SCOPED_TRACE(c.supported);
    const CHAR8 *s = c.supported;
    const CHAR8 *n = nullptr;
    auto arg = [&](size_t i) { return i < c.candidates.size() ? static_cast<const CHAR8 *>(c.candidates[i]) : n; };
    CHAR8 *best = FindBestLanguage(s, arg(0), arg(1), arg(2), n);
    EXPECT_EQ(Ascii(best), c.expected != nullptr ? c.expected : "(null)");
    gBS->FreePool(best);
  }
}

TEST_F(StringsTest, Rfc4646MatchingCutsTheCandidateBackBySubtags) {
  const struct {
    const char *supported, *language, *expected;
  } kCases[] = {{"en-US;fr-FR", "fr-FR", "fr-FR"},
                {"en-US;fr", "fr-CA", "fr"},
                {"en-US;zh-Hant", "zh-Hant-TW", "zh-Hant"},
                {"en-US;fr-FR", "fr", nullptr},  // a shorter candidate does not match a longer entry
                {"en-US;fr-FR", "de-DE", nullptr}};
  for (const auto &c : kCases) {
    CHAR8 *best = FindBestLanguageRfc4646(c.supported, c.language);
    EXPECT_EQ(Ascii(best), c.expected != nullptr ? c.expected : "(null)") << c.language;
    gBS->FreePool(best);
  }
}

// The current code holds at most 39 characters; a longer one is refused
// whole, never cut to a different language tag.
TEST_F(StringsTest, ALanguageCodeTooLongForTheCurrentCodeIsRefused) {
  const std::string longest(39, 'a');
  const std::string tooLong(40, 'a');
  EXPECT_EQ(SetCurrentLanguageCode("de-DE"), EFI_SUCCESS);
  EXPECT_EQ(SetCurrentLanguageCode(tooLong.c_str()), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Ascii(gCurrentLanguageCode), "de-DE");
  EXPECT_EQ(SetCurrentLanguageCode(""), EFI_INVALID_PARAMETER);
  EXPECT_EQ(SetCurrentLanguageCode(longest.c_str()), EFI_SUCCESS);
  EXPECT_EQ(Ascii(gCurrentLanguageCode), longest);
}

}  // namespace
