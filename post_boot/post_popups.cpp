// The post-time box services over the text-mode message box, each with its
// own template of string ids and its own modal loop.
#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "hii_strings.h"
#include "post_input.h"
#include "post_popups.h"
#include "setup_string_ids.h"

// Shows text boxes at post time: the caller's texts go into HII strings, a static template carries
// the string ids to a message box, and the box is drawn. The two modal services read input through
// the shared gActionData, creating it for the call when it is missing. The information box returns
// at once and is tracked in gInfoBox, while the progress box belongs to the caller, who creates,
// updates and closes it. Templates keep their string ids between calls until ReleasePostPopups
// resets them. In gMessageBoxExResult, 255 means that no button was chosen yet.
UINT8 gMessageBoxExResult = 255;
MESSAGE_BOX *gInfoBox;

constexpr UINT64 kOwnStrings = ~static_cast<UINT64>(0);

// One template a service, its string ids filled in by the service (ids of
// the program's package list, so a new load starts from none).
constexpr MESSAGE_BOX_TEMPLATE kTemplateAtLoad = {0, 0, 0, kOwnStrings, 0, {}};
// Unlike the other templates this one starts with fixed string ids, so a progress box has a title
// and a message even when the caller passes neither.
constexpr MESSAGE_BOX_TEMPLATE kProgressTemplateAtLoad = {0, STR_PROGRESS_TITLE, 0, kOwnStrings, STR_PROGRESS_MESSAGE,
                                                          {}};
static MESSAGE_BOX_TEMPLATE gMessageTemplate = kTemplateAtLoad;
static MESSAGE_BOX_TEMPLATE gInfoTemplate = kTemplateAtLoad;
static MESSAGE_BOX_TEMPLATE gMessageExTemplate = kTemplateAtLoad;
static MESSAGE_BOX_TEMPLATE gProgressTemplate = kProgressTemplateAtLoad;

// Writes title and message into a template's strings in every language.
static VOID FillTemplate(MESSAGE_BOX_TEMPLATE *messageTemplate, const CHAR16 *title, const CHAR16 *message) {
  // The returned id is stored back, so the next call passes the id the last one got. A null text
  // leaves the id alone, and the box then shows what an earlier call of the same service wrote.
  if (title != nullptr) {
    messageTemplate->TitleId = UpdateHiiStringAllLanguages(kOwnStrings, messageTemplate->TitleId, title);
  }
  if (message != nullptr) {
    messageTemplate->MessageId = UpdateHiiStringAllLanguages(kOwnStrings, messageTemplate->MessageId, message);
  }
}

// Makes sure gActionData exists; *made tells whether it was made here.
static EFI_STATUS EnsureInput(bool *made) {
  *made = false;
  if (gActionData != nullptr) {
    return EFI_SUCCESS;
  }
  EFI_STATUS status = gActionDataMethods.Create(&gActionData);
  if (EFI_ERROR(status)) {
    // A failed create must leave null here, or the next call would take the leftover pointer for a
    // usable object.
    gActionData = nullptr;
    return status;
  }
  *made = true;
  return EFI_SUCCESS;
}

// Only the call that made the input object destroys it, so a box opened while a caller already has
// gActionData in use leaves that object in place.
static VOID ReleaseInput(bool made) {
  if (made) {
    gActionDataMethods.Destroy(gActionData, TRUE);
    gActionData = nullptr;
  }
}

EFI_STATUS PopupMessageBox(const CHAR16 *title, const CHAR16 *message, UINT8 type, UINT8 *result) {
  FillTemplate(&gMessageTemplate, title, message);
  bool made = false;
  EFI_STATUS status = EnsureInput(&made);
  if (EFI_ERROR(status)) {
    return status;
  }
  UINT8 button = ShowModalMessageBox(&gMessageTemplate, type);
  ReleaseInput(made);
  if (result != nullptr) {
    *result = button;
  }
  return EFI_SUCCESS;
}

// Runs from inside HandleAction when the box reports a button; storing an index other than 255 is
// what ends the loop in PopupMessageBoxEx.
static VOID StoreMessageBoxExResult(VOID *, OBJECT *, VOID *cookie) {
  gMessageBoxExResult = static_cast<UINT8>(static_cast<CONTROL_CALLBACK_DATA *>(cookie)->Index);
}

// The first key row the key matches, or null.
static const MESSAGE_BOX_KEY_ROW *MatchKeyRow(const KEY_DATA_RECORD &key, const MESSAGE_BOX_KEY_ROW *rows,
                                              UINT16 count) {
  // Scan code and character must be equal, while the shift state is tested against the row's
  // pattern. With a count of 0 the rows are not read, so they may be null.
  for (UINT16 i = 0; i < count; i++) {
    if (rows[i].ScanCode == key.ScanCode && rows[i].UnicodeChar == key.UnicodeChar &&
        MatchKeyShiftState(key.ShiftState, rows[i].ShiftPattern)) {
      return &rows[i];
    }
  }
  return nullptr;
}

EFI_STATUS PopupMessageBoxEx(const CHAR16 *title, const CHAR16 *message, const CHAR16 *legend, UINT32 flags,
                             UINT8 type, const UINT16 *buttons, UINT16 buttonCount, const MESSAGE_BOX_KEY_ROW *keys,
                             UINT16 keyCount, UINT8 *chosenButton, KEY_DATA_RECORD *chosenKey) {
  if (gST == nullptr || gST->ConIn == nullptr) {
    return EFI_NOT_READY;
  }
  if (title == nullptr || message == nullptr || (type == MESSAGE_BOX_CUSTOM && buttons == nullptr) ||
      (buttonCount != 0 && buttons == nullptr) || (keyCount != 0 && keys == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  // The limit of four buttons is tested for the custom type only.
  if (type == MESSAGE_BOX_CUSTOM && buttonCount > 4) {
    return EFI_UNSUPPORTED;
  }
  FillTemplate(&gMessageExTemplate, title, message);
  bool made = false;
  EFI_STATUS status = EnsureInput(&made);
  if (EFI_ERROR(status)) {
    return status;
  }
  OBJECT *object = nullptr;
  status = gMessageBoxMethods.Create(&object);
  if (EFI_ERROR(status)) {
    gMessageBoxExResult = 255;
    ReleaseInput(made);
    return status;
  }
  MESSAGE_BOX *box = reinterpret_cast<MESSAGE_BOX *>(object);
  // The clear-screen bit is an order to this function and not a style: flags 0x1002 give the style
  // 0x0002 and a cleared screen.
  box->Style = flags & ~MESSAGE_BOX_FLAG_CLEAR_SCREEN;
  if (legend != nullptr) {
    box->Legend = DuplicateString(legend);
  }
  if (buttonCount != 0) {
    // The box gets its own copy of the button ids. The count is set only once the copy exists, so
    // a failed allocation leaves no count without an array.
    box->CustomButtons = static_cast<UINT16 *>(AllocZeroedPool(buttonCount * sizeof(UINT16)));
    if (box->CustomButtons != nullptr) {
      memcpy(box->CustomButtons, buttons, buttonCount * sizeof(UINT16));
      box->CustomButtonCount = buttonCount;
    }
  }
  CONTROL_INFO info = MessageBoxControlInfo(&gMessageExTemplate);
  status = object->Methods->Initialize(object, &info);
  if (!EFI_ERROR(status)) {
    gMessageBoxMethods.SetType(box, type);
    // Reset before the callback is installed, since a result left by an earlier box would end the
    // loop before its first pass.
    gMessageBoxExResult = 255;
    object->Methods->SetCallback(object, nullptr, StoreMessageBoxExResult, &gMessageBoxCallbackData);
    if ((flags & MESSAGE_BOX_FLAG_CLEAR_SCREEN) != 0) {
      ClearScreen();
    }
    while (gMessageBoxExResult == 255) {
      // The action of the previous pass is dropped first, so that a key is not handled twice.
      if (gActionData->Source != ACTION_SOURCE_NONE) {
        gActionData->Methods->ClearAction(gActionData);
      }
      object->Methods->Draw(object);
      if (EFI_ERROR(gActionData->Methods->GetAction(gActionData))) {
        continue;
      }
      const bool isKey = gActionData->Source == ACTION_SOURCE_KEY;
      // The key is copied before HandleAction, which gets the same object and may change it; the
      // exit tests below need the key as it was read.
      const KEY_DATA_RECORD key = gActionData->Event.Key;
      (void)object->Methods->HandleAction(object, gActionData);  // a refused tick changes nothing
      FlushScreenBuffer();
      // With key rows given, only a listed key or a button ends the box. Without them, any key
      // ends a box that has no buttons; just the low four bits of the type are compared for that.
      if (keyCount != 0) {
        if (isKey && MatchKeyRow(key, keys, keyCount) != nullptr) {
          if (chosenKey != nullptr) {
            *chosenKey = KEY_DATA_RECORD{};
            chosenKey->ScanCode = key.ScanCode;
            chosenKey->UnicodeChar = key.UnicodeChar;
            chosenKey->ShiftState = key.ShiftState;
          }
          break;
        }
      } else if ((type & 0x0F) == MESSAGE_BOX_NO_BUTTONS && isKey) {
        break;
      }
    }
    // When a key ended the box without a button being reported, the result is still 255 and
    // *chosenButton keeps the caller's value.
    if (gMessageBoxExResult != 255 && chosenButton != nullptr) {
      *chosenButton = gMessageBoxExResult;
    }
  }
  // Reached after a failed Initialize as well, so the box and an input object made here are
  // released on both paths.
  object->Methods->Destroy(object, TRUE);
  ReleaseInput(made);
  return status;
}

static VOID DestroyInfoBox() {
  if (gInfoBox == nullptr) return;
  gMessageBoxMethods.Destroy(&gInfoBox->Popup.Control.Object, TRUE);
  gInfoBox = nullptr;
}

// One-shot: it removes the box gInfoBox points to at that moment, then closes its own event, which
// nothing else here does once the timer is running.
static VOID EFIAPI InfoBoxTimer(EFI_EVENT event, VOID *) {
  DestroyInfoBox();
  gBS->CloseEvent(event);
}

VOID ReleasePostPopups() {
  DestroyInfoBox();
  gMessageTemplate = kTemplateAtLoad;
  gInfoTemplate = kTemplateAtLoad;
  gMessageExTemplate = kTemplateAtLoad;
  gProgressTemplate = kProgressTemplateAtLoad;
  gMessageBoxExResult = 255;
}

EFI_STATUS PopupInfoBox(const CHAR16 *title, const CHAR16 *message, UINTN seconds, EFI_EVENT *timer) {
  FillTemplate(&gInfoTemplate, title, message);
  // A new box replaces the one still shown, so none is left unowned.
  DestroyInfoBox();
  OBJECT *object = nullptr;
  if (EFI_ERROR(gMessageBoxMethods.Create(&object))) {
    return EFI_WARN_UNKNOWN_GLYPH;  // the warning status 1
  }
  CONTROL_INFO info = MessageBoxControlInfo(&gInfoTemplate);
  EFI_STATUS status = object->Methods->Initialize(object, &info);
  if (EFI_ERROR(status)) {
    object->Methods->Destroy(object, TRUE);
    return status;
  }
  // Published only after Initialize succeeded; on the failure path above, gInfoBox stays null and
  // the box is destroyed locally.
  gInfoBox = reinterpret_cast<MESSAGE_BOX *>(object);
  gMessageBoxMethods.SetType(gInfoBox, MESSAGE_BOX_NO_BUTTONS);
  object->Methods->Draw(object);
  // Zero seconds means no timer: *timer is not written, and the box stays until another call
  // replaces it or ReleasePostPopups runs.
  if (seconds == 0) {
    return EFI_SUCCESS;
  }
  if (timer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  status = gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, InfoBoxTimer, nullptr, timer);
  if (EFI_ERROR(status)) {
    return status;
  }
  // The timer counts in units of 100 ns, so 3 seconds become 30000000.
  status = gBS->SetTimer(*timer, TimerRelative, static_cast<UINT64>(seconds) * 10000000);
  if (EFI_ERROR(status)) {
    CloseTimerEvent(timer);
  }
  return status;
}

EFI_STATUS PopupProgressBox(UINT8 operation, const CHAR16 *title, const CHAR16 *message, const CHAR16 *legend,
                            UINTN percent, MESSAGE_BOX **box, KEY_DATA_RECORD *key) {
  switch (operation) {
    case PROGRESS_BOX_CREATE: {
      if (box == nullptr) {
        return EFI_INVALID_PARAMETER;
      }
      OBJECT *object = nullptr;
      if (EFI_ERROR(gMessageBoxMethods.Create(&object))) {
        return EFI_UNSUPPORTED;
      }
      gProgressTemplate.TitleId = STR_PROGRESS_TITLE;
      gProgressTemplate.MessageId = STR_PROGRESS_MESSAGE;
      if (title != nullptr) {
        UpdateHiiStringAllLanguages(kOwnStrings, STR_PROGRESS_TITLE, title);
      }
      if (message != nullptr) {
        UpdateHiiStringAllLanguages(kOwnStrings, STR_PROGRESS_MESSAGE, message);
      }
      MESSAGE_BOX *created = reinterpret_cast<MESSAGE_BOX *>(object);
      created->Style = 0;
      CONTROL_INFO info = MessageBoxControlInfo(&gProgressTemplate);
      EFI_STATUS status = object->Methods->Initialize(object, &info);
      if (EFI_ERROR(status)) {
        object->Methods->Destroy(object, TRUE);
        return status;
      }
      // The box keeps its own copy: the caller's legend may not outlive it.
      if (legend != nullptr) {
        created->Legend = DuplicateString(legend);
      }
      // A new box starts at 0; percent is used by the update operation only.
      created->Progress = 0;
      gMessageBoxMethods.SetType(created, MESSAGE_BOX_PROGRESS);
      object->Methods->Draw(object);
      FlushScreenBuffer();
      *box = created;
      return EFI_SUCCESS;
    }
    case PROGRESS_BOX_UPDATE: {
      if (box == nullptr || *box == nullptr) {
        return EFI_UNSUPPORTED;
      }
      MESSAGE_BOX *shown = *box;
      shown->Progress = percent;
      if (message != nullptr) {
        // Id 0 is passed instead of the template's id, and the id that comes back is patched into
        // the opcode the shown box already holds, low byte first: 0x0123 is stored as 0x23, 0x01.
        // If the update answers 0xFFFF, the old message stays.
        UINT16 id = UpdateHiiStringAllLanguages(kOwnStrings, 0, message);
        if (id != 0xFFFF && shown->MemoOpCode != nullptr && shown->MemoOpCode[0] == 0x02) {
          shown->MemoOpCode[2] = static_cast<UINT8>(id);
          shown->MemoOpCode[3] = static_cast<UINT8>(id >> 8);
        }
      }
      OBJECT *object = &shown->Popup.Control.Object;
      object->Methods->Draw(object);
      FlushScreenBuffer();
      // A short-lived input object is used for one read, apart from gActionData. Failing to create
      // it is no error, as the box is already redrawn.
      ACTION_DATA *input = nullptr;
      if (EFI_ERROR(gActionDataMethods.Create(&input))) {
        return EFI_SUCCESS;
      }
      // *key is written only when a key was read, so the caller should clear it beforehand to tell
      // the two cases apart.
      if (!EFI_ERROR(input->Methods->GetAction(input)) && input->Source == ACTION_SOURCE_KEY && key != nullptr) {
        *key = KEY_DATA_RECORD{};
        key->ScanCode = input->Event.Key.ScanCode;
        key->UnicodeChar = input->Event.Key.UnicodeChar;
        key->ShiftState = input->Event.Key.ShiftState;
      }
      return input->Methods->Destroy(input, TRUE);
    }
    case PROGRESS_BOX_CLOSE:
      if (box != nullptr && *box != nullptr) {
        // Clearing the caller's pointer makes a second close do nothing and a later update return
        // EFI_UNSUPPORTED.
        gMessageBoxMethods.Destroy(&(*box)->Popup.Control.Object, TRUE);
        *box = nullptr;
      }
      return EFI_SUCCESS;
    default:
      return EFI_SUCCESS;
  }
}
