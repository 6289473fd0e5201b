// The setup driver's entry point and the wiring it does first.
#pragma once

#include "uefi/uefi.h"

// The driver's entry: wires the subsystems together, then starts the
// engine (SetupEngineMain) and returns its status.
EFI_STATUS EFIAPI SetupDriverEntry(EFI_HANDLE imageHandle, EFI_SYSTEM_TABLE *systemTable);

// Puts each subsystem's members into the engine's hook table and hands the
// engine the tables it calls the higher layers through. The entry runs it;
// tests that drive the subsystems without loading the driver run it too.
EFI_STATUS WireSetupDriver();
