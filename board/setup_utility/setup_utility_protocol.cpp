// SETUP_UTILITY_PROTOCOL: the engine's variable tables and operations for
// other drivers, the message box over the post manager, and its install.
#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_tables.h"
#include "hii_strings.h"
#include "post_flow_seams.h"
#include "post_manager.h"
#include "setup_engine.h"
#include "setup_utility.h"

SETUP_UTILITY_PROTOCOL gSetupUtilityProtocol = {
    GetVariableCacheTables, UtilityWriteSetupVariable, UtilityReadSetupVariable, ShowMessage,
    UtilityFindCachedVariable, GetTextInputFlags, UtilityReserved, EditBoxDialog, RunUserProfileUtility,
    LoadStandardDefaults,
};

static POST_MANAGER_PROTOCOL *gMessagePostManager;

EFI_STATUS EFIAPI GetVariableCacheTables(SETUP_VARIABLE_TABLES *tables) {
  if (tables == nullptr) return EFI_INVALID_PARAMETER;
  tables->VariableCache = gVariableCache;
  tables->VariableList = gFormTables.VariableList;
  return EFI_SUCCESS;
}

// Both members refuse the same indexes: those at or past the variable count.
EFI_STATUS EFIAPI UtilityWriteSetupVariable(UINT32 index, const VOID *buffer, UINT64 size) {
  if (buffer == nullptr || index >= FinishedVariableCount()) return EFI_INVALID_PARAMETER;
  return WriteSetupVariable(index, buffer, size);
}

UINT8 *EFIAPI UtilityReadSetupVariable(UINT32 index, UINT64 *size) {
  if (size != nullptr) *size = 0;
  if (size == nullptr || index >= FinishedVariableCount()) return nullptr;
  return ReadSetupVariable(index, size);
}

UINT8 EFIAPI ShowMessage(const MESSAGE_BOX_TEMPLATE *text, UINT8 type) {
  if (text == nullptr) return 255;
  if (gMessagePostManager == nullptr &&
      EFI_ERROR(gBS->LocateProtocol(const_cast<EFI_GUID *>(&POST_MANAGER_PROTOCOL_GUID), nullptr,
                                    reinterpret_cast<VOID **>(&gMessagePostManager)))) {
    gMessagePostManager = nullptr;
    return 255;
  }
  // The slot is read at each call: the graphical setup swaps it while it runs.
  POST_MGR_SHOW_MESSAGE_BOX box = nullptr;
  VOID *slot = reinterpret_cast<VOID *>(gMessagePostManager->Member[POST_MANAGER_SHOW_MESSAGE_BOX]);
  memcpy(&box, &slot, sizeof(box));
  if (box == nullptr) return 255;
  EFI_HII_HANDLE handle = reinterpret_cast<EFI_HII_HANDLE>(text->HiiHandle);
  CHAR16 *title = LoadHiiString(handle, text->TitleId, nullptr);
  CHAR16 *message = LoadHiiString(handle, text->MessageId, nullptr);
  UINT8 selection = 255;
  // A box without its texts would show nothing the user can answer.
  if (title != nullptr && message != nullptr && EFI_ERROR(box(title, message, type, &selection))) selection = 255;
  FreePoolAndClear(&title);
  FreePoolAndClear(&message);
  return selection;
}

EFI_STATUS EFIAPI UtilityFindCachedVariable(const CHAR16 *name, const EFI_GUID *guid, VOID **data, UINT64 *size) {
  if (name == nullptr || guid == nullptr || data == nullptr || size == nullptr) return EFI_INVALID_PARAMETER;
  UINT32 count = FinishedVariableCount();
  UINTN length = StringLength(name);
  if (length >= VARIABLE_NAME_CHARS) return EFI_NOT_FOUND;
  for (UINT32 index = 0; index < count; index++) {
    const VARIABLE_INFO *variable = GetVariableRecord(index);
    if (variable == nullptr || !(variable->Guid == *guid)) continue;
    // Exact: same characters and the stored name ends where this one does.
    if (memcmp(VariableName(variable), name, (length + 1) * sizeof(CHAR16)) != 0) continue;
    if (gVariableCache == nullptr || index >= gVariableCacheEntries) return EFI_NOT_FOUND;
    *data = gVariableCache[index].Buffer;
    *size = gVariableCache[index].Size;
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI UtilityReserved() { return EFI_SUCCESS; }

VOID EFIAPI LoadStandardDefaults() { LoadSetupDefaults(gStdDefaultsCache, nullptr); }

UINT64 InstallSetupUtilityProtocol(UINT64, UINT64) {
  EFI_HANDLE handle = gImageHandle;
  (void)gBS->InstallProtocolInterface(&handle, const_cast<EFI_GUID *>(&SETUP_UTILITY_PROTOCOL_GUID),
                                      EFI_NATIVE_INTERFACE, &gSetupUtilityProtocol);
  (void)SignalProtocolEvent(&SETUP_UTILITY_READY_GUID);
  return 0;
}

// Looked up at every call: until setup is entered it is not there, and the
// callers then change nothing.
SETUP_UTILITY_PROTOCOL *LocateSetupUtility() {
  SETUP_UTILITY_PROTOCOL *utility = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(const_cast<EFI_GUID *>(&SETUP_UTILITY_PROTOCOL_GUID), nullptr,
                                    reinterpret_cast<VOID **>(&utility)))) {
    return nullptr;
  }
  return utility;
}

UINT8 *FindCachedSetupBytes(const CHAR16 *name, const EFI_GUID *guid, UINT64 needed, UINT64 *size) {
  SETUP_UTILITY_PROTOCOL *utility = LocateSetupUtility();
  if (utility == nullptr || utility->FindCachedVariable == nullptr) return nullptr;
  VOID *data = nullptr;
  UINT64 found = 0;
  if (EFI_ERROR(utility->FindCachedVariable(name, guid, &data, &found)) || data == nullptr || found < needed) {
    return nullptr;
  }
  if (size != nullptr) *size = found;
  return static_cast<UINT8 *>(data);
}
