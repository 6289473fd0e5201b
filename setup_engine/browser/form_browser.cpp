// The engine's Form Browser 2 instance (see form_browser.h).
#include "form_browser.h"

#include <cstring>

#include "boot_option.h"
#include "config_string.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_callbacks.h"
#include "form_seams.h"
#include "form_tables.h"
#include "form_update_queue.h"
#include "post_flow_seams.h"
#include "post_time_calls.h"
#include "setup_engine.h"
#include "gui_setup_calls.h"
#include "startup.h"
#include "uefi/protocols/hii_config_routing.h"
#include "uefi/protocols/simple_text_in.h"
#include "variable_cache.h"
#include "varstore_routing.h"

// Offers a Form Browser 2 instance with two entry points. SendForm gathers the handles that have a
// form set, makes sure the variable cache is loaded and runs the graphical setup, passing its
// input through the gSendForm globals, which are valid only until it returns. BrowserCallback
// picks a variable, takes a copy of its cached bytes and either turns the copy into configuration
// text or applies the caller's text to it and stores the result. Working on a copy means a text
// that fails to apply leaves the cached value unchanged.
EFI_FORM_BROWSER2_PROTOCOL gFormBrowser = {FormBrowserSendForm, FormBrowserCallback};

BOOLEAN gSendFormActive;
const EFI_GUID *gSendFormFormSetGuid;
EFI_HII_HANDLE *gSendFormHandles;
UINTN gSendFormHandleCount;

const CHAR16 kSendFormRefusedTitle[] = u"SendForm Unsupported";
const CHAR16 kSendFormRefusedMessage[] = u"SendForm Not suppored Nestedly or from Valid Setup Context!";

namespace {

// Member 4 of the post manager: a message box (title, message, type,
// result; null result: none wanted).
constexpr UINTN kPostManagerMessageBox = 4;
typedef EFI_STATUS(EFIAPI *POST_MANAGER_MESSAGE_BOX)(const CHAR16 *title, const CHAR16 *message, UINT8 type,
                                                     UINT8 *result);

VOID ShowRefusal() {
  auto box = InstalledPostManagerMemberAs<POST_MANAGER_MESSAGE_BOX>(kPostManagerMessageBox);
  if (box == nullptr) return;
  // The box is advice to the user; SendForm is refused whatever it answers.
  if (EFI_ERROR(box(kSendFormRefusedTitle, kSendFormRefusedMessage, 1, nullptr))) return;
}

// Removes the queued form updates of the run: the graphical setup took what
// it needed of them while it ran.
VOID DropQueuedFormUpdates() {
  if (!gFormUpdatesPending) return;
  while (gFormUpdateQueue != nullptr && gFormUpdateQueue->Oldest != nullptr) {
    // The loop takes the oldest node until none is left. It must stop on a failure, since the same
    // node would stay oldest and come back forever.
    if (EFI_ERROR(RemoveFormUpdateNodes(FORM_UPDATE_REMOVE_NODE, 0, gFormUpdateQueue->Oldest))) break;
  }
  gFormUpdatesPending = 0;
}

BOOLEAN SameName(const VARIABLE_INFO *variable, const CHAR16 *name) {
  return CompareStringsN(VariableName(variable), name, VARIABLE_NAME_CHARS) == 0;
}

// The variable a BrowserCallback names: by GUID and name among the buffer
// varstores (one of the running callback's form set preferred, else the
// last match), or the running callback's own. EFI_NOT_FOUND when none.
EFI_STATUS FindCallbackVariable(const EFI_GUID *guid, const CHAR16 *name, UINT32 *index) {
  UINT32 count = FinishedVariableCount();
  // Without a GUID the running callback's index is returned unchecked, so the caller has to test
  // it against the variable count.
  if (guid == nullptr) {
    *index = gCallbackVariableIndex;
    return EFI_SUCCESS;
  }
  if (count == 0 || name == nullptr) return EFI_NOT_FOUND;
  BOOLEAN found = FALSE;
  for (UINT32 i = 0; i < count; i++) {
    const VARIABLE_INFO *variable = GetVariableRecord(i);
    if (variable == nullptr || !(variable->Guid == *guid)) continue;
    if ((variable->Flags & (VARIABLE_FLAG_EFI_VARSTORE | VARIABLE_FLAG_NAME_VALUE)) != 0) continue;
    if (!SameName(variable, name)) continue;
    *index = i;
    found = TRUE;
    // The search continues past a match of another form set. With matches at 2 and 5 and neither
    // from the running callback's handle, 5 is returned; if 2 has that handle, the search stops
    // there.
    if (variable->HiiHandle == gCallbackHiiHandle) break;
  }
  return found ? EFI_SUCCESS : EFI_NOT_FOUND;
}

UINTN Length(const CHAR16 *text) {
  UINTN n = 0;
  while (text[n] != 0) n++;
  return n;
}

VOID PutAscii(CHAR16 **at, const char *text) {
  while (*text != 0) *(*at)++ = static_cast<CHAR16>(*text++);
}

// Collects the digits lowest first and writes them out in reverse: 0x1a4 is stored as 4, a, 1 and
// written as "1a4". The do loop gives 0 one digit, and 16 places are enough for 64 bits. No
// terminating zero is written.
VOID PutHexNumber(CHAR16 **at, UINT64 value) {
  static const char kDigits[] = "0123456789abcdef";
  CHAR16 digits[16];
  UINTN n = 0;
  do {
    digits[n++] = static_cast<CHAR16>(kDigits[value & 0x0F]);
    value >>= 4;
  } while (value != 0);
  while (n > 0) *(*at)++ = digits[--n];
}

EFI_STATUS Retrieve(const VARIABLE_INFO *variable, const UINT8 *copy, UINTN *resultsSize, EFI_STRING results) {
  CHAR16 *request = nullptr;
  CHAR16 *at = nullptr;
  // The 40 leaves room for what is added after the header: 16 characters of fixed text and at most
  // 16 digits.
  EFI_STATUS status = BuildVarStoreConfigHeader(variable, 40, &request, &at);
  if (EFI_ERROR(status)) return status;
  // Must be taken before anything is appended, as it marks where the header ends in the response
  // too.
  UINTN headerLength = static_cast<UINTN>(at - request);
  PutAscii(&at, "&OFFSET=0&WIDTH=");
  PutHexNumber(&at, variable->Size);
  EFI_HII_CONFIG_ROUTING_PROTOCOL *routing = nullptr;
  status = gBS->LocateProtocol(&EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&routing));
  EFI_STRING response = nullptr;
  const CHAR16 *progress = nullptr;
  if (!EFI_ERROR(status)) status = routing->BlockToConfig(routing, request, copy, variable->Size, &response, &progress);
  FreePoolAndClear(&request);
  if (EFI_ERROR(status)) return status;
  // The caller gets the text after the header and its '&'.
  UINTN length = Length(response);
  // A response no longer than the header has no body; pointing at its terminating zero then gives
  // an empty text.
  const CHAR16 *body = length > headerLength ? response + headerLength + 1 : response + length;
  // Counts bytes with the terminating zero, so 10 characters need 22. The size is reported on
  // success as well as when the buffer is too small, which lets a caller ask with size 0 first.
  UINTN needed = 2 * (Length(body) + 1);
  if (*resultsSize < needed) {
    status = EFI_BUFFER_TOO_SMALL;
  } else {
    memcpy(results, body, needed);
  }
  *resultsSize = needed;
  FreePoolAndClear(&response);
  return status;
}

EFI_STATUS Send(UINT32 index, const VARIABLE_INFO *variable, UINT8 *copy, UINT64 size, const CHAR16 *results) {
  CHAR16 *configuration = nullptr;
  CHAR16 *at = nullptr;
  UINTN resultsLength = Length(results);
  // The 2 extra characters are the joining '&' and the terminating zero.
  EFI_STATUS status = BuildVarStoreConfigHeader(variable, resultsLength + 2, &configuration, &at);
  if (EFI_ERROR(status)) return status;
  *at++ = u'&';
  memcpy(at, results, 2 * resultsLength);
  at[resultsLength] = 0;
  // Each OFFSET/WIDTH/VALUE lands at its place in the copy; a text with any
  // bad length changes nothing.
  status = ApplyConfigString(configuration, copy, size);
  FreePoolAndClear(&configuration);
  if (EFI_ERROR(status)) return status;
  // Without a selected boot option the legacy device order is not stored: the text has been
  // applied to the copy only, and the caller still gets success.
  if (index == VARIABLE_INDEX_LEGACY_DEV_ORDER && gSelectedBootOption == nullptr) return EFI_SUCCESS;
  return SetSetupValue(index, 0, static_cast<UINT32>(size), copy);
}

}  // namespace

EFI_STATUS RemoveOtherFormBrowsers() {
  UINTN size = 0;
  // Called with size 0 only to learn how many bytes the handle list takes.
  EFI_STATUS status = gBS->LocateHandle(ByProtocol, &EFI_FORM_BROWSER2_PROTOCOL_GUID, nullptr, &size, nullptr);
  if (status == EFI_NOT_FOUND) return EFI_SUCCESS;  // none to remove
  if (status != EFI_BUFFER_TOO_SMALL) return EFI_ERROR(status) ? status : EFI_SUCCESS;
  if (size < sizeof(EFI_HANDLE)) return EFI_SUCCESS;
  EFI_HANDLE *handles = static_cast<EFI_HANDLE *>(AllocZeroedPool(size));
  if (handles == nullptr) return EFI_OUT_OF_RESOURCES;
  VOID *instance = nullptr;
  status = gBS->LocateHandle(ByProtocol, &EFI_FORM_BROWSER2_PROTOCOL_GUID, nullptr, &size, handles);
  // Uninstalling needs the interface pointer as well as the handle. Nothing here tells the
  // engine's own instance from another driver's, so a call made after gFormBrowser is installed
  // could pick that one.
  if (!EFI_ERROR(status)) status = gBS->LocateProtocol(&EFI_FORM_BROWSER2_PROTOCOL_GUID, nullptr, &instance);
  if (!EFI_ERROR(status)) {
    status = gBS->UninstallMultipleProtocolInterfaces(handles[0], &EFI_FORM_BROWSER2_PROTOCOL_GUID, instance, nullptr);
  }
  FreePoolAndClear(&handles);
  return status;
}

EFI_STATUS EFIAPI FormBrowserSendForm(const EFI_FORM_BROWSER2_PROTOCOL *, EFI_HII_HANDLE *handles, UINTN handleCount,
                                      EFI_GUID *formSetGuid, EFI_FORM_ID, const EFI_SCREEN_DESCRIPTOR *,
                                      EFI_BROWSER_ACTION_REQUEST *) {
  // Tested before any gSendForm global is written, so a refused call leaves those of a run in
  // progress untouched.
  if (gTextModeApplication != nullptr || gSetupActive) {
    ShowRefusal();
    return EFI_UNSUPPORTED;
  }
  if (handles == nullptr || handleCount == 0) return EFI_INVALID_PARAMETER;
  if (!gSignOnDone) PostTime().InitPostScreen();

  // Sized for every handle passed in, while the count covers only the accepted ones: 5 handles of
  // which 2 have no form set end with a count of 3.
  gSendFormHandles = static_cast<EFI_HII_HANDLE *>(AllocZeroedPool(handleCount * sizeof(EFI_HII_HANDLE)));
  if (gSendFormHandles == nullptr) return EFI_OUT_OF_RESOURCES;
  gSendFormFormSetGuid = formSetGuid;
  gSendFormHandleCount = 0;
  for (UINTN i = 0; i < handleCount; i++) {
    UINT8 *package = nullptr;
    UINT64 size = 0;
    // The package is exported only to learn whether the handle has a form set; the copy is freed
    // at once.
    if (!EFI_ERROR(GetHiiFormPackage(handles[i], &package, &size))) gSendFormHandles[gSendFormHandleCount++] = handles[i];
    FreePoolAndClear(&package);
  }
  EFI_STATUS status = EFI_NOT_FOUND;
  // A cache that is already loaded is reused. If loading fails, setting the count to 0 skips the
  // run but still reaches the common cleanup, and the load's status is returned.
  if (gSendFormHandleCount != 0 && gVariableCache == nullptr) {
    FreeVariableBaseline();
    status = LoadVariableCache(&gVariableCache, nullptr);
    // Setup cannot run without the values it shows.
    if (EFI_ERROR(status)) gSendFormHandleCount = 0;
  }
  if (gSendFormHandleCount != 0) {
    // Setup runs at application level whatever level the caller used.
    gBS->RaiseTPL(TPL_HIGH_LEVEL);
    // RestoreTPL may only lower the level, so it is raised to the highest first. That makes the
    // step down to application level valid from any starting level.
    gBS->RestoreTPL(TPL_APPLICATION);
    PostTime().UpdateTitleStringsAllLanguages();
    if (gST->ConIn != nullptr && EFI_ERROR(gST->ConIn->Reset(gST->ConIn, FALSE))) {
      // A console that cannot be reset still reads keys.
    }
    // Kept across the run and put back afterwards, so the caller's page flag survives whatever the
    // setup does to it.
    UINT8 bootFlowPage = gBootFlowPageFlag;
    CloseTimerEvent(&gPostKeyPollTimer);
    gSendFormActive = TRUE;
    status = GuiSetup().RunGraphicalSetup();
    gSendFormActive = FALSE;
    gBootFlowPageFlag = bootFlowPage;
    DropQueuedFormUpdates();
    FreeVariableBaseline();
  }
  // Reached with or without a run, so the globals never keep a pointer to the freed list or to the
  // caller's GUID.
  FreePoolAndClear(&gSendFormHandles);
  gSendFormHandleCount = 0;
  gSendFormFormSetGuid = nullptr;
  return status;
}

EFI_STATUS EFIAPI FormBrowserCallback(const EFI_FORM_BROWSER2_PROTOCOL *, UINTN *resultsSize, EFI_STRING results,
                                      BOOLEAN retrieveData, const EFI_GUID *variableGuid,
                                      const CHAR16 *variableName) {
  if (!gLoadingDefaults && !gConfigCallOut) return EFI_UNSUPPORTED;
  // A null buffer is accepted only together with size 0, which is how a caller asks for the needed
  // size.
  if (resultsSize == nullptr || (*resultsSize != 0 && results == nullptr)) return EFI_INVALID_PARAMETER;
  UINT32 index = 0;
  EFI_STATUS status = FindCallbackVariable(variableGuid, variableName, &index);
  if (EFI_ERROR(status)) return status;
  VARIABLE_INFO *variable = index < FinishedVariableCount() ? GetVariableRecord(index) : nullptr;
  // No record, or no cached copy further down, counts as success with nothing done, and the
  // caller's size stays as it was.
  if (variable == nullptr) return EFI_SUCCESS;
  // The lookup by GUID and name already skips both kinds, so these two tests matter for the
  // running callback's own variable.
  if ((variable->Flags & VARIABLE_FLAG_EFI_VARSTORE) != 0) return EFI_INVALID_PARAMETER;
  if ((variable->Flags & VARIABLE_FLAG_NAME_VALUE) != 0) return EFI_UNSUPPORTED;
  UINT64 size = 0;
  UINT8 *copy = CopyCachedVariable(index, &size);
  if (copy == nullptr) return EFI_SUCCESS;
  if (retrieveData) {
    // Retrieve covers the declared size; a shorter cached copy is padded.
    UINT8 *padded = copy;
    // BlockToConfig reads the declared size. With 16 bytes declared and 12 cached, the last 4 are
    // read as zeros from the padded buffer instead of from beyond the copy.
    if (size < variable->Size) {
      padded = static_cast<UINT8 *>(AllocZeroedPool(variable->Size));
      if (padded != nullptr) memcpy(padded, copy, size);
    }
    status = padded != nullptr ? Retrieve(variable, padded, resultsSize, results) : EFI_OUT_OF_RESOURCES;
    // The padded pointer may be the copy itself, which is freed below; freeing it here too would
    // release it twice.
    if (padded != copy) FreePoolAndClear(&padded);
  } else {
    status = results != nullptr ? Send(index, variable, copy, size, results) : EFI_INVALID_PARAMETER;
  }
  FreePoolAndClear(&copy);
  return status;
}
