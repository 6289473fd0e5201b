// The HII services of the host firmware: the database with its package
// notifications and keyboard layouts, strings, the built-in 8x19 system font,
// images, and config routing to the drivers' Config Access protocols. Tests
// and tools install and steer them through the functions below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "uefi/uefi.h"
#include "uefi/hii/font_package.h"
#include "uefi/protocols/hii_config_routing.h"
#include "uefi/protocols/hii_database.h"
#include "uefi/protocols/hii_font.h"
#include "uefi/protocols/hii_image.h"
#include "uefi/protocols/hii_string.h"

// Installs HII Database, String, Font, Image and Config Routing on one new
// handle. Needs a running host firmware; a second install in the same run
// is EFI_ALREADY_STARTED. HostFirmwareStop removes everything again.
EFI_STATUS HostHiiInstall();
bool HostHiiInstalled();
EFI_HANDLE HostHiiHandle();

EFI_HII_DATABASE_PROTOCOL *HostHiiDatabase();
EFI_HII_STRING_PROTOCOL *HostHiiString();
EFI_HII_FONT_PROTOCOL *HostHiiFont();
EFI_HII_IMAGE_PROTOCOL *HostHiiImage();
EFI_HII_CONFIG_ROUTING_PROTOCOL *HostHiiConfigRouting();

// Installs EFI_HII_PACKAGE_LIST_PROTOCOL on an image handle with a copy of
// the package list `list` (`size` bytes, at least the list's own length),
// as firmware does for an image that carries HII resources. The copy lives
// until HostFirmwareStop. EFI_INVALID_PARAMETER for a short or null list.
EFI_STATUS HostHiiInstallPackageListOnImage(EFI_HANDLE image, const void *list, size_t size);

// GetString with a null buffer: by default it reports the size needed, as
// the interface defines; some firmware refuses the null buffer with
// EFI_INVALID_PARAMETER instead, which this switch imitates.
void HostHiiSetRefuseNullStringBuffer(bool refuse);
// GetGlyph of a character the font lacks: by default the replacement glyph
// with EFI_WARN_UNKNOWN_GLYPH; a font without one fails with EFI_NOT_FOUND,
// which this switch imitates.
void HostHiiSetMissingGlyphFails(bool fails);

// Package lists in the database, for tests.
size_t HostHiiPackageListCount();

// The built-in system font: narrow glyphs of 8x19 pixels and wide (two-cell)
// glyphs of 16x19 for Chinese, Japanese and Korean text, one bit a pixel,
// row by row from the top, bit 7 the leftmost pixel.
constexpr uint32_t kHostGlyphWidth = 8;
constexpr uint32_t kHostWideGlyphWidth = 16;
constexpr uint32_t kHostGlyphHeight = 19;
constexpr uint32_t kHostGlyphBaseline = 4;  // pixels from the bottom of the cell
// The glyph rows of a narrow character; null when the font has no narrow
// glyph for it.
const uint8_t *HostSystemGlyph(CHAR16 ch);
// The glyph of a character as a simple-font record: Attributes carries
// EFI_GLYPH_WIDE for a two-cell glyph, whose right half is GlyphCol2. False
// (the record untouched) when the font has no glyph for it.
bool HostSystemGlyphRecord(CHAR16 ch, EFI_WIDE_GLYPH *glyph);
// Width of a character's glyph in cells: 1 narrow, 2 wide, 0 none.
uint32_t HostSystemGlyphCells(CHAR16 ch);
