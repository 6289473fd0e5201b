// The text setup's screen layouts (80 x 24 and 100 x 31), the module
// settings of the width in use, and the title and version lines of every
// language.
#include "driver_runtime.h"
#include "engine_utility.h"
#include "hii_strings.h"
#include "text_setup.h"
#include "post_screen.h"

constexpr UINT8 kMarginAtLoad = 2;
constexpr UINT8 kLabelColumnsAtLoad = 24;
UINT8 gControlLeftMargin = kMarginAtLoad;
UINT8 gLabelColumns = kLabelColumnsAtLoad;
UINT8 gValueMargin = kMarginAtLoad;

// Rows in layout order: title, menu tabs, main, help, navigation, bottom.
FRAME_LAYOUT gFrameLayout80x24[FRAME_COUNT] = {
    {FRAME_KIND_TITLE, 1, 0, {}, 80, 1, 0, 0, 0x0F, 0x10, {}},
    {FRAME_KIND_MENU, 1, 0, {}, 80, 1, 1, 0, 0x07, 0x10, {}},
    {FRAME_KIND_MAIN, 1, 0, {}, 51, 20, 3, 1, 0x01, 0x70, {}},
    {FRAME_KIND_HELP, 1, 0, {}, 25, 9, 3, 54, 0x01, 0x70, {}},
    {FRAME_KIND_NAVIGATION, 1, 0, {}, 25, 9, 13, 54, 0x01, 0x70, {}},
    {FRAME_KIND_BOTTOM, 1, 0, {}, 80, 1, 23, 0, 0x07, 0x10, {}},
};
FRAME_LAYOUT gFrameLayout100x31[FRAME_COUNT] = {
    {FRAME_KIND_TITLE, 1, 0, {}, 100, 1, 0, 0, 0x0F, 0x10, {}},
    {FRAME_KIND_MENU, 1, 0, {}, 100, 1, 1, 0, 0x07, 0x10, {}},
    {FRAME_KIND_MAIN, 1, 0, {}, 64, 26, 3, 1, 0x01, 0x70, {}},
    {FRAME_KIND_HELP, 1, 0, {}, 32, 11, 3, 67, 0x01, 0x70, {}},
    {FRAME_KIND_NAVIGATION, 1, 0, {}, 32, 13, 16, 67, 0x01, 0x70, {}},
    {FRAME_KIND_BOTTOM, 1, 0, {}, 100, 1, 30, 0, 0x07, 0x10, {}},
};
FRAME_LAYOUT *gFrameLayout = gFrameLayout80x24;

VOID ResetTextSetupLayout() {
  gControlLeftMargin = kMarginAtLoad;
  gLabelColumns = kLabelColumnsAtLoad;
  gValueMargin = kMarginAtLoad;
  gFrameLayout = gFrameLayout80x24;
}

EFI_STATUS SetTextSetupLayout() {
  EFI_STATUS status = SetTextModeForScreenSize();
  const BOOLEAN wide = gScreenColumns == 100;
  gControlLeftMargin = 2;
  gLabelColumns = wide ? 37 : 24;
  gValueMargin = 2;
  gFrameLayout = wide ? gFrameLayout100x31 : gFrameLayout80x24;
  return status;
}

// The program's build year, "2019" read as hexadecimal digits so that the
// strings' "%04x" prints it.
constexpr UINT32 kBuildYear = 0x2019;
// The version numbers used when the build-information protocol gives none.
constexpr UINT32 kFallbackMajor = 2;
constexpr UINT32 kFallbackMinor = 0x17;
constexpr UINT32 kFallbackBuild = 0x1246;

namespace {

// One hexadecimal conversion: "%x" or "%0Nx" with a width of 2 or 4.
struct HEX_CONVERSION {
  UINTN Start;   // index of '%'
  UINTN Length;  // characters of the conversion
  UINT32 Width;  // 0: as many digits as needed
};

// Finds the conversions of a format; FALSE when it holds anything other
// than the expected hexadecimal conversions (another conversion, a '%' that
// starts none, or a different count). `widths` gives each one's width in
// order.
BOOLEAN FindHexConversions(const CHAR16 *format, const UINT32 *widths, UINTN count, HEX_CONVERSION *found) {
  UINTN seen = 0;
  for (UINTN i = 0; format[i] != 0; i++) {
    if (format[i] != u'%') {
      continue;
    }
    if (seen == count) {
      return FALSE;
    }
    UINT32 width = 0;
    UINTN length = 0;
    if (format[i + 1] == u'x') {
      length = 2;
    } else if (format[i + 1] == u'0' && (format[i + 2] == u'2' || format[i + 2] == u'4') && format[i + 3] == u'x') {
      width = format[i + 2] == u'2' ? 2 : 4;
      length = 4;
    } else {
      return FALSE;
    }
    if (width != widths[seen]) {
      return FALSE;
    }
    found[seen].Start = i;
    found[seen].Length = length;
    found[seen].Width = width;
    seen++;
    i += length - 1;
  }
  return seen == count;
}

UINTN HexDigits(UINT32 value, UINT32 width, CHAR16 *out) {
  CHAR16 digits[8];
  UINTN n = 0;
  do {
    digits[n++] = u"0123456789abcdef"[value & 0xF];
    value >>= 4;
  } while (value != 0 && n < 8);
  while (n < width) {
    digits[n++] = u'0';
  }
  for (UINTN i = 0; i < n; i++) {
    out[i] = digits[n - 1 - i];
  }
  return n;
}

// The format with its conversions replaced by the values, or an unchanged
// copy when the conversions are not exactly the expected ones.
CHAR16 *SubstituteHex(const CHAR16 *format, const UINT32 *widths, const UINT32 *values, UINTN count) {
  if (format == nullptr) {
    return nullptr;
  }
  HEX_CONVERSION found[4] = {};
  if (count > 4 || !FindHexConversions(format, widths, count, found)) {
    return DuplicateString(format);
  }
  UINTN length = 0;
  while (format[length] != 0) {
    length++;
  }
  // Each value takes at most 8 digits.
  CHAR16 *text = static_cast<CHAR16 *>(AllocZeroedPool((length + 8 * count + 1) * sizeof(CHAR16)));
  if (text == nullptr) {
    return nullptr;
  }
  UINTN in = 0, out = 0;
  for (UINTN k = 0; k < count; k++) {
    while (in < found[k].Start) {
      text[out++] = format[in++];
    }
    out += HexDigits(values[k], found[k].Width, text + out);
    in += found[k].Length;
  }
  while (format[in] != 0) {
    text[out++] = format[in++];
  }
  return text;
}

}  // namespace

CHAR16 *FormatVersionLine(const CHAR16 *format, UINT32 major, UINT32 minor, UINT32 build, UINT32 year) {
  static const UINT32 kWidths[4] = {0, 2, 4, 4};
  const UINT32 values[4] = {major, minor, build, year};
  return SubstituteHex(format, kWidths, values, 4);
}

CHAR16 *FormatTitleLine(const CHAR16 *format, UINT32 year) {
  static const UINT32 kWidths[1] = {4};
  return SubstituteHex(format, kWidths, &year, 1);
}

VOID UpdateTitleStringsAllLanguages() {
  for (UINT64 i = 0; gLanguageTable != nullptr && i < gLanguageCount; i++) {
    const CHAR16 *language = gLanguageTable[i].UnicodeCode;
    CHAR16 *version = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(SETUP_HII_HANDLE_SELF), 4, language);
    CHAR16 *title = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(SETUP_HII_HANDLE_SELF), 3, language);
    if (version == nullptr || title == nullptr) {
      FreePoolAndClear(&version);
      FreePoolAndClear(&title);
      return;
    }
    // The build-information protocol formats the version line in place;
    // without it the line takes the program's own numbers.
    CHAR16 *versionText = nullptr;
    if (!EFI_ERROR(FormatVersionString(version))) {
      versionText = DuplicateString(version);
    } else {
      versionText = FormatVersionLine(version, kFallbackMajor, kFallbackMinor, kFallbackBuild, kBuildYear);
    }
    CHAR16 *titleText = FormatTitleLine(title, kBuildYear);
    if (versionText != nullptr) {
      (void)SetHiiStringInLanguage(SETUP_HII_HANDLE_SELF, 4, language, versionText);
    }
    if (titleText != nullptr) {
      (void)SetHiiStringInLanguage(SETUP_HII_HANDLE_SELF, 3, language, titleText);
    }
    FreePoolAndClear(&versionText);
    FreePoolAndClear(&titleText);
    FreePoolAndClear(&version);
    FreePoolAndClear(&title);
  }
}
