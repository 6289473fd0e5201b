// The password record, the boot and setup-entry prompts and the access
// level they give for the rest of the boot.
#include "passwords.h"

#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "hooks.h"
#include "object_model.h"
#include "post_hotkeys.h"
#include "post_input.h"
#include "post_time_members.h"
#include "post_popups.h"
#include "hii_strings.h"
#include "question_services.h"
#include "screen_buffer.h"
#include "board_calls.h"
#include "setup_engine.h"
#include "setup_string_ids.h"
#include "startup.h"
#include "variable_cache.h"
#include "varstore_routing.h"
#include "uefi/protocols/simple_text_in.h"

// Decides who may go on booting or enter setup, and keeps the stored passwords. A prompt reads the
// record, hands typed text to the matcher, masks the result with the fields that are set, and
// records the level through SetSystemAccess; no level leads to a halt. gPasswordAccessLevel is the
// shared state: once it is not zero, neither the boot nor the setup-entry prompt asks again. New
// passwords take another path, through StoreEncodedPassword and the encoding hook into the setup
// cache. Records and typed text are wiped before their memory is given back.
extern UINT64 gSetupHiiHandle;

namespace {

// `size` must be the record's own size, as it sets how much is wiped. The pointer is null
// afterwards, which ReadPasswordVariable uses to go on to a fresh read.
VOID FreeRecord(UINT8 **record, UINT64 size) {
  if (*record == nullptr) return;
  WipeBuffer(*record, static_cast<UINTN>(size));
  FreePoolAndClear(record);
}

typedef UINT32(EFIAPI *OVERRIDE_PASSWORD_PROMPT)(UINT64 kind, UINTN *tries, UINT64 reserved);

// The override protocol's prompt, when another driver draws the prompts.
BOOLEAN OverridePrompt(UINT64 kind, UINTN *tries, UINT32 *level) {
  // FALSE means that the caller must prompt by itself. TRUE only says that the override was asked;
  // its level can still be 0.
  if (EFI_ERROR(PublishSetupContext()) || gUiOverride == nullptr) return FALSE;
  VOID **members = static_cast<VOID **>(gUiOverride);
  *level = reinterpret_cast<OVERRIDE_PASSWORD_PROMPT>(members[15])(kind, tries, 0);
  return TRUE;
}

// The two fields of the record, in the order they are matched.
struct PASSWORD_FIELD_SLOT {
  // Level and Bit have the same value in both rows. PromptPostPassword depends on that when it
  // masks a granted level with the installed bits.
  UINTN Offset;
  UINT32 Level;
  UINT32 Bit;
};
// The administrator comes first, so a password used in both fields gives administrator access.
constexpr PASSWORD_FIELD_SLOT kPasswordFields[] = {
    {offsetof(SETUP_PASSWORD_RECORD, AdminPassword), ACCESS_LEVEL_ADMIN, 2},
    {offsetof(SETUP_PASSWORD_RECORD, UserPassword), ACCESS_LEVEL_USER, 1},
};

// The administrator's field ends at byte 80. A record of 60 bytes holds the user's field whole and
// the administrator's only in part.
BOOLEAN FieldWhole(UINT64 size, UINTN offset) { return size >= offset + PASSWORD_FIELD_BYTES; }

// Rewrites a field still in the earlier reversible form as a hash of the
// password just typed; the rest of the record stays as it is.
VOID UpgradeLegacyField(UINT8 *record, UINT64 size, UINTN offset, const CHAR16 *text) {
  CHAR16 field[PASSWORD_CHARACTERS + 1] = {};
  // A zero-padded copy, because the encoding works in place and the typed text is const.
  for (UINTN i = 0; i < PASSWORD_CHARACTERS && text[i] != 0; i++) field[i] = text[i];
  EncodePasswordDefault(field, PASSWORD_FIELD_BYTES);
  // An all-zero result means that no hash could be made. The earlier form then stays, as writing
  // zeros would remove the password.
  if (!IsFieldEmpty(reinterpret_cast<UINT8 *>(field), PASSWORD_FIELD_BYTES)) {
    memcpy(record + offset, field, PASSWORD_FIELD_BYTES);
    // A failed write is only reported: the password has already matched, and the earlier form can
    // be converted at a later prompt.
    ReportIfFailed(WriteSetupVariable(VARIABLE_INDEX_PASSWORDS, record, size));
  }
  WipeBuffer(field, sizeof(field));
}

// The access the typed text gives against the stored record: 2
// administrator, 1 user, 0 none. A field still in the earlier form is
// rewritten as a hash.
UINT32 MatchTypedPassword(const CHAR16 *text) {
  UINT8 *record = nullptr;
  UINT64 size = 0;
  if (EFI_ERROR(ReadPasswordVariable(&record, &size))) return 0;
  // The marker can't be 0, since that is the offset of the user's field.
  UINTN legacy = PASSWORD_NO_LEGACY_FIELD;
  UINT32 result = MatchPasswordRecord(text, record, size, &legacy);
  // Must come before FreeRecord, as the conversion changes this record and writes it back whole.
  if (legacy != PASSWORD_NO_LEGACY_FIELD) UpgradeLegacyField(record, size, legacy, text);
  FreeRecord(&record, size);
  return result;
}

}  // namespace

UINT32 RecordPasswords(const UINT8 *record, UINT64 size) {
  if (record == nullptr) return 0;
  // A full record with just a user password gives 1. One of 60 bytes gives at least 2, because its
  // administrator field is cut short.
  UINT32 installed = 0;
  for (const PASSWORD_FIELD_SLOT &field : kPasswordFields) {
    // A field cut short may have held a password: it counts as set.
    if (!FieldWhole(size, field.Offset) || !IsFieldEmpty(record + field.Offset, PASSWORD_FIELD_BYTES)) {
      installed |= field.Bit;
    }
  }
  return installed;
}

UINT32 MatchPasswordRecord(const CHAR16 *text, const UINT8 *record, UINT64 size, UINTN *legacyField) {
  if (text == nullptr || record == nullptr) return 0;
  for (const PASSWORD_FIELD_SLOT &field : kPasswordFields) {
    if (!FieldWhole(size, field.Offset)) continue;
    PASSWORD_MATCH match = MatchEncodedPassword(text, record + field.Offset, PASSWORD_FIELD_BYTES);
    if (match == PASSWORD_NO_MATCH) continue;
    // Written only for a match in the earlier form, so the caller has to preset it to
    // PASSWORD_NO_LEGACY_FIELD.
    if (match == PASSWORD_MATCH_LEGACY && legacyField != nullptr) *legacyField = field.Offset;
    return field.Level;
  }
  return 0;
}

UINT32 GetInstalledPasswords() {
  UINT8 *record = nullptr;
  UINT64 size = 0;
  if (EFI_ERROR(ReadPasswordVariable(&record, &size))) return 0;
  UINT32 installed = RecordPasswords(record, size);
  FreeRecord(&record, size);
  return installed;
}

EFI_STATUS ReadPasswordVariable(UINT8 **record, UINT64 *size) {
  if (record == nullptr || size == nullptr) return EFI_INVALID_PARAMETER;
  *record = nullptr;
  *size = 0;
  if (CurrentVariableCount() > VARIABLE_INDEX_PASSWORDS) {
    *record = CopyCachedVariable(VARIABLE_INDEX_PASSWORDS, size);
    // A cached copy of another size is dropped in favour of a fresh read.
    if (*record != nullptr && *size != sizeof(SETUP_PASSWORD_RECORD)) FreeRecord(record, *size);
  }
  // The fresh read is taken at whatever size it has; RecordPasswords and MatchPasswordRecord deal
  // with a short one.
  if (*record == nullptr) *record = ReadSetupVariable(VARIABLE_INDEX_PASSWORDS, size);
  return *record != nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
}

CHAR16 *EncodePasswordCopy(CHAR16 *text, UINTN size) {
  // Here the result is the caller's own pointer and not a copy, so a caller must not free both.
  if (text == nullptr || text[0] == 0) return text;
  CHAR16 *copy = static_cast<CHAR16 *>(AllocZeroedPool(size + sizeof(CHAR16)));
  if (copy == nullptr) return nullptr;
  UINTN i = 0;
  for (; i < size / sizeof(CHAR16) && text[i] != 0; i++) copy[i] = text[i];
  // Encodes in place. The spare character allocated behind `size` stays zero and ends a text that
  // fills the field.
  CallHookWithArgs(HOOK_ENCODE_PASSWORD, EncodePasswordDefault, copy, size);
  return copy;
}

BOOLEAN IsPasswordControlSet(CONTROL *control) {
  if (control == nullptr) return FALSE;
  const UINT8 *op = reinterpret_cast<const UINT8 *>(control->ControlInfo.Statement);
  if (op == nullptr) return FALSE;
  // The question's maximum counts characters, so it is doubled to get bytes.
  UINTN bytes = static_cast<UINTN>(GetIfrMaximum(op)) * sizeof(CHAR16);
  if (bytes == 0) return FALSE;
  UINT8 *value = static_cast<UINT8 *>(AllocZeroedPool(bytes));
  if (value == nullptr) return FALSE;
  BOOLEAN set = FALSE;
  if (!EFI_ERROR(GetSetupValue(control->ControlInfo.VariableIndex, GetIfrVariableOffset(op),
                               static_cast<UINT32>(bytes), value, 0))) {
    // The first character is enough: a hash starts with its tag, which isn't zero, and a cleared
    // field is all zero. A failed read counts as not set.
    set = !IsFieldEmpty(value, bytes < sizeof(CHAR16) ? bytes : sizeof(CHAR16));
  }
  WipeBuffer(value, bytes);
  FreePoolAndClear(&value);
  return set;
}

EFI_STATUS StoreEncodedPassword(UINT32 index, UINT32 offset, UINTN size, const CHAR16 *text) {
  if (text == nullptr || size == 0 || size % sizeof(CHAR16) != 0) return EFI_INVALID_PARAMETER;
  CHAR16 *field = static_cast<CHAR16 *>(AllocZeroedPool(size + sizeof(CHAR16)));
  if (field == nullptr) return EFI_OUT_OF_RESOURCES;
  // Text past the field's size is cut off, and the rest of the field stays zero.
  for (UINTN i = 0; i < size / sizeof(CHAR16) && text[i] != 0; i++) field[i] = text[i];
  EFI_STATUS status = EFI_SUCCESS;
  // An empty text skips the encoding, and the zeroed field is stored as it is, which removes the
  // password.
  if (field[0] != 0) {
    CHAR16 *encoded = EncodePasswordCopy(field, size);
    if (encoded == nullptr) {
      status = EFI_OUT_OF_RESOURCES;
    } else {
      // Without this check the zeros of a failed hash would be stored and would clear the password
      // the user meant to set.
      if (IsFieldEmpty(reinterpret_cast<UINT8 *>(encoded), size)) status = EFI_NOT_READY;
      memcpy(field, encoded, size);
      WipeBuffer(encoded, size);
      FreePoolAndClear(&encoded);
    }
  }
  if (!EFI_ERROR(status)) status = SetSetupValue(index, offset, static_cast<UINT32>(size), field);
  WipeBuffer(field, size + sizeof(CHAR16));
  FreePoolAndClear(&field);
  return status;
}

VOID ShowPasswordNotSetMessage() {
  EFI_HII_HANDLE own = reinterpret_cast<EFI_HII_HANDLE>(gSetupHiiHandle);
  CHAR16 *title = LoadHiiString(own, STR_ERROR, nullptr);
  CHAR16 *message = LoadHiiString(own, STR_PASSWORD_NO_RANDOM_SOURCE, nullptr);
  UINT8 result = 0;
  if (message != nullptr) (void)PopupMessageBox(title, message, MESSAGE_BOX_OK, &result);
  FreePoolAndClear(&message);
  FreePoolAndClear(&title);
}

EFI_STATUS SetSystemAccess(UINT32 level) {
  // Set before the variable is written, so the level holds for this boot even when the write
  // fails.
  gPasswordAccessLevel = level;
  if (level == ACCESS_LEVEL_NONE) return EFI_SUCCESS;
  // SystemAccess counts the other way round: 0 is the administrator and 1 the user.
  UINT8 access = level == ACCESS_LEVEL_USER ? 1 : 0;
  // Without the non-volatile attribute the variable is gone after a reset, and without runtime
  // access the operating system can't read it.
  return gRT->SetVariable(const_cast<CHAR16 *>(u"SystemAccess"), &SYSTEM_ACCESS_GUID,
                          EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(access), &access);
}

UINT32 PromptPostPassword(UINTN *tries) {
  if (tries == nullptr) return ACCESS_LEVEL_NONE;
  ReportIfFailed(SignalProtocolEvent(&PASSWORD_PROMPT_STARTED_EVENT_GUID));
  (void)SendStatusCode(STATUS_CODE_PROGRESS, PASSWORD_PROMPT_PROGRESS_CODE);
  (void)PollPostHotkeys(0, 0);
  // Drops keys typed before the box appears, so they don't end up in the password.
  if (gST->ConIn != nullptr) (void)gST->ConIn->Reset(gST->ConIn, FALSE);
  SCREEN_BUFFER *saved = gScreenBuffer != nullptr ? SaveScreenBuffer() : nullptr;

  CHAR16 *invalid = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(gSetupHiiHandle), STR_INVALID_PASSWORD, nullptr);
  UINTN width = invalid != nullptr ? StringCells(invalid) : 0;
  FreePoolAndClear(&invalid);
  // The box is made wide enough for the error message, and never narrower than the 20 input cells.
  if (width <= PASSWORD_CHARACTERS) width = PASSWORD_CHARACTERS;
  UINTN column = 0, row = 0;
  (void)DrawPasswordBox(STR_ENTER_PASSWORD, width, &column, &row);

  // Read once before the loop, so all tries are judged against the same set of passwords.
  UINT32 installed = GetInstalledPasswords();
  UINT32 granted = 0;
  CHAR16 text[PASSWORD_CHARACTERS + 1];
  while (*tries > 0) {
    EFI_STATUS status = ReadPasswordKeys(text, PASSWORD_CHARACTERS, column, row);
    if (status == EFI_ABORTED) continue;  // Esc costs no try
    // A failed key read counts as a wrong password and costs a try; only Esc is free.
    granted = EFI_ERROR(status) ? 0 : MatchTypedPassword(text);
    WipeBuffer(text, sizeof(text));
    // A field counts only while its password is set.
    granted &= installed;
    if (granted != 0) break;
    *tries -= 1;
    (void)ShowPasswordBoxMessage(PASSWORD_CHARACTERS, STR_INVALID_PASSWORD, column, row, *tries > 0);
  }
  // Esc and a prompt with no tries left skip the wipe inside the loop, so the text is wiped once
  // more here.
  WipeBuffer(text, sizeof(text));

  UINT32 level = ACCESS_LEVEL_NONE;
  if (granted != 0) {
    ClearScreen();
    FlushScreenBuffer();
    // With only a user password, its holder is the administrator.
    level = (installed & 2) != 0 ? granted : ACCESS_LEVEL_ADMIN;
    // With only the user password set, a granted 1 becomes level 2; with both set it stays 1. The
    // variable is written before the login event, so it is in place when listeners run.
    ReportIfFailed(SetSystemAccess(level));
    ReportIfFailed(SignalProtocolEvent(level == ACCESS_LEVEL_ADMIN ? &ADMIN_LOGIN_EVENT_GUID : &USER_LOGIN_EVENT_GUID));
  } else {
    // gPasswordAccessLevel is left as it was, and the callers halt on the level returned.
    ReportIfFailed(SignalProtocolEvent(&PASSWORD_FAILED_EVENT_GUID));
    (void)SendStatusCode(STATUS_CODE_ERROR_MAJOR, EFI_SW_DXE_BS_EC_INVALID_PASSWORD);
    (void)ShowPasswordBoxMessage(PASSWORD_CHARACTERS, STR_INVALID_PASSWORD, column, row, FALSE);
  }
  ReportIfFailed(SignalProtocolEvent(&PASSWORD_PROMPT_ENDED_EVENT_GUID));
  if (saved != nullptr) {
    // Copied into the live buffer rather than swapped with it, so pointers to gScreenBuffer stay
    // valid. The copy also overwrites the tag, which is therefore written again.
    memcpy(gScreenBuffer, saved, sizeof(SCREEN_BUFFER));
    memcpy(gScreenBuffer->Tag, "SACT", sizeof(gScreenBuffer->Tag));
    FreePoolAndClear(&saved);
  }
  return level;
}

VOID HaltAfterFailedPassword() {
  KEY_DATA_INPUT_PROTOCOL *input = nullptr;
  for (;;) {
    // Looked up again each round until it is found, so a console input that appears later is still
    // served.
    if (input == nullptr && gST->ConsoleInHandle != nullptr &&
        EFI_ERROR(gBS->HandleProtocol(gST->ConsoleInHandle, &KEY_DATA_INPUT_PROTOCOL_GUID,
                                      reinterpret_cast<VOID **>(&input)))) {
      input = nullptr;
    }
    // From a notification nothing may wait on events: keys are dropped
    // between stalls instead.
    UINTN index = 0;
    // The wait fails when called from a notification; the other branch then empties the queue and
    // stalls for 50 ms.
    if (input != nullptr && !EFI_ERROR(gBS->WaitForEvent(1, &input->WaitForKey, &index))) {
      DrainKeys(input);
    } else {
      if (input != nullptr) DrainKeys(input);
      (void)gBS->Stall(50000);
    }
  }
}

UINT8 PromptPasswordAtBoot() {
  if (gPasswordAccessLevel != ACCESS_LEVEL_NONE) return 0;
  // Only the user's bit counts here: a record with just an administrator password boots without a
  // prompt.
  if ((GetInstalledPasswords() & 1) == 0) return 0;
  UINTN tries = 3;
  UINT32 level = 0;
  // An override's level goes straight into gPasswordAccessLevel. PromptPostPassword has already
  // done this through SetSystemAccess, which also writes the variable.
  if (!OverridePrompt(0, &tries, &level)) level = PromptPostPassword(&tries);
  else gPasswordAccessLevel = level;
  if (level != ACCESS_LEVEL_NONE) return 1;
  // Doesn't return, so a boot without the password ends here.
  HaltAfterFailedPassword();
  return 0;
}

VOID PromptPasswordOnSetupEntry() {
  if (gPasswordAccessLevel != ACCESS_LEVEL_NONE) return;
  // Without an administrator password setup opens with administrator access and no prompt, even if
  // a user password is set.
  if ((GetInstalledPasswords() & 2) == 0) {
    ReportIfFailed(SetSystemAccess(ACCESS_LEVEL_ADMIN));
    return;
  }
  UINTN tries = 3;
  UINT32 level = 0;
  if (!OverridePrompt(1, &tries, &level)) level = PromptPostPassword(&tries);
  else gPasswordAccessLevel = level;
  if (level == ACCESS_LEVEL_NONE) HaltAfterFailedPassword();
}

UINT8 CheckBootPasswordIfEnabled() {
  UINT8 check = 0;
  UINTN size = sizeof(check);
  if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"CheckUserPSW"), &CHECK_USER_PSW_GUID, nullptr, &size,
                                 &check))) {
    // A missing or unreadable variable counts as 0, so it doesn't ask for the prompt by itself.
    check = 0;
  }
  const UINT8 *companion = BoardCompanionRecord();
  // Any one of the three conditions is enough. A variable of 0 therefore doesn't switch the prompt
  // off while byte 0 is 0 or byte 69 is 1.
  if (companion[0] == 0 || companion[69] == 1 || check != 0) {
    return PromptPasswordAtBoot();
  }
  return 0;
}
