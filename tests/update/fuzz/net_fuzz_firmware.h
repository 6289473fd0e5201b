// The host firmware started once for the network client's fuzz targets:
// pool memory, CalculateCrc32 and the status-code log the parsers use,
// emptied before each input so that the log does not grow for ever.
#pragma once

#include "driver_runtime.h"
#include "host_firmware.h"
#include "misc/host_misc.h"

inline void NetFuzzFirmware() {
  static bool started = false;
  if (started) {
    HostStatusCodeClear();
    return;
  }
  HostFirmwareConfig config;
  config.reportPoolAtStop = false;
  HostFirmwareStart(config);
  started = true;
}
