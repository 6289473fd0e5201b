// Seam for the settings-profile page on USB drives: the page is not built
// yet, so no volume list is made and it reports what it does with no drive.
#include "setup_utility.h"

EFI_STATUS EFIAPI RunUserProfileUtility(USER_PROFILE_HANDLER *) { return EFI_LOAD_ERROR; }
