// The program's own string package through the real path: compiled at
// build time, registered in the host HII database, read with the engine's
// language fallback and written to the host text console.
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "console/host_console.h"
#include "setup_string_ids.h"
#include "strings_fixture.h"

namespace {

// Appends the UTF-16 form of UTF-8 text (the source holds BMP text only).
void AppendUtf8(std::u16string *out, const std::string &utf8) {
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    char32_t code = c;
    size_t extra = c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra > 0) code = c & (extra == 2 ? 0x0F : 0x1F);
    for (size_t k = 1; k <= extra && i + k < utf8.size(); ++k) code = code << 6 | (utf8[i + k] & 0x3F);
    out->push_back(static_cast<char16_t>(code));
    i += extra + 1;
  }
}

// One quoted text of the source with its escapes.
std::u16string Unquote(const std::string &quoted) {
  std::u16string out;
  std::string run;
  for (size_t i = 1; i + 1 < quoted.size(); ++i) {
    if (quoted[i] != '\\') {
      run += quoted[i];
      continue;
    }
    AppendUtf8(&out, run);
    run.clear();
    char e = quoted[++i];
    if (e == 'n') out += u'\n';
    else if (e == 'r') out += u'\r';
    else if (e == 't') out += u'\t';
    else if (e == 'u') {
      out.push_back(static_cast<char16_t>(std::stoul(quoted.substr(i + 1, 4), nullptr, 16)));
      i += 4;
    } else out.push_back(static_cast<char16_t>(e));
  }
  AppendUtf8(&out, run);
  return out;
}

// The texts the source gives each string, by language.
using Texts = std::map<std::string, std::u16string>;

std::map<std::string, Texts> ReadSource() {
  std::map<std::string, Texts> strings;
  std::ifstream in(SETUP_STRINGS_SOURCE);
  std::string line, current;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first.empty() || first[0] == '#') continue;
    if (first == "string") {
      words >> current;
      strings[current];
      continue;
    }
    size_t quote = line.find('"');
    strings[current][first] = Unquote(line.substr(quote, line.rfind('"') - quote + 1));
  }
  return strings;
}

// Name to id, from the generated header.
std::map<std::string, EFI_STRING_ID> ReadIds() {
  std::map<std::string, EFI_STRING_ID> ids;
  std::ifstream in(SETUP_STRING_IDS_HEADER);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string constexpr_, type, name, equals;
    unsigned id = 0;
    if (words >> constexpr_ >> type >> name >> equals >> id && constexpr_ == "constexpr") ids[name] = id;
  }
  return ids;
}

// Strings that read the same in every language: formats filled at run time,
// empty texts, symbols, units and names of products, protocols and
// connectors. Any other string without a text of its own in a language is a
// missing translation.
const std::set<EFI_STRING_ID> kSameInEveryLanguage = {
    STR_EMPTY, STR_PROGRESS_TITLE, STR_PROGRESS_MESSAGE, STR_HWM_12V, STR_HWM_5V, STR_HWM_3V3,
    STR_DASH_INFO_LINE1, STR_DASH_INFO_LINE2, STR_DASH_CPU_TEMPERATURE_VALUE, STR_DASH_VOLTAGE_VALUE,
    STR_DASH_BOARD_TEMPERATURE_VALUE, STR_DASH_DIMM_LINE1, STR_DASH_DIMM_LINE2, STR_DASH_DIMM_LINE3,
    STR_DASH_DIMM_LINE4, STR_DASH_DIMM_LINE5, STR_DASH_DIMM_LINE6, STR_DASH_DIMM_LINE7, STR_DASH_DIMM_LINE8,
    STR_FLASH_STATE, STR_FLASH_BOX_TITLE, STR_NO_TITLE, STR_SMILEY, STR_OFFER_FILE_NAME,
    STR_MESSAGE_PANEL_TITLE, STR_MESSAGE_PANEL_TEXT, STR_PT_DATE_SEPARATOR, STR_PT_TIME_SEPARATOR,
    STR_PT_PROFILE_TITLE, STR_PT_VTSP, STR_PT_AIRVO_CONTROL, STR_PT_AIRVO_CONTROL_F6, STR_PT_DHCP, STR_PT_PPPOE,
    STR_PT_ADDRESS_DOT, STR_LEGACY_SATA, STR_LEGACY_SCSI, STR_LEGACY_FIBRE_CHANNEL, STR_LEGACY_USB,
    STR_LEGACY_I2O, STR_LEGACY_MAC, STR_BBS_USB, STR_BBS_BEV};

class ProgramStringsTest : public StringsTest {
 protected:
  void SetUp() override {
    StringsTest::SetUp();
    handle_ = RegisterProgramStrings();
    source_ = ReadSource();
    ids_ = ReadIds();
    ASSERT_FALSE(source_.empty());
    ASSERT_EQ(ids_.size(), source_.size());
  }

  EFI_HII_HANDLE handle_ = nullptr;
  std::map<std::string, Texts> source_;
  std::map<std::string, EFI_STRING_ID> ids_;
};

TEST_F(ProgramStringsTest, ThePackageHoldsTheNineLanguagesInOrder) {
  CHAR8 *languages = GetSupportedLanguages(handle_);
  ASSERT_NE(languages, nullptr);
  EXPECT_STREQ(reinterpret_cast<char *>(languages), kAllLanguageCodes);
  gBS->FreePool(languages);
}

// Every id, in every language the platform switches to, gives that
// language's own text; English shows only where the source has no text for
// the language.
TEST_F(ProgramStringsTest, EveryIdResolvesInEachPlatformLanguage) {
  SetGlobalAscii(u"PlatformLangCodes", kAllLanguageCodes);
  for (const char *language : kProgramLanguages) {
    SCOPED_TRACE(language);
    SwitchPlatformLanguage(language);
    for (const auto &[name, texts] : source_) {
      auto own = texts.find(language);
      const std::u16string &expected = own != texts.end() ? own->second : texts.at("en-US");
      CHAR16 *text = LoadHiiString(SelfHandle(), ids_.at(name), nullptr);
      ASSERT_NE(text, nullptr) << name;
      EXPECT_TRUE(Text(text) == expected) << name;
      gBS->FreePool(text);
    }
  }
}

TEST_F(ProgramStringsTest, OnlyLanguageNeutralStringsLackATranslation) {
  for (const auto &[name, texts] : source_) {
    if (kSameInEveryLanguage.count(ids_.at(name)) != 0) continue;
    for (const char *language : kProgramLanguages)
      EXPECT_NE(texts.find(language), texts.end()) << name << " has no " << language << " text";
  }
}

TEST_F(ProgramStringsTest, EachLanguageNamesItselfAtIdOne) {
  const struct {
    const char16_t *language;
    const char16_t *name;
  } kNames[] = {{u"en-US", u"English"}, {u"fr-FR", u"Français"}, {u"zh-cht", u"繁體中文"},
                {u"chs", u"简体中文"},   {u"ja-JP", u"日本語"},     {u"de-DE", u"Deutsch"},
                {u"es-ES", u"Español"}, {u"ru-RU", u"Русский"},  {u"ko-KR", u"한국어"}};
  for (const auto &c : kNames) EXPECT_TRUE(Load(SelfHandle(), STR_LANGUAGE_NAME, c.language) == c.name);
}

// Placeholders, line breaks and leading or trailing blanks are what callers
// format and join with: a translation that loses or reorders one breaks the
// text it fills.
TEST_F(ProgramStringsTest, TranslationsKeepTheConversionsAndLineBreaksOfTheEnglish) {
  auto shape = [](const std::u16string &text) {
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == u'%' && i + 1 < text.size()) {
        size_t j = i + 1;
        while (j < text.size() && ((text[j] >= u'0' && text[j] <= u'9') || text[j] == u'l' || text[j] == u'.')) ++j;
        out += text.substr(i, j - i + 1);
        i = j;
      } else if (text[i] == u'\r' || text[i] == u'\n') {
        out += text[i];
      }
    }
    if (!text.empty() && text.front() == u' ') out = u"<blank>" + out;
    if (!text.empty() && text.back() == u' ') out += u"<blank>";
    return out;
  };
  for (const auto &[name, texts] : source_) {
    const std::u16string english = shape(texts.at("en-US"));
    for (const auto &[language, text] : texts) EXPECT_TRUE(shape(text) == english) << name << " " << language;
  }
}

// Every string of the package has a glyph for each of its characters in the
// host system font, so the text console shows it whole.
TEST_F(ProgramStringsTest, EveryStringRendersInTheTextConsole) {
  ASSERT_EQ(HostConsoleInstall(), EFI_SUCCESS);
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = gST->ConOut;
  for (const auto &[name, texts] : source_) {
    for (const auto &[language, text] : texts) {
      std::u16string copy = text;
      EXPECT_EQ(out->TestString(out, copy.data()), EFI_SUCCESS) << name << " " << language;
      EXPECT_EQ(out->OutputString(out, copy.data()), EFI_SUCCESS) << name << " " << language;
    }
  }
}

}  // namespace
