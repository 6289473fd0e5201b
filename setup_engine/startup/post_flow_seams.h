// The post-manager protocol and the boot-logo invalidation member that
// start-up installs (their instances are the post flow's, handed over in
// the post-time table, post_time_operations.h), the look-up of the
// installed post manager's members, and the quiet-boot flag and the boot
// logo table's pointer and key that the override context publishes.
#pragma once

#include "uefi/uefi.h"

inline constexpr EFI_GUID POST_MANAGER_PROTOCOL_GUID =
    EFI_GUID_INIT(0x8A91B1E1, 0x56C7, 0x4ADC, 0xAB, 0xEB, 0x1C, 0x2C, 0xA1, 0x72, 0x9E, 0xFF);
// Our own protocol: one member that marks the boot logo as no longer shown.
inline constexpr EFI_GUID BOOT_LOGO_INVALIDATE_PROTOCOL_GUID =
    EFI_GUID_INIT(0x3F0D6F1C, 0x7A2E, 0x4C51, 0x9B, 0x84, 0x2E, 0x61, 0xD5, 0x0C, 0x47, 0xA3);

// Untyped slots: the graphical setup swaps some while it runs, and each
// caller takes a slot as its typed member (post_manager.h).
constexpr UINTN POST_MANAGER_MEMBER_COUNT = 18;
struct POST_MANAGER_PROTOCOL {
  EFI_STATUS(EFIAPI *Member[POST_MANAGER_MEMBER_COUNT])();
};

// Member `slot` of the installed post manager (the graphical setup's own
// while it runs) as its typed function; null without the protocol or the
// member.
VOID *InstalledPostManagerMember(UINTN slot);
template <typename F>
F InstalledPostManagerMemberAs(UINTN slot) {
  VOID *member = InstalledPostManagerMember(slot);
  F typed = nullptr;
  static_assert(sizeof(typed) == sizeof(member), "member pointer size");
  __builtin_memcpy(&typed, &member, sizeof(typed));
  return typed;
}

struct BOOT_LOGO_INVALIDATE_PROTOCOL {
  EFI_STATUS(EFIAPI *InvalidateLogo)();
};

extern UINT8 gQuietBoot;
extern VOID *gBgrtTable;
extern UINTN gBgrtTableKey;
