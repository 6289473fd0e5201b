// Saving without asking, for the graphical setup's exit actions.
#include "boot_options.h"
#include "setup_engine.h"

EFI_STATUS SaveAllSetupChanges() {
  if (gVariableCache == nullptr) return EFI_NOT_READY;
  // The engine's save: no-submit checks, the orders with their options'
  // active bits, the legacy order and every changed variable.
  return SaveSetupChanges(nullptr) ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}
