// SETUP_UTILITY_PROTOCOL's members and its installation, and the members
// that are dialogs of the graphical setup.
#pragma once

#include "setup_utility_protocol.h"
#include "uefi/uefi.h"

extern SETUP_UTILITY_PROTOCOL gSetupUtilityProtocol;

EFI_STATUS EFIAPI GetVariableCacheTables(SETUP_VARIABLE_TABLES *tables);
EFI_STATUS EFIAPI UtilityWriteSetupVariable(UINT32 index, const VOID *buffer, UINT64 size);
UINT8 *EFIAPI UtilityReadSetupVariable(UINT32 index, UINT64 *size);
// The chosen button, 255 when the text record, a string or the box failed.
UINT8 EFIAPI ShowMessage(const MESSAGE_BOX_TEMPLATE *text, UINT8 type);
// The first variable of the engine's list with exactly this name and GUID:
// its working-cache buffer (not a copy) and size.
EFI_STATUS EFIAPI UtilityFindCachedVariable(const CHAR16 *name, const EFI_GUID *guid, VOID **data, UINT64 *size);
EFI_STATUS EFIAPI UtilityReserved();
VOID EFIAPI LoadStandardDefaults();

// The graphical setup's members (edit box, profile page, edit commit flags).
UINT64 EFIAPI GetTextInputFlags();
EFI_STATUS EFIAPI EditBoxDialog(UINT64 hiiHandle, UINT16 titleId, UINT16 promptId, CHAR16 *buffer, UINT64 length);
EFI_STATUS EFIAPI RunUserProfileUtility(USER_PROFILE_HANDLER *handler);

// Member of HOOK_SETUP_STARTING_LATE: installs the protocol on the
// driver's image handle and signals SETUP_UTILITY_READY_GUID.
UINT64 InstallSetupUtilityProtocol(UINT64, UINT64);
// The protocol when installed, else null.
SETUP_UTILITY_PROTOCOL *LocateSetupUtility();
// "Setup" through the protocol's FindCachedVariable; null when either the
// protocol or the variable is missing, or it is smaller than `needed`.
UINT8 *FindCachedSetupBytes(const CHAR16 *name, const EFI_GUID *guid, UINT64 needed, UINT64 *size);
