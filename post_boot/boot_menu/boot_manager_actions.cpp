// Boot-manager actions and option deletion.
#include "boot_manager_actions.h"

#include <cstring>

#include "confirm_requests.h"
#include "boot_options.h"
#include "driver_health.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_tables.h"
#include "hdd_security.h"
#include "legacy_groups.h"
#include "page_info.h"
#include "passwords.h"
#include "post_flow.h"
#include "post_flow_seams.h"
#include "post_manager.h"
#include "post_popups.h"
#include "question_conditions.h"
#include "question_services.h"
#include "screen_buffer.h"
#include "setup_engine.h"
#include "text_setup.h"
#include "variable_cache.h"

// Deletes boot and driver options and carries out the action controls of the text pages. A
// deletion moves the record to a deleted list, replaces the cached order and then stores the new
// counts; the moved records keep their memory until FreeDeletedOptions. For an action, the
// control's condition yields a value and a variable record: the record's attributes either select
// a special action by varstore id or ask for a file launch. Launches share one pattern, in which
// the screen is prepared before and the text layout restored after.
BOOT_OPTION *gDeletedBootOptions;
UINT64 gDeletedBootOptionCount;
BOOT_OPTION *gDeletedDriverOptions;
UINT64 gDeletedDriverOptionCount;

namespace {

// These are bits of the action record's Attributes. The special bit takes precedence, as its
// branch returns before the two launch bits are looked at.
constexpr UINT32 kActionSpecial = 0x1;
constexpr UINT32 kActionFirmwareFile = 0x2;
constexpr UINT32 kActionFilePaths = 0x4;
constexpr UINTN kPathChars = 39;
constexpr UINT8 kLaunchAttribute = 0x0F;

const CHAR16 kLaunchRefused[] =
    u"The Secure Boot is enabled to prevent untrusted operating systems from loading during the system start-up. "
    u"To launch the EFI shell, please disable the secure boot option or acquire digital signature for  the EFI "
    u"shell file and store it in a USB flash drive.";

// Points at the globals of one kind of option, so RemoveOption can replace arrays and change
// counts in place for both kinds.
struct OptionList {
  BOOT_OPTION **options;
  UINT64 *count;
  BOOT_OPTION **deleted;
  UINT64 *deletedCount;
  UINT32 orderIndex;
  BOOLEAN driverList;
};

// Only the protocol's presence matters here, and the pointer is dropped. The delete functions ask
// first because they end with a box shown through that manager, and nothing should have changed if
// it is absent.
bool PostManagerPresent(EFI_STATUS *status) {
  VOID *interface = nullptr;
  *status = gBS->LocateProtocol(&POST_MANAGER_PROTOCOL_GUID, nullptr, &interface);
  return !EFI_ERROR(*status);
}

// Moves option `at` of a list to its deleted list and drops `number` from
// the cached order. EFI_NOT_READY without a cached order.
EFI_STATUS RemoveOption(const OptionList &list, UINT64 at, UINT16 number) {
  // Checked before anything is allocated or moved, so the list and the order cannot end up out of
  // step.
  if (gVariableCache == nullptr || list.orderIndex >= gVariableCacheEntries ||
      gVariableCache[list.orderIndex].Buffer == nullptr) {
    return EFI_NOT_READY;
  }
  VARIABLE_CACHE_ENTRY *order = &gVariableCache[list.orderIndex];
  UINTN oldEntries = order->Size / sizeof(UINT16);
  // The caller has found the option in the list, so the count is at least 1 and this cannot wrap.
  UINTN newEntries = *list.count - 1;
  // The new order has room for the remaining options even when the cached
  // one was shorter; missing slots stay zero.
  UINTN bytes = (newEntries > 0 ? newEntries : 1) * sizeof(UINT16);
  // Deleting the last option leaves newEntries at 0, yet one zero slot is allocated, so the cached
  // order still has a buffer and a Size of 2.
  auto *newOrder = static_cast<UINT16 *>(AllocZeroedPool(bytes));
  auto *grown = static_cast<BOOT_OPTION *>(ReallocBuffer(*list.deleted, *list.deletedCount * sizeof(BOOT_OPTION),
                                                         (*list.deletedCount + 1) * sizeof(BOOT_OPTION)));
  // The grown list is kept even when the other allocation failed. Its count has not changed, so
  // the spare slot goes unnoticed.
  if (grown != nullptr) *list.deleted = grown;
  if (newOrder == nullptr || grown == nullptr) {
    FreePoolAndClear(&newOrder);
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN kept = 0;
  // Order 3, 1, 2 with option 1 deleted becomes 3, 2. The bound on kept protects newOrder when the
  // cached order names more options than the list holds.
  for (UINTN i = 0; i < oldEntries && kept < newEntries; i++) {
    UINT16 entry;
    memcpy(&entry, order->Buffer + i * sizeof(UINT16), sizeof(entry));
    if (entry != number) newOrder[kept++] = entry;
  }
  (*list.deleted)[(*list.deletedCount)++] = (*list.options)[at];
  BOOT_OPTION *options = *list.options;
  // With 4 options and at 1, the records at 2 and 3 move down to 1 and 2.
  memmove(&options[at], &options[at + 1], (*list.count - at - 1) * sizeof(BOOT_OPTION));
  // The last slot still holds pointers that now belong to another record. It is cleared and not
  // freed, or that record would lose its memory.
  memset(&options[*list.count - 1], 0, sizeof(BOOT_OPTION));
  (*list.count)--;
  if (!list.driverList && gSelectedBootOption != nullptr) {
    // The selection pointed into the list that just moved.
    if (gSelectedBootOption == &options[at] && (*list.deleted)[*list.deletedCount - 1].Number == number) {
      // The selected option itself was deleted, so its slot now holds the next option or zeros.
      gSelectedBootOption = nullptr;
    } else if (gSelectedBootOption > &options[at]) {
      // The selected option moved down one slot: after deleting index 1, a selection at index 3
      // must point at index 2.
      gSelectedBootOption--;
    }
  }
  // Works on the new order before it is installed, and after the list has closed its gap, so both
  // describe the same options.
  if (gHideHiddenOptions) MoveHiddenOptionsBack(list.driverList, newOrder, kept);
  FreePoolAndClear(&order->Buffer);
  order->Buffer = reinterpret_cast<UINT8 *>(newOrder);
  // Size covers the allocated slots, including zero ones that no old entry filled.
  order->Size = static_cast<UINT32>(bytes);
  return EFI_SUCCESS;
}

// A one-button box through the post manager, whose member the graphical
// setup replaces while it runs.
EFI_STATUS ShowNotice(const CHAR16 *title, const CHAR16 *message) {
  return PostManagerMember<POST_MGR_SHOW_MESSAGE_BOX>(POST_MANAGER_SHOW_MESSAGE_BOX)(title, message, 1, nullptr);
}

// The text mode and layout of the text screens again after a launch.
VOID RestoreTextLayout() {
  EFI_STATUS status = SetTextSetupLayout();
  if (EFI_ERROR(status)) ReportEngineFailure("text setup layout", status);
}

// Returns count when the number is absent or the list is null, so callers compare with count
// before they index. With duplicates the first match wins.
UINT64 IndexOf(const BOOT_OPTION *options, UINT64 count, UINT16 number) {
  for (UINT64 i = 0; options != nullptr && i < count; i++) {
    if (options[i].Number == number) return i;
  }
  return count;
}

// Screen set-up before a launch: the text screens redraw afterwards.
VOID PrepareScreenForLaunch(BOOLEAN *prepared) {
  // One action may try two kinds of launch; the flag keeps the second from clearing the screen
  // again.
  if (*prepared) return;
  *prepared = TRUE;
  RequestFullTextRedraw();
  if (gST != nullptr && gST->ConOut != nullptr) {
    gST->ConOut->EnableCursor(gST->ConOut, FALSE);
    gST->ConOut->SetAttribute(gST->ConOut, kLaunchAttribute);
    gST->ConOut->ClearScreen(gST->ConOut);
  }
}

// Each "|"-separated path of the record's name (at most 39 characters a
// path) until one starts.
bool LaunchNamedFiles(const CHAR16 *names) {
  CHAR16 path[kPathChars + 1];
  UINTN at = 0;
  while (names[at] != 0) {
    UINTN length = 0;
    while (names[at] != 0 && names[at] != u'|') {
      // Characters beyond the 39th are read but dropped, so the scan still reaches the next bar
      // and the following path starts in the right place.
      if (length < kPathChars) path[length++] = names[at];
      at++;
    }
    path[length] = 0;
    if (names[at] == u'|') at++;
    // An empty piece is skipped: "a.efi||b.efi" tries a.efi and then b.efi.
    if (length > 0 && !EFI_ERROR(LaunchFileFromAnyVolume(path))) return true;
  }
  return false;
}

}  // namespace

EFI_STATUS DeleteBootOption(UINT16 number) {
  EFI_STATUS status;
  if (!PostManagerPresent(&status)) return status;
  UINT64 at = IndexOf(gBootOptions, gBootOptionCount, number);
  if (at == gBootOptionCount) return EFI_NOT_FOUND;
  // A legacy group stands for BBS devices and cannot be deleted here; the refusal comes before any
  // change.
  if (IsLegacyGroupPath(gBootOptions[at].DevicePath, nullptr)) return EFI_ACCESS_DENIED;
  OptionList list = {&gBootOptions,         &gBootOptionCount, &gDeletedBootOptions, &gDeletedBootOptionCount,
                     VARIABLE_INDEX_BOOT_ORDER, FALSE};
  // Once this succeeds the option is gone from the list. A later error return concerns only the
  // stored counts or the box, and does not undo the deletion.
  status = RemoveOption(list, at, number);
  if (EFI_ERROR(status)) return status;
  UINT16 count = static_cast<UINT16>(gBootOptionCount);
  status = SetSetupValue(VARIABLE_INDEX_BOOT_OPTION_COUNT, 0, sizeof(count), &count);
  if (EFI_ERROR(status)) ReportEngineFailure("boot option count", status);
  // Asked for after the removal, since the entry count is kept apart from the option count and has
  // its own cached variable.
  UINT16 entries = GetBootEntryCount();
  status = SetSetupValue(VARIABLE_INDEX_BOOT_ENTRY_COUNT, 0, sizeof(entries), &entries);
  if (EFI_ERROR(status)) return status;
  return ShowNotice(u"SUCCESS", u"Boot Option Deleted Successfully");
}

EFI_STATUS DeleteDriverOption(UINT16 number) {
  EFI_STATUS status;
  // Stands before the manager check, so an empty driver list gives EFI_NOT_FOUND with or without a
  // post manager.
  if (gDriverOptions == nullptr || gDriverOptionCount == 0) return EFI_NOT_FOUND;
  if (!PostManagerPresent(&status)) return status;
  UINT64 at = IndexOf(gDriverOptions, gDriverOptionCount, number);
  if (at == gDriverOptionCount) return EFI_NOT_FOUND;
  OptionList list = {&gDriverOptions,          &gDriverOptionCount, &gDeletedDriverOptions, &gDeletedDriverOptionCount,
                     VARIABLE_INDEX_DRIVER_ORDER, TRUE};
  status = RemoveOption(list, at, number);
  if (EFI_ERROR(status)) return status;
  UINT16 count = static_cast<UINT16>(gDriverOptionCount);
  status = SetSetupValue(VARIABLE_INDEX_DRIVER_OPTION_COUNT, 0, sizeof(count), &count);
  if (EFI_ERROR(status)) return status;
  return ShowNotice(u"SUCCESS", u"Driver Deleted Successfully");
}

// The records' own buffers go first, as the arrays hold the only pointers to them. The counts
// return to 0 so that the next deletion starts a new list.
VOID FreeDeletedOptions() {
  for (UINT64 i = 0; i < gDeletedBootOptionCount; i++) FreeBootOptionRecord(&gDeletedBootOptions[i]);
  for (UINT64 i = 0; i < gDeletedDriverOptionCount; i++) FreeBootOptionRecord(&gDeletedDriverOptions[i]);
  FreePoolAndClear(&gDeletedBootOptions);
  FreePoolAndClear(&gDeletedDriverOptions);
  gDeletedBootOptionCount = 0;
  gDeletedDriverOptionCount = 0;
}

BOOLEAN IsModalPage(UINT32 pageNumber) {
  PAGE_INFO *page = nullptr;
  if (EFI_ERROR(GetPageRecord(pageNumber, &page))) return FALSE;
  return (page->Flags & PAGE_FLAG_MODAL) != 0 ? TRUE : FALSE;
}

BOOLEAN RunBootManagerControlAction(CONTROL *control) {
  if (control == nullptr) return FALSE;
  // This function owns the saved screen: every return must free it or have handed it to
  // RestoreScreenBuffer.
  SCREEN_BUFFER *saved = SaveScreenBuffer();
  const VARIABLE_INFO *record = nullptr;
  // n says which entry, request or question is meant; the record says what to do with it.
  UINT16 n = GetControlConditionValue(&control->ControlInfo, &record);
  BOOLEAN result = FALSE;
  if (n == CONDITION_VALUE_NONE || record == nullptr) {
    FreePoolAndClear(&saved);
    return FALSE;
  }
  BOOLEAN prepared = FALSE;
  UINT32 attributes = record->Attributes;
  if ((attributes & kActionSpecial) != 0) {
    switch (record->VarStoreId) {
      case BOOT_ACTION_BOOT_ENTRY:
        // A pending reset goes before the boot: changes are saved and the machine reset in place
        // of launching.
        if (gResetRequired) {
          SaveChangesAndReset();
        } else if (!gStayInSetup) {
          PrepareScreenForLaunch(&prepared);
          EFI_STATUS status = LaunchBootOptionByIndex(n);
          if (EFI_ERROR(status)) ReportEngineFailure("boot-manager launch", status);
          RestoreTextLayout();
        }
        // Set for all three branches, also when the launch failed and control came back.
        result = TRUE;
        break;
      case BOOT_ACTION_CONFIRM_REQUEST:
        RunConfirmRequest(n);
        result = TRUE;
        break;
      case BOOT_ACTION_QUESTION_CHANGED:
        SendQuestionChangedCallback(control->ControlInfo.HiiHandle, n, 0);
        break;
      case BOOT_ACTION_LEGACY_GROUP: {
        SelectLegacyGroupByIndex(n);
        // Without a selection the stored device count is 0.
        UINT16 devices = gSelectedBootOption != nullptr ? gSelectedBootOption->DeviceCount : 0;
        EFI_STATUS status = SetSetupValue(VARIABLE_INDEX_SELECTED_BOOT, 0, sizeof(devices), &devices);
        if (EFI_ERROR(status)) ReportEngineFailure("legacy group device count", status);
        break;
      }
      case BOOT_ACTION_DISK_SECURITY:
        RefreshHddSecurityRecord(n);
        break;
      case BOOT_ACTION_HEALTH_DRIVER:
        CountDriverHealthControllers(n);
        break;
      case BOOT_ACTION_HEALTH_ITEM:
        ProcessDriverHealthItem(control, n);
        break;
      default:
        break;
    }
    FreePoolAndClear(&saved);
    return result;
  }

  bool tried = false;
  // The firmware-volume file first, the named files unless it started.
  static const UINT32 kLaunchBits[] = {kActionFirmwareFile, kActionFilePaths};
  for (UINT32 bit : kLaunchBits) {
    // A started firmware file sets result, which skips the named files. With both bits set (0x6),
    // the second is tried only after the first fails.
    if ((attributes & bit) == 0 || result) continue;
    if (gResetRequired) {
      SaveChangesAndReset();
      result = TRUE;
      continue;
    }
    // tried stays false here, so neither the layout is restored nor the refusal shown.
    if (gStayInSetup) continue;
    PrepareScreenForLaunch(&prepared);
    tried = true;
    EFI_GUID fileName;
    // The local copy gives the launch an aligned GUID wherever the record lies.
    memcpy(&fileName, &record->Guid, sizeof(fileName));
    bool started = bit == kActionFirmwareFile ? !EFI_ERROR(LaunchFvFileByGuid(&fileName))
                                              : LaunchNamedFiles(VariableName(record));
    if (started) result = TRUE;
  }
  if (tried) {
    RestoreTextLayout();
    if (!result) {
      // The page comes back first, so that the box is drawn over it and not over the screen
      // cleared for the launch.
      RestoreScreenBuffer(saved);
      // The buffer was handed over above; the null keeps the final free from touching it again.
      saved = nullptr;
      // The text-mode modal box: the refusal belongs to the text screens.
      EFI_STATUS status = PopupMessageBox(u"WARNING", kLaunchRefused, 1, nullptr);
      if (EFI_ERROR(status)) ReportEngineFailure("launch refused box", status);
    }
  }
  FreePoolAndClear(&saved);
  return result;
}
