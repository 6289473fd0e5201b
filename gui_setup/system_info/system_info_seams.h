// Seam for the system-information lines of the hardware-monitor pages:
// not built, so a line has no reading yet (null).
#pragma once

#include "uefi/uefi.h"

CHAR16 *GetSensorReadingText(UINT16 sensorId, UINT8 selector);
