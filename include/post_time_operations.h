// POST_TIME_OPERATIONS: what the engine calls of the post-time library.
// The post-time library fills one table with its own functions and the
// driver hands it to the engine at start (SetPostTimeOperations); until
// then the engine runs on stand-ins that do nothing.
#pragma once

#include "boot_option.h"
#include "hook_table.h"
#include "message_box_template.h"
#include "uefi/uefi.h"
#include "variable_cache_entry.h"

struct POST_TIME_OPERATIONS {
  // The text screen buffers and the graphics-output look-up (start-up,
  // teardown and the graphics-output notification).
  EFI_STATUS (*InitScreenBuffers)();
  VOID (*FreeScreenBuffers)();
  VOID (*LocateGop)();
  // The sign-on: the console notification runs both, SendForm the first.
  VOID (*InitPostScreen)();
  VOID (*FinishSignOn)();
  // The text setup: teardown destroys its application; SendForm formats
  // the title and version lines.
  VOID (*DestroyTextSetupApplication)();
  VOID (*UpdateTitleStringsAllLanguages)();
  // Boot and driver options by number; the cached orders as the priority
  // questions change them; the default legacy order put into the groups'
  // boot order.
  BOOT_OPTION *(*FindBootOption)(UINT16 number);
  BOOT_OPTION *(*FindDriverOption)(UINT16 number);
  EFI_STATUS (*UpdateBootOrderSelection)(const VOID *value, UINT32 *offset, UINT32 *size, UINT8 **converted);
  EFI_STATUS (*UpdateDriverOrderSelection)(const VOID *value, UINT32 *offset, UINT32 *size, UINT8 **converted);
  EFI_STATUS (*UpdateLegacyDevOrderSelection)(const VOID *value, UINT32 *offset, UINT32 *size, UINT8 **converted);
  VOID (*SyncLegacyDevOrderWithBootOrder)(VARIABLE_CACHE_ENTRY *working, const VARIABLE_CACHE_ENTRY *defaults);
  // The modal message box of the confirmations: the chosen button, 255
  // when no box could be made.
  UINT8 (*ShowModalMessageBox)(MESSAGE_BOX_TEMPLATE *messageTemplate, UINT8 type);
  // A protected question's value as stored (null: not stored), and the
  // wipe of a copy that held it.
  CHAR16 *(*EncodePasswordCopy)(CHAR16 *text, UINTN size);
  VOID (*WipeBuffer)(VOID *buffer, UINTN size);
  // The interfaces start-up installs: the post-manager protocol and the
  // boot-logo invalidation member.
  VOID *PostManager;
  VOID *BootLogoInvalidate;
  // The defaults the engine passes when it raises these hooks (used only
  // when the hook table lacks the id).
  HOOK_MEMBER InitBootFlowAndTextMode;   // HOOK_ENGINE_STARTED
  HOOK_MEMBER PromptPasswordAtBoot;      // HOOK_POST_PASSWORD_CHECK
  HOOK_MEMBER MatchKeyActionTable;       // HOOK_MAP_KEY_TO_ACTION
  HOOK_MEMBER GetDefaultControlColors;   // HOOK_GET_CONTROL_COLORS
  HOOK_MEMBER MatchClickActionMap;       // HOOK_MAP_CLICK_TO_ACTION
};
