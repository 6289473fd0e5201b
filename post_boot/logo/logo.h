// The quiet-boot logo: placing, scaling and drawing decoded images on the
// graphics output, the bounding box of what was drawn, the display mode
// chosen from the monitor's EDID, and the ACPI boot graphics table that
// hands the drawn logo to the operating system.
#pragma once

#include "uefi/uefi.h"
#include "uefi/protocols/graphics_output.h"

// Firmware-volume files of the main and the large-screen logo.
inline constexpr EFI_GUID MAIN_LOGO_FILE_GUID =
    EFI_GUID_INIT(0x7BB28B99, 0x61BB, 0x11D5, 0x9A, 0x5D, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D);
inline constexpr EFI_GUID LARGE_SCREEN_LOGO_FILE_GUID =
    EFI_GUID_INIT(0x88EAB212, 0xC64F, 0x4DE0, 0xB8, 0x3C, 0x0D, 0xBE, 0x61, 0x4E, 0xEA, 0xCC);
// Other drivers' badges drawn over the logo.
inline constexpr EFI_GUID OEM_BADGING_PROTOCOL_GUID =
    EFI_GUID_INIT(0x170E13C0, 0xBF1B, 0x4218, 0x87, 0x1D, 0x2A, 0xBD, 0xC6, 0xF8, 0x87, 0xBC);
// "KELORBSetup" (quiet-boot byte at 80) and "SIBoardItemControl".
inline constexpr EFI_GUID SETUP_PASSWORD_VARIABLE_GUID =
    EFI_GUID_INIT(0xC811FA38, 0x42C8, 0x4579, 0xA9, 0xBB, 0x60, 0xE9, 0x4E, 0xDD, 0xFB, 0x34);
inline constexpr EFI_GUID BOARD_ITEM_CONTROL_VARIABLE_GUID =
    EFI_GUID_INIT(0x0024FD50, 0x3BC1, 0x436C, 0xBD, 0xDD, 0x2C, 0x92, 0x51, 0x5C, 0x12, 0x85);

constexpr UINTN SETUP_PASSWORD_RECORD_SIZE = 81;
constexpr UINTN QUIET_BOOT_BYTE_OFFSET = 80;
constexpr UINT8 QUIET_BOOT_SCALED_LOGO = 2;
constexpr UINTN BOARD_ITEM_CONTROL_SIZE = 35;
constexpr UINTN BOARD_ITEM_LOGO_HINT_OFFSET = 7;

// One badge image a call; EFI_NOT_FOUND (any error) once `*instance` is past
// the last. The image is a pool buffer the caller frees.
struct OEM_BADGING_PROTOCOL;
typedef EFI_STATUS(EFIAPI *OEM_BADGING_GET_IMAGE)(OEM_BADGING_PROTOCOL *This, UINT32 *instance, UINT32 *format,
                                                 UINT8 **image, UINTN *imageSize, UINT32 *attribute, UINTN *x,
                                                 UINTN *y);
struct OEM_BADGING_PROTOCOL {
  OEM_BADGING_GET_IMAGE GetImage;
};

// Position modes of BlitLogoAt (W x H screen, w x h image, offsets x, y).
enum LOGO_POSITION : UINTN {
  LOGO_TOP_LEFT = 0,
  LOGO_TOP_CENTER = 1,
  LOGO_TOP_RIGHT = 2,
  LOGO_CENTER_RIGHT = 3,
  LOGO_BOTTOM_RIGHT = 4,
  LOGO_BOTTOM_CENTER = 5,
  LOGO_BOTTOM_LEFT = 6,
  LOGO_CENTER_LEFT = 7,
  LOGO_CENTER = 8,  // at 38.2 % of the height when it fits into 40 % of the screen
};

// ---- Drawing state (logo_draw.cpp) ----

// 1 scales logos into 40 % of the screen and forbids mode changes.
extern UINT8 gScaleLogo;
// Non-zero while the rectangles of drawn images are collected.
extern UINT8 gLogoBoxCount;
extern UINT64 gLogoBoxLeft, gLogoBoxTop, gLogoBoxRight, gLogoBoxBottom;
// The resolution when the logo was drawn.
extern UINT64 gLogoScreenWidth, gLogoScreenHeight;
// The scaling choice, the boxes and the screen size as at load.
VOID ResetLogoPlacement();

// The current mode's size; 0 x 0 without graphics output.
VOID GetLogoScreenSize(UINTN *width, UINTN *height);

// Decodes a BMP or JPEG image and draws it at `positionMode` and (x, y);
// with allowModeChange an image larger than the screen first picks the
// closest mode. *width and *height get the decoded size. EFI_UNSUPPORTED
// without graphics output or for another format; a decoder's failure as it
// came.
EFI_STATUS DrawLogoImage(const VOID *image, UINTN size, UINTN positionMode, UINTN x, UINTN y,
                         BOOLEAN allowModeChange, UINTN *width, UINTN *height);
// Draws width x height pixels (rows `stride` pixels apart) placed by the
// mode, clipped to the screen, and adds the rectangle to the bounding box
// while one is being collected.
EFI_STATUS BlitLogoAt(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *pixels, UINTN positionMode, UINTN width, UINTN height,
                      UINTN x, UINTN y, UINTN stride);
// Bilinear resampling in 8-bit fixed point; the destination's reserved
// bytes are left as they are.
VOID ScaleBltBilinear(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL *source, UINTN sourceWidth, UINTN sourceHeight,
                      EFI_GRAPHICS_OUTPUT_BLT_PIXEL *destination, UINTN destinationWidth,
                      UINTN destinationHeight);
// add: widens the box by the rectangle (x, y, width, height); otherwise
// returns the box as left, top, width, height.
VOID GetLogoBoundingBox(UINTN *x, UINTN *y, UINTN *width, UINTN *height, BOOLEAN add);
// The screen inside the bounding box as a 24-bit bottom-up BMP (a pool
// buffer of at least 4 MiB); null without graphics output or an empty box.
VOID *CaptureLogoAsBmp();

// ---- The post logo screen (post_logo.cpp) ----

// The default member of the post logo hook: the main logo, the badges, the
// boot graphics table and the setup hint.
EFI_STATUS DrawPostLogoScreen();
// The large-screen logo at the bottom centre of a 4K screen.
EFI_STATUS DrawHiResPostLogo();
// The monitor's preferred mode (or one of its aspect, else 1024 x 768) when
// the scaled logo is selected.
EFI_STATUS SetGopModeFromEdid();

// ---- The boot graphics table (bgrt_table.cpp) ----

inline constexpr UINTN BGRT_TABLE_SIZE = 56;
// The installed table (null when none) and its key.
extern VOID *gBgrtTable;
extern UINTN gBgrtTableKey;

// Fills the 56-byte table for `image` at (x, y), image shown, checksum set.
EFI_STATUS BuildBgrtTable(UINT8 *table, UINTN *size, const VOID *image, UINTN x, UINTN y);
// Builds and installs the table; it keeps `image`.
EFI_STATUS InstallBgrtTable(VOID *image, UINTN x, UINTN y);
// Marks the installed table's image as no longer shown (reinstalled).
VOID ClearBgrtDisplayedStatus();
// Uninstalls the table and frees it with its image.
VOID RemoveBgrtTable();
