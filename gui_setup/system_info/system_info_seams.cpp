// Seam for the system-information lines (see system_info_seams.h).
#include "system_info_seams.h"

CHAR16 *GetSensorReadingText(UINT16, UINT8) { return nullptr; }
