// Refresh event groups: a question whose scope names an event group gets an
// event in that group; its signal re-reads the question from storage and,
// for an interactive question, gives the form's callback the new value.
#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_callbacks.h"
#include "form_loading.h"
#include "form_seams.h"

// One registered event and the copy of the question's record it serves.
struct REFRESH_EVENT_ENTRY {
  EFI_EVENT Event;
  CONTROL_INFO *Control;
};
static_assert(sizeof(REFRESH_EVENT_ENTRY) == 16, "REFRESH_EVENT_ENTRY layout");

static REFRESH_EVENT_ENTRY *gRefreshEvents;
static UINT32 gRefreshEventEntries;

// The event's notify function: `context` is the record copy. Re-reads the
// value and, for an interactive question, keeps the old value and calls
// the form's callback with the changed action.
static VOID EFIAPI OnRefreshEventSignalled(EFI_EVENT, VOID *context) {
  CONTROL_INFO *control = static_cast<CONTROL_INFO *>(context);
  if (control == nullptr || control->HiiHandle == 0) {
    return;
  }
  EFI_STATUS status = RefreshControlFromStorage(control);
  if (!EFI_ERROR(status) && (control->Flags & CONTROL_FLAG_INTERACTIVE) != 0) {
    SaveControlOldValue(control);
    status = CallControlCallback(control, control->QuestionId, 0, CALLBACK_KIND_CHANGING);
  }
  // The text-mode application that would redraw its page does not exist.
  (VOID) status;
}

// Creates the question's event in `group` (see form_seams.h). The entry is
// added only when the event exists; the request is counted either way.
EFI_STATUS RegisterRefreshEventGroup(const CONTROL_INFO *control, const EFI_GUID *group) {
  if (control == nullptr || group == nullptr || gBS == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  gRefreshEventCount++;
  CONTROL_INFO *copy = static_cast<CONTROL_INFO *>(AllocZeroedPool(sizeof(CONTROL_INFO)));
  if (copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  memcpy(copy, control, sizeof(CONTROL_INFO));
  EFI_EVENT event = nullptr;
  EFI_STATUS status = gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnRefreshEventSignalled, copy, group, &event);
  if (EFI_ERROR(status) || event == nullptr) {
    FreePoolAndClear(&copy);
    return EFI_UNSUPPORTED;
  }
  VOID *grown = ReallocBuffer(gRefreshEvents, gRefreshEventEntries * sizeof(REFRESH_EVENT_ENTRY),
                              (gRefreshEventEntries + 1) * sizeof(REFRESH_EVENT_ENTRY));
  if (grown == nullptr) {
    gBS->CloseEvent(event);
    FreePoolAndClear(&copy);
    return EFI_OUT_OF_RESOURCES;
  }
  gRefreshEvents = static_cast<REFRESH_EVENT_ENTRY *>(grown);
  gRefreshEvents[gRefreshEventEntries].Event = event;
  gRefreshEvents[gRefreshEventEntries].Control = copy;
  gRefreshEventEntries++;
  return EFI_SUCCESS;
}

// Closes one entry's event and frees its record copy; the entry stays,
// empty, so indexes do not move.
static VOID CloseEntry(REFRESH_EVENT_ENTRY *entry) {
  if (entry->Event != nullptr && !EFI_ERROR(gBS->CloseEvent(entry->Event))) {
    entry->Event = nullptr;
  }
  if (entry->Event == nullptr) {
    FreePoolAndClear(&entry->Control);
  }
}

// Closes the events of every question of the handle: all its pages go at
// once, so matching each control by its addresses would find the same set.
VOID CloseRefreshEventsOf(UINT64 hiiHandle) {
  for (UINT32 i = 0; i < gRefreshEventEntries; i++) {
    REFRESH_EVENT_ENTRY *entry = &gRefreshEvents[i];
    if (entry->Control != nullptr && entry->Control->HiiHandle == hiiHandle) {
      CloseEntry(entry);
    }
  }
}

// Closes every event and frees the array (teardown).
VOID FreeRefreshEvents() {
  for (UINT32 i = 0; i < gRefreshEventEntries; i++) {
    CloseEntry(&gRefreshEvents[i]);
    // A copy whose event would not close is freed anyway at teardown.
    FreePoolAndClear(&gRefreshEvents[i].Control);
  }
  FreePoolAndClear(&gRefreshEvents);
  gRefreshEventEntries = 0;
  gRefreshEventCount = 0;
}
