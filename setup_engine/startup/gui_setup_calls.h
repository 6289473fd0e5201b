// The engine's and the post-time library's calls into the graphical setup:
// the table the driver handed over (SetGuiSetupOperations, setup_engine.h),
// or stand-ins before that; and the setup-run flags they share.
#pragma once

#include "gui_setup_operations.h"
#include "uefi/uefi.h"

// Set while a setup session runs; a SendForm then is nested.
extern BOOLEAN gSetupActive;
// The text-mode setup application object; null while none exists.
extern VOID *gTextModeApplication;
// The boot-flow page flag that a SendForm run keeps and restores.
extern UINT8 gBootFlowPageFlag;
// The post key-poll timer; entering setup closes it.
extern EFI_EVENT gPostKeyPollTimer;

// Without a graphical setup no session runs (EFI_NOT_FOUND, as when the
// graphical setup finds no screen) and the other calls do nothing.
const GUI_SETUP_OPERATIONS &GuiSetup();
