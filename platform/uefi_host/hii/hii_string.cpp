// The HII String protocol over the string packages of the database.
#include <algorithm>
#include <cstring>

#include "driver_runtime.h"
#include "hii_internal.h"

namespace host_hii {

namespace {

constexpr size_t kMaxPackageLength = 0x00FFFFFF;

// The string package whose primary language is `language`.
Package *PackageFor(PackageList *list, std::string_view language) {
  for (Package &p : list->packages)
    if (p.strings && SameLanguage(p.strings->Primary(), language)) return &p;
  return nullptr;
}

// The first package of `language` that holds `id`.
Package *PackageWithId(PackageList *list, std::string_view language, EFI_STRING_ID id) {
  for (Package &p : list->packages)
    if (p.strings && SameLanguage(p.strings->Primary(), language) && p.strings->strings.count(id) != 0) return &p;
  return nullptr;
}

// The font id for the font info in `model`: a declared font that matches,
// else the first free id, which `*declare` receives (a font to declare); -1
// for no font info, -2 when all 256 ids are taken.
int FontIdFor(const StringPackage &model, const EFI_FONT_INFO *info, StringFont *declare) {
  if (info == nullptr) return -1;
  std::u16string name(reinterpret_cast<const char16_t *>(info->FontName));
  for (const StringFont &font : model.fonts)
    if (font.size == info->FontSize && font.style == info->FontStyle && font.name == name) return font.id;
  for (int id = 0; id < 256; ++id)
    if (model.Font(id) == nullptr) {
      *declare = StringFont{static_cast<uint8_t>(id), info->FontSize, info->FontStyle, std::move(name)};
      return id;
    }
  return -2;
}

// The size `model` grows to with a new string of `entry` under `id` (above
// its ids) and, when `declare` names a font, that font's block.
size_t SizeWithNewString(const StringPackage &model, EFI_STRING_ID id, const StringEntry &entry,
                         const StringFont *declare) {
  uint32_t last = model.strings.empty() ? 0 : model.strings.rbegin()->first;
  return model.builtSize + SkipBlocksSize(id - last - 1) + StringBlockSize(entry) +
         (declare != nullptr ? FontBlockSize(*declare) : 0);
}

// Marks a changed string package for encoding on its next read.
void Changed(Package *package, size_t builtSize) {
  package->strings->builtSize = builtSize;
  package->stale = true;
}

// A pool copy of a string's font as EFI_FONT_INFO.
EFI_FONT_INFO *FontInfoCopy(const StringFont &font) {
  size_t size = offsetof(EFI_FONT_INFO, FontName) + 2 * (font.name.size() + 1);
  auto *info = static_cast<EFI_FONT_INFO *>(PoolAllocate(size));
  if (info == nullptr) return nullptr;
  info->FontStyle = font.style;
  info->FontSize = font.size;
  memcpy(info->FontName, font.name.c_str(), 2 * (font.name.size() + 1));
  return info;
}

// Creates the string in `language` (a new package when the list has none
// for it) under a new id above every id of the list, and reserves that id in
// the other languages with the same text.
EFI_STATUS EFIAPI NewString(const EFI_HII_STRING_PROTOCOL *, EFI_HII_HANDLE packageList, EFI_STRING_ID *stringId,
                            const CHAR8 *language, const CHAR16 *languageName, const CHAR16 *string,
                            const EFI_FONT_INFO *stringFontInfo) {
  if (stringId == nullptr || language == nullptr || string == nullptr) return EFI_INVALID_PARAMETER;
  PackageList *list = FindList(packageList);
  if (list == nullptr) return EFI_NOT_FOUND;
  const std::string lang(reinterpret_cast<const char *>(language));
  if (lang.empty()) return EFI_INVALID_PARAMETER;

  uint32_t next = 1;
  for (const Package &p : list->packages)
    if (p.strings && !p.strings->strings.empty())
      next = std::max<uint32_t>(next, p.strings->strings.rbegin()->first + 1u);
  bool needsPackage = PackageFor(list, lang) == nullptr;
  bool addsName = needsPackage && languageName != nullptr;
  if (next + (addsName ? 1 : 0) > 0xFFFF) return EFI_OUT_OF_RESOURCES;

  if (needsPackage) {
    Package package;
    package.strings = std::make_unique<StringPackage>();
    StringPackage &model = *package.strings;
    model.languages = lang;
    if (addsName) {
      model.languageName = static_cast<EFI_STRING_ID>(next);
      model.strings[model.languageName].text = reinterpret_cast<const char16_t *>(languageName);
      ++next;
    }
    package.bytes = BuildStringPackage(model);
    model.builtSize = package.bytes.size();
    list->packages.push_back(std::move(package));
  }

  // Every package's change and new size is worked out first, so that a
  // failure changes nothing; the strings are then added in place.
  const EFI_STRING_ID id = static_cast<EFI_STRING_ID>(next);
  struct Change {
    Package *package;
    StringEntry entry;
    bool declares;  // `font` is a new declaration
    StringFont font;
    size_t size;
  };
  std::vector<Change> changes;
  for (Package &p : list->packages) {
    if (!p.strings) continue;
    Change change{&p, StringEntry{reinterpret_cast<const char16_t *>(string), -1}, false, {}, 0};
    if (SameLanguage(p.strings->Primary(), lang)) {
      change.entry.fontId = FontIdFor(*p.strings, stringFontInfo, &change.font);
      change.declares = change.entry.fontId >= 0 && p.strings->Font(change.entry.fontId) == nullptr;
    }
    change.size = SizeWithNewString(*p.strings, id, change.entry, change.declares ? &change.font : nullptr);
    if (change.entry.fontId == -2 || change.size > kMaxPackageLength) {
      if (needsPackage) list->packages.pop_back();
      return EFI_OUT_OF_RESOURCES;
    }
    changes.push_back(std::move(change));
  }
  for (Change &change : changes) {
    StringPackage &model = *change.package->strings;
    if (change.declares) model.fonts.push_back(std::move(change.font));
    model.strings.emplace(id, std::move(change.entry));
    Changed(change.package, change.size);
  }
  *stringId = id;
  return EFI_SUCCESS;
}

// StringSize is in bytes with the terminator, in and out.
EFI_STATUS EFIAPI GetString(const EFI_HII_STRING_PROTOCOL *, const CHAR8 *language, EFI_HII_HANDLE packageList,
                            EFI_STRING_ID stringId, EFI_STRING string, UINTN *stringSize,
                            EFI_FONT_INFO **stringFontInfo) {
  HiiState *s = State();
  if (s == nullptr) return EFI_NOT_STARTED;
  if (language == nullptr || stringSize == nullptr || (string == nullptr && *stringSize > 0) ||
      (string == nullptr && s->refuseNullStringBuffer))
    return EFI_INVALID_PARAMETER;
  PackageList *list = FindList(packageList);
  if (list == nullptr) return EFI_NOT_FOUND;
  std::u16string text;
  const StringFont *font = nullptr;
  EFI_STATUS status = LookUpString(list, reinterpret_cast<const char *>(language), stringId, &text, &font);
  if (EFI_ERROR(status)) return status;
  UINTN needed = 2 * (text.size() + 1);
  if (*stringSize < needed) {
    *stringSize = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  memcpy(string, text.c_str(), needed);
  *stringSize = needed;
  if (stringFontInfo != nullptr) {
    *stringFontInfo = nullptr;
    if (font != nullptr && (*stringFontInfo = FontInfoCopy(*font)) == nullptr) return EFI_OUT_OF_RESOURCES;
  }
  return EFI_SUCCESS;
}

// Replaces the text of an existing string in one language.
EFI_STATUS EFIAPI SetString(const EFI_HII_STRING_PROTOCOL *, EFI_HII_HANDLE packageList, EFI_STRING_ID stringId,
                            const CHAR8 *language, const CHAR16 *string, const EFI_FONT_INFO *stringFontInfo) {
  if (language == nullptr || string == nullptr) return EFI_INVALID_PARAMETER;
  PackageList *list = FindList(packageList);
  if (list == nullptr) return EFI_NOT_FOUND;
  Package *package = PackageWithId(list, reinterpret_cast<const char *>(language), stringId);
  if (package == nullptr) return EFI_NOT_FOUND;
  StringPackage &model = *package->strings;
  auto it = model.strings.find(stringId);
  StringFont font;
  int fontId = stringFontInfo != nullptr ? FontIdFor(model, stringFontInfo, &font) : it->second.fontId;
  if (fontId == -2) return EFI_OUT_OF_RESOURCES;
  bool declare = fontId >= 0 && model.Font(fontId) == nullptr;
  StringEntry entry{reinterpret_cast<const char16_t *>(string), fontId};
  size_t size = model.builtSize - StringBlockSize(it->second) + StringBlockSize(entry) +
                (declare ? FontBlockSize(font) : 0);
  if (size > kMaxPackageLength) return EFI_OUT_OF_RESOURCES;
  if (declare) model.fonts.push_back(std::move(font));
  it->second = std::move(entry);
  Changed(package, size);
  return EFI_SUCCESS;
}

// Copies `text` with its NUL into an ASCII out buffer of the given size.
EFI_STATUS ReturnAscii(const std::string &text, CHAR8 *out, UINTN *size) {
  UINTN needed = text.size() + 1;
  if (*size < needed) {
    *size = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  memcpy(out, text.c_str(), needed);
  *size = needed;
  return EFI_SUCCESS;
}

// The primary languages of the list's string packages, ';'-separated.
EFI_STATUS EFIAPI GetLanguages(const EFI_HII_STRING_PROTOCOL *, EFI_HII_HANDLE packageList, CHAR8 *languages,
                               UINTN *languagesSize) {
  if (languagesSize == nullptr || (languages == nullptr && *languagesSize > 0)) return EFI_INVALID_PARAMETER;
  PackageList *list = FindList(packageList);
  if (list == nullptr) return EFI_NOT_FOUND;
  std::string text;
  std::vector<std::string_view> seen;
  for (const Package &p : list->packages) {
    if (!p.strings) continue;
    std::string_view primary = p.strings->Primary();
    bool known = false;
    for (std::string_view l : seen) known = known || SameLanguage(l, primary);
    if (known) continue;
    seen.push_back(primary);
    if (!text.empty()) text += ';';
    text += primary;
  }
  return ReturnAscii(text, languages, languagesSize);
}

// The languages after the primary one in the package of `primaryLanguage`.
EFI_STATUS EFIAPI GetSecondaryLanguages(const EFI_HII_STRING_PROTOCOL *, EFI_HII_HANDLE packageList,
                                        const CHAR8 *primaryLanguage, CHAR8 *secondaryLanguages,
                                        UINTN *secondaryLanguagesSize) {
  if (primaryLanguage == nullptr || secondaryLanguagesSize == nullptr ||
      (secondaryLanguages == nullptr && *secondaryLanguagesSize > 0))
    return EFI_INVALID_PARAMETER;
  PackageList *list = FindList(packageList);
  if (list == nullptr) return EFI_NOT_FOUND;
  Package *package = PackageFor(list, reinterpret_cast<const char *>(primaryLanguage));
  if (package == nullptr) return EFI_INVALID_LANGUAGE;
  const std::string &all = package->strings->languages;
  size_t semicolon = all.find(';');
  return ReturnAscii(semicolon == std::string::npos ? std::string() : all.substr(semicolon + 1), secondaryLanguages,
                     secondaryLanguagesSize);
}

}  // namespace

bool SameLanguage(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
    if (x != y) return false;
  }
  return true;
}

// Several packages of one language share the id space of the list; the
// first of them that has the id answers. EFI_NOT_FOUND when no language has
// the id; EFI_INVALID_LANGUAGE when another language has it but `language`
// does not.
EFI_STATUS LookUpString(PackageList *list, const char *language, EFI_STRING_ID id, std::u16string *text,
                        const StringFont **font) {
  Package *package = PackageWithId(list, language, id);
  if (package != nullptr) {
    const StringEntry &entry = package->strings->strings.at(id);
    *text = entry.text;
    if (font != nullptr) *font = package->strings->Font(entry.fontId);
    return EFI_SUCCESS;
  }
  for (const Package &p : list->packages)
    if (p.strings && p.strings->strings.count(id) != 0) return EFI_INVALID_LANGUAGE;
  return EFI_NOT_FOUND;
}

EFI_HII_STRING_PROTOCOL *StringProtocol() {
  static EFI_HII_STRING_PROTOCOL protocol = {NewString, GetString, SetString, GetLanguages, GetSecondaryLanguages};
  return &protocol;
}

}  // namespace host_hii
