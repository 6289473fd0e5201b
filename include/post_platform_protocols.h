// Protocols of other firmware drivers that the post flow calls: the
// platform's failure check (a status record and a prompt), the boot-flow
// image and the firmware build information.
#pragma once

#include <cstddef>

#include "uefi/uefi_base.h"

inline constexpr EFI_GUID POST_FAILURE_STATUS_PROTOCOL_GUID =
    EFI_GUID_INIT(0x3EBBF3E6, 0x455B, 0x4526, 0x86, 0x45, 0xAE, 0x5D, 0xF3, 0x27, 0xFB, 0xCD);
inline constexpr EFI_GUID POST_FAILURE_PROMPT_PROTOCOL_GUID =
    EFI_GUID_INIT(0xE9B69347, 0x0A01, 0x43BE, 0x99, 0xC1, 0x85, 0xC0, 0xE1, 0x46, 0xD4, 0xE0);

// Status bytes 1 and 2 are failure-pending flags the post flow reads and
// clears; byte 0 is the platform's own.
struct POST_FAILURE_STATUS_PROTOCOL {
  UINT8 Status[3];
  UINT8 Reserved3[5];
  EFI_STATUS(EFIAPI *AskEnterSetup)(UINT8 *answer);
  VOID *Reserved16[2];
  VOID(EFIAPI *Notify)();
};
static_assert(offsetof(POST_FAILURE_STATUS_PROTOCOL, AskEnterSetup) == 8, "failure status layout");
static_assert(offsetof(POST_FAILURE_STATUS_PROTOCOL, Notify) == 0x20, "failure status layout");

struct POST_FAILURE_PROMPT_PROTOCOL {
  EFI_STATUS(EFIAPI *Check)(POST_FAILURE_STATUS_PROTOCOL *status);
};

// AskEnterSetup's status that means "enter setup" whatever the answer.
constexpr EFI_STATUS POST_FAILURE_ENTER_SETUP_STATUS = 0x88000001;

// A BMP image and its place on the screen, for the platform-image flow.
inline constexpr EFI_GUID BOOT_FLOW_IMAGE_PROTOCOL_GUID =
    EFI_GUID_INIT(0x8FE545E5, 0xDCA9, 0x4D52, 0xBF, 0xCD, 0x8F, 0x13, 0xE7, 0x17, 0x01, 0x5F);
struct BOOT_FLOW_IMAGE_PROTOCOL {
  EFI_STATUS(EFIAPI *ReleaseBootFlowImage)(BOOT_FLOW_IMAGE_PROTOCOL *This);
  EFI_STATUS(EFIAPI *GetBootFlowImage)(BOOT_FLOW_IMAGE_PROTOCOL *This, UINTN *x, UINTN *y, VOID **image);
};

// The firmware's build information: item 18 is the version text
// "M.mm.bbbb.yyyy" (major digit, minor, build and year in hexadecimal
// digits). The text belongs to the protocol.
inline constexpr EFI_GUID BUILD_INFO_PROTOCOL_GUID =
    EFI_GUID_INIT(0x17843A87, 0x5EC9, 0x4AD4, 0xBE, 0x5E, 0xE9, 0xEE, 0xEA, 0x70, 0x65, 0x25);
constexpr UINTN BUILD_INFO_VERSION_ITEM = 18;
struct BUILD_INFO_PROTOCOL {
  EFI_STATUS(EFIAPI *GetBuildItem)(UINTN item, CHAR8 **text, UINTN *size);
};
