// The board's driver-health stand-in: one driver handle with Driver Health
// and Component Name 2 over simulated controllers, each in one health state.
// A controller needing configuration hands out the driver's own form
// (health_config.ifr); it becomes healthy once "HealthConfig" byte 0 is set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "uefi/protocols/driver_health.h"
#include "uefi/uefi.h"

enum class BoardHealthKind : uint8_t {
  Healthy,
  NeedsRepair,            // Repair makes it healthy
  NeedsRepairThenConfig,  // Repair leaves it needing configuration
  NeedsConfig,            // healthy once its configuration is set
  Failed,                 // Repair fails; messages say why
  NeedsReconnect,         // healthy after a disconnect and connect
  NeedsReboot,
};

struct BoardHealthController {
  BoardHealthKind kind;
  const char16_t *name;  // Component Name 2 controller name; null: none
  uint8_t pciDevice, pciFunction;
};

struct BoardHealthOptions {
  bool componentName = true;  // install Component Name 2 on the driver
  bool driverDevicePath = false;  // a device path on the driver's handle
};

// Installs the driver and its controllers (kept until HostFirmwareStop).
// The form package list is registered in the HII database.
EFI_STATUS BoardDriverHealthInstall(const BoardHealthController *controllers, size_t count,
                                    const BoardHealthOptions &options = BoardHealthOptions());

EFI_HANDLE BoardDriverHealthDriverHandle();
EFI_HANDLE BoardDriverHealthControllerHandle(size_t index);
EFI_HII_HANDLE BoardDriverHealthFormHandle();
// How often Repair was asked for a controller, and how often it was
// reconnected (a disconnect followed by a connect).
uint32_t BoardDriverHealthRepairs(size_t index);
uint32_t BoardDriverHealthReconnects(size_t index);
