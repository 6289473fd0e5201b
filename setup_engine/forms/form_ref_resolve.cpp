// REF destinations: a REF's target page by form set, form, question or the
// device path of the driver that published the target form set.
#include <cstring>

#include "engine_utility.h"
#include "form_seams.h"
#include "form_tables.h"
#include "uefi/hii/ifr.h"


// TRUE when `page` holds a control with question id `questionId`.
static BOOLEAN PageHasQuestion(const PAGE_INFO *page, UINT16 questionId) {
  for (UINT32 i = 0; i < page->ControlCount; i++) {
    CONTROL_INFO *control = GetPageControl(page, i);
    if (control != nullptr && control->QuestionId == questionId) {
      return TRUE;
    }
  }
  return FALSE;
}

// TRUE when the device path of the driver behind `hiiHandle` reads `text`.
static BOOLEAN DriverPathMatches(UINT64 hiiHandle, const CHAR16 *text) {
  EFI_DEVICE_PATH_PROTOCOL *path = nullptr;
  if (EFI_ERROR(GetHiiHandleDevicePath(hiiHandle, &path))) {
    return FALSE;
  }
  CHAR16 *pathText = nullptr;
  if (EFI_ERROR(DevicePathToText(path, &pathText))) {
    return FALSE;
  }
  BOOLEAN same = CompareStringsN(pathText, text, 0xFFFFFFFFu) == 0;
  FreePoolAndClear(&pathText);
  return same;
}

// First page of form `formId` whose form set's driver has the device path
// named by string `pathId` of the control's package list. *empty is set
// when that string is missing or empty.
static PAGE_INFO *FindPageByDevicePath(const CONTROL_INFO *control, UINT16 pathId, UINT16 formId, BOOLEAN *empty) {
  CHAR16 *text = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(control->HiiHandle), pathId, nullptr);
  *empty = text == nullptr || text[0] == 0;
  PAGE_INFO *found = nullptr;
  UINT32 count = FinishedPageCount();
  for (UINT32 number = 1; !*empty && found == nullptr && number < count; number++) {
    PAGE_INFO *page = nullptr;
    if (EFI_ERROR(GetPageRecord(number, &page)) || page->HiiHandle == 0 || page->HiiHandle == PAGE_HANDLE_REPLACED ||
        page->FormId != formId) {
      continue;
    }
    if (DriverPathMatches(page->HiiHandle, text)) {
      found = page;
    }
  }
  FreePoolAndClear(&text);
  return found;
}

// TRUE when making `parent` the parent of `page` would close a loop of
// parents (page is `parent` itself or one of its ancestors).
static BOOLEAN WouldLoop(UINT16 page, UINT16 parent) {
  UINT32 count = FinishedPageCount();
  UINT16 at = parent;
  for (UINT32 steps = 0; steps <= count; steps++) {
    if (at == page) {
      return TRUE;
    }
    if (at == 0) {
      return FALSE;
    }
    PAGE_INFO *record = nullptr;
    if (EFI_ERROR(GetPageRecord(at, &record))) {
      return FALSE;
    }
    at = record->ParentPage;
  }
  return TRUE;
}

// A REF5 whose reference value (its standard default) names the target.
static VOID ResolveReferenceValue(PAGE_INFO *page, CONTROL_INFO *control) {
  EFI_HII_REF target = {};
  memcpy(&target, ControlStdDefault(control), sizeof(target));
  PAGE_INFO *candidate = nullptr;
  if (target.DevicePath != 0) {
    BOOLEAN empty = FALSE;
    candidate = FindPageByDevicePath(control, target.DevicePath, target.FormId, &empty);
  } else if (target.FormSetGuid != ZERO_GUID) {
    EFI_GUID formSet = target.FormSetGuid;
    if (EFI_ERROR(FindPageByFormSetAndForm(&formSet, target.FormId, &candidate))) {
      candidate = nullptr;
    }
  }
  if (candidate != nullptr && PageHasQuestion(candidate, target.QuestionId)) {
    control->DestinationPage = candidate->PageNumber;
    control->RefQuestionId = target.QuestionId;
  } else {
    control->DestinationPage = page->PageNumber;
    control->RefQuestionId = control->PromptId;
  }
}

// Sets the destination of a REF control (see form_tables.h).
VOID ResolveRefDestination(PAGE_INFO *page, CONTROL_INFO *control) {
  if (page == nullptr || control == nullptr || control->Statement == 0 || control->HiiHandle == 0) {
    return;
  }
  const UINT8 *op = reinterpret_cast<const UINT8 *>(control->Statement);
  if (op[0] != EFI_IFR_REF_OP) {
    return;
  }
  UINT8 length = op[1] & EFI_IFR_LENGTH_MASK;
  if (length == sizeof(EFI_IFR_REF5)) {
    if (control->ValueWidth == sizeof(EFI_HII_REF) && control->DefaultWidth >= sizeof(EFI_HII_REF)) {
      ResolveReferenceValue(page, control);
    } else {
      control->DestinationPage = page->PageNumber;
    }
    return;
  }
  if (length < sizeof(EFI_IFR_REF)) {
    control->DestinationPage = page->PageNumber;
    return;
  }
  UINT16 formId = 0;
  memcpy(&formId, op + offsetof(EFI_IFR_REF, FormId), sizeof(formId));
  BOOLEAN found = control->DestinationPage != 0 && control->DestinationPage != CONTROL_NO_DESTINATION &&
                  control->DestinationPage < FinishedPageCount();
  if (length > 16) {
    memcpy(&control->RefQuestionId, op + offsetof(EFI_IFR_REF2, QuestionId), sizeof(UINT16));
  }
  if (length > 32) {
    EFI_GUID formSet = {};
    memcpy(&formSet, op + offsetof(EFI_IFR_REF3, FormSetId), sizeof(formSet));
    found = FALSE;
    PAGE_INFO *target = nullptr;
    if (formSet != ZERO_GUID && !EFI_ERROR(FindPageByFormSetAndForm(&formSet, formId, &target))) {
      control->DestinationPage = target->PageNumber;
      found = TRUE;
      // Another form set's page is shown below the REF that leads to it;
      // a form set's own pages keep their parents, and no loop is made.
      if (target->HiiHandle != control->HiiHandle && !WouldLoop(target->PageNumber, page->PageNumber)) {
        target->ParentPage = page->PageNumber;
      }
    }
  }
  if (!found && length < sizeof(EFI_IFR_REF4)) {
    SETUP_GUID_ENTRY *own = GetGuidEntry(page->GuidIndex);
    PAGE_INFO *target = nullptr;
    EFI_GUID ownGuid = own != nullptr ? own->Guid : ZERO_GUID;
    if (own != nullptr && !EFI_ERROR(FindPageByFormSetAndForm(&ownGuid, formId, &target))) {
      control->DestinationPage = target->PageNumber;
      found = TRUE;
    }
  }
  if (length >= sizeof(EFI_IFR_REF4)) {
    UINT16 pathId = 0;
    memcpy(&pathId, op + offsetof(EFI_IFR_REF4, DevicePath), sizeof(pathId));
    // Device path 0 names no other driver: the REF3 target stands.
    if (pathId != 0) {
      BOOLEAN empty = FALSE;
      PAGE_INFO *target = FindPageByDevicePath(control, pathId, formId, &empty);
      found = target != nullptr;
      if (found) {
        control->DestinationPage = target->PageNumber;
      }
    } else if (!found) {
      SETUP_GUID_ENTRY *own = GetGuidEntry(page->GuidIndex);
      PAGE_INFO *target = nullptr;
      EFI_GUID ownGuid = own != nullptr ? own->Guid : ZERO_GUID;
    if (own != nullptr && !EFI_ERROR(FindPageByFormSetAndForm(&ownGuid, formId, &target))) {
        control->DestinationPage = target->PageNumber;
        found = TRUE;
      }
    }
  }
  if (!found) {
    control->DestinationPage = page->PageNumber;
  }
}
