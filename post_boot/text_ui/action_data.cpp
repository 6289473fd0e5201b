// ACTION_DATA: the one pending input event of a text-mode screen, fed by
// keys and by a 100 ms tick counter.
#include "driver_runtime.h"
#include "engine_utility.h"
#include "object_model.h"

ACTION_DATA *gActionData;

// 100 ms in 100 ns units.
constexpr UINT64 kTickPeriod = 1000000;

static VOID EFIAPI CountTick(EFI_EVENT, VOID *context) {
  ACTION_DATA *action = static_cast<ACTION_DATA *>(context);
  action->TickCounter = action->TickCounter + 1;
}

static EFI_STATUS ActionDataCreate(ACTION_DATA **action) {
  if (action == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  bool allocated = false;
  if (*action == nullptr) {
    *action = static_cast<ACTION_DATA *>(AllocZeroedPool(sizeof(ACTION_DATA)));
    if (*action == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    allocated = true;
  }
  (*action)->Methods = &gActionDataMethods;
  EFI_STATUS status =
      CreateTimerEvent(&(*action)->TimerEvent, CountTick, *action, TimerPeriodic, kTickPeriod, TPL_CALLBACK);
  if (EFI_ERROR(status)) {
    // Without its timer the record would never see a tick: refuse it.
    if (allocated) {
      FreePoolAndClear(action);
    }
    return status;
  }
  return EFI_SUCCESS;
}

static EFI_STATUS ActionDataDestroy(ACTION_DATA *action, BOOLEAN freeRecord) {
  if (action == nullptr) {
    return EFI_SUCCESS;
  }
  CloseTimerEvent(&action->TimerEvent);
  if (freeRecord) {
    FreePoolAndClear(&action);
  }
  return EFI_SUCCESS;
}

static EFI_STATUS ActionDataGetAction(ACTION_DATA *action) {
  if (action->Source != ACTION_SOURCE_NONE) {
    return EFI_SUCCESS;
  }
  // The tick timer runs at TPL_CALLBACK: above it, taking the count and
  // resetting it are one step, so no tick falls between them. The highest
  // level is never below the caller's.
  EFI_TPL old = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  UINT32 ticks = action->TickCounter;
  action->TickCounter = 0;
  gBS->RestoreTPL(old);
  if (ticks > 0) {
    action->Source = ACTION_SOURCE_TIMER;
    action->Event.Ticks = ticks;
    return EFI_SUCCESS;
  }
  KEY_DATA_RECORD key = {};
  EFI_STATUS status = ReadKeyWithTimeout(&key);
  if (status == EFI_NOT_READY) {
    return EFI_UNSUPPORTED;
  }
  if (EFI_ERROR(status)) {
    return status;
  }
  action->Source = ACTION_SOURCE_KEY;
  action->Event.Key = key;
  return EFI_SUCCESS;
}

static EFI_STATUS ActionDataClearAction(ACTION_DATA *action) {
  action->Source = ACTION_SOURCE_NONE;
  for (UINT8 &byte : action->Event.Bytes) {
    byte = 0;
  }
  return EFI_SUCCESS;
}

ACTION_DATA_METHODS gActionDataMethods = {ActionDataCreate, ActionDataDestroy, ActionDataGetAction,
                                          ActionDataClearAction};
