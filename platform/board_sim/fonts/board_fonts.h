// The board's interface fonts: files of its firmware volume, each holding
// a TrueType font as its raw section, under the font-file GUIDs the
// graphical setup loads in order (the first is its default font). The
// fonts are subset at build time from Debian's font packages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uefi/uefi.h"
#include "uefi_host/storage/host_storage.h"

// Every script of the program's strings (the default font).
inline constexpr EFI_GUID BOARD_FONT_UI_GUID =
    EFI_GUID_INIT(0x10131007, 0x9EDD, 0x469F, 0xA0, 0x7A, 0x6D, 0x87, 0x5C, 0x1F, 0xF8, 0x5F);
// Latin, Greek and Cyrillic.
inline constexpr EFI_GUID BOARD_FONT_SANS_GUID =
    EFI_GUID_INIT(0x5C617E2E, 0xB148, 0x41C2, 0xA6, 0xBA, 0x88, 0x6B, 0xC6, 0xA0, 0x94, 0x20);
// The profile page's folder list: the same sans-serif.
inline constexpr EFI_GUID BOARD_FONT_LIST_GUID =
    EFI_GUID_INIT(0xF1D5B606, 0xABD8, 0x4DD1, 0x93, 0xF3, 0x16, 0x5E, 0xFB, 0x07, 0xC8, 0xA1);

struct BoardFont {
  EFI_GUID file;
  std::string path;  // the built font file
};

// The three fonts with the files they are built into.
std::vector<BoardFont> BoardSimFonts();
// The firmware-volume files that carry them (UI name and raw section);
// false when a font file cannot be read.
bool BoardSimFontFiles(std::vector<HostFvFile> *files, std::string *error);
