// The post flow: the post context, RunPostFlow and the post manager's
// small members, the boot-flow table with its actions, and what the flow
// calls of the boot manager, the passwords and the post screen.
#pragma once

#include "bmp_decode.h"
#include "boot_launch.h"
#include "boot_options.h"
#include "legacy_groups.h"
#include "logo.h"
#include "passwords.h"
#include "post_hotkeys.h"
#include "post_platform_protocols.h"
#include "post_screen.h"
#include "uefi/protocols/graphics_output.h"
#include "uefi/uefi.h"

// ---- Boot flows ----

constexpr UINT32 BOOT_FLOW_NORMAL = 0;
constexpr UINT32 BOOT_FLOW_SETUP_FORM_F00C = 1;
constexpr UINT32 BOOT_FLOW_SETUP_FORM_40 = 2;
constexpr UINT32 BOOT_FLOW_SETUP_FORM_1 = 4;
constexpr UINT32 BOOT_FLOW_STOP = 5;
constexpr UINT32 BOOT_FLOW_SETUP_FORM_79 = 9;
constexpr UINT32 BOOT_FLOW_KEY_OPTION = 0xA;
constexpr UINT32 BOOT_FLOW_PLATFORM_IMAGE = 0xB;
constexpr UINT32 BOOT_FLOW_UPDATE_FORM = 0xA001;
constexpr UINT32 BOOT_FLOW_UPDATE_FORM_2 = 0xA002;
constexpr UINT32 BOOT_FLOW_TABLE_END = 0xFFFFFFFF;

// One row of gBootFlowTable.
struct BOOT_FLOW_ACTION {
  UINT32 Flow;
  UINT16 Class;
  UINT16 SubClass;
  UINT16 FormId;
  UINT16 MessageId;
  UINT16 MessageSeconds;
  UINT8 GoToForm;
  UINT8 UseResult;
  UINT8 WaitOnFailure;
  UINT8 RemovableOnFailure;
  UINT8 SkipWait;
  BOOT_FLOW_HANDLER Action;
};

// Writable: the platform-hotkey row's action is filled at run time.
extern BOOT_FLOW_ACTION gBootFlowTable[];
extern UINT32 gBootFlowStartPage;
extern VOID *gBootFlowMessageBox;

inline constexpr EFI_GUID TPM_BOOT_FLOW_VARIABLE_GUID =
    EFI_GUID_INIT(0xB6460A49, 0x0AC1, 0x484F, 0xAE, 0x58, 0xF1, 0x6E, 0xB2, 0x39, 0xDB, 0x3D);
inline constexpr EFI_GUID ENTER_UPDATE_VARIABLE_GUID =
    EFI_GUID_INIT(0x96569704, 0xFCF8, 0x4D11, 0x99, 0x72, 0x95, 0xC0, 0xE1, 0xFF, 0x65, 0xB7);
inline constexpr EFI_GUID CMOS_FAIL_FLAG_VARIABLE_GUID =
    EFI_GUID_INIT(0xC89DC9C7, 0x5105, 0x472C, 0xA7, 0x43, 0xB1, 0x62, 0x1E, 0x14, 0x2B, 0x41);
inline constexpr EFI_GUID SETUP_VARIABLE_GUID =
    EFI_GUID_INIT(0xEC87D643, 0xEBA4, 0x4BB5, 0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9);
inline constexpr EFI_GUID BOOT_MENU_POPUP_VARIABLE_GUID =
    EFI_GUID_INIT(0xB540A530, 0x6978, 0x4DA7, 0x91, 0xCB, 0x72, 0x07, 0xD7, 0x64, 0xD2, 0x62);
// The firmware-volume application tried after the removable-media path.
inline constexpr EFI_GUID REMOVABLE_FALLBACK_APP_GUID =
    EFI_GUID_INIT(0xC57AD6B7, 0x0515, 0x40A8, 0x9D, 0x21, 0x55, 0x16, 0x52, 0x85, 0x4E, 0x37);

// Applies the requested flow before and after the hotkey wait.
EFI_STATUS ApplyBootFlow();
// After the boot attempts failed: EFI_NOT_STARTED keeps waiting for the
// user, EFI_SUCCESS and EFI_UNSUPPORTED give up.
EFI_STATUS ApplyBootFlowAfterTimeout();
// The row the boot-flow variables select; null when none.
BOOT_FLOW_ACTION *FindBootFlowRow();
// One of the program's strings printed on the console as it is.
VOID PrintProgramStringOnConsole(UINT16 id);
// Makes the row's form the first page of setup; FALSE when no page is it.
BOOLEAN GotoBootFlowForm(const BOOT_FLOW_ACTION *row);
VOID EFIAPI BootFlowMessageTimer(EFI_EVENT event, VOID *context);

EFI_STATUS PostHotkeyBootMenu(BOOT_FLOW_ACTION *row);
EFI_STATUS BootKeyOption(BOOT_FLOW_ACTION *row);
EFI_STATUS RequestRemovableBoot(BOOT_FLOW_ACTION *row);
EFI_STATUS DrawBootFlowImage(BOOT_FLOW_ACTION *row);

EFI_STATUS CheckOsIndications();
// Extension-point members (HOOK_ENGINE_STARTED, HOOK_SETUP_STARTING,
// HOOK_BOOT_MENU_CHOICE).
UINT64 InitBootFlowAndTextMode(UINT64, UINT64);
UINT64 FilterSetupPagesForBootFlow(UINT64, UINT64);
UINT64 ShowBootMenuFromHotkey(UINT64, UINT64);

VOID ShowLegacyBootViolation(EFI_STATUS status);
VOID ShowImageLoadViolation(EFI_STATUS status);

// ---- The post context and RunPostFlow ----

// The boot timeout's timer while the post flow waits for it; null otherwise.
extern EFI_EVENT gBootTimeoutTimer;
extern UINT8 gStayInSetup;
extern UINT8 gPostTextEnabled;
// The flow's requests, flags and boot-flow message as at load (the
// driver's unload).
VOID ResetPostFlowState();
extern UINT8 gPostAttribute;

// The graphics progress bar of the post screen.
struct PROGRESS_BAR_STATE {
  UINT64 X;
  UINT64 Y;
  UINT64 Width;
  UINT64 Height;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Background;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Border;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Fill;
  UINT64 StepWidth;
  UINT64 Filled;
  UINT8 Visible;
  UINT8 Started;
};
extern PROGRESS_BAR_STATE gProgressBar;

inline constexpr EFI_GUID POST_FLOW_STARTED_EVENT_GUID =
    EFI_GUID_INIT(0xFEF8E123, 0x4A35, 0x404C, 0x94, 0x95, 0xDC, 0xCE, 0x76, 0x37, 0x11, 0xEF);
inline constexpr EFI_GUID POST_KEY_WAIT_STARTED_EVENT_GUID =
    EFI_GUID_INIT(0x1CBFC9B6, 0x7F1E, 0x4E9E, 0x80, 0x1F, 0xFB, 0xCE, 0x4D, 0x92, 0xA7, 0x6D);
inline constexpr EFI_GUID POST_KEY_WAIT_ENDED_EVENT_GUID =
    EFI_GUID_INIT(0xCAD40D6E, 0xC871, 0x4398, 0x91, 0x0D, 0x2D, 0x74, 0xEE, 0x94, 0x71, 0x1A);
inline constexpr EFI_GUID SETUP_EXITED_EVENT_GUID =
    EFI_GUID_INIT(0x03CCB061, 0xCDA8, 0x4C45, 0x96, 0x09, 0xEC, 0xDB, 0xCF, 0xD9, 0xE2, 0x39);
inline constexpr EFI_GUID FIRST_BOOT_ATTEMPT_RETURNED_EVENT_GUID =
    EFI_GUID_INIT(0xC48D651C, 0x9D0E, 0x4CE7, 0xAD, 0x39, 0xED, 0xD1, 0xAB, 0x83, 0x6B, 0x30);
inline constexpr EFI_GUID REMOVABLE_BOOT_RETURNED_EVENT_GUID =
    EFI_GUID_INIT(0x06449BC5, 0x4494, 0x4F8C, 0x87, 0x73, 0x1D, 0x24, 0x64, 0xC0, 0xE7, 0xEC);

EFI_STATUS RunPostFlow();
VOID FinishPostFlow();
VOID EFIAPI SetFlagOnTimeout(EFI_EVENT event, VOID *context);

// ---- What the flow calls of other parts ----

// The boot menu's popup.
struct POST_MENU_ITEM;
EFI_STATUS PopupMenu(UINT64 hiiHandle, UINT16 titleId, UINT16 legendId, POST_MENU_ITEM *items, UINT16 count,
                     UINT16 *selection);
UINT64 BootMenuChoiceThenOthers(UINT64, UINT64);
