// PLATFORM_IMAGE_PROTOCOL: another driver of the firmware that holds the
// board's interface images, found by package GUID and image id. Members are
// pointer-sized words counted from byte 0; only the ones used here are named.
#pragma once

#include <cstddef>

#include "uefi/uefi.h"

inline constexpr EFI_GUID PLATFORM_IMAGE_PROTOCOL_GUID =
    EFI_GUID_INIT(0xDE97C321, 0x8C29, 0x4AA7, 0x85, 0x43, 0x18, 0xF4, 0xC3, 0x94, 0x9A, 0x18);

// Ids served through the grouped member (19): two groups of 30 ids, each
// image addressed by its index inside its group.
constexpr UINT16 PLATFORM_IMAGE_GROUP1_FIRST = 2385;
constexpr UINT16 PLATFORM_IMAGE_GROUP1_LAST = 2414;
constexpr UINT16 PLATFORM_IMAGE_GROUP2_FIRST = 2415;
constexpr UINT16 PLATFORM_IMAGE_GROUP2_LAST = 2444;
// The kind argument the grouped member is called with.
constexpr UINTN PLATFORM_IMAGE_GROUP_KIND = 28;

// The image bytes stay with the protocol; *data and *size describe them.
typedef EFI_STATUS(EFIAPI *PLATFORM_IMAGE_GET)(const EFI_GUID *package, UINTN id, VOID **data, UINT64 *size);
typedef EFI_STATUS(EFIAPI *PLATFORM_IMAGE_GET_GROUPED)(const EFI_GUID *package, UINTN id, UINTN kind, UINTN index,
                                                      VOID **data, UINT64 *size);
typedef EFI_STATUS(EFIAPI *PLATFORM_IMAGE_PACKAGE)(const EFI_GUID *package);

struct PLATFORM_IMAGE_PROTOCOL {
  VOID *Reserved[16];                      // +0 .. +120
  PLATFORM_IMAGE_PACKAGE RegisterPackage;  // +128, member 16
  PLATFORM_IMAGE_GET GetImage;             // +136, member 17
  PLATFORM_IMAGE_PACKAGE ReleasePackage;   // +144, member 18
  PLATFORM_IMAGE_GET_GROUPED GetGroupedImage;  // +152, member 19
};
static_assert(offsetof(PLATFORM_IMAGE_PROTOCOL, RegisterPackage) == 128, "member 16");
static_assert(offsetof(PLATFORM_IMAGE_PROTOCOL, GetImage) == 136, "member 17");
static_assert(offsetof(PLATFORM_IMAGE_PROTOCOL, ReleasePackage) == 144, "member 18");
static_assert(offsetof(PLATFORM_IMAGE_PROTOCOL, GetGroupedImage) == 152, "member 19");
