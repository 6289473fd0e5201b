// The setup driver as a firmware image: the entry the firmware's loader
// calls. The image's resource section carries the program's package list,
// which the loader publishes on the image handle for the engine's start-up.
#include "crt/global_constructors.h"
#include "driver_runtime.h"
#include "setup_driver.h"
#include "text_setup_session_seams.h"

extern "C" EFI_STATUS EFIAPI SetupDriverImageEntry(EFI_HANDLE image, EFI_SYSTEM_TABLE *table) {
  DriverRuntimeInit(image, table);
  RunGlobalConstructors();
  UseTextSetupAsSetupSession();
  return SetupDriverEntry(image, table);
}
