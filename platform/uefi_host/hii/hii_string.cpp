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

// Re-encodes a changed string package; refused when it no longer fits in a
// package header's 24-bit length.
EFI_STATUS Commit(Package *package, const StringPackage &model) {
  std::vector<uint8_t> bytes = BuildStringPackage(model);
  if (bytes.size() > kMaxPackageLength) return EFI_OUT_OF_RESOURCES;
  package->bytes = std::move(bytes);
  *package->strings = model;
  return EFI_SUCCESS;
}

// The font id for the font info in `model`, declaring a new font when none
// matches; -1 for no font info, -2 when all 256 ids are taken.
int FontIdFor(StringPackage *model, const EFI_FONT_INFO *info) {
  if (info == nullptr) return -1;
  std::u16string name(reinterpret_cast<const char16_t *>(info->FontName));
  for (const StringFont &font : model->fonts)
    if (font.size == info->FontSize && font.style == info->FontStyle && font.name == name) return font.id;
  for (int id = 0; id < 256; ++id)
    if (model->Font(id) == nullptr) {
      model->fonts.push_back(StringFont{static_cast<uint8_t>(id), info->FontSize, info->FontStyle, name});
      return id;
    }
  return -2;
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
    StringPackage model;
    model.languages = lang;
    if (addsName) {
      model.languageName = static_cast<EFI_STRING_ID>(next);
      model.strings[model.languageName].text = reinterpret_cast<const char16_t *>(languageName);
      ++next;
    }
    Package package;
    package.strings = std::make_unique<StringPackage>();
    EFI_STATUS status = Commit(&package, model);
    if (EFI_ERROR(status)) return status;
    list->packages.push_back(std::move(package));
  }

  const std::u16string text(reinterpret_cast<const char16_t *>(string));
  const EFI_STRING_ID id = static_cast<EFI_STRING_ID>(next);
  // Every package is built first, so that a failure changes nothing.
  std::vector<std::pair<Package *, StringPackage>> changes;
  for (Package &p : list->packages) {
    if (!p.strings) continue;
    StringPackage model = *p.strings;
    bool own = SameLanguage(model.Primary(), lang);
    int font = own ? FontIdFor(&model, stringFontInfo) : -1;
    if (font == -2) {
      if (needsPackage) list->packages.pop_back();
      return EFI_OUT_OF_RESOURCES;
    }
    model.strings[id] = StringEntry{text, font};
    changes.emplace_back(&p, std::move(model));
  }
  bool fits = true;
  for (auto &[package, model] : changes) fits = fits && BuildStringPackage(model).size() <= kMaxPackageLength;
  if (!fits) {
    if (needsPackage) list->packages.pop_back();
    return EFI_OUT_OF_RESOURCES;
  }
  for (auto &[package, model] : changes) Commit(package, model);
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
  StringPackage model = *package->strings;
  auto it = model.strings.find(stringId);
  int font = stringFontInfo != nullptr ? FontIdFor(&model, stringFontInfo) : it->second.fontId;
  if (font == -2) return EFI_OUT_OF_RESOURCES;
  it->second = StringEntry{reinterpret_cast<const char16_t *>(string), font};
  return Commit(package, model);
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
