// Reader of HII string packages: lists the strings of one package by id,
// following SKIP and DUPLICATE blocks and font declarations. The input is
// untrusted: every block is bounds-checked, and a string without its
// terminator, a truncated block or a missing END block is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "uefi/hii/string_package.h"

namespace hii {

constexpr int kNoFont = -1;

struct StringEntry {
  EFI_STRING_ID id = 0;
  std::u16string text;
  int fontId = kNoFont;  // font of a *_FONT block, else kNoFont
  size_t offset = 0;     // of the text in the package (of the original for a duplicate)
  bool scsu = false;     // stored as SCSU bytes rather than UCS-2
};

struct FontInfo {
  uint8_t id = 0;
  uint16_t size = 0;
  EFI_HII_FONT_STYLE style = 0;
  std::u16string name;
};

struct StringPackage {
  std::string language;
  EFI_STRING_ID languageName = 0;
  std::u16string languageWindow;  // up to 16 code units, trailing zeros dropped
  std::vector<StringEntry> strings;  // in id order
  std::vector<FontInfo> fonts;
};

// Reads a string package (header included) of `size` bytes; the package's
// own length must not exceed it. EFI_SUCCESS; EFI_INVALID_PARAMETER for a
// null pointer or malformed bytes; EFI_UNSUPPORTED for SCSU text that uses
// window tags (only the initial-window subset, which is Latin-1, is read).
EFI_STATUS ReadStringPackage(const uint8_t *data, size_t size, StringPackage *out);

} // namespace hii
