// The setup driver's entry point, its unload, and the wiring both do.
#pragma once

#include "uefi/uefi.h"

// The driver's entry: wires the subsystems together, then starts the
// engine (SetupEngineMain). On success the image's Unload is
// SetupDriverUnload; a failed start releases what it made and returns the
// engine's status.
EFI_STATUS EFIAPI SetupDriverEntry(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE *systemTable);

// The image's Unload: every layer torn down and the wiring undone, so the
// next load starts as a fresh image does. Always EFI_SUCCESS.
EFI_STATUS EFIAPI SetupDriverUnload(EFI_HANDLE imageHandle);

// Puts each subsystem's members into the engine's hook table and hands the
// engine the tables it calls the higher layers through. The entry runs it;
// tests that drive the subsystems without loading the driver run it too.
EFI_STATUS WireSetupDriver();
// The hook table's post-time places emptied and the engine back on its
// stand-ins.
VOID UnwireSetupDriver();
// Everything the layers hold freed and closed, highest first (the
// board's, the graphical setup's, the toolkit's, the post-time library's,
// then the engine's), then unwired.
VOID ReleaseSetupDriver();
