// The option lists of the boot and driver priority one-of questions, which
// the setup pages' builder asks for when it shows a priority position.
#pragma once

#include "control_info.h"
#include "uefi/uefi.h"

// The handle whose priority questions keep their option names' ids.
extern UINT64 gBootPriorityHiiHandle;
extern UINT64 gDriverPriorityHiiHandle;

// Gives the control its own IFR copy with one option per option of the list
// (the one at cached position `selected` the default) and "Disabled".
// EFI_NOT_FOUND when the control has no option to take as the template.
EFI_STATUS BuildBootPriorityOptions(CONTROL_INFO *control, UINT32 selected);
EFI_STATUS BuildDriverPriorityOptions(CONTROL_INFO *control, UINT32 selected);
// The same over the devices of the current legacy group (BBS indexes).
EFI_STATUS BuildLegacyDevPriorityOptions(CONTROL_INFO *control, UINT32 selected);
UINT16 GetBootOptionStringId(UINT64 hiiHandle, UINT64 index);
UINT16 GetDriverOptionStringId(UINT64 hiiHandle, UINT64 index);
// Gives a language one-of its own IFR copy with one option a language of
// the language table (value = its index); its prompt, help and options
// then are strings of the program's own package, and so is its handle.
EFI_STATUS BuildLanguageOptions(CONTROL_INFO *control);
// At setup's entry: reloads the option counts the boot manager wrote at
// its enumeration (which may come after the cache was loaded; the pages'
// conditions read them) and gives every boot-order and driver-order
// question of the parsed pages its options.
VOID BuildPriorityQuestions();
// Forgets the kept ids (the handle's strings go with its package list).
VOID ForgetPriorityStrings();
