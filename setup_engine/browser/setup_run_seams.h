// What the form browser and the post flow need of the graphical setup,
// which is not part of this build yet, with the setup-run flags they share
// with the text setup. RunGraphicalSetup marks setup as running around one
// session; the session itself is a replaceable function (null: a session
// that shows nothing and ends with EFI_SUCCESS), so that callers see the
// run and what it was given.
#pragma once

#include "uefi/uefi.h"

// Set while a graphical setup session runs; a SendForm then is nested.
extern BOOLEAN gSetupActive;
// The text-mode setup application object; null while none exists.
extern VOID *gTextModeApplication;
// The boot-flow page flag that a SendForm run keeps and restores.
extern UINT8 gBootFlowPageFlag;
// The post key-poll timer; a SendForm run closes it.
extern EFI_EVENT gPostKeyPollTimer;

typedef EFI_STATUS (*GRAPHICAL_SETUP_SESSION)();
extern GRAPHICAL_SETUP_SESSION gGraphicalSetupSession;

// Runs one graphical setup session with gSetupActive set; its status.
EFI_STATUS RunGraphicalSetup();
