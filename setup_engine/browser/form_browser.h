// The engine's EFI Form Browser 2 instance: SendForm runs the graphical
// setup over another driver's forms (refused while a setup runs), and
// BrowserCallback reads or changes the browser's current values, answered
// only during the engine's own calls into drivers and its defaults loading.
// Also the export of a package list's form set and its class.
#pragma once

#include "uefi/protocols/form_browser2.h"
#include "uefi/uefi.h"

extern EFI_FORM_BROWSER2_PROTOCOL gFormBrowser;

// What a SendForm run hands the graphical setup: the accepted HII handles
// and the form-set GUID the caller named (null: none). gSendFormActive is
// set for the run, so the form loading places the named form set at the
// top.
extern BOOLEAN gSendFormActive;
extern const EFI_GUID *gSendFormFormSetGuid;
extern EFI_HII_HANDLE *gSendFormHandles;
extern UINTN gSendFormHandleCount;

// Title and message of the box a refused SendForm shows.
extern const CHAR16 kSendFormRefusedTitle[];
extern const CHAR16 kSendFormRefusedMessage[];

// Uninstalls the Form Browser 2 instance another driver installed (the
// first handle found carrying one). EFI_SUCCESS when there is none; a
// failure ends it with that status and nothing more is tried.
EFI_STATUS RemoveOtherFormBrowsers();

EFI_STATUS EFIAPI FormBrowserSendForm(const EFI_FORM_BROWSER2_PROTOCOL *self, EFI_HII_HANDLE *handles,
                                      UINTN handleCount, EFI_GUID *formSetGuid, EFI_FORM_ID formId,
                                      const EFI_SCREEN_DESCRIPTOR *screen, EFI_BROWSER_ACTION_REQUEST *actionRequest);
EFI_STATUS EFIAPI FormBrowserCallback(const EFI_FORM_BROWSER2_PROTOCOL *self, UINTN *resultsSize, EFI_STRING results,
                                      BOOLEAN retrieveData, const EFI_GUID *variableGuid, const CHAR16 *variableName);

// The first forms package of a package list that starts with a FORM_SET, as
// a new pool copy (*size its bytes). EFI_NOT_FOUND when the list has none;
// a damaged list (a package running past the list) is EFI_VOLUME_CORRUPTED.
EFI_STATUS GetHiiFormPackage(EFI_HII_HANDLE handle, UINT8 **package, UINT64 *size);
// Class and subclass of a form set from its class and subclass GUID
// op-codes at form-set level; 0 each when absent.
VOID GetFormSetClass(const UINT8 *package, UINT64 size, UINT16 *classId, UINT16 *subClass);

// Pushes `block` (the whole variable's `size` bytes) into the browser's
// current data of the variable GUID/name through BrowserCallback: the
// browser's own configuration text gives the request, config routing turns
// the bytes into the response. EFI_NOT_FOUND without a browser or routing.
EFI_STATUS SetBrowserVariableData(UINTN size, const UINT8 *block, const EFI_GUID *guid, const CHAR16 *name);
// Removes every "&VALUE=<digits>" field of `text` in place.
VOID RemoveValueFields(CHAR16 *text);
