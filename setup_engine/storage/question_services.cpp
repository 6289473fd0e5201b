// Question-level services (see question_services.h).
#include "question_services.h"

#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_callbacks.h"
#include "form_loading.h"
#include "form_seams.h"
#include "form_tables.h"
#include "hii_strings.h"
#include "page_questions.h"
#include "setup_engine.h"
#include "uefi/hii/ifr.h"
#include "uefi/protocols/hii_config_access.h"
#include "uefi/protocols/hii_config_routing.h"
#include "uefi/protocols/hii_database.h"
#include "variable_cache.h"
#include "varstore_routing.h"

namespace {

// Reads and changes single questions through their IFR op-codes. The field readers share Field,
// which yields 0 for anything beyond an op-code's length, and the date and time pair picks clock,
// wake-up timer or varstore from the op-code's flags. Two functions call out to HII protocols with
// gConfigCallOut raised for the length of the call and then put back. The clone and release pair
// manages private op-code copies, with a flag in the control recording that the control owns its
// buffer.
constexpr UINT8 kStorageMask = 0x30;
constexpr UINT8 kStorageVarStore = 0x00;
constexpr UINT8 kStorageClock = 0x10;
constexpr UINT8 kStorageWakeup = 0x20;
constexpr UINT32 kPasswordIndexA = 5;
constexpr UINT32 kPasswordIndexB = 6;
// Header 2, question header 11 and a 2-byte string id: the id starts at 13, so the op-code is 15
// long.
constexpr UINT8 kActionWithConfigLength = 15;

UINT8 Length(const UINT8 *op) { return op[1] & EFI_IFR_LENGTH_MASK; }

// The field of `width` bytes at `at`, 0 when the op-code is too short.
UINT64 Field(const UINT8 *op, UINT32 at, UINT32 width) {
  if (at + width > Length(op)) return 0;
  UINT64 value = 0;
  memcpy(&value, op + at, width);
  return value;
}

// These op-codes share one question header, with prompt at 2, help at 4 and question id at 6, so
// the readers can use fixed offsets once this test passes.
BOOLEAN IsQuestionOp(UINT8 code) {
  switch (code) {
    case EFI_IFR_ONE_OF_OP: case EFI_IFR_CHECKBOX_OP: case EFI_IFR_NUMERIC_OP: case EFI_IFR_PASSWORD_OP:
    case EFI_IFR_ACTION_OP: case EFI_IFR_RESET_BUTTON_OP: case EFI_IFR_REF_OP: case EFI_IFR_DATE_OP:
    case EFI_IFR_TIME_OP: case EFI_IFR_STRING_OP: case EFI_IFR_ORDERED_LIST_OP:
      return TRUE;
    default:
      return FALSE;
  }
}

// The storage kind of a date or time question (the flags at 13; a REF
// standing for one keeps them at 12); 0xFF for other op-codes.
UINT8 StorageKind(const UINT8 *op) {
  // An op-code too short to hold the flags reads as 0 and so counts as varstore storage.
  if (op[0] == EFI_IFR_DATE_OP || op[0] == EFI_IFR_TIME_OP) return static_cast<UINT8>(Field(op, 13, 1)) & kStorageMask;
  if (op[0] == EFI_IFR_REF_OP) return static_cast<UINT8>(Field(op, 12, 1)) & kStorageMask;
  return 0xFF;
}

// Only the upper limit is tested on the wanted value, so one below `lowest` passes through. Hour
// 25 with 7 stored gives 7; month 13 with 0 stored gives 1.
UINT8 KeepValid(UINT8 wanted, UINT8 limit, UINT8 stored, UINT8 lowest) {
  if (wanted <= limit) return wanted;
  return stored <= limit && stored >= lowest ? stored : lowest;
}

// Goes from the HII handle to the driver handle that registered the package list, then to the
// config access protocol on that driver. The first failing step's status is returned.
EFI_STATUS LocateAccess(UINT64 hiiHandle, EFI_HII_CONFIG_ACCESS_PROTOCOL **access) {
  EFI_HII_DATABASE_PROTOCOL *database = nullptr;
  EFI_STATUS status = gBS->LocateProtocol(&EFI_HII_DATABASE_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&database));
  if (EFI_ERROR(status)) return status;
  EFI_HANDLE driver = nullptr;
  status = database->GetPackageListHandle(database, reinterpret_cast<EFI_HII_HANDLE>(hiiHandle), &driver);
  if (EFI_ERROR(status)) return status;
  return gBS->HandleProtocol(driver, &EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID, reinterpret_cast<VOID **>(access));
}

}  // namespace

UINT16 GetIfrPromptId(const UINT8 *op) {
  if (op == nullptr || !IsQuestionOp(op[0])) return 0;
  return static_cast<UINT16>(Field(op, 2, 2));
}

UINT16 GetIfrHelpId(const UINT8 *op) {
  // TEXT is not a question but has the same prompt and help layout, so its help id is read too.
  if (op == nullptr || (!IsQuestionOp(op[0]) && op[0] != EFI_IFR_TEXT_OP)) return 0;
  return static_cast<UINT16>(Field(op, 4, 2));
}

UINT16 GetIfrTitleId(const UINT8 *op) {
  if (op == nullptr) return 0;
  // Each title follows different fields: the form id in a form, only the header in a subtitle, and
  // the header plus a 16-byte GUID in a form set, which puts it at 18.
  switch (op[0]) {
    case EFI_IFR_FORM_OP:
      return static_cast<UINT16>(Field(op, 4, 2));
    case EFI_IFR_SUBTITLE_OP:
      return static_cast<UINT16>(Field(op, 2, 2));
    case EFI_IFR_FORM_SET_OP:
      return static_cast<UINT16>(Field(op, 18, 2));
    default:
      return 0;
  }
}

namespace {

// NUMERIC's minimum, maximum and step sit after the flags at 13, each of
// the width the size bits give.
UINT64 NumericField(const UINT8 *op, UINT32 which) {
  // The size bits 0 to 3 give widths 1, 2, 4 and 8. With width 4 the minimum is at 14, the maximum
  // at 18 and the step at 22.
  UINT32 width = 1u << (Field(op, 13, 1) & EFI_IFR_NUMERIC_SIZE);
  return Field(op, 14 + which * width, width);
}

}  // namespace

UINT64 GetIfrMinimum(const UINT8 *op) {
  if (op == nullptr) return 0;
  if (op[0] == EFI_IFR_NUMERIC_OP) return NumericField(op, 0);
  // Password limits are 2-byte fields at 13 and 15, while a string's are single bytes at 13 and
  // 14.
  if (op[0] == EFI_IFR_PASSWORD_OP) return Field(op, 13, 2);
  if (op[0] == EFI_IFR_STRING_OP) return Field(op, 13, 1);
  return 0;
}

UINT64 GetIfrMaximum(const UINT8 *op) {
  if (op == nullptr) return 0;
  if (op[0] == EFI_IFR_NUMERIC_OP) return NumericField(op, 1);
  if (op[0] == EFI_IFR_PASSWORD_OP) return Field(op, 15, 2);
  if (op[0] == EFI_IFR_STRING_OP) return Field(op, 14, 1);
  return 0;
}

UINT64 GetIfrStep(const UINT8 *op) {
  if (op == nullptr || op[0] != EFI_IFR_NUMERIC_OP) return 0;
  return NumericField(op, 2);
}

// The clock and wake-up paths fill the whole EFI_TIME, but the varstore path sets just the date or
// just the time fields. A caller must initialize the structure if it uses the rest.
EFI_STATUS ReadDateTimeQuestion(const CONTROL_INFO *control, EFI_TIME *time) {
  if (control == nullptr || time == nullptr) return EFI_INVALID_PARAMETER;
  if (control->Statement == 0) return gRT->GetTime(time, nullptr);
  const UINT8 *op = reinterpret_cast<const UINT8 *>(control->Statement);
  UINT8 kind = StorageKind(op);
  if (kind == kStorageClock) return gRT->GetTime(time, nullptr);
  if (kind == kStorageWakeup) {
    BOOLEAN enabled = FALSE;
    BOOLEAN pending = FALSE;
    return gRT->GetWakeupTime(&enabled, &pending, time);
  }
  // What is left here is the reserved kind 0x30, or 0xFF for an op-code that has no storage kind.
  if (kind != kStorageVarStore) return EFI_UNSUPPORTED;
  UINT16 offset = GetIfrVariableOffset(op);
  UINT8 bytes[4] = {};
  BOOLEAN date = op[0] == EFI_IFR_DATE_OP;
  EFI_STATUS status = GetSetupValue(control->VariableIndex, offset, date ? 4 : 3, bytes, 0);
  if (EFI_ERROR(status)) return status;
  if (date) {
    // The year is stored low byte first: E8 07 gives 0x07E8, which is 2024.
    memcpy(&time->Year, bytes, 2);
    time->Month = bytes[2];
    time->Day = bytes[3];
  } else {
    time->Hour = bytes[0];
    time->Minute = bytes[1];
    time->Second = bytes[2];
  }
  return EFI_SUCCESS;
}

EFI_STATUS WriteDateTimeQuestion(const CONTROL_INFO *control, const EFI_TIME *time) {
  if (control == nullptr || time == nullptr) return EFI_INVALID_PARAMETER;
  // The runtime services take a non-const pointer, so they get a local copy.
  EFI_TIME value = *time;
  // Clock and wake-up writes pass the whole structure on with no range repair here, so a caller
  // changing only the date must also supply the current time fields.
  if (control->Statement == 0) return gRT->SetTime(&value);
  const UINT8 *op = reinterpret_cast<const UINT8 *>(control->Statement);
  UINT8 kind = StorageKind(op);
  if (kind == kStorageClock) return gRT->SetTime(&value);
  // Writing a wake-up time also enables the wake-up timer.
  if (kind == kStorageWakeup) return gRT->SetWakeupTime(TRUE, &value);
  if (kind != kStorageVarStore) return EFI_UNSUPPORTED;
  UINT16 offset = GetIfrVariableOffset(op);
  BOOLEAN date = op[0] == EFI_IFR_DATE_OP;
  UINT8 stored[4] = {};
  // A value that cannot be read is all zeros, so out-of-range fields take
  // the lowest valid value.
  if (EFI_ERROR(GetSetupValue(control->VariableIndex, offset, date ? 4 : 3, stored, 0))) memset(stored, 0, 4);
  UINT8 bytes[4] = {};
  if (date) {
    memcpy(bytes, &value.Year, 2);
    // KeepValid lets 0 through because it is below the limit; the two lines after this block of
    // fields catch that for month and day. The year is stored as given.
    bytes[2] = KeepValid(value.Month, 12, stored[2], 1);
    bytes[3] = KeepValid(value.Day, 31, stored[3], 1);
    // Month and day 0 are not dates either.
    if (bytes[2] == 0) bytes[2] = stored[2] >= 1 && stored[2] <= 12 ? stored[2] : 1;
    if (bytes[3] == 0) bytes[3] = stored[3] >= 1 && stored[3] <= 31 ? stored[3] : 1;
  } else {
    // Zero is a valid hour, minute and second, so the time fields need no second check.
    bytes[0] = KeepValid(value.Hour, 23, stored[0], 0);
    bytes[1] = KeepValid(value.Minute, 59, stored[1], 0);
    bytes[2] = KeepValid(value.Second, 59, stored[2], 0);
  }
  return SetSetupValue(control->VariableIndex, offset, date ? 4 : 3, bytes);
}

EFI_STATUS SendQuestionChangedCallback(UINT64 hiiHandle, UINT16 questionId, UINT64 value) {
  EFI_HII_CONFIG_ACCESS_PROTOCOL *access = nullptr;
  EFI_STATUS status = LocateAccess(hiiHandle, &access);
  if (EFI_ERROR(status)) return status;
  // The value sits at the start of a zeroed buffer, so the bytes of the typed value beyond the
  // first 8 are zero.
  UINT8 zeroed[22] = {};
  memcpy(zeroed, &value, sizeof(value));
  EFI_IFR_TYPE_VALUE typed;
  memset(&typed, 0, sizeof(typed));
  // Copies the smaller of the two sizes, so neither the buffer nor the typed value is overrun.
  memcpy(&typed, zeroed, sizeof(typed) < sizeof(zeroed) ? sizeof(typed) : sizeof(zeroed));
  EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;
  // The previous flag is saved rather than assumed FALSE, so a call made from within another
  // call-out leaves the outer state intact.
  BOOLEAN callOut = gConfigCallOut;
  gConfigCallOut = TRUE;
  status = access->Callback(access, EFI_BROWSER_ACTION_CHANGED, questionId, EFI_IFR_TYPE_NUM_SIZE_64, &typed, &request);
  gConfigCallOut = callOut;
  // The driver's answer to "changed" asks nothing of the engine here; the
  // updates it queued are what matters.
  if (EFI_ERROR(status)) {
    // A driver that refuses still gets its queued updates applied.
  }
  return ApplyPendingFormUpdates();
}

EFI_STATUS RouteActionConfigString(const CONTROL_INFO *control) {
  if (control == nullptr || control->Statement == 0) return EFI_UNSUPPORTED;
  const UINT8 *op = reinterpret_cast<const UINT8 *>(control->Statement);
  // Other op-codes, and actions of another length, have no string to route and count as success.
  // The same goes for a zero id, a string that cannot be loaded and an empty one.
  if (op[0] != EFI_IFR_ACTION_OP || Length(op) != kActionWithConfigLength) return EFI_SUCCESS;
  UINT16 id = static_cast<UINT16>(Field(op, 13, 2));
  if (id == 0) return EFI_SUCCESS;
  CHAR16 *text = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(control->HiiHandle), id, nullptr);
  if (text == nullptr) return EFI_SUCCESS;
  EFI_STATUS status = EFI_SUCCESS;
  if (text[0] != 0) {
    EFI_HII_CONFIG_ROUTING_PROTOCOL *routing = nullptr;
    status = gBS->LocateProtocol(&EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&routing));
    if (!EFI_ERROR(status)) {
      BOOLEAN callOut = gConfigCallOut;
      gConfigCallOut = TRUE;
      const CHAR16 *progress = nullptr;
      // RouteConfig requires a progress pointer; its result is not used, and the status alone is
      // passed on.
      status = routing->RouteConfig(routing, text, &progress);
      gConfigCallOut = callOut;
    }
  }
  // The loaded string is owned here and is released whether or not routing succeeded.
  FreePoolAndClear(&text);
  return status;
}

UINT8 IsProtectedQuestion(const CONTROL_INFO *control) {
  if (control == nullptr) return 0;
  return control->VariableIndex == kPasswordIndexA || control->VariableIndex == kPasswordIndexB ? 1 : 0;
}

EFI_STATUS FindPageControlByQuestionId(UINT32 page, UINT16 questionId, UINT32 *position) {
  if (position == nullptr) return EFI_INVALID_PARAMETER;
  UINT32 count = 0;
  EFI_STATUS status = GetPageControlCount(page, &count);
  if (EFI_ERROR(status)) return status;
  for (UINT32 n = 0; n < count; n++) {
    CONTROL_INFO *control = nullptr;
    // Controls that cannot be fetched or have no statement are skipped, but they still count
    // towards the position.
    if (EFI_ERROR(GetPageControl(page, n, &control)) || control->Statement == 0) continue;
    const UINT8 *op = reinterpret_cast<const UINT8 *>(control->Statement);
    // The op-code test comes first because bytes 6 and 7 hold a question id only in question
    // op-codes.
    if (IsQuestionOp(op[0]) && Field(op, 6, 2) == questionId) {
      *position = n;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

// Where the control's op-codes start: its condition when that comes first.
static UINT8 *FirstControlOp(const CONTROL_INFO *control) {
  return reinterpret_cast<UINT8 *>(control->Condition != 0 && control->Condition < control->Statement
                                       ? control->Condition
                                       : control->Statement);
}

UINT8 *CloneControlIfrData(UINT32 count, CONTROL_INFO *control) {
  if (control == nullptr || control->Statement == 0) return nullptr;
  const UINT8 *statement = reinterpret_cast<const UINT8 *>(control->Statement);
  // Taken before the control is repointed, since the old start is needed later to release an
  // earlier copy.
  UINT8 *first = FirstControlOp(control);
  UINTN copied = static_cast<UINTN>(statement - first) + Length(statement);
  // With 20 bytes from condition to statement, a 14-byte statement and a count of 3, this is 34 +
  // 84 + 40 = 158 bytes. The zeroed tail reads as op-codes of length 0, which end an option walk.
  // Options of the original scope are not copied.
  UINT8 *copy = static_cast<UINT8 *>(AllocZeroedPool(copied + static_cast<UINTN>(count) * 28 + 40));
  // Nothing in the control has changed yet, so it stays usable when memory runs out.
  if (copy == nullptr) return nullptr;
  memcpy(copy, first, copied);
  UINT8 *newStatement = copy + (statement - first);
  // A condition that is not in front of the statement was not copied, so its pointer is left
  // alone.
  if (first != statement) control->Condition = reinterpret_cast<UINT64>(copy);
  control->Statement = reinterpret_cast<UINT64>(newStatement);
  // The copy an earlier clone made is replaced, not left behind.
  if ((control->Flags & CONTROL_FLAG_IFR_COPY) != 0) FreePoolAndClear(&first);
  // Marks the buffer as owned by the control; ReleaseControlIfrCopy frees nothing without this
  // flag.
  control->Flags |= CONTROL_FLAG_IFR_COPY;
  return newStatement;
}

VOID ReleaseControlIfrCopy(CONTROL_INFO *control) {
  if (control == nullptr || (control->Flags & CONTROL_FLAG_IFR_COPY) == 0) return;
  UINT8 *first = FirstControlOp(control);
  FreePoolAndClear(&first);
  // Both pointers are cleared because they may point into the freed buffer. Functions here treat a
  // zero statement as a control without op-codes, and with the flag cleared a second release does
  // nothing.
  control->Statement = 0;
  control->Condition = 0;
  control->Flags &= ~CONTROL_FLAG_IFR_COPY;
}
