// The host firmware started once for the network client's fuzz targets:
// pool memory, CalculateCrc32 and the status-code log the parsers use.
#pragma once

#include "driver_runtime.h"
#include "host_firmware.h"

inline void NetFuzzFirmware() {
  static bool started = false;
  if (started) return;
  HostFirmwareConfig config;
  config.reportPoolAtStop = false;
  HostFirmwareStart(config);
  started = true;
}
