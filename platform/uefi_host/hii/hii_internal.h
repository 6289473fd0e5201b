// Shared state of the host HII database and the entry points between its
// files. Only the files under hii/ include this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "uefi/uefi.h"
#include "uefi/hii/hii_package.h"
#include "uefi/hii/string_package.h"
#include "uefi/protocols/hii_config_routing.h"
#include "uefi/protocols/hii_database.h"
#include "uefi/protocols/hii_font.h"
#include "uefi/protocols/hii_image.h"
#include "uefi/protocols/hii_string.h"

namespace host_hii {

// ---- String packages ----------------------------------------------------------

struct StringEntry {
  std::u16string text;
  int fontId = -1;  // font of a *_FONT block; -1 for none
};

struct StringFont {
  uint8_t id = 0;
  uint16_t size = 0;
  EFI_HII_FONT_STYLE style = 0;
  std::u16string name;
};

// A string package decoded into its header fields and strings by id.
struct StringPackage {
  std::string languages;  // the header's language field: primary;secondary...
  EFI_STRING_ID languageName = 0;
  CHAR16 languageWindow[16] = {};
  std::map<EFI_STRING_ID, StringEntry> strings;
  std::vector<StringFont> fonts;
  // What BuildStringPackage would write now, kept up to date by every change
  // so that the 24-bit length limit is checked without encoding the package.
  size_t builtSize = 0;

  // The first language of the field.
  std::string_view Primary() const { return std::string_view(languages).substr(0, languages.find(';')); }
  const StringFont *Font(int id) const;
};

// Decodes a string package (header included) of `size` bytes. Every block
// is bounded; SCSU text is decoded in its initial state only (ASCII and the
// Latin-1 window), and a string using SCSU tags is refused. Returns
// EFI_SUCCESS or EFI_INVALID_PARAMETER.
EFI_STATUS ParseStringPackage(const uint8_t *data, size_t size, StringPackage *out);
// Encodes a string package: font blocks, then UCS-2 strings in id order with
// SKIP blocks over gaps, then END.
std::vector<uint8_t> BuildStringPackage(const StringPackage &package);
// Byte counts of what BuildStringPackage writes: the whole package, the
// SKIP blocks over `gap` absent ids, one string's block, one font's block.
size_t BuiltStringPackageSize(const StringPackage &package);
size_t SkipBlocksSize(uint32_t gap);
size_t StringBlockSize(const StringEntry &entry);
size_t FontBlockSize(const StringFont &font);

// ---- The database ---------------------------------------------------------------

struct Package {
  std::vector<uint8_t> bytes;  // header included; a string package's as of its last encoding
  std::unique_ptr<StringPackage> strings;  // string packages only
  // The strings changed since `bytes` were encoded. A string change edits
  // `strings` only; the package is encoded again when its bytes are read,
  // so that a run of NewString and SetString calls costs no encodings.
  bool stale = false;

  UINT8 Type() const { return bytes[3]; }
  // The package's bytes, a changed string package encoded first. Every
  // reader of a string package's bytes goes through it.
  const std::vector<uint8_t> &Current();
  // The GUID of a GUID package (type 1); null for other types.
  const EFI_GUID *Guid() const;
};

struct PackageList {
  EFI_GUID guid;
  EFI_HANDLE driverHandle = nullptr;
  std::vector<Package> packages;  // in list order, END excluded

  // Encodes changed string packages first.
  size_t ExportSize();
};

struct NotifyRecord {
  UINT8 packageType;
  bool hasGuid;
  EFI_GUID guid;
  EFI_HII_DATABASE_NOTIFY function;
  EFI_HII_DATABASE_NOTIFY_TYPE types;
};

struct KeyboardLayout {
  EFI_GUID guid;
  std::vector<uint8_t> bytes;  // the whole EFI_HII_KEYBOARD_LAYOUT
};

struct HiiState {
  std::vector<std::unique_ptr<PackageList>> lists;
  std::vector<std::unique_ptr<NotifyRecord>> notifies;
  bool hasCurrentLayout = false;
  EFI_GUID currentLayout = {};
  bool refuseNullStringBuffer = false;
  bool missingGlyphFails = false;
  EFI_HANDLE protocolHandle = nullptr;
  // Package lists installed on image handles.
  struct ImageList {
    EFI_HANDLE image;
    std::vector<uint8_t> bytes;
  };
  std::vector<std::unique_ptr<ImageList>> imageLists;
};

// Null when the HII stand-in is not installed.
HiiState *State();

// The package list behind an HII handle; null for a handle not in the database.
PackageList *FindList(EFI_HII_HANDLE handle);

// Splits and checks the packages of a package list (up to the END package).
// String packages are decoded. EFI_INVALID_PARAMETER for malformed input.
EFI_STATUS ParsePackageList(const EFI_HII_PACKAGE_LIST_HEADER *header, std::vector<Package> *out);
// Decodes the extra fields of one package (strings); checks its header.
EFI_STATUS PreparePackage(Package *package);

// Checks the blocks and palette of an image package.
bool ImagePackageValid(const std::vector<uint8_t> &bytes);

// Calls every registration of `notifyType` that matches the package.
void NotifyPackage(EFI_HII_DATABASE_NOTIFY_TYPE notifyType, PackageList *list, size_t packageIndex);

// Keyboard layouts of every keyboard package in the database.
std::vector<KeyboardLayout> AllKeyboardLayouts();

// ---- Strings and fonts for the other protocols -----------------------------------

// Looks a string up as GetString does; `text` receives it on EFI_SUCCESS.
EFI_STATUS LookUpString(PackageList *list, const char *language, EFI_STRING_ID id, std::u16string *text,
                        const StringFont **font);
// Case-insensitive comparison of two language tags.
bool SameLanguage(std::string_view a, std::string_view b);

// ---- Protocol instances -------------------------------------------------------------

EFI_HII_DATABASE_PROTOCOL *DatabaseProtocol();
EFI_HII_STRING_PROTOCOL *StringProtocol();
EFI_HII_FONT_PROTOCOL *FontProtocol();
EFI_HII_IMAGE_PROTOCOL *ImageProtocol();
EFI_HII_CONFIG_ROUTING_PROTOCOL *ConfigRoutingProtocol();

// ---- Helpers ---------------------------------------------------------------------

// Boot-services pool memory for buffers handed to callers (they free them).
void *PoolAllocate(size_t size);
void PoolFree(void *buffer);
// Length of a NUL-terminated UCS-2 string.
size_t Ucs2Length(const CHAR16 *text);

inline uint16_t Get16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Get32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline void Put16(std::vector<uint8_t> *out, uint16_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(std::vector<uint8_t> *out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace host_hii
