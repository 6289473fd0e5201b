// Runtime services of the host firmware: variables, time, reset.
#pragma once

#include "host_firmware.h"

// Called by HostFirmwareStart after the boot services exist.
EFI_RUNTIME_SERVICES *HostRuntimeServicesCreate(const HostFirmwareConfig &config);
