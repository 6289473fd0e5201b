// The engine's Form Browser 2 instance. The browser is not part of this
// build yet: SendForm answers EFI_UNSUPPORTED and BrowserCallback
// EFI_NOT_READY. RemoveOtherFormBrowsers uninstalls every Form Browser 2
// instance it finds, so that the engine's is the only one.
#pragma once

#include "uefi/protocols/form_browser2.h"
#include "uefi/uefi.h"

extern EFI_FORM_BROWSER2_PROTOCOL gFormBrowser;
EFI_STATUS RemoveOtherFormBrowsers();
