// Seam for the settings-profile page on USB drives: without the graphical
// setup no volume list is built, so it reports what it does with no drive.
#include "setup_utility.h"

EFI_STATUS EFIAPI RunUserProfileUtility(USER_PROFILE_HANDLER *) { return EFI_LOAD_ERROR; }
