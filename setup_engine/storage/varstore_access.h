// The engine's own Config Access for plain variable stores: requests and
// configurations whose GUID and NAME name a UEFI variable are answered
// from, and written to, that variable through config routing's block
// conversions. Callback is not supported.
#pragma once

#include "uefi/protocols/hii_config_access.h"
#include "uefi/uefi.h"

extern EFI_HII_CONFIG_ACCESS_PROTOCOL gVarStoreConfigAccess;

EFI_STATUS EFIAPI VarStoreExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *self, const CHAR16 *request,
                                        const CHAR16 **progress, EFI_STRING *results);
// Writes the variable with the bytes of `configuration` applied; the
// variable write's own failure is returned.
EFI_STATUS EFIAPI VarStoreRouteConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *self, const CHAR16 *configuration,
                                      const CHAR16 **progress);
