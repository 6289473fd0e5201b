// The engine's HII string layer: the HII protocol pointers, the language
// table built from "PlatformLangCodes", string look-up with language
// fallback, string creation in one or in every language, string widths from
// the HII font, a string drawn into an image, the title and help of a form
// set, and raw sections of firmware-volume files. Strings returned are pool
// buffers the caller frees; results carrying a string id hold it in their
// low 16 bits, 0xFFFF meaning no string.
#pragma once

#include "uefi/protocols/hii_config_routing.h"
#include "uefi/protocols/hii_database.h"
#include "uefi/protocols/hii_font.h"
#include "uefi/protocols/hii_string.h"
#include "uefi/protocols/unicode_collation.h"
#include "uefi/uefi.h"

// The HII handle value that stands for the engine's own package list.
constexpr UINT64 SETUP_HII_HANDLE_SELF = ~static_cast<UINT64>(0);
// String id result meaning "no string".
constexpr UINT16 HII_STRING_ID_NONE = 0xFFFF;

// ---- Protocols (hii_protocols.cpp) ----

extern EFI_HII_FONT_PROTOCOL *gHiiFont;
extern EFI_HII_DATABASE_PROTOCOL *gHiiDatabase;
extern EFI_HII_STRING_PROTOCOL *gHiiString;
extern EFI_HII_CONFIG_ROUTING_PROTOCOL *gHiiConfigRouting;
extern BOOLEAN gHiiConfigRoutingFound;

// Locates the font, database and string protocols on every call (the first
// failure is returned), then config routing until it has been found once.
EFI_STATUS LocateHiiProtocols();
// The HII String protocol, located once and kept (null when absent): the
// string look-ups need nothing else.
EFI_HII_STRING_PROTOCOL *HiiStringProtocol();
// Unicode Collation 2, else the first version.
EFI_STATUS LocateUnicodeCollation(EFI_UNICODE_COLLATION_PROTOCOL **collation);

// Frees everything the string layer keeps (language table, platform
// language, current code, width cache) and forgets the protocols: at
// teardown, after which the layer starts afresh.
VOID ReleaseSetupStrings();

// ---- Languages (setup_language.cpp) ----

// One language the platform supports.
struct LANGUAGE_ENTRY {
  CHAR8 *AsciiCode;      // RFC 4646 code, e.g. "en-US"
  CHAR16 *UnicodeCode;   // the same code widened
  CHAR16 *DisplayName;   // string 1 of the engine's package in that language
  UINT16 DisplayNameId;  // id of the copy of DisplayName added to the package
};
static_assert(sizeof(LANGUAGE_ENTRY) == 32, "LANGUAGE_ENTRY layout");

extern LANGUAGE_ENTRY *gLanguageTable;
extern UINT64 gLanguageCount;

// The code LoadHiiString uses when it is given none (at most 39 characters).
constexpr UINTN CURRENT_LANGUAGE_CODE_SIZE = 40;
extern CHAR8 gCurrentLanguageCode[CURRENT_LANGUAGE_CODE_SIZE];

// Builds gLanguageTable from "PlatformLangCodes", else "PlatformLang", else
// "en-US" alone, with each language's display name.
VOID InitSetupLanguage();
// Sets the language LoadHiiString uses by default. A code that does not fit
// gCurrentLanguageCode, or an empty one, is refused with
// EFI_INVALID_PARAMETER and the kept code stays.
EFI_STATUS SetCurrentLanguageCode(const CHAR8 *code);
// The kept value of "PlatformLang", read again when nothing is kept or
// `refresh` is set; "en-US" when it cannot be read.
const CHAR8 *GetPlatformLanguage(BOOLEAN refresh);
// The ';'-separated languages of a package list as a new ASCII list; null
// when it cannot be read.
CHAR8 *GetSupportedLanguages(EFI_HII_HANDLE handle);
// The entry of `supported` that best matches the first candidate that
// matches any entry, as a new string; the candidates end with a null.
// Null when none matches.
CHAR8 *FindBestLanguage(const CHAR8 *supported, ...);
// The entry of `supported` equal to `language`, or to the language cut
// back one '-' subtag at a time; a new string, null when none is.
CHAR8 *FindBestLanguageRfc4646(const CHAR8 *supported, const CHAR8 *language);
// Frees the language table, the kept platform language and the current code.
VOID ReleaseSetupLanguage();

// ---- Look-up (string_lookup.cpp) ----

// String `id` of a package list (SETUP_HII_HANDLE_SELF: the engine's own)
// in `language` (null: the current language) with the fallbacks of
// GetHiiStringForLanguage. Null when there is no such string.
CHAR16 *LoadHiiString(EFI_HII_HANDLE handle, EFI_STRING_ID id, const CHAR16 *language);
// Between these two calls (they nest) LoadHiiString in the current
// language answers a string it has read once from a copy it keeps, for a
// screen drawn in one go during which no string can change.
VOID BeginHiiStringReuse();
VOID EndHiiStringReuse();
// Reads string `id` in the best of `language`, the platform language,
// "en-US" and the package's first language; when the chosen language lacks
// the package, each supported language in turn. *size is in bytes.
EFI_STATUS GetHiiStringForLanguage(EFI_HII_HANDLE handle, EFI_STRING_ID id, const CHAR8 *language, UINTN *size,
                                   CHAR16 *buffer);
// GetHiiStringForLanguage in the platform language (re-read when `refresh`).
EFI_STATUS GetHiiStringCurrentLanguage(EFI_HII_HANDLE handle, EFI_STRING_ID id, UINTN *size, CHAR16 *buffer,
                                       BOOLEAN refresh);
// Reads string `id` in the platform language into *buffer, replacing it by
// a pool buffer of the size needed when it is too small (or null).
EFI_STATUS GetHiiStringGrowBuffer(EFI_HII_HANDLE handle, EFI_STRING_ID id, UINTN *size, CHAR16 **buffer);
// GetString in each language of `languages` in order until one answers
// other than EFI_INVALID_LANGUAGE.
EFI_STATUS GetStringTryLanguages(const CHAR8 *languages, EFI_HII_HANDLE handle, EFI_STRING_ID id, CHAR16 *buffer,
                                 UINTN *size);

// ---- Creation and update (string_update.cpp) ----

// Sets string `id` (0: adds a new one) in the package's language that best
// matches `language`. Returns the id, 0xFFFF on failure.
UINT64 SetHiiStringInLanguage(UINT64 hiiHandle, UINT16 id, const CHAR16 *language, const CHAR16 *text);
// Adds `text` as one new string in every language of gLanguageTable.
UINT64 NewHiiStringAllLanguages(UINT64 hiiHandle, const CHAR16 *text);
// Replaces string `id` (0: adds one) in every language of gLanguageTable;
// returns the id in use at the end, 0xFFFF when none could be set.
UINT16 UpdateHiiStringAllLanguages(UINT64 hiiHandle, UINT16 id, const CHAR16 *text);

// ---- Widths and images (string_width.cpp) ----

// Width of a string in the engine's pixel unit: the glyph widths summed,
// divided by 8 and multiplied by 19 (one narrow cell is 19).
UINT64 GetStringPixelWidth(const CHAR16 *string);
// The width cache of GetStringPixelWidth: one signed byte a UCS-2 code
// unit, the glyph's width in pixels, 0 until measured; null until first use.
extern INT8 *gCharWidthCache;
// GetCharPixelWidth of a character not measured yet: asks the font.
UINT64 MeasureCharPixelWidth(CHAR16 ch);
// GetStringPixelWidth of the one-character string `ch`, without building
// it: every cell the text screens draw and flush asks this, so a measured
// character costs one load.
inline UINT64 GetCharPixelWidth(CHAR16 ch) {
  const INT8 width = gCharWidthCache != nullptr ? gCharWidthCache[ch] : 0;
  return width > 0 ? static_cast<UINT64>(width) / 8 * 19 : MeasureCharPixelWidth(ch);
}
// Text columns of string `id`: its pixel width / 19; 0 for 0xFFFF or none.
UINT64 GetHiiStringColumns(UINT64 hiiHandle, UINT16 id);
// Columns of the widest CR LF separated line of string `id`.
UINT64 GetHiiStringMaxLineColumns(UINT64 hiiHandle, UINT16 id);
// Draws a string with the HII font into a new pool bitmap one line high;
// *width and *lineWidth receive the line's width in pixels.
EFI_STATUS RenderStringImage(const CHAR16 *string, EFI_GRAPHICS_OUTPUT_BLT_PIXEL foreground,
                             EFI_GRAPHICS_OUTPUT_BLT_PIXEL background, UINT64 *width,
                             EFI_GRAPHICS_OUTPUT_BLT_PIXEL **bitmap, UINT64 *lineWidth);
// Frees the character-width cache (at teardown).
VOID ReleaseStringWidthCache();

// ---- Form sets and firmware volumes (form_set_strings.cpp, fv_sections.cpp) ----

// Title and help string ids of the form set loaded for an HII handle;
// EFI_NOT_FOUND (outputs unchanged) when none is.
EFI_STATUS GetFormSetTitleHelp(UINT64 hiiHandle, UINT16 *titleId, UINT16 *helpId);
// Reads the raw section of file `fileName` from the first of the volumes
// `*handles` (*count of them; located when *handles is null) that has it.
// The handle list is freed (*handles null, *count 0) in every case.
EFI_STATUS ReadFvFileRawSection(const EFI_GUID *fileName, VOID **buffer, UINTN *size, UINTN *count,
                                EFI_HANDLE **handles);
