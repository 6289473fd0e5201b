// Service binding: creates and destroys the child handles of a network
// service. Each service has its own GUID for the same shape.
#pragma once

#include "uefi/uefi_base.h"

struct EFI_SERVICE_BINDING_PROTOCOL;

// *ChildHandle null makes a new handle; otherwise the child protocol is
// added to the given handle.
typedef EFI_STATUS(EFIAPI *EFI_SERVICE_BINDING_CREATE_CHILD)(EFI_SERVICE_BINDING_PROTOCOL *This,
                                                             EFI_HANDLE *ChildHandle);
typedef EFI_STATUS(EFIAPI *EFI_SERVICE_BINDING_DESTROY_CHILD)(EFI_SERVICE_BINDING_PROTOCOL *This,
                                                              EFI_HANDLE ChildHandle);

struct EFI_SERVICE_BINDING_PROTOCOL {
  EFI_SERVICE_BINDING_CREATE_CHILD CreateChild;
  EFI_SERVICE_BINDING_DESTROY_CHILD DestroyChild;
};
static_assert(sizeof(EFI_SERVICE_BINDING_PROTOCOL) == 16, "EFI_SERVICE_BINDING_PROTOCOL layout");
