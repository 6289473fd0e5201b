// The first entry into setup: the engine's forms, defaults and cache, the
// "before" snapshot, the board's and the pages' preparation; then the
// advanced root on its first tab (see session.h).
#include <cstring>

#include "advanced_menu_seams.h"
#include "boot_priority_options.h"
#include "dashboard_seams.h"
#include "engine_pages.h"
#include "engine_utility.h"
#include "favourites_seams.h"
#include "form_loading.h"
#include "hii_strings.h"
#include "hooks.h"
#include "mode_switch_seams.h"
#include "page_engine.h"
#include "post_hotkeys.h"
#include "post_screen.h"
#include "setup_save.h"
#include "session.h"
#include "setup_engine.h"
#include "setup_utility_protocol.h"
#include "startup.h"
#include "variable_cache.h"

UINT8 gBoardItemControl;
CHAR8 gEntryLanguage[20];
SETUP_ENTRY_CACHE_ENTRY *gSetupEntryCache;
UINT32 gSetupEntryCacheCount;

namespace {

inline constexpr EFI_GUID kSetupEnteredGuid =
    EFI_GUID_INIT(0x71202EEE, 0x5F53, 0x40D9, 0xAB, 0x3D, 0x9E, 0x0C, 0x26, 0xD9, 0x66, 0x57);
inline constexpr EFI_GUID kBoardItemControlGuid =
    EFI_GUID_INIT(0x0024FD50, 0x3BC1, 0x436C, 0xBD, 0xDD, 0x2C, 0x92, 0x51, 0x5C, 0x12, 0x85);
inline constexpr EFI_GUID kFavouritesGuid =
    EFI_GUID_INIT(0x4034591C, 0x48EA, 0x4CDC, 0x86, 0x4F, 0xE7, 0xCB, 0x61, 0xCF, 0xD0, 0xF2);
constexpr UINT32 kBoardItemControlSize = 35;
constexpr UINT32 kBoardItemControlByte = 9;
constexpr UINT32 kSetupEnteredCode = 0x03050007;
constexpr UINT32 kProgressCode = 1;
constexpr UINT16 kFirstTabForm = 10004;
constexpr UINT32 kSimpleModeFirstByte = 450;

BOOLEAN gSetupEntryBegun;

VOID ReadBoardItemControl() {
  UINT8 bytes[kBoardItemControlSize] = {};
  UINTN size = sizeof(bytes);
  EFI_STATUS status = gRT->GetVariable(const_cast<CHAR16 *>(u"SIBoardItemControl"),
                                       const_cast<EFI_GUID *>(&kBoardItemControlGuid), nullptr, &size, bytes);
  if (!EFI_ERROR(status) && size > kBoardItemControlByte) gBoardItemControl = bytes[kBoardItemControlByte];
}

// One copy a cached variable: the values before this boot's changes.
VOID TakeEntrySnapshot() {
  if (gSetupEntryCache != nullptr || gVariableCache == nullptr) return;
  gSetupEntryCache = static_cast<SETUP_ENTRY_CACHE_ENTRY *>(
      AllocZeroedPool((gVariableCacheEntries + 1) * sizeof(SETUP_ENTRY_CACHE_ENTRY)));
  if (gSetupEntryCache == nullptr) return;
  gSetupEntryCacheCount = gVariableCacheEntries;
  for (UINT32 i = 0; i < gVariableCacheEntries; i++) {
    UINT64 size = 0;
    gSetupEntryCache[i].Buffer = CopyCachedVariable(i, &size);
    gSetupEntryCache[i].Size = gSetupEntryCache[i].Buffer != nullptr ? size : 0;
  }
}

// The engine's data for setup: forms, defaults, cache, the callbacks and
// the hooks of setup's start. FALSE when there is no setup to show.
BOOLEAN StartEngine() {
  EFI_STATUS status = EFI_SUCCESS;
  if (gFormSetItemCount == 0) {
    status = InitSetupData();
  } else if (gVariableCache == nullptr) {
    // Forms another caller parsed: only the values are missing.
    status = LoadVariableCache(&gVariableCache, gStdDefaultsCache);
    FreeVariableBaseline();
    if (!EFI_ERROR(status)) {
      CallHook(HOOK_SETUP_STARTING, nullptr);
      CallHook(HOOK_SETUP_STARTING_LATE, nullptr);
    }
  }
  if (EFI_ERROR(status)) {
    ReportEngineFailure("setup data", status);
    return FALSE;
  }
  if (gEntryLanguage[0] == 0) memcpy(gEntryLanguage, gCurrentLanguageCode, sizeof(gEntryLanguage) - 1);
  return TRUE;
}

VOID ClearReservedVarStore() {
  UINT32 index = 0;
  if (FindReservedVarStore(0, &index) == nullptr) return;
  UINT16 zero = 0;
  (void)SetSetupValue(index, 0, sizeof(zero), &zero);
}

VOID ReconcileAndLoadFavourites() {
  UINT8 deleteAll = 0;
  UINTN size = sizeof(deleteAll);
  if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"CheckFavDelAll"), const_cast<EFI_GUID *>(&kFavouritesGuid),
                                 nullptr, &size, &deleteAll))) {
    deleteAll = 0;
  }
  if (deleteAll == 0) ReconcileFavourites();
  LoadFavourites();
}

// The page of the first tab: form 10004 of the setup form set, else the
// first tab the menu has.
UINT32 FirstTabPage() {
  PAGE_INFO *page = nullptr;
  if (!EFI_ERROR(FindPageByFormId(kFirstTabForm, &page)) && page != nullptr) return page->PageNumber;
  return 0;
}

VOID SwitchToSimpleModeWhenAsked() {
  SETUP_UTILITY_PROTOCOL *utility = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(const_cast<EFI_GUID *>(&SETUP_UTILITY_PROTOCOL_GUID), nullptr,
                                    reinterpret_cast<VOID **>(&utility))) ||
      utility == nullptr || utility->FindCachedVariable == nullptr) {
    return;
  }
  VOID *data = nullptr;
  UINT64 size = 0;
  if (EFI_ERROR(utility->FindCachedVariable(u"Setup", &BOARD_SETUP_VARIABLE_GUID, &data, &size)) || data == nullptr) {
    return;
  }
  if (size > kSimpleModeFirstByte && static_cast<const UINT8 *>(data)[kSimpleModeFirstByte] != 0) SwitchToSimpleMode();
}

}  // namespace

VOID ForgetSetupEntry() { gSetupEntryBegun = FALSE; }

VOID BeginSetupEntry() {
  if (gSetupEntryBegun) return;
  ReportIfFailed(SignalProtocolEvent(&kSetupEnteredGuid));
  gSetupEntryBegun = TRUE;
  CallHook(HOOK_ENTERING_SETUP, nullptr);
  if (gPostState == 4 || gPostState == 5) {
    EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = nullptr;
    if (!EFI_ERROR(gBS->LocateProtocol(const_cast<EFI_GUID *>(&EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID), nullptr,
                                       reinterpret_cast<VOID **>(&gop)))) {
      SelectGraphicsMode1024(gop);
    }
  }
  ReportIfFailed(SignalProtocolEvent(&kSetupEnteredGuid));
  SendStatusCode(kProgressCode, kSetupEnteredCode);
}

VOID EnterGuiSetup() {
  ReadBoardItemControl();
  GoToPage(gBackdropPage, nullptr);
  if (!gGuiEngineStarted) {
    gSetupRequested = 0;
    BeginSetupEntry();
    if (!StartEngine()) return;
    // The boot manager lists the options after the cache may have been
    // loaded: the Boot page's priority rows need its counts and names.
    BuildPriorityQuestions();
    ClearReservedVarStore();
    TakeEntrySnapshot();
    GuiBoard().InitBoardInfo();
    InitSystemInfoStrings();
    ReconcileAndLoadFavourites();
  }
  // The menu belongs to the session: each session builds it again.
  if (EFI_ERROR(BuildAdvancedMenu())) return;
  gGuiEngineStarted = TRUE;
  (void)OpenAdvancedPage(FirstTabPage());
  SelectCurrentTab();
  gAdvancedReturnItem = gCurrentItem;
  SwitchToSimpleModeWhenAsked();
}

VOID RestoreEntryLanguage() {
  if (memcmp(gCurrentLanguageCode, gEntryLanguage, sizeof(gEntryLanguage)) == 0) return;
  CHAR8 code[sizeof(gEntryLanguage) + 1] = {};
  memcpy(code, gEntryLanguage, sizeof(gEntryLanguage));
  if (EFI_ERROR(SetCurrentLanguageCode(code))) return;
  RefreshAllPageRoots();
}
