// The boot menu: the list of boot-menu entries shared by every boot menu,
// the text "BBS MENU" screen, and the boot of the chosen entry followed by
// the other enabled ones.
#pragma once

#include "uefi/uefi.h"

inline constexpr EFI_GUID BBS_POPUP_CALLED_VARIABLE_GUID =
    EFI_GUID_INIT(0xB540A530, 0x6978, 0x4DA7, 0x91, 0xCB, 0x72, 0x07, 0xD7, 0x64, 0xD2, 0x62);
constexpr UINT32 BBS_POPUP_CALLED_VALUE = 0x55AA55AA;

struct BOOT_MENU_ITEM {
  const CHAR16 *Name;  // the entry's name, or a shortened copy (OwnsName)
  UINT32 EntryIndex;
  BOOLEAN OwnsName;
};

extern BOOT_MENU_ITEM *gBootMenuItems;
extern UINT32 gBootMenuItemCount;
extern UINT16 gBootMenuChoice;
extern INT32 gBootMenuCursor;
extern INT32 gBootMenuCursorRow;

// The text boot menu's window holds at most this many entries.
constexpr UINT32 BOOT_MENU_WINDOW_ROWS = 8;

// Prepares the list (one item an entry of the unordered view) after the
// setup entry; the variable cache's load error leaves the previous list.
EFI_STATUS BuildBootMenuList();
// Frees the list.
VOID FreeBootMenuList();
// Copies at most n characters and zero-fills the rest of the n.
VOID CopyStringPadded(CHAR16 *destination, const CHAR16 *source, UINTN n);
// Names of 28 or more characters become their first 25 and "...".
VOID ShortenBootMenuNames();
// The "BBS MENU" screen: sets gBootMenuChoice (0 after Esc). EFI_NOT_READY
// without a console.
EFI_STATUS ShowTextBootMenu();
// What F8 at post opens: the list, the text boot menu, then the boot of
// the choice through HOOK_BOOT_MENU_CHOICE.
EFI_STATUS ShowBootMenuAtPost();

// Hook members (HOOK_BOOT_MENU_CHOICE's default and member).
UINT64 BootMenuChoiceThenOthers(UINT64, UINT64);
UINT64 ShowBootMenuFromHotkey(UINT64, UINT64);
