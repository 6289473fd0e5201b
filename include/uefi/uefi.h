// Everything a driver needs to reach the firmware's tables.
#pragma once

#include "uefi/uefi_base.h"
#include "uefi/uefi_boot_services.h"
#include "uefi/uefi_runtime_services.h"
#include "uefi/uefi_system_table.h"
